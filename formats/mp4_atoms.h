#pragma once

#include "formats/audio_stream.h"

#include <cstdint>
#include <vector>

namespace melvanta {

// MP4 atoms that TagLib builds a tree of (it recurses into containers
// without a limit): real files have some hundreds, a few levels deep.
constexpr unsigned MaxAtoms = 16384;
constexpr int MaxAtomDepth = 24;
// Top-level atoms read after the moov: the mdat whose size TagLib may take
// the bitrate from, and free or skip atoms, never more than a few.
constexpr int MaxAtomsAfterMoov = 16;

/// Follows TagLib's walk over an MP4 file's atoms (MP4::Atom) to find where
/// it passes MaxAtoms or MaxAtomDepth: TagLib is then given a file that ends
/// there, for it recurses into containers however deep they go. On the way
/// it notes the atoms that TagLib's tag and properties read, so that a file
/// whose atoms nest cleanly is read from those alone (ReadMp4Quickly).
class AtomWalk {
public:
  explicit AtomWalk(AudioStream& stream) : stream_(stream), end_(stream.Length()) {}

  // An atom's offset and length, Size -1 when none was found.
  struct Place {
    std::int64_t Offset = 0;
    std::int64_t Size = -1;
  };
  // The atoms TagLib's properties read in a trak: the first mdia's first
  // hdlr and mdhd, and the stsd of its first minf's first stbl.
  struct Trak {
    Place Hdlr;
    Place Mdhd;
    Place Stsd;
    bool Mdia = false;
    bool Minf = false;
    bool Stbl = false;
  };
  struct Item {
    Place At;
    char Name[4];
  };

  // Where the sample descriptions (stsd) of the first sound track are.
  Place SoundDescriptions() const { return sound_; }

  // True when every container holds its children exactly, within the file,
  // and no cap was reached: TagLib's tree of this file is then the walk's,
  // its reads the bytes of the places noted.
  bool Clean() const { return clean_ && cut_ < 0; }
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
  // moov > mvhd: the movie's own duration.
  const Place& Mvhd() const { return mvhd_; }

  /// The offset where TagLib's walk is to end, or -1.
  std::int64_t Cut();

private:
  // The container an atom is in, as far as the tag and properties care.
  enum class In { Top, Moov, Trak, Mdia, Minf, Stbl, Udta, Meta, Ilst, Other };

  static bool IsContainer(const unsigned char* name);
  // Notes the atom `name` in `in`: the container its children are in.
  In Note(In in, const unsigned char* name, Place place);
  // The atom at `offset`: its length, 0 when TagLib would stop there.
  std::int64_t Atom(std::int64_t offset, int depth, In in);
  std::int64_t Unclean();

  AudioStream& stream_;
  const std::int64_t end_;
  std::int64_t cut_ = -1;
  unsigned atoms_ = 0;
  unsigned char topName_[4] = {};
  bool trakSound_ = false;
  Place trakDescriptions_;
  Place sound_;
  bool clean_ = true;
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
};

} // namespace melvanta
