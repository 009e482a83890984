// The least a list run must do, for comparison with melvanta-list: walk the
// tree once (readdir with d_type), and for every *.mp3 file open, fstat,
// pread the last 128 bytes, close, and put one row into a buffered output
// file. No conversion, no markup, no checks beyond the system calls.
// --types=LIST does the same for the files of those extensions (a comma
// list in any ASCII case, or "audio" for melvanta-list's --types=audio).
// Usage: floor [--types=LIST] FOLDER OUTPUT
#include "formats/id3v1.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

char Buffer[64 * 1024];
std::size_t Used = 0;
int Out = -1;
long Counter = 1;

void Flush()
{
  if (Used > 0 && ::write(Out, Buffer, Used) != static_cast<ssize_t>(Used)) {
    std::perror("write");
    std::_Exit(1);
  }
  Used = 0;
}

void Put(const char* text, std::size_t size)
{
  if (size > sizeof Buffer - Used)
    Flush();
  std::memcpy(Buffer + Used, text, size);
  Used += size;
}

void PutField(const char* field, std::size_t width)
{
  Put("|", 1);
  Put(field, ::strnlen(field, width));
}

std::vector<std::string> Extensions = {".mp3"};

bool Listed(const char* name)
{
  std::size_t n = std::strlen(name);
  for (const std::string& extension : Extensions)
    if (n >= extension.size() && ::strcasecmp(name + n - extension.size(), extension.c_str()) == 0)
      return true;
  return false;
}

void SetTypes(std::string_view list)
{
  if (list == "audio")
    list = "mp3,flac,ogg,oga,opus,spx,m4a,m4b,mp4,wma,asf,wav,aif,aiff,ape,wv,mpc,tta";
  Extensions.clear();
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    Extensions.emplace_back(".").append(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
}

void Walk(std::string& path)
{
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> subfolders;
  const std::size_t base = path.size();
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (entry->d_type == DT_DIR) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        subfolders.emplace_back(name);
      continue;
    }
    if (entry->d_type != DT_REG || !Listed(name))
      continue;
    path += '/';
    path += name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      char trailer[128] = {};
      if (::fstat(fd, &st) == 0 && st.st_size >= 128)
        (void)::pread(fd, trailer, 128, st.st_size - 128);
      ::close(fd);
      char number[24];
      int digits = std::snprintf(number, sizeof number, "%ld) ", Counter++);
      Put(number, static_cast<std::size_t>(digits));
      Put(name, std::strlen(name));
      Put("|", 1);
      Put(path.data(), path.size());
      if (std::memcmp(trailer, "TAG", 3) == 0) {
        for (melvanta::TrailerField field : melvanta::TrailerLayout::Texts)
          PutField(trailer + field.Offset, static_cast<std::size_t>(field.Length));
      }
      Put("\r\n", 2);
    }
    path.resize(base);
  }
  ::closedir(dir);
  for (const std::string& sub : subfolders) {
    path += '/';
    path += sub;
    Walk(path);
    path.resize(base);
  }
}

} // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && std::strncmp(argv[1], "--types=", 8) == 0) {
    SetTypes(argv[1] + 8);
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor [--types=LIST] FOLDER OUTPUT\n");
    return 2;
  }
  Out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::string path = argv[1];
  Walk(path);
  Flush();
  return ::close(Out) == 0 ? 0 : 1;
}
