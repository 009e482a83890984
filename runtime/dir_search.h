#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

/// Attribute values of a directory entry, as the list's folder walk knows them.
namespace Attr {
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int SysFile = 4;
constexpr int VolumeId = 8;
constexpr int Directory = 16;
constexpr int ReparsePoint = 1024;
/// Every entry but directories: the file search.
constexpr int AnyButDirectory = ReadOnly | Hidden | SysFile | VolumeId | 32;
/// Every entry: the subfolder search.
constexpr int AnyFile = 63;
} // namespace Attr

/// How a subfolder is opened: by its name in its open parent, never
/// through a link.
constexpr int SubfolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// A wildcard mask as the directory search matches it: without regard to
/// ASCII case, "*" and "*.*" matching every name. Several masks separated
/// by ';' match a name that any of them matches.
class FileMask {
public:
  explicit FileMask(std::string_view mask = "*");
  /// `name` is NUL-terminated, as a directory entry's is.
  bool Matches(const char* name) const { return Matches(std::string_view(name)); }
  /// The same with the name's length known; its bytes are still followed
  /// by a NUL.
  bool Matches(std::string_view name) const;

private:
  enum class Kind { All, Suffix, Pattern, Several };
  Kind kind_ = Kind::Pattern;
  std::string mask_;
  std::string lowerSuffix_; // when the mask is "*" and a literal tail
  std::vector<FileMask> several_;
};

/// How a directory search reads a folder's entries: the system's readdir,
/// or a stand-in of a test's that reorders them or makes a read fail.
class FolderReader {
public:
  virtual ~FolderReader() = default;
  /// Goes back to the first entry of `dir`; every search starts with it.
  virtual void Rewind(DIR* dir) = 0;
  /// The next entry of `dir`, as readdir(3) gives it: nullptr at the end,
  /// and then with errno set when reading failed. The entry stays valid
  /// until the next call for the same `dir`.
  virtual const dirent* Read(DIR* dir) = 0;
  /// `dir` is about to be closed: a reader that keeps something for it
  /// lets it go.
  virtual void Closing(DIR* dir) noexcept { (void)dir; }
};

/// The system's reader, the one every search uses unless told otherwise.
FolderReader& SystemFolderReader() noexcept;

/// A first/next directory search over one open folder, filtered by a
/// wildcard mask and an attribute set. An entry with the hidden, system,
/// volume-label or directory attribute is returned only when the set holds
/// that attribute; every other entry is returned, but FIFOs, sockets and
/// devices, directly or behind a link, only to a search whose set holds the
/// directory attribute: the file search never returns them, and the
/// subfolder search passes over them as over any entry that is not a
/// folder. Entries come in the order the directory gives them. The folder
/// stays open until Close() or the destructor, so it can be searched again
/// and its entries opened relative to it: nothing is looked up by its path
/// a second time.
class DirSearch {
public:
  /// Reads folders through `reader`, which must outlive the search.
  explicit DirSearch(FolderReader& reader = SystemFolderReader()) noexcept : reader_(&reader) {}
  ~DirSearch() { Close(); }
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  /// Opens `folder` by its path (a link to a folder is followed). Returns 0,
  /// or the errno when it cannot be opened. Throws IoError when the process
  /// is out of descriptors: skipping the folder would lose files silently.
  int Open(const std::string& folder);
  /// Opens the subfolder `name` of the open folder `parentFd`, never through
  /// a link. Returns 0 or the errno; throws as Open does.
  int OpenAt(int parentFd, const char* name);
  /// Takes over `fd`, a folder opened elsewhere (closed here if it cannot
  /// be searched). Returns 0 or the errno; throws as Open does.
  int OpenFrom(int fd)
  {
    Close();
    return Adopt(fd);
  }
  bool IsOpen() const noexcept { return dir_ != nullptr; }
  /// The open folder's descriptor, for opening its entries.
  int Fd() const noexcept;

  /// Starts a search of the open folder from its first entry and moves to
  /// the first matching one; false when there is none.
  bool First(std::string_view mask, int attributeSet);
  /// The same with a mask made once for many searches; it must outlive the
  /// search.
  bool First(const FileMask& mask, int attributeSet);
  /// Opens `folder` and starts a search: false when it cannot be opened or
  /// has no matching entry.
  bool First(const std::string& folder, std::string_view mask, int attributeSet);
  /// Moves to the next matching entry; false when the search is exhausted
  /// or reading the folder failed (ReadError tells which).
  bool Next();
  /// The errno of a failed read of the folder, 0 while none has failed. A
  /// failed read is not the end of the folder: entries may be missing.
  int ReadError() const noexcept { return readError_; }
  void Close() noexcept;

  /// Name of the current entry, as the file system's bytes, NUL-terminated.
  std::string_view Name() const noexcept { return name_; }
  /// The current entry's attribute value (read-only from lstat, taken on
  /// demand).
  int Attributes();
  /// Same as Attributes() being 16 to 19 (a plain directory, read-only or
  /// hidden allowed), decided without an lstat wherever the entry type allows.
  bool IsPlainDirectory();

private:
  enum class Kind { Unknown, File, Directory, LinkToFile, LinkToDirectory, Special, LinkToSpecial };
  int Adopt(int fd);
  Kind EntryKind();
  bool Matches();

  FolderReader* reader_;
  DIR* dir_ = nullptr;
  bool searching_ = false;
  int readError_ = 0;
  std::string_view name_;
  unsigned char dtype_ = DT_UNKNOWN;
  Kind kind_ = Kind::Unknown;
  int mode_ = -1; // st_mode from lstat, -1 until taken
  int attributeSet_ = 0;
  FileMask ownMask_; // of a search started with a mask's text
  const FileMask* mask_ = &ownMask_;
};

} // namespace melvanta
