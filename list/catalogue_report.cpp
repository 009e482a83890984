#include "list/catalogue_report.h"

#include "list/list_names.h"
#include "list/list_state.h"
#include "list/record_writer.h"
#include "list/report_page.h"
#include "list/sort_key.h"
#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace melvanta {

namespace {

using FileList = std::vector<std::uint32_t>;

std::string_view TextOf(const FieldRow& row, Field field)
{
  return row[field].Kind == FieldValue::Type::Text ? row[field].Text : std::string_view();
}

std::int64_t NumberOf(const FieldRow& row, Field field)
{
  return row[field].Kind == FieldValue::Type::None ? -1 : row[field].Number;
}

std::int32_t SmallOf(const FieldRow& row, Field field)
{
  const std::int64_t n = NumberOf(row, field);
  return n < 0 || n > INT32_MAX ? -1 : static_cast<std::int32_t>(n);
}

// Letters and digits as far as matching cares: ASCII's, and anything past
// Latin-1's symbols that is not punctuation, a symbol or a space.
bool Counts(char32_t c) noexcept
{
  if (c < 0x80)
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0xC0 || c == 0xD7 || c == 0xF7)
    return false;
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFE30 && c <= 0xFE4F) &&
         !(c >= 0xFF00 && c <= 0xFF0F) && c != 0xFFFD;
}

// Opens the folder `relative` (empty, or ending in '/') below the open
// folder `root`, each folder on the way relative to the one before and no
// link followed, as the walk went; -1 when it cannot.
int OpenFolderBelow(int root, std::string_view relative)
{
  int folder = ::dup(root);
  for (std::size_t start = 0, slash; folder >= 0 && (slash = relative.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    const std::string name(relative.substr(start, slash - start));
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    folder = next;
  }
  return folder;
}

// An open descriptor, closed with the object.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Fd() const { return fd_; }

private:
  int fd_;
};

// The whole file's bytes, read through the open descriptor `fd`.
class FileBytes {
public:
  explicit FileBytes(int fd) : fd_(fd) {}
  bool Open() const { return fd_.Fd() >= 0; }
  /// Up to `size` bytes; 0 at the end, -1 on a failure.
  long Read(char* buffer, std::size_t size)
  {
    for (;;) {
      const ssize_t got = ::read(fd_.Fd(), buffer, size);
      if (got >= 0 || errno != EINTR)
        return static_cast<long>(got);
    }
  }

  /// `size` bytes at `offset`, as many as there are; -1 on a failure.
  long ReadAt(char* buffer, std::size_t size, std::int64_t offset)
  {
    std::size_t have = 0;
    while (have < size) {
      const ssize_t got = ::pread(fd_.Fd(), buffer + have, size - have, static_cast<off_t>(offset) + static_cast<off_t>(have));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        return -1;
      if (got == 0)
        break;
      have += static_cast<std::size_t>(got);
    }
    return static_cast<long>(have);
  }

private:
  Descriptor fd_;
};

