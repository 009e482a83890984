// TagLib's own way, for the tags benchmark: the floor program's walk
// (readdir with d_type), and for every *.mp3 file a TagLib::FileRef without
// audio properties, its tag's five texts put into a buffered output file as
// UTF-8. FileRef picks MPEG::File, which reads ID3v2, APE and ID3v1 and
// merges them, ID3v2 first.
// --audio, for the catalogue benchmark: every file of the extensions
// melvanta-list's --types=audio names, each read by a FileRef with its
// audio properties (the Average style, FileRef's default), and the
// columns a catalogue takes: the tag's texts, track and genre, album
// artist, composer and disc from its property map, then length, bitrate,
// sample rate and channels. (TagLib 1.13 has no call that says whether any
// format's tags hold a picture: the cover column is left out.)
// Usage: taglib_fileref [--audio] FOLDER OUTPUT
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

std::FILE* Out = nullptr;
long Counter = 1;
bool Audio = false;

const char* const AudioExtensions[] = {".mp3", ".flac", ".ogg", ".oga", ".opus", ".spx", ".m4a", ".m4b", ".mp4",
                                       ".wma", ".asf",  ".wav", ".aif", ".aiff", ".ape",  ".wv",  ".mpc", ".tta"};

bool Listed(const char* name)
{
  std::size_t n = std::strlen(name);
  if (!Audio)
    return n >= 4 && ::strcasecmp(name + n - 4, ".mp3") == 0;
  for (const char* extension : AudioExtensions) {
    std::size_t length = std::strlen(extension);
    if (n >= length && ::strcasecmp(name + n - length, extension) == 0)
      return true;
  }
  return false;
}

const char* First(const TagLib::PropertyMap& properties, const char* key)
{
  auto found = properties.find(key);
  return found == properties.end() || found->second.isEmpty() ? "" : found->second.front().toCString(true);
}

// The catalogue's row of a file FileRef opened with its audio properties.
void PutCatalogueRow(const TagLib::FileRef& file)
{
  if (file.isNull())
    return;
  if (const TagLib::Tag* tag = file.tag()) {
    std::fprintf(Out, "|%s|%s|%s|%u|%s|%u|%s", tag->title().toCString(true), tag->artist().toCString(true),
                 tag->album().toCString(true), tag->year(), tag->comment().toCString(true), tag->track(),
                 tag->genre().toCString(true));
    const TagLib::PropertyMap properties = file.file()->properties();
    std::fprintf(Out, "|%s|%s|%s", First(properties, "ALBUMARTIST"), First(properties, "COMPOSER"),
                 First(properties, "DISCNUMBER"));
  }
  if (const TagLib::AudioProperties* audio = file.audioProperties())
    std::fprintf(Out, "|%.3f|%d|%d|%d", audio->lengthInMilliseconds() / 1000.0, audio->bitrate(), audio->sampleRate(),
                 audio->channels());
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
    TagLib::FileRef file(path.c_str(), Audio, TagLib::AudioProperties::Average);
    std::fprintf(Out, "%ld) %s|%s", Counter++, name, path.c_str());
    if (Audio) {
      PutCatalogueRow(file);
    } else if (!file.isNull() && file.tag() != nullptr) {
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
  if (argc > 1 && std::strcmp(argv[1], "--audio") == 0) {
    Audio = true;
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: taglib_fileref [--audio] FOLDER OUTPUT\n");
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
