// Builds a deterministic mixed tree of real audio files for the catalogue
// benchmark: artist folders of a few albums, albums of about twelve tracks,
// each album in one format, drawn so that about 40 % of the files are MP3
// (all with ID3v2, a third also with ID3v1), 30 % FLAC, 15 % M4A, 10 % Ogg
// Vorbis or Opus and 5 % WAV, WMA, AIFF, WavPack, Musepack or TTA. Every
// file is a copy of a short encoded stream from TEMPLATES (made by
// bench/audio_templates.sh) with its own tags written by TagLib: title,
// artist, album, track of total, year, genre, sometimes disc, album
// artist, composer and comment; the files of one album in ten also hold a
// front cover of about 100 KiB. Next to the tracks, as in a real
// collection: cover.jpg, and now and then a playlist, a cue sheet or a
// rip log. Prints the count of files of each format.
// Usage: make_audio_tree TEMPLATES ROOT COUNT [SEED]
#include "tree_words.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::Random;
using bench::Words;

// main draws an index with Below(8), so the count of entries and that number must change together.
const char* const Genres[] = {"Rock", "Pop", "Jazz", "Classical", "Electronic", "Folk", "Metal", "Blues"};

// Takes its reason from errno, so it has to be called before anything else can overwrite that
// value. Does not return: a half-built tree stays on disk.
[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "make_audio_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Makes the last part of the path only, so main creates folders from the outside in. A folder that
// exists already is accepted, which lets albums of the same name share one and lets a second run
// use the same ROOT; nothing old is removed.
void MakeFolder(const std::string& path)
{
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    Fail(path);
}

void WriteFile(const std::string& path, const char* data, std::size_t size)
{
  // The steps rely on the order of ||: no write without a descriptor, no close after a failed
  // write. A short write counts as failure, and close is checked because some file systems report
  // a write error only there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0)
    Fail(path);
}

// The stream templates, by file name in TEMPLATES.
enum class Kind { Mp3, Flac, Mp4, Vorbis, Opus, Wav, Asf, Aiff, WavPack, Musepack, Tta };

// One source stream and how its copies are named and counted. The pointers are to string literals,
// so the tables below can be referred to for the whole run.
struct Template {
  const char* File;
  Kind Stream;
  const char* Extension;
  const char* Group; // the format the counts are printed under
};

// DrawTemplate picks from these tables by position: reordering entries changes the mix, and
// removing one leaves an index past the end.
const Template Mp3Templates[] = {{"cbr.mp3", Kind::Mp3, "mp3", "mp3"},
                                 {"vbr.mp3", Kind::Mp3, "mp3", "mp3"},
                                 {"plain.mp3", Kind::Mp3, "mp3", "mp3"},
                                 {"mono22.mp3", Kind::Mp3, "mp3", "mp3"}};
const Template FlacTemplates[] = {{"cd.flac", Kind::Flac, "flac", "flac"},
                                  {"hires.flac", Kind::Flac, "flac", "flac"}};
const Template Mp4Templates[] = {{"aac-end.m4a", Kind::Mp4, "m4a", "m4a"},
                                 {"aac-start.m4a", Kind::Mp4, "m4a", "m4a"},
                                 {"alac.m4a", Kind::Mp4, "m4a", "m4a"}};
// Both entries carry one group name, so their files are added up in a single printed count.
const Template OggTemplates[] = {{"vorbis.ogg", Kind::Vorbis, "ogg", "ogg/opus"},
                                 {"opus.opus", Kind::Opus, "opus", "ogg/opus"}};
// Six entries for the Below(6) in DrawTemplate, each equally likely.
const Template OtherTemplates[] = {{"pcm.wav", Kind::Wav, "wav", "other"},
                                   {"wma.wma", Kind::Asf, "wma", "other"},
                                   {"pcm.aiff", Kind::Aiff, "aiff", "other"},
                                   {"wavpack.wv", Kind::WavPack, "wv", "other"},
                                   {"musepack.mpc", Kind::Musepack, "mpc", "other"},
                                   {"tta.tta", Kind::Tta, "tta", "other"}};

// The album's format: 40 % MP3 (CBR with an Info header, VBR with Xing,
// CBR with neither, MPEG-2 mono), 30 % FLAC (one in six 24-bit 96 kHz),
// 15 % M4A (AAC with moov at the end or at the start, ALAC), 10 % Ogg
// (Vorbis or Opus), 5 % the rest.
const Template& DrawTemplate(Random& random)
{
  // One draw is compared with rising limits, so a format's share is the distance between two of
  // them: r = 72 passes 40 and 70 and stops at 85, giving M4A its 15 %. Moving one limit changes
  // the shares on both sides of it. The draw is made per album, so shares of files only come near
  // these numbers.
  unsigned r = random.Below(100);
  if (r < 40) {
    // Splits the MP3 share 4 : 4 : 1 : 1. k = 7 gives entry 1, vbr.mp3, and k = 9 gives entry 3,
    // mono22.mp3; over all albums that is 16, 16, 4 and 4 %.
    unsigned k = random.Below(10);
    return Mp3Templates[k < 4 ? 0 : k < 8 ? 1 : k < 9 ? 2 : 3];
  }
  if (r < 70)
    return FlacTemplates[random.Below(6) == 0 ? 1 : 0];
  if (r < 85) {
    // Nine, seven and four parts of twenty: k = 15 still gives entry 1, aac-start.m4a, and k = 16
    // is the first to give alac.m4a.
    unsigned k = random.Below(20);
    return Mp4Templates[k < 9 ? 0 : k < 16 ? 1 : 2];
  }
  if (r < 95)
    return OggTemplates[random.Below(5) < 3 ? 0 : 1];
  return OtherTemplates[random.Below(6)];
}

TagLib::ByteVector ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    Fail(path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is passed because audio data holds zero bytes, at which a plain C string would end.
  return TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// A JPEG's frame around about 100 KiB of noise: as large as a real cover,
// and as little compressible.
TagLib::ByteVector MakeCover(Random& random)
{
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // Between 98304 and 110591 bytes. main cuts its cover.jpg files out of this buffer, at most
  // 79999 bytes each, so the lower bound must stay above that.
  bytes.resize(96 * 1024 + random.Below(12 * 1024));
  // Starts at 4 to keep the opening marker; the last two bytes are overwritten with the closing
  // one afterwards.
  for (std::size_t i = 4; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(random.Next() & 0xFF);
  bytes[bytes.size() - 2] = '\xFF';
  bytes[bytes.size() - 1] = '\xD9';
  return TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// What is drawn once per album and then holds for all its tracks. Stream points into the static
// template tables and must be set before Tagged reads it.
struct AlbumStyle {
  const Template* Stream = nullptr;
  // This and Id3v1 are used for MP3 albums only; the other formats that carry ID3v2 save it in a
  // fixed version.
  int Id3v2Version = 3;
  bool Id3v1 = false;
  bool Cover = false;
};

// Returns a new frame that belongs to the caller until addFrame hands it to a tag, which then
// deletes it. Each tag therefore needs a frame of its own.
TagLib::ID3v2::AttachedPictureFrame* Id3v2Cover(const TagLib::ByteVector& cover)
{
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType("image/jpeg");
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setPicture(cover);
  return frame;
}

// Serves FLAC, where it becomes a picture block, and also Vorbis and Opus, whose comments hold the
// same structure as text. addPicture takes ownership.
TagLib::FLAC::Picture* FlacCover(const TagLib::ByteVector& cover)
{
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType("image/jpeg");
  // Stated values, not measured ones: the cover is noise and has no dimensions to read.
  picture->setWidth(500);
  picture->setHeight(500);
  picture->setColorDepth(24);
  picture->setData(cover);
  return picture;
}

// APE tags have no picture type of their own: the cover is a binary item, marked by the final
// true, whose value is a file name, a zero and then the image.
void ApeCover(TagLib::APE::Tag* tag, const TagLib::ByteVector& cover)
{
  TagLib::ByteVector value("cover.jpg", 10); // the name and its terminating zero
  value.append(cover);
  tag->setItem("COVER ART (FRONT)", TagLib::APE::Item("COVER ART (FRONT)", value, true));
}

// Writes the template's stream with `tags` (and the cover) into `bytes`,
// through TagLib, in memory.
bool Tagged(const TagLib::ByteVector& stream, const AlbumStyle& style, const TagLib::PropertyMap& tags,
            const TagLib::ByteVector& cover, TagLib::ByteVector& bytes)
{
  // The stream works on its own copy of the data, so the cached template stays as it was for the
  // next track.
  TagLib::ByteVectorStream io(stream);
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  bool saved = false;
  // Each case follows the same path: open without reading audio properties, set the texts through
  // the common property map, add the cover in the format's own way, save back into io. A new Kind
  // needs a case here, otherwise saved stays false and main stops.
  switch (style.Stream->Stream) {
  case Kind::Mp3: {
    TagLib::MPEG::File file(&io, frames, false);
    file.setProperties(tags);
    if (style.Cover)
      file.ID3v2Tag(true)->addFrame(Id3v2Cover(cover));
    // StripOthers removes the tag types missing from this mask, so nothing left in the template
    // survives. When ID3v1 is asked for, the save fills it from the ID3v2 texts.
    int which = TagLib::MPEG::File::ID3v2 | (style.Id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
    saved = file.save(which, TagLib::File::StripOthers,
                      style.Id3v2Version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    break;
  }
  case Kind::Flac: {
    TagLib::FLAC::File file(&io, frames, false);
    file.setProperties(tags);
    if (style.Cover)
      file.addPicture(FlacCover(cover));
    saved = file.save();
    break;
  }
  case Kind::Mp4: {
    TagLib::MP4::File file(&io, false);
    file.setProperties(tags);
    // MP4 keeps covers as a list under one item, so even a single picture is wrapped in a list.
    if (style.Cover) {
      TagLib::MP4::CoverArtList covers;
      covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, cover));
      file.tag()->setItem("covr", covers);
    }
    saved = file.save();
    break;
  }
  case Kind::Vorbis: {
    TagLib::Ogg::Vorbis::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      file.tag()->addPicture(FlacCover(cover));
    saved = file.save();
    break;
  }
  case Kind::Opus: {
    TagLib::Ogg::Opus::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      file.tag()->addPicture(FlacCover(cover));
    saved = file.save();
    break;
  }
  case Kind::Wav: {
    TagLib::RIFF::WAV::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      file.ID3v2Tag()->addFrame(Id3v2Cover(cover));
    // AllTags writes the texts twice, as an ID3v2 chunk and as a RIFF INFO list; the ID3v2 version
    // is 2.3 whatever the album drew.
    saved = file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    break;
  }
  case Kind::Asf: {
    TagLib::ASF::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover) {
      TagLib::ASF::Picture picture;
      picture.setMimeType("image/jpeg");
      picture.setType(TagLib::ASF::Picture::FrontCover);
      picture.setPicture(cover);
      file.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    }
    saved = file.save();
    break;
  }
  case Kind::Aiff: {
    TagLib::RIFF::AIFF::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      file.tag()->addFrame(Id3v2Cover(cover));
    saved = file.save();
    break;
  }
  case Kind::WavPack: {
    TagLib::WavPack::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      ApeCover(file.APETag(true), cover);
    saved = file.save();
    break;
  }
  case Kind::Musepack: {
    TagLib::MPC::File file(&io, false);
    file.setProperties(tags);
    if (style.Cover)
      ApeCover(file.APETag(true), cover);
    saved = file.save();
    break;
  }
  case Kind::Tta: {
    TagLib::TrueAudio::File file(&io, frames, false);
    file.setProperties(tags);
    if (style.Cover)
      file.ID3v2Tag(true)->addFrame(Id3v2Cover(cover));
    saved = file.save();
    break;
  }
  }
  // Copied out after the save, and also when it failed, so the caller must look at the result
  // before using the bytes.
  bytes = *io.data();
  return saved;
}

// TagLib takes a std::string as Latin-1 unless told otherwise, which would garble Cyrillic words.
// Numbers and genres are plain ASCII and go without this.
TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// Changes ASCII letters only and does not depend on the locale, which is enough for extensions:
// flac becomes FLAC.
std::string UpperCase(std::string text)
{
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_audio_tree TEMPLATES ROOT COUNT [SEED]\n");
    return 2;
  }
  const std::string templates = argv[1];
  const std::string root = argv[2];
  // Text that is not a number gives 0; then only ROOT is made and the summary reports no files.
  const long count = std::atol(argv[3]);
  // All choices come from this one generator in sequence, so adding, removing or moving a draw
  // anywhere changes everything drawn after it, even with the same seed.
  Random random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20261215};
  std::map<std::string, TagLib::ByteVector> streams;
  // Reads a template when an album first draws it and keeps it for later ones. The returned
  // reference stays valid because a std::map does not move its elements when others are added.
  auto load = [&](const Template& t) -> const TagLib::ByteVector& {
    auto found = streams.find(t.File);
    if (found == streams.end())
      found = streams.emplace(t.File, ReadBytes(templates + "/" + t.File)).first;
    return found->second;
  };
  // One cover serves the whole tree, both inside tags and as cover.jpg.
  const TagLib::ByteVector cover = MakeCover(random);
  MakeFolder(root);

  std::map<std::string, long> counts;
  long made = 0;
  long covers = 0;
  // The count is tested at every level below as well, so the tree stops at exactly COUNT tracks,
  // even in the middle of an album.
  for (int artist = 0; made < count; ++artist) {
    const bool cyrillic = random.Below(5) == 0;
    const std::string artistName = Words(random, cyrillic, 1 + static_cast<int>(random.Below(2)));
    // The running number keeps folders apart when two artists draw the same name.
    const std::string artistFolder = root + "/" + std::to_string(artist) + " " + artistName;
    MakeFolder(artistFolder);
    const int albums = 1 + static_cast<int>(random.Below(4));
    for (int album = 0; album < albums && made < count; ++album) {
      AlbumStyle style;
      style.Stream = &DrawTemplate(random);
      // Drawn for every format, used or not, as are the flags after it. Three in five get version
      // 2.3, the rest 2.4.
      style.Id3v2Version = random.Below(5) < 3 ? 3 : 4;
      style.Id3v1 = random.Below(3) == 0;
      style.Cover = random.Below(10) == 0;
      const TagLib::ByteVector& stream = load(*style.Stream);
      const std::string albumName = Words(random, cyrillic, 1 + static_cast<int>(random.Below(3)));
      const int year = 1960 + static_cast<int>(random.Below(60));
      const std::string genre = Genres[random.Below(8)];
      const bool albumArtist = random.Below(3) == 0;
      const bool composer = random.Below(5) == 0;
      const bool comment = random.Below(3) == 0;
      const bool upper = random.Below(20) == 0;
      std::string albumFolder = artistFolder + "/" + std::to_string(year) + " - " + albumName;
      MakeFolder(albumFolder);
      // A set of two discs now and then, in folders of their own.
      const int discs = random.Below(10) == 0 ? 2 : 1;
      for (int disc = 1; disc <= discs && made < count; ++disc) {
        std::string folder = albumFolder;
        if (discs > 1) {
          folder += "/CD" + std::to_string(disc);
          MakeFolder(folder);
        }
        // From 8 to 16, twelve on average, and drawn anew for each disc.
        const int tracks = 8 + static_cast<int>(random.Below(9));
        for (int track = 1; track <= tracks && made < count; ++track, ++made) {
          // Only about half the titles of a Cyrillic artist are Cyrillic, so scripts mix within
          // one album; other artists skip that inner draw.
          const std::string title = Words(random, cyrillic && random.Below(2) == 0, 1 + static_cast<int>(random.Below(4)));
          TagLib::PropertyMap tags;
          tags["TITLE"] = Utf8(title);
          tags["ARTIST"] = Utf8(artistName);
          tags["ALBUM"] = Utf8(albumName);
          // The total is that of the disc, as in 3/12. It is the planned number, so the last album
          // may end before reaching it.
          tags["TRACKNUMBER"] = TagLib::String(std::to_string(track) + "/" + std::to_string(tracks));
          tags["DATE"] = TagLib::String(std::to_string(year));
          tags["GENRE"] = TagLib::String(genre);
          if (discs > 1)
            tags["DISCNUMBER"] = TagLib::String(std::to_string(disc) + "/" + std::to_string(discs));
          if (albumArtist)
            tags["ALBUMARTIST"] = Utf8(artistName);
          if (composer)
            tags["COMPOSER"] = Utf8(Words(random, cyrillic, 2));
          if (comment)
            tags["COMMENT"] = Utf8(cyrillic ? "Записано с любовью" : "Ripped with care");
          TagLib::ByteVector bytes;
          // A failed save ends the run at once; the tracks written before it stay.
          if (!Tagged(stream, style, tags, cover, bytes)) {
            std::fprintf(stderr, "make_audio_tree: TagLib could not tag a copy of %s\n", style.Stream->File);
            return 1;
          }
          // Room enough, as no disc has more than 16 tracks; the padding makes names sort in track
          // order.
          char number[8];
          std::snprintf(number, sizeof number, "%02d", track);
          std::string extension = upper ? UpperCase(style.Stream->Extension) : style.Stream->Extension;
          WriteFile(folder + "/" + number + " - " + title + "." + extension, bytes.data(), bytes.size());
          ++counts[style.Stream->Group];
          // Counts tracks with an embedded cover, not albums.
          covers += style.Cover ? 1 : 0;
        }
      }
      // What else rippers leave in an album folder: these are not listed.
      if (random.Below(2) == 0)
        WriteFile(albumFolder + "/cover.jpg", cover.data(), 20000 + random.Below(60000));
      // The side files go into the album folder, also for a set of two discs, and are written even
      // when the count ran out within this album.
      if (random.Below(4) == 0) {
        const std::string playlist = "#EXTM3U\n01 - " + albumName + ".mp3\n";
        WriteFile(albumFolder + "/" + albumName + ".m3u", playlist.data(), playlist.size());
      }
      if (random.Below(6) == 0) {
        // Filler, used for the log and the cue sheet alike: neither is a working example of its
        // kind, nor does the playlist name a real track.
        const std::string log = "Exact Audio Copy V1.0 beta 3\n\nUsed drive  : PLEXTOR DVDR PX-716A\n";
        WriteFile(albumFolder + "/rip.log", log.data(), log.size());
        WriteFile(albumFolder + "/" + albumName + ".cue", log.data(), log.size());
      }
    }
  }
  std::printf("%ld audio files under %s:", made, root.c_str());
  // Groups print in alphabetical order, as the map sorts them. With no files made the map is
  // empty, so the division by made is never reached with zero.
  for (const auto& [group, n] : counts)
    std::printf(" %s %ld (%.1f %%),", group.c_str(), n, 100.0 * static_cast<double>(n) / static_cast<double>(made));
  std::printf(" %ld with a cover\n", covers);
  return 0;
}