// A file in an open folder, never through a link.
int OpenFileIn(int folder, const std::string& name)
{
  return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Opens files by their paths below `root`, keeping the last folder open:
// files taken folder by folder open each folder once.
class FolderCache {
public:
  explicit FolderCache(int root) : root_(root) {}
  /// The open file, or -1.
  int Open(const std::string& path)
  {
    const std::size_t slash = path.rfind('/');
    const std::string_view in = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    if (!folder_ || in != name_) {
      name_.assign(in);
      folder_ = std::make_unique<Descriptor>(OpenFolderBelow(root_, in));
    }
    return folder_->Fd() < 0 ? -1 : OpenFileIn(folder_->Fd(), path.substr(in.size()));
  }

private:
  int root_;
  std::string name_;
  std::unique_ptr<Descriptor> folder_;
};

constexpr std::size_t ChunkSize = 64 * 1024;

// Eight bytes at a time: the hash only sorts files into groups, whose
// members are then compared byte by byte.
std::uint64_t Mix(std::uint64_t hash, const char* bytes, std::size_t size)
{
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  }
  for (; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
  return hash;
}

// The hash of every byte (`ends`: of the first and last 4 KiB only, which
// tell most files of one size apart for the cost of two reads); false when
// the file cannot be read.
bool HashOf(FileBytes& file, std::int64_t size, bool ends, std::uint64_t& hash)
{
  hash = 14695981039346656037ULL;
  if (ends) {
    constexpr std::int64_t end = 4096;
    char buffer[2 * end];
    const std::int64_t head = std::min(size, end);
    const std::int64_t tail = std::min(size - head, end);
    if (file.ReadAt(buffer, static_cast<std::size_t>(head), 0) != head ||
        file.ReadAt(buffer + head, static_cast<std::size_t>(tail), size - tail) != tail)
      return false;
    hash = Mix(hash, buffer, static_cast<std::size_t>(head + tail));
    return true;
  }
  auto buffer = std::make_unique<char[]>(ChunkSize);
  for (;;) {
    const long got = file.Read(buffer.get(), ChunkSize);
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    hash = Mix(hash, buffer.get(), static_cast<std::size_t>(got));
  }
}

// Whether two files hold the same bytes; a hash can collide, bytes cannot.
bool SameBytes(FileBytes& a, FileBytes& b)
{
  auto left = std::make_unique<char[]>(ChunkSize);
  auto right = std::make_unique<char[]>(ChunkSize);
  for (;;) {
    const long got = a.Read(left.get(), ChunkSize);
    if (got < 0)
      return false;
    // Read all of the same count from the other, which may come in pieces.
    long have = 0;
    while (have < got) {
      const long more = b.Read(right.get() + have, static_cast<std::size_t>(got - have));
      if (more <= 0)
        return false;
      have += more;
    }
    if (got == 0) {
      char extra;
      return b.Read(&extra, 1) == 0;
    }
    if (!std::equal(left.get(), left.get() + got, right.get()))
      return false;
  }
}




using OpenFile = std::function<int(std::uint32_t)>;

// Files of one size read side by side, a chunk at a time, and split into
// groups of the same bytes: each file is read once, and let go of as soon
// as no other file shares its bytes so far.
std::vector<FileList> SplitByBytes(const FileList& files, const OpenFile& open)
{
  struct Reading {
    std::uint32_t File;
    std::unique_ptr<FileBytes> Bytes;
    std::unique_ptr<char[]> Chunk;
    long Got;
  };
  std::vector<Reading> readings;
  std::vector<std::size_t> all;
  for (std::uint32_t i : files) {
    auto bytes = std::make_unique<FileBytes>(open(i));
    if (!bytes->Open())
      continue;
    all.push_back(readings.size());
    readings.push_back({i, std::move(bytes), std::make_unique<char[]>(ChunkSize), 0});
  }
  std::vector<FileList> same;
  std::vector<std::vector<std::size_t>> alike;
  if (all.size() > 1)
    alike.push_back(std::move(all));
  for (std::int64_t offset = 0; !alike.empty(); offset += static_cast<std::int64_t>(ChunkSize)) {
    std::vector<std::vector<std::size_t>> still;
    for (const std::vector<std::size_t>& together : alike) {
      std::vector<std::vector<std::size_t>> parts;
      for (std::size_t k : together) {
        Reading& r = readings[k];
        r.Got = r.Bytes->ReadAt(r.Chunk.get(), ChunkSize, offset);
        if (r.Got < 0) {
          r.Bytes.reset();
          continue;
        }
        const auto sameChunk = [&](const std::vector<std::size_t>& part) {
          const Reading& first = readings[part.front()];
          return first.Got == r.Got && std::equal(first.Chunk.get(), first.Chunk.get() + r.Got, r.Chunk.get());
        };
        if (auto part = std::find_if(parts.begin(), parts.end(), sameChunk); part != parts.end())
          part->push_back(k);
        else
          parts.push_back({k});
      }
      for (std::vector<std::size_t>& part : parts) {
        if (part.size() < 2) {
          readings[part.front()].Bytes.reset();
        } else if (readings[part.front()].Got < static_cast<long>(ChunkSize)) {
          // The end of every file of the part, all of their bytes alike.
          FileList group;
          for (std::size_t k : part)
            group.push_back(readings[k].File);
          same.push_back(std::move(group));
        } else {
          still.push_back(std::move(part));
        }
      }
    }
    alike = std::move(still);
  }
  return same;
}

// Many files of one size: first told apart by their ends, then by a hash
// of all their bytes, each file read on its own; then each file joins the
// first group whose first file it equals.
std::vector<FileList> CopiesByHash(const FileList& files, std::int64_t size, const OpenFile& open)
{
  std::map<std::uint64_t, FileList> byEnds;
  for (std::uint32_t i : files) {
    FileBytes file(open(i));
    std::uint64_t hash = 0;
    if (file.Open() && HashOf(file, size, true, hash))
      byEnds[hash].push_back(i);
  }
  std::vector<FileList> copies;
  for (const auto& [ends, alike] : byEnds) {
    if (alike.size() < 2)
      continue;
    std::map<std::uint64_t, FileList> byHash;
    for (std::uint32_t i : alike) {
      FileBytes file(open(i));
      std::uint64_t hash = 0;
      if (file.Open() && HashOf(file, size, false, hash))
        byHash[hash].push_back(i);
    }
    for (const auto& [hash, same] : byHash) {
      std::vector<FileList> groups;
      for (std::uint32_t i : same) {
        const auto equal = [&](const FileList& others) {
          FileBytes x(open(others.front()));
          FileBytes y(open(i));
          return x.Open() && y.Open() && SameBytes(x, y);
        };
        if (auto joined = std::find_if(groups.begin(), groups.end(), equal); joined != groups.end())
          joined->push_back(i);
        else
          groups.push_back({i});
      }
      for (FileList& group : groups)
        if (group.size() > 1)
          copies.push_back(std::move(group));
    }
  }
  return copies;
}

// The copies among files of one size, each group in the walk's order: a
// few files read side by side; more first by their hashes, one file at a
// time, so that only a few are ever open at once.
std::vector<FileList> CopiesAmong(const FileList& files, std::int64_t size, const OpenFile& open)
{
  constexpr std::size_t SideBySide = 16;
  std::vector<FileList> copies = files.size() <= SideBySide ? SplitByBytes(files, open) : CopiesByHash(files, size, open);
  for (FileList& group : copies)
    std::sort(group.begin(), group.end());
  return copies;
}

// The page, written to ListFile in pieces. Inside the JSON blocks every
// '<' is written as \u003c, so no text can close its script element.
class PageOut {
public:
  void Put(std::string_view text) { buffer_.append(text); Spill(); }
  std::string& Buffer() { return buffer_; }
  void Spill()
  {
    if (buffer_.size() >= 1 << 16)
      Flush();
  }
  void Flush()
  {
    if (!json_) {
      ListFile.Write(std::string_view(buffer_));
    } else {
      std::size_t start = 0;
      for (std::size_t lt; (lt = buffer_.find('<', start)) != std::string::npos; start = lt + 1) {
        ListFile.Write(std::string_view(buffer_).substr(start, lt - start));
        ListFile.Write(std::string_view("\\u003c"));
      }
      ListFile.Write(std::string_view(buffer_).substr(start));
    }
    buffer_.clear();
  }
  /// From here on, JSON (true) or markup (false).
  void Json(bool json)
  {
    Flush();
    json_ = json;
  }

private:
  std::string buffer_;
  bool json_ = false;
};

void AppendNumber(std::string& out, std::int64_t n)
{
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void AppendSeconds(std::string& out, std::int64_t millis)
{
  FieldRow row;
  row[Field::Length] = {FieldValue::Type::Seconds, {}, millis};
  AppendFieldText(out, row, Field::Length, {}, {});
}

void AppendOrNull(std::string& out, std::int64_t n)
{
  if (n < 0)
    out.append("null");
  else
    AppendNumber(out, n);
}

void AppendHtml(std::string& out, std::string_view text)
{
  for (char c : text) {
    switch (c) {
    case '&': out.append("&amp;"); break;
    case '<': out.append("&lt;"); break;
    case '>': out.append("&gt;"); break;
    case '"': out.append("&quot;"); break;
    case '\'': out.append("&#39;"); break;
    default: out += c;
    }
  }
}

void AppendList(std::string& out, const FileList& files)
{
  out += '[';
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0)
      out += ',';
    AppendNumber(out, files[i]);
  }
  out += ']';
}

