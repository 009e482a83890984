// A catalogue like melvanta-list's made with TagLib, for the tool
// comparison: one row per file named on the command line, reading only the
// ID3v1 tag. Usage: taglib_list FILE... > OUTPUT
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <cstdio>

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i) {
    // No audio properties: only the tags are wanted.
    TagLib::MPEG::File file(argv[i], false);
    std::printf("%d) %s", i, argv[i]);
    if (file.isValid() && file.hasID3v1Tag()) {
      TagLib::ID3v1::Tag* tag = file.ID3v1Tag();
      std::printf("|%s|%s|%s|%u|%s", tag->title().toCString(), tag->artist().toCString(),
                  tag->album().toCString(), tag->year(), tag->comment().toCString());
    }
    std::printf("\r\n");
  }
  return 0;
}
