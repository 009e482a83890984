// Builds a deterministic tree of sparse MP3-like files for the benchmarks:
// artist and album folders, most files ending in an ID3v1 trailer, a few
// other files, some Cyrillic names.
// Usage: make_tree [--id3v2 [--picture]] ROOT COUNT [SEED]
// --id3v2: most files also start with an ID3v2 tag (2.3 or 2.4) of a few
// hundred bytes of text frames and TagLib's usual 1 KiB of padding;
// --picture: each such tag also holds a 300 KiB front cover (a hole in the
// sparse file, so the tree takes no room for it). The names, sizes and
// trailers are those of the tree without these options.
#include "tree_words.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::Random;
using bench::Words;

void Fail(const std::string& what)
{
  std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeFolder(const std::string& path)
{
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    Fail(path);
}

// Three silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes
// each) at the start: tag tools look for the first frame and would read a
// whole file of zeros in vain without one.
constexpr int FrameSize = 417;
constexpr int Frames = 3;

const char* LeadingFrames()
{
  static char frames[FrameSize * Frames] = {};
  for (int i = 0; i < Frames; ++i) {
    unsigned char* header = reinterpret_cast<unsigned char*>(frames + i * FrameSize);
    header[0] = 0xFF;
    header[1] = 0xFB;
    header[2] = 0x90;
    header[3] = 0x64;
  }
  return frames;
}

// A sparse file of `size` bytes; with `tag`, an ID3v2 tag at the start;
// with `audio`, MPEG frames after it; with a trailer, its last 128 bytes.
void MakeFile(const std::string& path, off_t size, bool audio, const char* trailer, const std::string& tag = {},
              off_t tagSize = 0)
{
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0)
    Fail(path);
  if (!tag.empty() && ::pwrite(fd, tag.data(), tag.size(), 0) != static_cast<ssize_t>(tag.size()))
    Fail(path);
  if (audio && ::pwrite(fd, LeadingFrames(), FrameSize * Frames, tagSize) != FrameSize * Frames)
    Fail(path);
  if (trailer != nullptr && ::pwrite(fd, trailer, 128, size - 128) != 128)
    Fail(path);
  ::close(fd);
}

void PutField(char* trailer, int at, int width, const std::string& text)
{
  std::memcpy(trailer + at, text.data(), text.size() < static_cast<std::size_t>(width) ? text.size() : width);
}

// ---- ID3v2 tags, written by hand from the 2.3 and 2.4 frame layout ----

constexpr std::size_t PictureBytes = 300 * 1024;
constexpr std::size_t TagPadding = 1024;

