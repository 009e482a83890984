#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

class FetchBudget;
class ReadOnlyFile;

// What one file may cost. The readers, ours and TagLib's, read headers and
// tags only, but trust every size they find; their reads go through
// AudioStream, which holds them to these caps and answers past them as a
// file that ends there.
// The bytes read from the file: tags with large pictures, and a search for
// a header that a damaged file lacks, stop here.
constexpr std::int64_t MaxReadBytes = std::int64_t{32} << 20;
// The bytes handed out in blocks (ReadBlock), the same ones more than once
// among them.
constexpr std::size_t MaxServedBytes = std::size_t{64} << 20;
// Reads: a file of tiny chunks or atoms costs TagLib an object each, some
// hundred bytes.
constexpr unsigned MaxReads = 65536;
// Bytes handed out without asking the budget: the headers and tags of
// nearly every file.
constexpr std::size_t Allowance = 256 * 1024;
// Reads are served from two buffers of this size: the head of the file and
// the last place read elsewhere (an MP4 file's moov, an Ogg stream's last
// page), read from where the reader asks.
constexpr std::size_t WindowSize = 8 * 1024;
// And from a third, the file's last bytes, read on the first small look
// there and kept: the ID3v1 trailer, an APE tag's footer and a small tag
// before it come in one small read, shared by every reader that looks.
constexpr std::size_t TailSize = 512;
// The head is read this far first, and the rest of its window only when a
// reader goes past it: the headers of a WAV, an MP4 with its moov at the
// end, an APE-family file lie within it.
constexpr std::size_t HeadFirst = 2 * 1024;

/// A file as the readers read it: from `base` (past an ID3v2 tag that the
/// format does not hold itself) to the end, read only, each read held to the
/// caps. Bytes from `cut` on read as the end of the file, and those of masked
/// ranges as zeros. Bytes kept beyond the allowance are held from the budget
/// (null: no limit) and given back when the stream goes.
class AudioStream {
public:
  /// Reads `file`, or when it is null the bytes of `memory`; `size` bytes.
  AudioStream(ReadOnlyFile* file, std::string_view memory, std::int64_t size, FetchBudget* budget);
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  /// From here on, position 0 is `base` of the file.
  void Rebase(std::int64_t base);
  void CutAt(std::int64_t position);
  void Mask(std::int64_t start, std::int64_t length);
  /// The bytes from the base to the end of the file.
  std::int64_t Length() const { return size_ - base_; }
  std::int64_t Base() const { return base_; }
  /// True once the budget refused bytes: nothing read is to be kept.
  bool Refused() const { return refused_; }
  /// Bytes kept from this file outside the stream, held as blocks are.
  bool Keep(std::size_t count) { return Hold(count); }

  /// The reads counted against the caps, to be taken back when a reading
  /// is given up and begun again another way.
  struct Spent {
    unsigned Reads;
    std::int64_t Bytes;
  };
  Spent Tally() const { return {reads_, readBytes_}; }
  void Restore(Spent spent)
  {
    reads_ = spent.Reads;
    readBytes_ = spent.Bytes;
  }

  /// Up to `length` bytes at `position` into `out`, or fewer where the
  /// view, the cut or a cap ends them. Not held from the budget: for bytes
  /// looked at and let go.
  std::size_t ReadAt(std::int64_t position, char* out, std::size_t length);

  /// As ReadAt, for bytes looked at where the bytes after them are not
  /// wanted (the header of a page whose body is passed over): read alone,
  /// unless a window holds them or they lie in the head's.
  std::size_t Peek(std::int64_t position, char* out, std::size_t length);

  /// A block to be kept: up to `length` bytes at `position`, held from the
  /// budget; empty when the caps or the budget allow none.
  std::string ReadBlock(std::int64_t position, std::size_t length);

  /// The two steps of ReadBlock, for a reader that makes its own vector:
  /// how many of `length` bytes at `position` a block gets (0: none), held
  /// already; then, where the bytes lie whole in a window and nothing is
  /// masked, the window's bytes (the read counted), else null and the
  /// block comes from ReadAt.
  std::size_t HoldBlock(std::int64_t position, std::size_t length);
  const char* Direct(std::int64_t position, std::size_t count);

private:
  struct Range {
    std::int64_t Start;
    std::int64_t End;
  };
  // Its room is the thread's, kept from file to file, never zeroed.
  struct Window {
    explicit Window(char* room) : Room(room) {}
    std::int64_t Start = 0;
    std::size_t Size = 0;
    char* Room;
    std::int64_t End() const { return Start + static_cast<std::int64_t>(Size); }
    bool Holds(std::int64_t start) const { return Size > 0 && start >= Start && start < End(); }
  };

  bool Hold(std::size_t count);
  void ZeroMasked(std::int64_t start, char* out, std::size_t count) const;
  std::size_t ReadFile(std::int64_t start, char* out, std::size_t count);
  Window* Serving(std::int64_t start, std::size_t count);
  static char* Room(int which);

  ReadOnlyFile* file_; // or, when null, the bytes of memory_
  std::string_view memory_;
  const std::int64_t size_;
  std::int64_t cut_;
  std::int64_t base_ = 0;
  FetchBudget* budget_;
  std::size_t served_ = 0;
  std::size_t taken_ = 0;
  std::int64_t readBytes_ = 0;
  unsigned reads_ = 0;
  bool refused_ = false;
  Window head_{Room(0)};
  Window tail_{Room(2)};
  Window other_{Room(1)};
  std::vector<Range> masks_;
};

} // namespace melvanta