// The value most files have, NoText never preferred to a text.
std::uint32_t MostCommon(const std::vector<std::uint32_t>& values)
{
  std::map<std::uint32_t, std::size_t> counts;
  for (std::uint32_t v : values)
    if (v != CatalogueReport::NoText)
      ++counts[v];
  std::uint32_t best = CatalogueReport::NoText;
  std::size_t most = 0;
  for (const auto& [value, n] : counts)
    if (n > most) {
      best = value;
      most = n;
    }
  return best;
}

} // namespace

ReportLanguage ReportLanguageOf(const char* lcAll, const char* lcMessages, const char* lang) noexcept
{
  // The first one set decides, as setlocale(3) takes them.
  for (const char* value : {lcAll, lcMessages, lang})
    if (value != nullptr && value[0] != '\0')
      return std::string_view(value).starts_with("ru") ? ReportLanguage::Russian : ReportLanguage::English;
  return ReportLanguage::English;
}

std::string FoldedForMatching(std::string_view utf8)
{
  std::string folded;
  for (std::size_t i = 0; i < utf8.size();) {
    // ASCII, most of most tags' letters, folds without decoding.
    if (const auto byte = static_cast<unsigned char>(utf8[i]); byte < 0x80) {
      if (Counts(byte))
        folded += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      ++i;
      continue;
    }
    char32_t c = 0xFFFD;
    const std::size_t length = DecodeUtf8(utf8, i, c);
    i += length > 0 ? length : 1;
    if (length > 0 && Counts(c))
      AppendUtf8(folded, FoldCase(c));
  }
  return folded;
}

bool LooksMisdecoded(std::string_view utf8)
{
  std::size_t letters = 0;
  std::size_t latin1Letters = 0;
  char32_t before = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0xFFFD;
    const std::size_t length = DecodeUtf8(utf8, i, c);
    i += length > 0 ? length : 1;
    if (c == 0xFFFD)
      return true;
    // A UTF-8 lead byte read as Latin-1, followed by a continuation byte.
    if ((before == 0xC3 || before == 0xC2 || before == 0xD0 || before == 0xD1) && c >= 0x80 && c <= 0xBF)
      return true;
    before = c;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0)
      ++letters;
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7)
      ++latin1Letters;
  }
  // Russian read as Latin-1: nearly every letter accented. A French or
  // German title has a few.
  return latin1Letters >= 3 && latin1Letters * 2 > letters;
}

CatalogueReport::CatalogueReport(std::string folder, ReportLanguage language, ListEncoding encoding,
                                 V1Charset charset)
  : folder_(std::move(folder)), language_(language)
{
  AppendListPath(listPrefix_, folder_ + '/', encoding, charset);
}

FieldSet CatalogueReport::GatheredFields() noexcept
{
  FieldSet fields;
  for (std::size_t i = 0; i < FieldCount; ++i)
    fields.Add(static_cast<Field>(i));
  return fields;
}

std::uint32_t CatalogueReport::Intern(std::string_view text)
{
  if (auto known = textIds_.find(text); known != textIds_.end())
    return known->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  textIds_.emplace(texts_.back(), id);
  return id;
}

