#include "formats/mp4_atoms.h"

#include "formats/audio_stream.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace melvanta {

namespace {

// Sizes are at most 2^62 each, but a file may declare many.
std::int64_t SaturatedSum(std::int64_t a, std::int64_t b)
{
  return a > INT64_MAX - b ? INT64_MAX : a + b;
}

} // namespace

std::int64_t AtomWalk::Cut()
{
  std::int64_t position = 0;
  int afterMoov = -1;
  while (position + 8 <= end_ && cut_ < 0) {
    // A fragmented file goes on in moof and mdat atoms to its end; past
    // the moov they hold nothing that is listed.
    if (afterMoov >= 0 && ++afterMoov > MaxAtomsAfterMoov) {
      cut_ = position;
      break;
    }
    const std::int64_t length = Atom(position, 0, In::Top);
    if (length <= 0)
      break;
    if (afterMoov < 0 && std::memcmp(topName_, "moov", 4) == 0)
      afterMoov = 0;
    position += length;
  }
  return cut_;
}

bool AtomWalk::IsContainer(const unsigned char* name)
{
  static const char* const containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                           "minf", "moof", "traf", "trak", "stsd"};
  for (const char* container : containers)
    if (std::memcmp(name, container, 4) == 0)
      return true;
  return false;
}

// Notes the atom `name` in `in`: the container its children are in.
AtomWalk::In AtomWalk::Note(In in, const unsigned char* name, Place place)
{
  auto is = [name](const char* what) { return std::memcmp(name, what, 4) == 0; };
  if (is("mdat"))
    mdat_ = SaturatedSum(mdat_, place.Size);
  switch (in) {
  case In::Top:
    if (is("moov") && !moov_) {
      moov_ = true;
      return In::Moov;
    }
    break;
  case In::Moov:
    if (is("trak")) {
      traks_.emplace_back();
      return In::Trak;
    }
    if (is("mvhd") && mvhd_.Size < 0) {
      mvhd_ = place;
      mvhdBytes_ = Bytes(place, MaxDurationBytes);
    }
    if (is("udta") && !udta_) {
      udta_ = true;
      return In::Udta;
    }
    break;
  case In::Trak:
    if (is("mdia") && !traks_.back().Mdia) {
      traks_.back().Mdia = true;
      return In::Mdia;
    }
    break;
  case In::Mdia:
    if (is("hdlr") && traks_.back().Hdlr.Size < 0) {
      traks_.back().Hdlr = place;
      // A track's handler: "soun" 16 bytes in.
      const std::string hdlr = Bytes(place, 20);
      traks_.back().Sound = hdlr.size() == 20 && hdlr.compare(16, 4, "soun") == 0;
    } else if (is("mdhd") && traks_.back().Mdhd.Size < 0) {
      traks_.back().Mdhd = place;
      traks_.back().MdhdBytes = Bytes(place, MaxDurationBytes);
    }
    else if (is("minf") && !traks_.back().Minf) {
      traks_.back().Minf = true;
      return In::Minf;
    }
    break;
  case In::Minf:
    if (is("stbl") && !traks_.back().Stbl) {
      traks_.back().Stbl = true;
      return In::Stbl;
    }
    break;
  case In::Stbl:
    if (is("stsd") && traks_.back().Stsd.Size < 0) {
      traks_.back().Stsd = place;
      if (traks_.back().Sound)
        traks_.back().StsdBytes = Bytes(place, MaxDescriptionBytes);
    }
    break;
  case In::Udta:
    if (is("meta") && !meta_) {
      meta_ = true;
      return In::Meta;
    }
    break;
  case In::Meta:
    if (is("ilst") && ilst_.Size < 0) {
      ilst_ = place;
      return In::Ilst;
    }
    break;
  case In::Ilst:
    items_.push_back({place, {}});
    std::memcpy(items_.back().Name, name, 4);
    break;
  case In::Other: break;
  }
  return In::Other;
}

// The atom at `offset`: its length, 0 when the walk stops there.
std::int64_t AtomWalk::Atom(std::int64_t offset, int depth, In in)
{
  if (++atoms_ > MaxAtoms || depth > MaxAtomDepth) {
    cut_ = offset;
    return 0;
  }
  unsigned char header[16];
  if (stream_.ReadAt(offset, reinterpret_cast<char*>(header), 8) != 8)
    return 0;
  std::int64_t length = BigEndian32(header);
  std::int64_t body = offset + 8;
  if (length == 0) {
    length = end_ - offset;
  } else if (length == 1) {
    if (stream_.ReadAt(body, reinterpret_cast<char*>(header + 8), 8) != 8)
      return 0;
    const std::uint64_t wide = BigEndian64(header + 8);
    if (wide > static_cast<std::uint64_t>(INT64_MAX / 2))
      return 0;
    length = static_cast<std::int64_t>(wide);
    body += 8;
  }
  if (length < 8)
    return 0;
  if (depth == 0)
    std::memcpy(topName_, header + 4, 4);
  if (std::memcmp(header + 4, "mdat", 4) == 0) {
    mdatPayload_ = SaturatedSum(mdatPayload_, length - (body - offset));
    if (offset + length > end_)
      mdatMissing_ = SaturatedSum(mdatMissing_, offset + length - std::max(end_, body));
  }
  const In inner = Note(in, header + 4, {offset, length});
  if (!IsContainer(header + 4))
    return length;
  if (std::memcmp(header + 4, "meta", 4) == 0) {
    unsigned char next[8];
    const bool read = stream_.ReadAt(body, reinterpret_cast<char*>(next), 8) == 8;
    bool full = true;
    for (const char* child : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
      if (read && std::memcmp(next + 4, child, 4) == 0)
        full = false;
    body += full ? 4 : 0;
  } else if (std::memcmp(header + 4, "stsd", 4) == 0) {
    body += 8;
  }
  while (body < offset + length) {
    // Past the sample descriptions a sample table holds only the tables
    // of the samples (sizes, times, offsets: most of a long file's moov),
    // which nothing listed needs: their headers are not read.
    if (inner == In::Stbl && traks_.back().Stsd.Size >= 0) {
      body = offset + length;
      break;
    }
    const std::int64_t child = Atom(body, depth + 1, inner);
    if (child <= 0 || cut_ >= 0)
      return 0;
    body += child;
  }
  return length;
}

std::string AtomWalk::Bytes(Place place, std::size_t cap)
{
  std::string out(static_cast<std::size_t>(std::min<std::int64_t>(place.Size, static_cast<std::int64_t>(cap))), '\0');
  out.resize(stream_.ReadAt(place.Offset, out.data(), out.size()));
  return out;
}

} // namespace melvanta
