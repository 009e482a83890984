#include "runtime/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/ascii.h"
#include "runtime/io_error.h"

namespace melvanta {

namespace {

// A tail without wildcards after a single leading star: the common "*.mp3".
bool IsSuffixMask(std::string_view mask)
{
  // "*.mp3" qualifies, while "*.m?3" needs fnmatch. The backslash is in the set because fnmatch
  // treats it as an escape, which a plain comparison of tails would take literally.
  return mask.size() >= 2 && mask[0] == '*' && mask.find_first_of("*?[\\", 1) == std::string_view::npos;
}

class SystemReader final : public FolderReader {
public:
  void Rewind(DIR* dir) override { ::rewinddir(dir); }
  const dirent* Read(DIR* dir) override { return ::readdir(dir); }
};

} // namespace

FolderReader& SystemFolderReader() noexcept
{
  static SystemReader reader;
  return reader;
}

FileMask::FileMask(std::string_view mask) : mask_(mask)
{
  // As on the platform the walk was made for, "*.*" means every entry, also
  // one without a period.
  if (mask == "*" || mask == "*.*") {
    kind_ = Kind::All;
  } else if (mask.find(';') != std::string_view::npos) {
    kind_ = Kind::Several;
    // For "*.mp3;*.ogg", 11 characters long, the pieces start at 0 and 6; `start` then becomes 12
    // and ends the loop. A trailing ';' adds an empty mask, which matches no entry that has a
    // name. The pieces hold no ';', so the nesting stops at one level.
    for (std::size_t start = 0; start <= mask.size();) {
      std::size_t end = std::min(mask.find(';', start), mask.size());
      several_.emplace_back(mask.substr(start, end - start));
      start = end + 1;
    }
  } else if (IsSuffixMask(mask)) {
    kind_ = Kind::Suffix;
    for (char c : mask.substr(1))
      lowerSuffix_ += LowerAscii(c);
  }
}

bool FileMask::Matches(std::string_view name) const
{
  switch (kind_) {
  case Kind::All: return true;
  case Kind::Suffix: return EndsWithLowerAscii(name, lowerSuffix_);
  case Kind::Several:
    for (const FileMask& mask : several_)
      if (mask.Matches(name))
        return true;
    return false;
  default: return ::fnmatch(mask_.c_str(), name.data(), FNM_CASEFOLD) == 0;
  }
}

// Takes ownership of `fd`: the stream owns it once fdopendir succeeds, and otherwise it is closed
// here. A negative `fd` relies on errno still being that of the failed open, so nothing may run
// between the two.
int DirSearch::Adopt(int fd)
{
  if (fd >= 0) {
    dir_ = ::fdopendir(fd);
    if (dir_ != nullptr)
      return 0;
    int err = errno;
    ::close(fd);
    // close may change errno, and the checks below need the one from fdopendir.
    errno = err;
  }
  if (errno == EMFILE || errno == ENFILE)
    throw IoError::FromErrno(errno);
  return errno;
}

int DirSearch::Open(const std::string& folder)
{
  Close();
  return Adopt(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int DirSearch::OpenAt(int parentFd, const char* name)
{
  Close();
  return Adopt(::openat(parentFd, name, SubfolderOpenFlags));
}

int DirSearch::Fd() const noexcept { return dir_ != nullptr ? ::dirfd(dir_) : -1; }

bool DirSearch::First(const std::string& folder, std::string_view mask, int attributeSet)
{
  return Open(folder) == 0 && First(mask, attributeSet);
}

bool DirSearch::First(std::string_view mask, int attributeSet)
{
  ownMask_ = FileMask(mask);
  return First(ownMask_, attributeSet);
}

bool DirSearch::First(const FileMask& mask, int attributeSet)
{
  attributeSet_ = attributeSet;
  mask_ = &mask;
  if (dir_ == nullptr)
    return false;
  reader_->Rewind(dir_);
  searching_ = true;
  readError_ = 0;
  return Next();
}

bool DirSearch::Next()
{
  if (!searching_)
    return false;
  for (;;) {
    // readdir returns nullptr both at the end and on failure, and leaves errno alone at the end.
    // Without this reset an old errno would pass for a read error.
    errno = 0;
    const dirent* entry = reader_->Read(dir_);
    if (entry == nullptr) {
      readError_ = errno;
      searching_ = false;
      name_ = {};
      return false;
    }
    // Points into the reader's entry without copying it, so a caller must copy the name to keep it
    // past the next read or Close.
    name_ = entry->d_name;
    dtype_ = entry->d_type;
    // The cached kind and mode belong to the previous entry and would otherwise be reported for
    // this one.
    kind_ = Kind::Unknown;
    mode_ = -1;
    if (Matches())
      return true;
  }
}

bool DirSearch::Matches()
{
  if (!mask_->Matches(name_))
    return false;
  int excluded = ~attributeSet_ & (Attr::Hidden | Attr::SysFile | Attr::VolumeId | Attr::Directory);
  if ((excluded & Attr::Hidden) && !name_.empty() && name_[0] == '.')
    return false;
  if ((excluded & Attr::Directory) == 0)
    return true;
  // Opening a FIFO could block the run for good, so the file search never
  // returns one, nor a socket or a device.
  Kind kind = EntryKind();
  return kind == Kind::File || kind == Kind::LinkToFile;
}

DirSearch::Kind DirSearch::EntryKind()
{
  if (kind_ != Kind::Unknown)
    return kind_;
  unsigned char type = dtype_;
  // Some file systems do not report entry types, so lstat has to supply one. What is neither file,
  // folder nor link is lumped under DT_FIFO, which ends as Special below.
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(::dirfd(dir_), name_.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return kind_ = Kind::File; // vanished: let the open report it
    mode_ = static_cast<int>(st.st_mode);
    type = S_ISREG(st.st_mode)   ? DT_REG
           : S_ISDIR(st.st_mode) ? DT_DIR
           : S_ISLNK(st.st_mode) ? DT_LNK
                                 : DT_FIFO;
  }
  switch (type) {
  case DT_REG: return kind_ = Kind::File;
  case DT_DIR: return kind_ = Kind::Directory;
  case DT_LNK: {
    struct stat target;
    // A dangling or looping link is still a file entry: its open will fail
    // with a message that names it.
    if (::fstatat(::dirfd(dir_), name_.data(), &target, 0) != 0 || S_ISREG(target.st_mode))
      return kind_ = Kind::LinkToFile;
    return kind_ = S_ISDIR(target.st_mode) ? Kind::LinkToDirectory : Kind::LinkToSpecial;
  }
  default: return kind_ = Kind::Special;
  }
}

int DirSearch::Attributes()
{
  if (!searching_)
    return 0;
  int attributes = 0;
  switch (EntryKind()) {
  case Kind::Directory: attributes = Attr::Directory; break;
  case Kind::LinkToDirectory: attributes = Attr::Directory | Attr::ReparsePoint; break;
  case Kind::LinkToFile:
  case Kind::LinkToSpecial: attributes = Attr::ReparsePoint; break;
  default: break;
  }
  if (!name_.empty() && name_[0] == '.')
    attributes |= Attr::Hidden;
  // EntryKind may already have taken the mode. If lstat fails, 0777 makes the entry count as
  // writable and also replaces the -1, so the call is not repeated.
  if (mode_ < 0) {
    struct stat st;
    mode_ = ::fstatat(::dirfd(dir_), name_.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<int>(st.st_mode) : 0777;
  }
  if ((mode_ & S_IWUSR) == 0)
    attributes |= Attr::ReadOnly;
  return attributes;
}

bool DirSearch::IsPlainDirectory()
{
  // Read-only and hidden both keep a directory within 16 to 19, so the
  // entry type alone decides.
  return searching_ && EntryKind() == Kind::Directory;
}

void DirSearch::Close() noexcept
{
  if (dir_ != nullptr) {
    // The reader is told first, while `dir_` is still a valid stream.
    reader_->Closing(dir_);
    ::closedir(dir_);
  }
  dir_ = nullptr;
  searching_ = false;
  name_ = {};
}

} // namespace melvanta
