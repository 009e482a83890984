#pragma once

#include <dirent.h>
#include <string>
#include <string_view>

namespace melvanta {

/// Attribute values of a directory entry, as the list's folder walk knows them.
namespace Attr {
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int SysFile = 4;
constexpr int VolumeId = 8;
constexpr int Directory = 16;
constexpr int Archive = 32;
constexpr int ReparsePoint = 1024;
constexpr int AnyFile = 63;
} // namespace Attr

/// A first/next directory search over one folder, filtered by a wildcard
/// mask and an attribute set. An entry with the hidden, system, volume-label
/// or directory attribute is returned only when the set holds that
/// attribute; every other entry is returned. FIFOs, sockets and devices,
/// directly or behind a link, are never returned. Entries come in the order
/// the directory gives them. The handle is closed by Close() or the
/// destructor. A folder that cannot be read yields no entry and no error.
class DirSearch {
public:
  DirSearch() = default;
  ~DirSearch() { Close(); }
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  /// Starts the search of `folder` (no trailing separator needed) and moves
  /// to the first matching entry; false when there is none. With
  /// `refuseLink`, a folder that is a symbolic link is not searched.
  /// Throws IoError when the process is out of descriptors: silently
  /// skipping the folder would lose files.
  bool First(const std::string& folder, std::string_view mask, int attributeSet, bool refuseLink = false);
  /// Moves to the next matching entry; false when the search is exhausted.
  bool Next();
  void Close() noexcept;

  /// Name of the current entry, as the file system's bytes.
  std::string_view Name() const noexcept { return name_; }
  /// The current entry's attribute value (read-only from lstat, taken on
  /// demand).
  int Attributes();
  /// Same as Attributes() being 16 to 19 (a plain directory, read-only or
  /// hidden allowed), decided without an lstat wherever the entry type allows.
  bool IsPlainDirectory();

private:
  enum class Kind { Unknown, File, Directory, LinkToFile, LinkToDirectory, Special };
  Kind EntryKind();
  bool Matches();

  DIR* dir_ = nullptr;
  std::string_view name_;
  unsigned char dtype_ = DT_UNKNOWN;
  Kind kind_ = Kind::Unknown;
  int mode_ = -1; // st_mode from lstat, -1 until taken
  int attributeSet_ = 0;
  std::string mask_;
  std::string suffix_; // lower-case literal tail when the mask is "*<literal>"
  bool matchAll_ = false;
  bool suffixMask_ = false;
};

/// True when `name` matches the wildcard `mask` without regard to ASCII case.
bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace melvanta
