#include "list/id3v2_taglib.h"

#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tbytevector.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <typeinfo>

namespace melvanta {

namespace {

// Zero bytes after what was read: a tag cut short by the end of the file or
// by the limit then ends in what TagLib takes for padding.
constexpr std::size_t ZeroTail = 16;
// A buffer grown past this for one large tag is given back afterwards.
constexpr std::size_t KeptBuffer = 1024 * 1024;

// The type of a frame header as the factory's hook takes it. TagLib keeps
// the name Frame::Header to its own classes, so the type is taken from the
// hook's signature.
template <typename Hook>
struct HookArgument;
template <typename Class, typename Argument>
struct HookArgument<bool (Class::*)(Argument) const> {
  using Type = Argument;
};
struct FactoryHook : TagLib::ID3v2::FrameFactory {
  using HeaderPointer = HookArgument<decltype(&FactoryHook::updateFrame)>::Type;
};

// The frame IDs the list reads, as TagLib names them after updateFrame().
bool IsListed(const TagLib::ByteVector& id)
{
  if (id.size() != 4)
    return false;
  const char* bytes = id.data();
  for (const char* listed : {"TIT2", "TPE1", "TALB", "TDRC", "TYER", "COMM"})
    if (std::memcmp(bytes, listed, 4) == 0)
      return true;
  return false;
}

// TagLib's factory, told which frames to build: the others (a picture, a
// track number, private data) become TagLib's UnknownFrame, which keeps
// their bytes without reading them. updateFrame() is the factory's own hook
// for this; it is asked after the frame's header has been read, and TagLib's
// own updateFrame() gives the names of 2.2 and 2.3 their 2.4 names.
class ListedFramesFactory final : public TagLib::ID3v2::FrameFactory {
public:
  static const ListedFramesFactory& Instance()
  {
    static const ListedFramesFactory factory;
    return factory;
  }

protected:
  bool updateFrame(FactoryHook::HeaderPointer header) const override
  {
    // What TagLib's updateFrame() makes of a frame depends on its ID and
    // version alone, and asking it copies and compares ByteVectors by the
    // dozen: its answer is remembered for the IDs seen. The table is
    // direct-mapped, so the odd IDs of a damaged tag only take a slot.
    const TagLib::ByteVector id = header->frameID();
    if (id.size() < 3 || id.size() > 4)
      return FrameFactory::updateFrame(header) && IsListed(header->frameID());
    std::uint64_t key = (std::uint64_t{header->version()} << 40) | (std::uint64_t{id.size()} << 32);
    std::uint32_t name = 0;
    std::memcpy(&name, id.data(), id.size());
    key |= name;
    thread_local Verdict verdicts[VerdictSlots];
    Verdict& verdict = verdicts[(key * 0x9E3779B97F4A7C15u) >> (64 - VerdictBits)];
    if (verdict.Key != key) {
      const bool kept = FrameFactory::updateFrame(header);
      const TagLib::ByteVector renamed = header->frameID();
      verdict.Key = key;
      verdict.Listed = kept && IsListed(renamed);
      verdict.RenamedSize = renamed == id ? 0 : std::min(renamed.size(), 4u);
      std::memcpy(verdict.Renamed, renamed.data(), verdict.RenamedSize);
      return verdict.Listed;
    }
    if (verdict.RenamedSize != 0)
      header->setFrameID(TagLib::ByteVector(verdict.Renamed, verdict.RenamedSize));
    return verdict.Listed;
  }

private:
  static constexpr int VerdictBits = 6;
  static constexpr std::size_t VerdictSlots = std::size_t{1} << VerdictBits;
  // TagLib's updateFrame() for one version and ID: the name it gave (none
  // when it kept the ID) and whether the frame is then one the list reads.
  struct Verdict {
    std::uint64_t Key = 0; // never a real key: the ID's size is in it
    bool Listed = false;
    unsigned int RenamedSize = 0;
    char Renamed[4] = {};
  };
};

class SilentListener final : public TagLib::DebugListener {
public:
  void printMessage(const TagLib::String&) override {}
};

// TagLib keeps text as UTF-16 code units. Pairs are joined, a lone
// surrogate becomes U+FFFD (then '?' in Windows-1251), and the text ends at
// its first zero character or once `count` has reached `limit` characters.
// True when all of `text` was taken, so that more may follow.
bool AppendText(std::string& out, const TagLib::String& text, ListEncoding encoding, std::size_t& count,
                std::size_t limit)
{
  auto it = text.begin();
  const auto end = text.end();
  for (; it != end; ++count) {
    if (count >= limit)
      return false;
    char32_t cp = static_cast<char32_t>(*it++) & 0xFFFF;
    if (cp == 0)
      return false;
    if (cp >= 0xD800 && cp <= 0xDBFF && it != end && (static_cast<char32_t>(*it) & 0xFC00) == 0xDC00)
      cp = 0x10000 + ((cp - 0xD800) << 10) + ((static_cast<char32_t>(*it++) & 0xFFFF) - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (encoding == ListEncoding::Utf8)
      AppendUtf8(out, cp);
    else
      out += Cp1251FromCodePoint(cp);
  }
  return true;
}

void AppendText(std::string& out, const TagLib::String& text, ListEncoding encoding,
                std::size_t limit = std::numeric_limits<std::size_t>::max())
{
  std::size_t count = 0;
  AppendText(out, text, encoding, count, limit);
}

// The keys the texts are looked up by, made once rather than per lookup.
struct FrameKeys {
  const TagLib::ByteVector Title{"TIT2", 4};
  const TagLib::ByteVector Artist{"TPE1", 4};
  const TagLib::ByteVector Album{"TALB", 4};
  const TagLib::ByteVector Date{"TDRC", 4};
  const TagLib::ByteVector Year{"TYER", 4};
  const TagLib::ByteVector Comment{"COMM", 4};
};

const FrameKeys& Keys()
{
  static const FrameKeys keys;
  return keys;
}

const TagLib::ID3v2::FrameList* Frames(const TagLib::ID3v2::FrameListMap& frames, const TagLib::ByteVector& id)
{
  auto found = frames.find(id);
  return found == frames.end() || found->second.isEmpty() ? nullptr : &found->second;
}

// The text of the first frame `id` that has any. A text frame's values are
// taken one by one, with the space between them that its toString() would
// put there, so that no joined copy is made.
bool AppendFrameText(std::string& out, const TagLib::ID3v2::FrameListMap& frames, const TagLib::ByteVector& id,
                     ListEncoding encoding, std::size_t limit = std::numeric_limits<std::size_t>::max())
{
  const TagLib::ID3v2::FrameList* list = Frames(frames, id);
  if (list == nullptr)
    return false;
  const TagLib::ID3v2::Frame* frame = list->front();
  // A compressed or encrypted frame is an UnknownFrame under the same ID.
  if (typeid(*frame) == typeid(TagLib::ID3v2::TextIdentificationFrame)) {
    const TagLib::StringList values = static_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)->fieldList();
    std::size_t count = 0;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it != values.begin()) {
        if (count >= limit)
          break;
        out += ' ';
        ++count;
      }
      if (!AppendText(out, *it, encoding, count, limit))
        break;
    }
  } else {
    AppendText(out, frame->toString(), encoding, limit);
  }
  return !out.empty();
}

