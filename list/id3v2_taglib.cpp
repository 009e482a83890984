#include "list/id3v2_taglib.h"

#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace melvanta {

namespace {

// Zero bytes after what was read: a tag cut short by the end of the file or
// by the limit then ends in what TagLib takes for padding.
constexpr std::size_t ZeroTail = 16;
// A buffer grown past this for one large tag is given back afterwards.
constexpr std::size_t KeptBuffer = 1024 * 1024;

// The file TagLib's ID3v2::Tag reads from: nothing but a stream over the
// tag's bytes.
class TagBytesFile final : public TagLib::File {
public:
  explicit TagBytesFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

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

// TagLib's factory, told which frames to build: the others (a picture, a
// track number, private data) become TagLib's UnknownFrame, which keeps
// their bytes without reading them. updateFrame() is the factory's own hook
// for this; it is asked after the frame's header has been read and the
// names of 2.2 and 2.3 have been given their 2.4 names.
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
    if (!FrameFactory::updateFrame(header))
      return false;
    const TagLib::ByteVector& id = header->frameID();
    return id == "TIT2" || id == "TPE1" || id == "TALB" || id == "TDRC" || id == "TYER" || id == "COMM";
  }
};

class SilentListener final : public TagLib::DebugListener {
public:
  void printMessage(const TagLib::String&) override {}
};

// TagLib keeps text as UTF-16 code units. Pairs are joined, a lone
// surrogate becomes U+FFFD (then '?' in Windows-1251), and the text ends at
// its first zero character or after `limit` characters.
void AppendText(std::string& out, const TagLib::String& text, ListEncoding encoding,
                std::size_t limit = std::numeric_limits<std::size_t>::max())
{
  auto it = text.begin();
  const auto end = text.end();
  for (std::size_t count = 0; it != end && count < limit; ++count) {
    char32_t cp = static_cast<char32_t>(*it++) & 0xFFFF;
    if (cp == 0)
      break;
    if (cp >= 0xD800 && cp <= 0xDBFF && it != end && (static_cast<char32_t>(*it) & 0xFC00) == 0xDC00)
      cp = 0x10000 + ((cp - 0xD800) << 10) + ((static_cast<char32_t>(*it++) & 0xFFFF) - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (encoding == ListEncoding::Utf8)
      AppendUtf8(out, cp);
    else
      out += Cp1251FromCodePoint(cp);
  }
}

const TagLib::ID3v2::Frame* FirstFrame(const TagLib::ID3v2::FrameListMap& frames, const char* id)
{
  auto found = frames.find(TagLib::ByteVector(id, 4));
  return found == frames.end() || found->second.isEmpty() ? nullptr : found->second.front();
}

// The text of the first frame `id` that has any.
bool AppendFrameText(std::string& out, const TagLib::ID3v2::FrameListMap& frames, const char* id,
                     ListEncoding encoding, std::size_t limit = std::numeric_limits<std::size_t>::max())
{
  const TagLib::ID3v2::Frame* frame = FirstFrame(frames, id);
  if (frame == nullptr)
    return false;
  AppendText(out, frame->toString(), encoding, limit);
  return !out.empty();
}

void AppendComment(std::string& out, const TagLib::ID3v2::FrameListMap& frames, ListEncoding encoding)
{
  auto found = frames.find(TagLib::ByteVector("COMM", 4));
  if (found == frames.end() || found->second.isEmpty())
    return;
  const TagLib::ID3v2::Frame* chosen = found->second.front();
  for (const TagLib::ID3v2::Frame* frame : found->second) {
    auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
    if (comment != nullptr && comment->description().isEmpty()) {
      chosen = frame;
      break;
    }
  }
  auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(chosen);
  AppendText(out, comment != nullptr ? comment->text() : chosen->toString(), encoding);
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

// `tag` holds the whole tag as read, followed by ZeroTail zero bytes.
void ParseTag(const TagLib::ByteVector& tag, ListEncoding encoding, Id3v2Texts& texts)
{
  try {
    TagLib::ByteVectorStream stream(tag);
    TagBytesFile file(&stream);
    const TagLib::ID3v2::Tag parsed(&file, 0, &ListedFramesFactory::Instance());
    // TagLib gives 2.2 frames their 2.4 names (TT2 is TIT2) and joins a
    // 2.3 TYER with its TDAT into a TDRC.
    const TagLib::ID3v2::FrameListMap& frames = parsed.frameListMap();
    AppendFrameText(texts.Title, frames, "TIT2", encoding);
    AppendFrameText(texts.Artist, frames, "TPE1", encoding);
    AppendFrameText(texts.Album, frames, "TALB", encoding);
    if (!AppendFrameText(texts.Year, frames, "TDRC", encoding, 4))
      AppendFrameText(texts.Year, frames, "TYER", encoding, 4);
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
