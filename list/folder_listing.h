#pragma once

#include "runtime/dir_search.h"

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace melvanta {

/// The entries of a folder as one reading of it gave them, in its order,
/// and the error that ended the reading, if one did. A listing read ahead
/// of the walk is searched in place of the folder, so a folder on a share
/// is read once instead of at each search.
struct FolderListing {
  struct Entry {
    std::size_t NameAt; ///< where its NUL-terminated name starts in Names
    ino_t Ino;
    unsigned char Type; ///< d_type
  };
  std::string Names;
  std::vector<Entry> Entries;
  int Error = 0;

  std::size_t Bytes() const noexcept { return Names.size() + Entries.size() * sizeof(Entry); }
};

/// Reads the folder open as `dirFd` from its first entry, through a
/// descriptor of its own, with readdir or through `reader`; `dirFd` is
/// left as it was.
std::shared_ptr<const FolderListing> ReadListing(int dirFd, FolderReader* reader = nullptr);

/// A place in a listing, handing out its entries as readdir does.
class ListingCursor {
public:
  void Start(std::shared_ptr<const FolderListing> listing) noexcept
  {
    listing_ = std::move(listing);
    next_ = 0;
  }
  void Rewind() noexcept { next_ = 0; }
  bool Holds() const noexcept { return listing_ != nullptr; }
  /// The next entry; nullptr at the end, with errno the listing's error.
  const dirent* Next() noexcept;

private:
  std::shared_ptr<const FolderListing> listing_;
  std::size_t next_ = 0;
  dirent entry_{};
};

/// A folder reader that gives one listing for whatever folder it searches.
class ListingReader final : public FolderReader {
public:
  void Use(std::shared_ptr<const FolderListing> listing) noexcept { cursor_.Start(std::move(listing)); }
  void Rewind(DIR*) override { cursor_.Rewind(); }
  const dirent* Read(DIR*) override { return cursor_.Next(); }

private:
  ListingCursor cursor_;
};

} // namespace melvanta