std::uint32_t CatalogueReport::InternValue(const FieldRow& row, Field field)
{
  const std::string_view text = TextOf(row, field);
  return text.empty() ? NoText : Intern(text);
}

void CatalogueReport::Gather(const FieldRow& row, std::string_view path)
{
  totals_.Gather(row, path);
  std::string_view shown = TextOf(row, Field::Path);
  if (shown.starts_with(listPrefix_))
    shown.remove_prefix(listPrefix_.size());
  const std::size_t slash = shown.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;

  File file{};
  file.Folder = Intern(shown.substr(0, nameStart));
  file.Name = Intern(shown.substr(nameStart));
  file.Title = InternValue(row, Field::Title);
  file.Artist = InternValue(row, Field::Artist);
  file.Album = InternValue(row, Field::Album);
  file.AlbumArtist = InternValue(row, Field::AlbumArtist);
  file.Genre = InternValue(row, Field::Genre);
  file.Composer = InternValue(row, Field::Composer);
  file.Year = InternValue(row, Field::Year);
  file.Comment = InternValue(row, Field::Comment);
  file.Format = InternValue(row, Field::Format);
  file.Mode = InternValue(row, Field::BitrateMode);
  file.Damage = InternValue(row, Field::Damage);
  std::string tags;
  for (std::size_t i = 0; i < row.TagCount; ++i)
    tags.append(i > 0 ? "," : "").append(row.Tags[i]);
  file.Tags = tags.empty() ? NoText : Intern(tags);
  file.Id3v1Only = row.TagCount == 1 && row.Tags[0] == "ID3v1";
  file.Track = SmallOf(row, Field::Track);
  file.TrackTotal = SmallOf(row, Field::TrackTotal);
  file.Disc = SmallOf(row, Field::Disc);
  file.DiscTotal = SmallOf(row, Field::DiscTotal);
  file.Bitrate = SmallOf(row, Field::Bitrate);
  file.SampleRate = SmallOf(row, Field::SampleRate);
  file.Channels = SmallOf(row, Field::Channels);
  file.LengthMillis = NumberOf(row, Field::Length);
  file.Size = NumberOf(row, Field::Size);
  file.Mtime = row[Field::Mtime].Kind == FieldValue::Type::Time ? row[Field::Mtime].Number : -1;
  file.Cover = row[Field::Cover].Kind == FieldValue::Type::Bool ? static_cast<std::int8_t>(row[Field::Cover].Number) : -1;
  file.NotUtf8 = !IsUtf8(path);
  if (file.NotUtf8) {
    std::string_view real = path;
    if (real.starts_with(folder_ + '/'))
      real.remove_prefix(folder_.size() + 1);
    realPaths_.emplace(static_cast<std::uint32_t>(files_.size()), std::string(real));
  }
  files_.push_back(file);
}

std::string CatalogueReport::RealPath(std::uint32_t file) const
{
  if (auto real = realPaths_.find(file); real != realPaths_.end())
    return real->second;
  return std::string(Text(files_[file].Folder)).append(Text(files_[file].Name));
}

// Exact copies. The same bytes read by the same reader give the same
// fields, so only files of one size whose fields read from their bytes all
// agree are read again; a name, a folder or a time does not count. The
// reader is chosen by the name's extension: where files of one size and
// length would be read by different readers, all of them are read.
std::vector<std::vector<std::uint32_t>> CatalogueReport::ExactCopies() const
{
  const auto count = static_cast<std::uint32_t>(files_.size());
  FileList sized;
  for (std::uint32_t i = 0; i < count; ++i)
    if (files_[i].Size > 0)
      sized.push_back(i);
  const auto readAs = [&](std::uint32_t i) {
    const File& f = files_[i];
    return std::tie(f.Size, f.LengthMillis, f.Title, f.Artist, f.Album, f.AlbumArtist, f.Genre, f.Composer, f.Year,
                    f.Comment, f.Format, f.Mode, f.Tags, f.Damage, f.Track, f.TrackTotal, f.Disc, f.DiscTotal,
                    f.Bitrate, f.SampleRate, f.Channels, f.Cover);
  };
  const auto sizeAndLength = [&](std::uint32_t i) { return std::pair(files_[i].Size, files_[i].LengthMillis); };
  std::sort(sized.begin(), sized.end(), [&](std::uint32_t a, std::uint32_t b) {
    return readAs(a) != readAs(b) ? readAs(a) < readAs(b) : a < b;
  });
  std::vector<FileList> alike;
  for (std::size_t start = 0, end; start < sized.size(); start = end) {
    for (end = start + 1; end < sized.size() && sizeAndLength(sized[end]) == sizeAndLength(sized[start]); ++end) {
    }
    const auto first = sized.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = sized.begin() + static_cast<std::ptrdiff_t>(end);
    const AudioKind kind = AudioKindOfName(Text(files_[*first].Name));
    if (std::any_of(first, last, [&](std::uint32_t i) { return AudioKindOfName(Text(files_[i].Name)) != kind; })) {
      FileList all(first, last);
      std::sort(all.begin(), all.end());
      alike.push_back(std::move(all));
      continue;
    }
    for (auto from = first, to = first; from != last; from = to) {
      to = std::find_if(from, last, [&](std::uint32_t i) { return readAs(i) != readAs(*from); });
      if (to - from > 1)
        alike.emplace_back(from, to);
    }
  }
  std::vector<FileList> copies;
  Descriptor root(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (alike.empty() || root.Fd() < 0)
    return copies;

  // Each group of alike files read on one of a few threads, each thread
  // with folders of its own.
  std::vector<std::vector<FileList>> found(alike.size());
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U), alike.size());
  const auto read = [&] {
    FolderCache folders(root.Fd());
    const auto open = [&](std::uint32_t i) { return folders.Open(RealPath(i)); };
    for (std::size_t k = next++; k < alike.size(); k = next++)
      found[k] = CopiesAmong(alike[k], files_[alike[k].front()].Size, open);
  };
  {
    std::vector<std::jthread> readers;
    try {
      for (std::size_t t = 1; t < threads; ++t)
        readers.emplace_back(read);
    } catch (const std::system_error&) {
      // Fewer threads than asked for (a process limit): this one reads too.
    }
    read();
  }
  for (std::vector<FileList>& groups : found)
    for (FileList& group : groups)
      copies.push_back(std::move(group));
  // In the order of their size and length, then of the walk.
  std::sort(copies.begin(), copies.end(), [&](const FileList& a, const FileList& b) {
    return std::pair(sizeAndLength(a.front()), a.front()) < std::pair(sizeAndLength(b.front()), b.front());
  });
  return copies;
}