// CommentsFrame::toString() is its text, without a copy.
void AppendComment(std::string& out, const TagLib::ID3v2::FrameListMap& frames, ListEncoding encoding)
{
  const TagLib::ID3v2::FrameList* list = Frames(frames, Keys().Comment);
  if (list == nullptr)
    return;
  const TagLib::ID3v2::Frame* chosen = list->front();
  for (const TagLib::ID3v2::Frame* frame : *list) {
    if (typeid(*frame) == typeid(TagLib::ID3v2::CommentsFrame) &&
        static_cast<const TagLib::ID3v2::CommentsFrame*>(frame)->description().isEmpty()) {
      chosen = frame;
      break;
    }
  }
  AppendText(out, chosen->toString(), encoding);
}

void ClearTexts(Id3v2Texts& texts)
{
  texts.MajorVersion = 0;
  texts.Title.clear();
  texts.Artist.clear();
  texts.Album.clear();
  texts.Year.clear();
  texts.Comment.clear();
}

// TagLib's ID3v2::Tag over bytes in memory: it does with them what its own
// read() does with a file's, without a File and stream to read through.
// Without a file, Tag's constructor reads nothing.
class BytesTag final : public TagLib::ID3v2::Tag {
public:
  // `tag` holds the whole tag as read, followed by ZeroTail zero bytes.
  BytesTag(const TagLib::ByteVector& tag, const TagLib::ID3v2::FrameFactory* factory) : Tag(nullptr, 0, factory)
  {
    const unsigned int headerSize = TagLib::ID3v2::Header::size();
    header()->setData(tag.mid(0, headerSize));
    // A tag cut short is parsed as far as it goes, as a file's would be.
    if (header()->tagSize() != 0)
      parse(tag.mid(headerSize, header()->tagSize()));
  }
};

