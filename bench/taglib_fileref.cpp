// TagLib's own way, for the tags benchmark: the floor program's walk
// (readdir with d_type), and for every *.mp3 file a TagLib::FileRef without
// audio properties, its tag's five texts put into a buffered output file as
// UTF-8. FileRef picks MPEG::File, which reads ID3v2, APE and ID3v1 and
// merges them, ID3v2 first.
// Usage: taglib_fileref FOLDER OUTPUT
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

std::FILE* Out = nullptr;
long Counter = 1;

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
    TagLib::FileRef file(path.c_str(), false);
    std::fprintf(Out, "%ld) %s|%s", Counter++, name, path.c_str());
    if (!file.isNull() && file.tag() != nullptr) {
      const TagLib::Tag* tag = file.tag();
      std::fprintf(Out, "|%s|%s|%s|%u|%s", tag->title().toCString(true), tag->artist().toCString(true),
                   tag->album().toCString(true), tag->year(), tag->comment().toCString(true));
    }
    std::fputs("\r\n", Out);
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
    std::fprintf(stderr, "usage: taglib_fileref FOLDER OUTPUT\n");
    return 2;
  }
  Out = std::fopen(argv[2], "wb");
  if (Out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::string path = argv[1];
  Walk(path);
  return std::fclose(Out) == 0 ? 0 : 1;
}