CatalogueReport::Findings CatalogueReport::Find(bool hashCopies) const
{
  DuplicatesLater duplicates = FindDuplicatesLater(hashCopies);
  Findings found = FindAlbumsAndProblems();
  AddDuplicates(found, duplicates);
  return found;
}

CatalogueReport::DuplicatesLater CatalogueReport::FindDuplicatesLater(bool hashCopies) const
{
  // On threads of their own while the rest is worked out and written.
  // Where no thread can be started, they are found when asked for.
  const auto later = [](auto work) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      return std::async(std::launch::deferred, work);
    }
  };
  DuplicatesLater found;
  found.Recordings = later([this] { return SameRecordings(); });
  if (hashCopies)
    found.Copies = later([this] { return ExactCopies(); });
  return found;
}

void CatalogueReport::AddDuplicates(Findings& found, DuplicatesLater& later)
{
  for (FileList& group : later.Recordings.get())
    found.Duplicates.emplace_back("same_recording", std::move(group));
  if (later.Copies.valid())
    for (FileList& group : later.Copies.get())
      found.Duplicates.emplace_back("exact_copy", std::move(group));
}

CatalogueReport::Findings CatalogueReport::FindAlbumsAndProblems() const
{
  Findings found;
  const auto count = static_cast<std::uint32_t>(files_.size());

  // Albums: the files of one folder that share an album name.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> albumOf;
  std::vector<std::size_t> albumOfFile(count, SIZE_MAX);
  for (std::uint32_t i = 0; i < count; ++i) {
    const File& f = files_[i];
    if (f.Album == NoText)
      continue;
    auto [at, added] = albumOf.emplace(std::pair(f.Folder, f.Album), found.Albums.size());
    if (added)
      found.Albums.push_back(Album{f.Folder, f.Album, {}, {}, false});
    found.Albums[at->second].Files.push_back(i);
    albumOfFile[i] = at->second;
  }
  for (Album& album : found.Albums) {
    std::sort(album.Files.begin(), album.Files.end(), [&](std::uint32_t a, std::uint32_t b) {
      const File& x = files_[a];
      const File& y = files_[b];
      const auto key = [](const File& f) {
        return std::pair(std::max(f.Disc, 1), f.Track < 0 ? INT32_MAX : f.Track);
      };
      if (key(x) != key(y))
        return key(x) < key(y);
      return Text(x.Name) < Text(y.Name);
    });
    std::set<std::uint32_t> albumArtists, years, genres;
    std::map<std::int32_t, std::pair<std::set<std::int32_t>, std::int32_t>> discs; // tracks, total
    for (std::uint32_t i : album.Files) {
      const File& f = files_[i];
      albumArtists.insert(f.AlbumArtist);
      years.insert(f.Year);
      genres.insert(f.Genre);
      // A track without a disc number is on the first disc.
      auto& disc = discs[std::max(f.Disc, 1)];
      if (f.Track > 0)
        disc.first.insert(f.Track);
      disc.second = std::max(disc.second, f.TrackTotal);
    }
    album.Disagrees = albumArtists.size() > 1 || years.size() > 1 || genres.size() > 1;
    for (const auto& [disc, tracks] : discs) {
      const auto& [numbers, total] = tracks;
      if (numbers.empty())
        continue;
      // Up to the total, or to the last track where none is given; a
      // total past any real album is not believed.
      const std::int32_t upTo = std::min(total > 0 ? total : *numbers.rbegin(), 999);
      for (std::int32_t n = 1; n <= upTo; ++n)
        if (!numbers.contains(n))
          album.Missing.push_back(discs.size() > 1 ? std::to_string(disc) + "-" + std::to_string(n)
                                                   : std::to_string(n));
    }
  }

  // Problems, each kind with its files.
  const std::array<std::string_view, 12> kinds = {"damaged",       "no_tags",     "id3v1_only",   "no_title",
                                                  "no_artist",     "no_album",    "no_cover",     "low_bitrate",
                                                  "not_utf8_name", "misdecoded",  "album_disagrees",
                                                  "incomplete_album"};
  std::array<FileList, kinds.size()> problems;
  // Each text is looked at once, however many files share it.
  std::vector<std::int8_t> misdecoded(texts_.size(), -1);
  auto looksMisdecoded = [&](std::uint32_t text) {
    if (text == NoText)
      return false;
    if (misdecoded[text] < 0)
      misdecoded[text] = LooksMisdecoded(texts_[text]) ? 1 : 0;
    return misdecoded[text] == 1;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const File& f = files_[i];
    const bool tagged = f.Tags != NoText;
    const std::string_view format = Text(f.Format);
    const std::array<std::uint32_t, 7> texts = {f.Title, f.Artist, f.Album, f.AlbumArtist, f.Genre, f.Composer, f.Comment};
    const bool flags[kinds.size()] = {
        f.Damage != NoText,
        !tagged,
        f.Id3v1Only,
        tagged && f.Title == NoText,
        tagged && f.Artist == NoText,
        tagged && f.Album == NoText,
        f.Cover == 0,
        !format.empty() && !LosslessFormat(format) && f.Bitrate >= 0 && f.Bitrate < 128,
        f.NotUtf8,
        std::any_of(texts.begin(), texts.end(),
                    looksMisdecoded),
        albumOfFile[i] != SIZE_MAX && found.Albums[albumOfFile[i]].Disagrees,
        albumOfFile[i] != SIZE_MAX && !found.Albums[albumOfFile[i]].Missing.empty(),
    };
    for (std::size_t k = 0; k < kinds.size(); ++k)
      if (flags[k])
        problems[k].push_back(i);
  }
  for (std::size_t k = 0; k < kinds.size(); ++k)
    found.Problems.emplace_back(kinds[k], std::move(problems[k]));
  return found;
}

