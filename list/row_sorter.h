#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

/// The rows of a sorted list, held until the walk is done: each row's bytes
/// as the list will hold them, without its number, and its key
/// (AppendSortKey). Past `memory` bytes the rows held are sorted and written
/// to a run in a temporary file of `folder`, which has no name (it is gone
/// however the program ends); the runs are merged at the end. Rows of equal
/// keys keep the order they came in. The walk's thread alone uses it.
class RowSorter {
public:
  /// Where a row has no number.
  static constexpr std::uint32_t NoNumber = 0xFFFFFFFF;
  /// At most this many runs are open at once: more are merged into one.
  static constexpr std::size_t MostRuns = 32;

  RowSorter(std::size_t memory, std::string folder);
  ~RowSorter();
  RowSorter(const RowSorter&) = delete;
  RowSorter& operator=(const RowSorter&) = delete;

  /// Holds a row whose number goes at `numberAt` of `row` (NoNumber: none).
  /// Throws std::runtime_error when a run cannot be written; the row and
  /// every one before it are still held.
  void Add(std::string_view key, std::string_view row, std::uint32_t numberAt);

  /// Hands every row held to `write` in the order of the keys, then holds
  /// none. Throws std::runtime_error when a run cannot be read back, and
  /// whatever `write` throws.
  void Drain(const std::function<void(std::string_view row, std::uint32_t numberAt)>& write);

  std::size_t Rows() const noexcept { return rows_; }
  /// The runs on disk now, for tests and benchmarks.
  std::size_t Runs() const noexcept { return runs_.size(); }
  /// How many runs were written in all, merges included.
  std::size_t RunsWritten() const noexcept { return runsWritten_; }

private:
  struct Entry {
    std::uint64_t Prefix; // the key's first bytes, big-endian, for a quick compare
    const char* Record;
  };
  class Run;
  class Source;
  class HeldSource;
  class RunSource;

  char* Room(std::size_t bytes);
  void SortHeld();
  void Spill();
  void MergeRuns();
  void Merge(std::vector<std::unique_ptr<Source>>& sources,
             const std::function<void(std::string_view key, std::string_view row, std::uint32_t numberAt)>& out);
  void ClearHeld() noexcept;
  std::unique_ptr<Run> NewRun();

  std::size_t memory_;
  std::string folder_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0; // in blocks_.back()
  std::size_t blockCount_ = 0; // of blocks_ in use
  std::vector<std::unique_ptr<char[]>> largeRecords_;
  std::vector<Entry> held_;
  std::size_t heldBytes_ = 0;
  std::vector<std::unique_ptr<Run>> runs_;
  std::size_t runsWritten_ = 0;
  std::size_t rows_ = 0;
  std::uint64_t sequence_ = 0;
};

/// The sorter of the running list when it is sorted, else null; set for
/// the walk by the run.
extern RowSorter* SortedRows;

} // namespace melvanta
