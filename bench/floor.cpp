// The least a list run must do, for comparison with melvanta-list: walk the
// tree once (readdir with d_type), and for every *.mp3 file open, fstat,
// pread the last 128 bytes, close, and put one row into a buffered output
// file. No conversion, no markup, no checks beyond the system calls.
// Usage: floor FOLDER OUTPUT
#include "list/id3v1.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

bool IsMp3(const char* name)
{
  std::size_t n = std::strlen(name);
  return n >= 4 && ::strcasecmp(name + n - 4, ".mp3") == 0;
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
    if (entry->d_type != DT_REG || !IsMp3(name))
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor FOLDER OUTPUT\n");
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