// The same recording: artist and title alike once folded, lengths within
// two seconds of the first of the group; the groups in the order of their
// folded artists and titles, then of their lengths.
std::vector<std::vector<std::uint32_t>> CatalogueReport::SameRecordings() const
{
  // Each text folded once, and each folded text numbered once, however
  // many texts and files share it.
  constexpr std::uint32_t Unfolded = UINT32_MAX;
  std::vector<std::uint32_t> foldedOf(texts_.size(), Unfolded);
  std::deque<std::string> foldedTexts;
  std::unordered_map<std::string_view, std::uint32_t> foldedIds;
  auto folded = [&](std::uint32_t text) {
    if (foldedOf[text] == Unfolded) {
      std::string f = FoldedForMatching(texts_[text]);
      auto known = foldedIds.find(f);
      if (known == foldedIds.end()) {
        foldedTexts.push_back(std::move(f));
        known = foldedIds.emplace(foldedTexts.back(), static_cast<std::uint32_t>(foldedTexts.size() - 1)).first;
      }
      foldedOf[text] = known->second;
    }
    return foldedOf[text];
  };
  // (artist, title) of each file that has both, as folded text numbers.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> recordings;
  for (std::uint32_t i = 0; i < files_.size(); ++i) {
    const File& f = files_[i];
    if (f.Artist == NoText || f.Title == NoText || f.LengthMillis < 0)
      continue;
    const std::uint32_t artist = folded(f.Artist);
    const std::uint32_t title = folded(f.Title);
    if (foldedTexts[artist].empty() || foldedTexts[title].empty())
      continue;
    recordings.emplace_back(std::uint64_t{artist} << 32 | title, i);
  }
  std::sort(recordings.begin(), recordings.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first)
      return a.first < b.first;
    return std::pair(files_[a.second].LengthMillis, a.second) < std::pair(files_[b.second].LengthMillis, b.second);
  });
  std::vector<std::pair<std::uint64_t, FileList>> groups;
  for (std::size_t start = 0, end; start < recordings.size(); start = end) {
    end = start + 1;
    while (end < recordings.size() && recordings[end].first == recordings[start].first &&
           files_[recordings[end].second].LengthMillis - files_[recordings[start].second].LengthMillis <= 2000)
      ++end;
    if (end - start > 1) {
      FileList group;
      for (std::size_t k = start; k < end; ++k)
        group.push_back(recordings[k].second);
      std::sort(group.begin(), group.end());
      groups.emplace_back(recordings[start].first, std::move(group));
    }
  }
  // By the folded texts themselves, where the numbers went by first sight.
  const auto texts = [&](std::uint64_t key) {
    return std::pair<std::string_view, std::string_view>(foldedTexts[key >> 32], foldedTexts[key & UINT32_MAX]);
  };
  std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) { return texts(a.first) < texts(b.first); });
  std::vector<FileList> sorted;
  for (auto& [key, group] : groups)
    sorted.push_back(std::move(group));
  return sorted;
}

