#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace melvanta {

class FetchStage;
class ReadPlan;

/// The folder whose files are being listed: its open descriptor, which the
/// files are opened relative to, and its path followed by one '/', as the
/// real bytes (for messages) and as the list shows it (Windows-1251, or
/// UTF-8 in a UTF-8 list).
struct ListedFolder {
  int Fd = -1;
  std::string PathWithSlash;
  /// Below the chosen folder only, with Choices.Relative.
  std::string ListPathWithSlash;
  /// The size of the chosen folder's PathWithSlash.
  std::size_t RootSize = 0;
};

/// One listed file: takes its outcome from `stage` when the stage fetched
/// it, else opens `name` in `folder` and reads what `plan` asks; then
/// writes its row, shows the count and advances FileCounter. With the
/// command line's further choices (ExtendedRows) the row is AddTaggedRow's.
/// Throws OpenError when the file cannot be opened and Host does not skip
/// it (nothing of its row written), IoError when the list cannot be written.
void AddFileRow(std::string_view name, const ListedFolder& folder, const ReadPlan& plan, FetchStage* stage);

} // namespace melvanta
