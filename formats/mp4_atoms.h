#pragma once

#include "formats/audio_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melvanta {

// The atoms walked: real files have some hundreds, a few levels deep; a
// walk that passes either cap stops there, what it noted before kept.
constexpr unsigned MaxAtoms = 16384;
constexpr int MaxAtomDepth = 24;
// Top-level atoms read after the moov: the mdat whose size gives the
// audio's average, and free or skip atoms, never more than a few.
constexpr int MaxAtomsAfterMoov = 16;

/// One walk over an MP4 file's atoms, within MaxAtoms and MaxAtomDepth,
/// that notes the atoms the reader takes its fields from (ReadMp4) and
/// keeps the few bytes of the stream's while they lie in the window read;
/// the sample tables' headers are skipped.
class AtomWalk {
public:
  explicit AtomWalk(AudioStream& stream) : stream_(stream), end_(stream.Length()) {}

  // An atom's offset and length, Size -1 when none was found.
  struct Place {
    std::int64_t Offset = 0;
    std::int64_t Size = -1;
  };
  // The atoms of a trak that give its stream: the first mdia's first hdlr
  // and mdhd, and the stsd of its first minf's first stbl.
  struct Trak {
    Place Hdlr;
    Place Mdhd;
    Place Stsd;
    bool Mdia = false;
    bool Minf = false;
    bool Stbl = false;
    // The handler says sound; then the mdhd's and the stsd's first bytes,
    // read as the walk passes them, while they lie in the window it reads.
    bool Sound = false;
    std::string MdhdBytes;
    std::string StsdBytes;
  };
  struct Item {
    Place At;
    char Name[4];
  };

  bool HasMoov() const { return moov_; }
  // The traks directly in the first moov, in order.
  const std::vector<Trak>& Traks() const { return traks_; }
  // moov > udta > meta > ilst, each the first of its name, and its items.
  const Place& Ilst() const { return ilst_; }
  const std::vector<Item>& Items() const { return items_; }
  // The lengths of all mdat atoms, headers included.
  std::int64_t MdatLength() const { return mdat_; }
  // Their bodies' bytes as they declare them, and how many of those lie
  // past the end of the file.
  std::int64_t MdatPayload() const { return mdatPayload_; }
  std::int64_t MdatMissing() const { return mdatMissing_; }
  // moov > mvhd's first bytes: the movie's own duration.
  const std::string& Mvhd() const { return mvhdBytes_; }

  /// Walks the file: the offset where a cap stopped it, or -1.
  std::int64_t Cut();

private:
  // The container an atom is in, as far as the tag and properties care.
  enum class In { Top, Moov, Trak, Mdia, Minf, Stbl, Udta, Meta, Ilst, Other };

  static bool IsContainer(const unsigned char* name);
  // Notes the atom `name` in `in`: the container its children are in.
  In Note(In in, const unsigned char* name, Place place);
  // The atom at `offset`: its length, 0 when the walk stops there.
  std::int64_t Atom(std::int64_t offset, int depth, In in);
  std::string Bytes(Place place, std::size_t cap);

  AudioStream& stream_;
  const std::int64_t end_;
  std::int64_t cut_ = -1;
  unsigned atoms_ = 0;
  unsigned char topName_[4] = {};
  bool moov_ = false;
  bool udta_ = false;
  bool meta_ = false;
  std::vector<Trak> traks_;
  Place ilst_;
  std::vector<Item> items_;
  std::int64_t mdat_ = 0;
  std::int64_t mdatPayload_ = 0;
  std::int64_t mdatMissing_ = 0;
  Place mvhd_;
  std::string mvhdBytes_;
};

// What the walk keeps of an mdhd or mvhd, and of a sound track's stsd (its
// sample entries' fields lie in their first few hundred bytes).
constexpr std::size_t MaxDurationBytes = 64;
constexpr std::size_t MaxDescriptionBytes = 4096;

} // namespace melvanta