void CatalogueReport::WritePage(Findings& found, DuplicatesLater& duplicates, bool whole)
{
  PageOut out;
  std::string& b = out.Buffer();
  const bool russian = language_ == ReportLanguage::Russian;
  std::string folder;
  AppendUtf8Path(folder, folder_);
  const std::string_view title = ReportTitle(language_);

  b.append("<!DOCTYPE html>\n<html lang=\"").append(russian ? "ru" : "en").append("\">\n<head>\n<meta charset=\"utf-8\">\n");
  // The page asks nothing of any network, whatever its data holds.
  b.append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src 'unsafe-inline'; img-src data:\">\n");
  b.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  AppendHtml(b, title);
  b.append(": ");
  AppendHtml(b, folder);
  b.append("</title>\n<style>\n").append(ReportStyle).append("</style>\n</head>\n<body>\n<header><h1>");
  AppendHtml(b, title);
  b.append("</h1><p class=\"folder\">");
  AppendHtml(b, folder);
  b.append("</p></header>\n<main id=\"page\"><noscript>");
  AppendHtml(b, ReportNoScript(language_));
  b.append("</noscript></main>\n<script type=\"application/json\" id=\"texts\">");
  out.Json(true);
  AppendReportTexts(b, language_);
  out.Json(false);
  b.append("</script>\n<script type=\"application/json\" id=\"catalogue\">");
  out.Json(true);

  const CollectionTotals& t = totals_;
  b.append("{\"version\":1,\"folder\":");
  AppendJsonString(b, folder);
  b.append(",\"language\":\"").append(russian ? "ru" : "en").append("\",\"complete\":").append(whole ? "true" : "false");
  b.append(",\"stopped\":").append(StopRequested ? "true" : "false");
  std::set<std::uint32_t> allArtists;
  for (const File& f : files_)
    if (f.Artist != NoText)
      allArtists.insert(f.Artist);
  b.append(",\"summary\":{\"files\":");
  AppendNumber(b, t.Files());
  b.append(",\"albums\":");
  AppendNumber(b, static_cast<std::int64_t>(found.Albums.size()));
  b.append(",\"artists\":");
  AppendNumber(b, static_cast<std::int64_t>(allArtists.size()));
  b.append(",\"length\":");
  AppendSeconds(b, t.LengthMillis());
  b.append(",\"without_length\":");
  AppendNumber(b, t.WithoutLength());
  b.append(",\"size\":");
  AppendNumber(b, t.Size());
  b.append(",\"lossless\":");
  AppendNumber(b, t.Lossless());
  b.append(",\"lossy\":");
  AppendNumber(b, t.Lossy());
  b.append(",\"damaged\":");
  AppendNumber(b, t.Damaged());
  b.append(",\"without_tags\":");
  AppendNumber(b, t.WithoutTags());
  b.append(",\"formats\":[");
  bool first = true;
  for (const CollectionTotals::FormatTotals& f : t.Formats()) {
    b.append(first ? "" : ",").append("{\"format\":");
    first = false;
    if (f.Format.empty())
      b.append("null");
    else
      AppendJsonString(b, f.Format);
    b.append(",\"files\":");
    AppendNumber(b, f.Files);
    b.append(",\"length\":");
    AppendSeconds(b, f.LengthMillis);
    b.append(",\"size\":");
    AppendNumber(b, f.Size);
    b += '}';
  }
  b.append("]}");

  b.append(",\"strings\":[");
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i > 0)
      b += ',';
    AppendJsonString(b, texts_[i]);
    out.Spill();
  }
  b.append("]");

  // The files, column by column: a column's name is its field's.
  b.append(",\"files\":{\"count\":");
  AppendNumber(b, static_cast<std::int64_t>(files_.size()));
  enum class Kind { Text, Number, Seconds, Bool };
  struct Column {
    const char* Name;
    Kind Type;
    std::int64_t (*Value)(const File&);
  };
  static constexpr Column columns[] = {
      {"folder", Kind::Text, [](const File& f) -> std::int64_t { return f.Folder; }},
      {"name", Kind::Text, [](const File& f) -> std::int64_t { return f.Name; }},
      {"title", Kind::Text, [](const File& f) -> std::int64_t { return f.Title; }},
      {"artist", Kind::Text, [](const File& f) -> std::int64_t { return f.Artist; }},
      {"album", Kind::Text, [](const File& f) -> std::int64_t { return f.Album; }},
      {"year", Kind::Text, [](const File& f) -> std::int64_t { return f.Year; }},
      {"comment", Kind::Text, [](const File& f) -> std::int64_t { return f.Comment; }},
      {"track", Kind::Number, [](const File& f) -> std::int64_t { return f.Track; }},
      {"tracktotal", Kind::Number, [](const File& f) -> std::int64_t { return f.TrackTotal; }},
      {"disc", Kind::Number, [](const File& f) -> std::int64_t { return f.Disc; }},
      {"disctotal", Kind::Number, [](const File& f) -> std::int64_t { return f.DiscTotal; }},
      {"albumartist", Kind::Text, [](const File& f) -> std::int64_t { return f.AlbumArtist; }},
      {"genre", Kind::Text, [](const File& f) -> std::int64_t { return f.Genre; }},
      {"composer", Kind::Text, [](const File& f) -> std::int64_t { return f.Composer; }},
      {"length", Kind::Seconds, [](const File& f) -> std::int64_t { return f.LengthMillis; }},
      {"bitrate", Kind::Number, [](const File& f) -> std::int64_t { return f.Bitrate; }},
      {"bitrate_mode", Kind::Text, [](const File& f) -> std::int64_t { return f.Mode; }},
      {"samplerate", Kind::Number, [](const File& f) -> std::int64_t { return f.SampleRate; }},
      {"channels", Kind::Number, [](const File& f) -> std::int64_t { return f.Channels; }},
      {"format", Kind::Text, [](const File& f) -> std::int64_t { return f.Format; }},
      {"size", Kind::Number, [](const File& f) -> std::int64_t { return f.Size; }},
      {"mtime", Kind::Number, [](const File& f) -> std::int64_t { return f.Mtime; }},
      {"cover", Kind::Bool, [](const File& f) -> std::int64_t { return f.Cover; }},
      {"tags", Kind::Text, [](const File& f) -> std::int64_t { return f.Tags; }},
      {"damage", Kind::Text, [](const File& f) -> std::int64_t { return f.Damage; }},
  };
  for (const Column& column : columns) {
    b.append(",\"").append(column.Name).append("\":[");
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (i > 0)
        b += ',';
      const std::int64_t v = column.Value(files_[i]);
      switch (column.Type) {
      case Kind::Text:
        if (v == NoText)
          b.append("null");
        else
          AppendNumber(b, v);
        break;
      case Kind::Number: AppendOrNull(b, v); break;
      case Kind::Seconds:
        if (v < 0)
          b.append("null");
        else
          AppendSeconds(b, v);
        break;
      case Kind::Bool: b.append(v < 0 ? "null" : v > 0 ? "true" : "false"); break;
      }
      if ((i & 1023) == 0)
        out.Spill();
    }
    b += ']';
  }
  b += '}';

  b.append(",\"albums\":[");
  for (std::size_t a = 0; a < found.Albums.size(); ++a) {
    const Album& album = found.Albums[a];
    std::vector<std::uint32_t> albumArtists, artists, years, genres, formats;
    std::int64_t length = 0;
    std::int32_t total = -1;
    int covers = 0, uncovered = 0;
    for (std::uint32_t i : album.Files) {
      const File& f = files_[i];
      albumArtists.push_back(f.AlbumArtist);
      artists.push_back(f.Artist);
      years.push_back(f.Year);
      genres.push_back(f.Genre);
      if (f.Format != NoText && std::find(formats.begin(), formats.end(), f.Format) == formats.end())
        formats.push_back(f.Format);
      length += std::max<std::int64_t>(f.LengthMillis, 0);
      total = std::max(total, f.TrackTotal);
      covers += f.Cover > 0;
      uncovered += f.Cover == 0;
    }
    std::uint32_t albumArtist = MostCommon(albumArtists);
    if (albumArtist == NoText)
      albumArtist = MostCommon(artists);
    auto text = [&](std::uint32_t id) {
      if (id == NoText)
        b.append("null");
      else
        AppendNumber(b, id);
    };
    b.append(a > 0 ? ",{" : "{").append("\"folder\":");
    text(album.Folder);
    b.append(",\"album\":");
    text(album.Name);
    b.append(",\"albumartist\":");
    text(albumArtist);
    b.append(",\"year\":");
    text(MostCommon(years));
    b.append(",\"genre\":");
    text(MostCommon(genres));
    b.append(",\"formats\":[");
    for (std::size_t i = 0; i < formats.size(); ++i) {
      if (i > 0)
        b += ',';
      AppendNumber(b, formats[i]);
    }
    b.append("],\"files\":");
    AppendList(b, album.Files);
    b.append(",\"tracktotal\":");
    AppendOrNull(b, total);
    b.append(",\"missing\":[");
    for (std::size_t i = 0; i < album.Missing.size(); ++i) {
      if (i > 0)
        b += ',';
      AppendJsonString(b, album.Missing[i]);
    }
    b.append("],\"length\":");
    AppendSeconds(b, length);
    b.append(",\"cover\":").append(covers > 0 ? "true" : uncovered > 0 ? "false" : "null");
    b.append(",\"disagrees\":").append(album.Disagrees ? "true" : "false");
    b += '}';
    out.Spill();
  }
  b.append("],\"problems\":{");
  for (std::size_t k = 0; k < found.Problems.size(); ++k) {
    b.append(k > 0 ? ",\"" : "\"").append(found.Problems[k].first).append("\":");
    AppendList(b, found.Problems[k].second);
    out.Spill();
  }
  // The duplicates come last, being found while the rest was written.
  out.Spill();
  AddDuplicates(found, duplicates);
  b.append("},\"duplicates\":[");
  for (std::size_t d = 0; d < found.Duplicates.size(); ++d) {
    b.append(d > 0 ? ",{\"kind\":\"" : "{\"kind\":\"").append(found.Duplicates[d].first).append("\",\"files\":");
    AppendList(b, found.Duplicates[d].second);
    b += '}';
    out.Spill();
  }
  b.append("]}");
  out.Json(false);
  b.append("</script>\n<script>\n").append(ReportScript).append("</script>\n</body>\n</html>\n");
  out.Flush();
}

void CatalogueReport::WriteEnd(bool whole)
{
  // After a stop no file is read again.
  DuplicatesLater duplicates = FindDuplicatesLater(!StopRequested);
  Findings found = FindAlbumsAndProblems();
  WritePage(found, duplicates, whole && !StopRequested);
}

} // namespace melvanta
