#pragma once

#include "list/walker.h"

#include <string_view>

namespace melvanta {

class FetchStage;
class ReadPlan;
struct ListChoices;


/// One listed file: takes its outcome from `stage` when the stage fetched
/// it, else opens `name` in `folder` and reads what `plan` asks; then
/// writes its row, shows the count and advances FileCounter. With the
/// command line's further choices (ExtendedRows) the row is AddTaggedRow's.
/// Throws OpenError when the file cannot be opened and Host does not skip
/// it (nothing of its row written), IoError when the list cannot be written.
void AddFileRow(std::string_view name, const ListedFolder& folder, const ReadPlan& plan, FetchStage* stage,
                const ListChoices& choices);

} // namespace melvanta
