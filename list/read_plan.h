#pragma once

#include "list/audio_info.h"
#include "formats/id3v1.h"
#include "formats/id3v2_header.h"
#include "list/choices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

/// What one file gave its row: read by the walk at the file's turn, or
/// ahead of it by the fetch stage. Only a failed open is an error; a file
/// whose reads fail or come up short simply has no tags.
struct FetchedFile {
  int OpenErrno = 0; ///< why the file did not open; 0 when it did
  bool HasTrailer = false;
  char Trailer[TrailerSize] = {};
  Id3v2Texts V2; ///< MajorVersion 0 when no ID3v2 tag was read
  /// The kind the plan read the file as (the command line's catalogue).
  AudioKind Kind = AudioKind::Mp3;
  /// Size in bytes and time of the last change, when the fields ask for
  /// them; -1 when unknown.
  std::int64_t Size = -1;
  std::int64_t ModifiedSeconds = -1;
  /// The stream's headers and, of a file that is not MP3, its tags.
  AudioInfo Audio;
  /// Bytes of the budget this outcome holds until its row is made.
  std::size_t Held = 0;

  /// Empty again, its texts' room kept unless it grew large.
  void Clear() noexcept;
  /// The bytes its texts take.
  std::size_t TextBytes() const noexcept;
};

/// The bytes that may be held at once by files fetched ahead of the walk:
/// the tags being read and the texts waiting for their rows.
class FetchBudget {
public:
  explicit FetchBudget(std::size_t limit) : limit_(limit) {}
  /// Takes `bytes` when they fit beside what is held; false leaves nothing taken.
  bool Take(std::size_t bytes) noexcept;
  void Give(std::size_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t Held() const noexcept { return held_.load(std::memory_order_relaxed); }

private:
  std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

/// What a row needs of its file and how to read it, asked of the row maker
/// at the start of a run. The walk follows it for the files it reads itself,
/// and the fetch stage's threads for the files they fetch, so a kind of file
/// that needs other bytes brings a plan of its own and nothing else changes.
/// A plan reads only what the run chose when it was made, never the run's
/// state, and may run on several threads at once.
class ReadPlan {
public:
  virtual ~ReadPlan() = default;
  /// Reads what the row needs of the open `file` into `fetched`, holding the
  /// bytes of anything large from `budget` (null: no limit). False when the
  /// budget could not hold it: nothing is kept, and the walk reads the file
  /// itself at its turn.
  /// `name` is the file's name in its folder.
  virtual bool Read(ReadOnlyFile& file, std::string_view name, FetchedFile& fetched, FetchBudget* budget) const = 0;
};

/// The plan of a run of `choices`: the trailer, the ID3v2 tag read by its
/// TagParser, or both; with --types or --fields, each file by its kind,
/// its AudioReader reading those that are not MP3.
std::unique_ptr<ReadPlan> MakeReadPlan(const ListChoices& choices);

} // namespace melvanta
