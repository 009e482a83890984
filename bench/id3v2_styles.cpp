// The two ways of handing TagLib an ID3v2 tag, timed over the same files:
//   stream  melvanta-list's reader (formats/id3v2.cpp): the 10-byte
//           header and the declared size read here, the bytes handed to
//           ID3v2::Tag in memory;
//   file    TagLib opening the file itself: MPEG::File over a FileStream of
//           the open descriptor, ReadStyle Fast, no audio properties, then
//           its ID3v2Tag().
// Both take the same texts by the same rules, in turns, several rounds, and
// report the best round of each (warm cache). The files are listed first and
// opened in every round, as a run opens them.
// Then the parsing alone, as the fetch stage's threads do it: every tag read
// into memory first, then parsed on 1 and on THREADS threads at once (the
// tags shared out in turn), best round of each, in microseconds a tag.
// Usage: id3v2_styles FOLDER [ROUNDS [THREADS]]
#include "formats/id3v2.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace melvanta;

void Collect(const std::string& folder, std::vector<std::string>& files)
{
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> subfolders;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (entry->d_type == DT_DIR) {
      if (name != "." && name != "..")
        subfolders.push_back(folder + "/" + name);
    } else if (entry->d_type == DT_REG && name.size() >= 4 &&
               ::strcasecmp(name.c_str() + name.size() - 4, ".mp3") == 0) {
      files.push_back(folder + "/" + name);
    }
  }
  ::closedir(dir);
  for (const std::string& sub : subfolders)
    Collect(sub, files);
}

// The stream way: exactly what a run does per file.
std::size_t ByStream(const std::vector<std::string>& files)
{
  std::size_t bytes = 0;
  Id3v2Texts texts;
  for (const std::string& path : files) {
    ReadOnlyFile file;
    file.Open(path);
    ReadId3v2FromFile(file, file.Size(), ListEncoding::Utf8, texts);
    bytes += texts.Title.size() + texts.Artist.size() + texts.Album.size() + texts.Year.size() + texts.Comment.size();
  }
  return bytes;
}

std::size_t Utf8Size(const TagLib::String& text) { return text.to8Bit(true).size(); }

// The file way, with the same field rules.
std::size_t ByFile(const std::vector<std::string>& files)
{
  std::size_t bytes = 0;
  for (const std::string& path : files) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    {
      TagLib::FileStream stream(fd, true);
      TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false,
                              TagLib::AudioProperties::Fast);
      if (file.isValid() && file.hasID3v2Tag()) {
        const TagLib::ID3v2::FrameListMap& frames = file.ID3v2Tag()->frameListMap();
        for (const char* id : {"TIT2", "TPE1", "TALB", "TDRC"}) {
          auto found = frames.find(TagLib::ByteVector(id, 4));
          if (found != frames.end() && !found->second.isEmpty())
            bytes += Utf8Size(found->second.front()->toString().substr(0, std::strcmp(id, "TDRC") == 0 ? 4 : 0xFFFFFFFF));
        }
        auto comments = frames.find(TagLib::ByteVector("COMM", 4));
        if (comments != frames.end() && !comments->second.isEmpty()) {
          const TagLib::ID3v2::Frame* chosen = comments->second.front();
          for (const TagLib::ID3v2::Frame* frame : comments->second) {
            auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
            if (c != nullptr && c->description().isEmpty()) {
              chosen = frame;
              break;
            }
          }
          bytes += Utf8Size(chosen->toString());
        }
      }
    }
    ::close(fd);
  }
  return bytes;
}

double Seconds(std::size_t (*way)(const std::vector<std::string>&), const std::vector<std::string>& files,
               std::size_t& bytes)
{
  auto start = std::chrono::steady_clock::now();
  bytes = way(files);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every tag's bytes, read once.
std::vector<std::string> ReadTags(const std::vector<std::string>& files)
{
  std::vector<std::string> tags;
  TagBytes tag;
  for (const std::string& path : files) {
    ReadOnlyFile file;
    file.Open(path);
    ReadId3v2Bytes(file, file.Size(), tag);
    tags.emplace_back(tag.View());
  }
  return tags;
}

// Seconds to parse all `tags` on `threads` threads, each taking the next
// tag in turn.
double ParseSeconds(const std::vector<std::string>& tags, unsigned threads, std::size_t& bytes)
{
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> total{0};
  auto work = [&] {
    Id3v2Texts texts;
    std::size_t sum = 0;
    for (std::size_t i; (i = next.fetch_add(1)) < tags.size();) {
      ReadId3v2FromBytes(tags[i], ListEncoding::Utf8, texts);
      sum += texts.Title.size() + texts.Artist.size() + texts.Album.size() + texts.Year.size() + texts.Comment.size();
    }
    total += sum;
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& thread : pool)
    thread.join();
  bytes = total;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: id3v2_styles FOLDER [ROUNDS]\n");
    return 2;
  }
  QuietTagLib();
  std::vector<std::string> files;
  Collect(argv[1], files);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  double stream = 1e9;
  double file = 1e9;
  std::size_t streamBytes = 0;
  std::size_t fileBytes = 0;
  for (int round = 0; round < rounds + 1; ++round) {
    double s = Seconds(ByStream, files, streamBytes);
    double f = Seconds(ByFile, files, fileBytes);
    if (round == 0)
      continue; // warm-up
    stream = std::min(stream, s);
    file = std::min(file, f);
  }
  std::printf("%zu files, best of %d rounds\n", files.size(), rounds);
  std::printf("stream %.4f s  (%zu bytes of text)\n", stream, streamBytes);
  std::printf("file   %.4f s  (%zu bytes of text)\n", file, fileBytes);
  std::printf("file / stream %.2f\n", file / stream);

  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
  const std::vector<std::string> tags = ReadTags(files);
  double one = 1e9;
  double many = 1e9;
  std::size_t oneBytes = 0;
  std::size_t manyBytes = 0;
  for (int round = 0; round < rounds + 1; ++round) {
    double o = ParseSeconds(tags, 1, oneBytes);
    double m = ParseSeconds(tags, threads, manyBytes);
    if (round == 0)
      continue;
    one = std::min(one, o);
    many = std::min(many, m);
  }
  const double perTag = 1e6 / static_cast<double>(std::max<std::size_t>(tags.size(), 1));
  std::printf("parse, 1 thread   %.2f us a tag  (%zu bytes of text)\n", one * perTag, oneBytes);
  std::printf("parse, %u threads %.2f us a tag  (%zu bytes of text)\n", threads, many * perTag, manyBytes);
  return 0;
}
