#pragma once

#include <string_view>

namespace melvanta {

struct FieldRow;

/// Takes every row of a run as it is made, on the walk's thread and in the
/// walk's order, for what is worked out over the whole collection: totals,
/// albums, duplicates. A host hands one to the run (ListHost::Gatherer).
class RowGatherer {
public:
  virtual ~RowGatherer() = default;
  /// One row, every field of ListChoices::Gathered filled; `path` is the file's
  /// full path as its real bytes.
  virtual void Gather(const FieldRow& row, std::string_view path) = 0;
  /// At the end of the list, after a stop too and after an error that was
  /// not the list's own, before the list is closed: writes what the list
  /// holds of the gathered rows (a report's page); `whole` is false after
  /// an error. Nothing by default.
  virtual void WriteEnd(bool whole) { (void)whole; }
};

} // namespace melvanta
