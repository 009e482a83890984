// Builds a deterministic tree of sparse MP3-like files for the benchmarks:
// artist and album folders, most files ending in an ID3v1 trailer, a few
// other files, some Cyrillic names. Usage: make_tree ROOT COUNT [SEED]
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

// splitmix64: the same tree from the same seed on every standard library,
// which <random>'s distributions do not promise.
struct Random {
  std::uint64_t state;
  std::uint64_t Next()
  {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

const char* const LatinWords[] = {"Blue", "Night", "River", "Stone", "Fire", "Rain", "Silver", "Road",
                                  "Heart", "Storm", "Light", "Echo", "Wild", "Summer", "Ghost", "Dream"};
const char* const CyrillicWords[] = {"Ночь", "Река", "Звезда", "Ветер", "Дорога", "Песня", "Город", "Осень"};

std::string Words(Random& random, bool cyrillic, int count)
{
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += ' ';
    text += cyrillic ? CyrillicWords[random.Below(8)] : LatinWords[random.Below(16)];
  }
  return text;
}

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

// A sparse file of `size` bytes; with `audio`, MPEG frames at the start;
// with a trailer, its last 128 bytes.
void MakeFile(const std::string& path, off_t size, bool audio, const char* trailer)
{
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0)
    Fail(path);
  if (audio && ::pwrite(fd, LeadingFrames(), FrameSize * Frames, 0) != FrameSize * Frames)
    Fail(path);
  if (trailer != nullptr && ::pwrite(fd, trailer, 128, size - 128) != 128)
    Fail(path);
  ::close(fd);
}

void PutField(char* trailer, int at, int width, const std::string& text)
{
  std::memcpy(trailer + at, text.data(), text.size() < static_cast<std::size_t>(width) ? text.size() : width);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_tree ROOT COUNT [SEED]\n");
    return 2;
  }
  const std::string root = argv[1];
  const long count = std::atol(argv[2]);
  Random random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20070318};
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
        if (random.Below(10) == 0) {
          MakeFile(folder + "/" + name, size, true, nullptr);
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
        MakeFile(folder + "/" + name, size, true, trailer);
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