void ParseTag(const TagLib::ByteVector& tag, ListEncoding encoding, Id3v2Texts& texts)
{
  try {
    const BytesTag parsed(tag, &ListedFramesFactory::Instance());
    // TagLib gives 2.2 frames their 2.4 names (TT2 is TIT2) and joins a
    // 2.3 TYER with its TDAT into a TDRC.
    const TagLib::ID3v2::FrameListMap& frames = parsed.frameListMap();
    const FrameKeys& keys = Keys();
    AppendFrameText(texts.Title, frames, keys.Title, encoding);
    AppendFrameText(texts.Artist, frames, keys.Artist, encoding);
    AppendFrameText(texts.Album, frames, keys.Album, encoding);
    if (!AppendFrameText(texts.Year, frames, keys.Date, encoding, 4))
      AppendFrameText(texts.Year, frames, keys.Year, encoding, 4);
    AppendComment(texts.Comment, frames, encoding);
  } catch (const std::exception&) {
    // Only an allocation can fail in there: the tag is listed without texts.
    int version = texts.MajorVersion;
    ClearTexts(texts);
    texts.MajorVersion = version;
  }
}

// The buffer of the thread that parses, kept from tag to tag: a tag, then
// ZeroTail zero bytes.
TagLib::ByteVector& Buffer()
{
  thread_local TagLib::ByteVector buffer;
  return buffer;
}

} // namespace

void ReadId3v2FromBytes(std::string_view start, ListEncoding encoding, Id3v2Texts& texts)
{
  ClearTexts(texts);
  std::optional<Id3v2Header> header = ReadId3v2Header(start.data(), start.size());
  if (!header)
    return;
  texts.MajorVersion = header->MajorVersion;
  // As declared, cut at the limit and at the end of what there is.
  const std::size_t length = static_cast<std::size_t>(std::min(
      {header->TagSize, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit),
       static_cast<std::int64_t>(start.size())}));
  TagLib::ByteVector& buffer = Buffer();
  buffer.resize(static_cast<unsigned int>(length + ZeroTail));
  char* data = buffer.data();
  std::memcpy(data, start.data(), length);
  std::memset(data + length, 0, ZeroTail);
  ParseTag(buffer, encoding, texts);
  if (buffer.size() > KeptBuffer)
    buffer = TagLib::ByteVector();
}

void ReadId3v2WithTagLib(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts)
{
  thread_local TagBytes tag;
  ReadId3v2Bytes(file, fileSize, tag);
  ReadId3v2FromBytes(tag.View(), encoding, texts);
  if (tag.Capacity() > KeptBuffer)
    tag.Release();
}

void UseTagLibForId3v2()
{
  static SilentListener silent;
  TagLib::setDebugListener(&silent);
  ParseId3v2 = &ReadId3v2FromBytes;
}

} // namespace melvanta