std::string BigEndian(std::size_t value)
{
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string Synchsafe(std::size_t value)
{
  return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
          static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

std::string Frame(int version, const char* id, const std::string& body)
{
  return std::string(id, 4) + (version == 4 ? Synchsafe(body.size()) : BigEndian(body.size())) +
         std::string(2, '\0') + body;
}

// UTF-16 with a byte order mark, for a 2.3 tag's Cyrillic text.
std::string Utf16(const std::string& utf8)
{
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3; // the words hold nothing longer
    if (n == 2)
      cp = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
    else if (n == 3)
      cp = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
    i += n;
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

bool Ascii(const std::string& text)
{
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// A text frame's body: the encoding byte, then the text (2.4: UTF-8; 2.3:
// Latin-1 when it is ASCII, else UTF-16).
std::string Text(int version, const std::string& text)
{
  if (version == 4)
    return '\x03' + text;
  return Ascii(text) ? '\0' + text : '\x01' + Utf16(text);
}

// A comment frame's body, its description empty.
std::string Comment(int version, const std::string& text)
{
  if (version == 4)
    return "\x03" "eng" + std::string(1, '\0') + text;
  if (Ascii(text))
    return std::string(1, '\0') + "eng" + std::string(1, '\0') + text;
  return "\x01" "eng" + std::string(2, '\0') + Utf16(text);
}

struct Tag {
  std::string Head; // what is written: the header, the frames, a picture's start
  off_t Size = 0;   // the whole tag: the picture's hole and the padding too
};

Tag MakeTag(Random& random, bool picture, const std::string& title, const std::string& artist,
            const std::string& album, int track, bool cyrillic)
{
  const int version = random.Below(2) == 0 ? 3 : 4;
  std::string frames;
  frames += Frame(version, "TIT2", Text(version, title));
  frames += Frame(version, "TPE1", Text(version, artist));
  frames += Frame(version, "TALB", Text(version, album));
  frames += Frame(version, "TRCK", Text(version, std::to_string(track)));
  frames += Frame(version, version == 4 ? "TDRC" : "TYER", Text(version, std::to_string(1960 + random.Below(60))));
  frames += Frame(version, "TCON", Text(version, random.Below(2) == 0 ? "Rock" : "(17)"));
  frames += Frame(version, "COMM", Comment(version, cyrillic ? "Записано с любовью" : "Ripped with care"));
  std::size_t hole = 0;
  if (picture) {
    // Latin-1, the mime type, picture type 3 (front cover), no
    // description, then a JPEG's first bytes; the rest is a hole of zeros.
    std::string start = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                        std::string(1, '\0') + "\xFF\xD8\xFF\xE0";
    frames += std::string("APIC") + (version == 4 ? Synchsafe(PictureBytes) : BigEndian(PictureBytes)) +
              std::string(2, '\0') + start;
    hole = PictureBytes - start.size();
  }
  const std::size_t body = frames.size() + hole + TagPadding;
  Tag tag;
  tag.Head = "ID3" + std::string(1, static_cast<char>(version)) + std::string(2, '\0') + Synchsafe(body) + frames;
  tag.Size = static_cast<off_t>(10 + body);
  return tag;
}

} // namespace

int main(int argc, char** argv)
{
  bool id3v2 = false;
  bool picture = false;
  for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (std::strcmp(argv[1], "--id3v2") == 0) {
      id3v2 = true;
    } else if (std::strcmp(argv[1], "--picture") == 0) {
      id3v2 = picture = true;
    } else {
      std::fprintf(stderr, "make_tree: unknown option %s\n", argv[1]);
      return 2;
    }
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_tree [--id3v2 [--picture]] ROOT COUNT [SEED]\n");
    return 2;
  }
  const std::string root = argv[1];
  const long count = std::atol(argv[2]);
  Random random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20070318};
  // The tags draw from a stream of their own: the tree is otherwise the same.
  Random tagRandom{random.state ^ 0x1D3F2ull};
  MakeFolder(root);

  long made = 0;
  for (int artist = 0; made < count; ++artist) {
    bool cyrillic = random.Below(5) == 0;
    std::string artistName = Words(random, cyrillic, 1 + random.Below(2));
    std::string artistFolder = root + "/" + std::to_string(artist) + " " + artistName;
    MakeFolder(artistFolder);
    int albums = 1 + static_cast<int>(random.Below(4));
    for (int album = 0; album < albums && made < count; ++album) {
      std::string albumName = Words(random, cyrillic, 1 + random.Below(3));
      std::string folder = artistFolder + "/" + std::to_string(2000 - album) + " - " + albumName;
      MakeFolder(folder);
      // Now and then a disc folder one level deeper.
      if (random.Below(10) == 0) {
        folder += "/CD" + std::to_string(1 + random.Below(2));
        MakeFolder(folder);
      }
      int tracks = 8 + static_cast<int>(random.Below(15));
      for (int track = 1; track <= tracks && made < count; ++track, ++made) {
        std::string title = Words(random, cyrillic && random.Below(2) == 0, 1 + random.Below(4));
        char number[8];
        std::snprintf(number, sizeof number, "%02d", track);
        std::string name = std::string(number) + " - " + title + (random.Below(20) == 0 ? ".MP3" : ".mp3");
        off_t size = (2 + static_cast<off_t>(random.Below(7))) * 1024 * 1024 + random.Below(4096);
        // Nine files in ten carry an ID3v2 tag, whether or not they end in
        // a trailer.
        Tag tag;
        if (id3v2 && tagRandom.Below(10) != 0)
          tag = MakeTag(tagRandom, picture, title, artistName, albumName, track, cyrillic);
        if (random.Below(10) == 0) {
          MakeFile(folder + "/" + name, size, true, nullptr, tag.Head, tag.Size);
          continue;
        }
        // Tag texts in Windows-1251 would need a conversion here; the
        // benchmark only needs their length, so Latin texts do.
        char trailer[128] = {'T', 'A', 'G'};
        PutField(trailer, 3, 30, Words(random, false, 1 + random.Below(4)));
        PutField(trailer, 33, 30, std::to_string(artist) + " " + Words(random, false, 2));
        PutField(trailer, 63, 30, Words(random, false, 2));
        PutField(trailer, 93, 4, std::to_string(1960 + random.Below(60)));
        PutField(trailer, 97, 30, random.Below(3) == 0 ? "Ripped with care" : "");
        trailer[127] = static_cast<char>(random.Below(148));
        MakeFile(folder + "/" + name, size, true, trailer, tag.Head, tag.Size);
      }
      if (random.Below(3) == 0)
        MakeFile(folder + "/cover.jpg", 40000 + random.Below(60000), false, nullptr);
      if (random.Below(4) == 0)
        MakeFile(folder + "/" + albumName + ".m3u", 300 + random.Below(300), false, nullptr);
    }
  }
  std::printf("%ld MP3 files under %s\n", made, root.c_str());
  return 0;
}
