#include "list/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace melvanta {

std::shared_ptr<const FolderListing> ReadListing(int dirFd, FolderReader* reader)
{
  auto listing = std::make_shared<FolderListing>();
  // A descriptor of its own: the reading must not move another's place.
  int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    listing->Error = errno;
    if (fd >= 0)
      ::close(fd);
    return listing;
  }
  if (reader != nullptr)
    reader->Rewind(dir);
  else
    ::rewinddir(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = reader != nullptr ? reader->Read(dir) : ::readdir(dir);
    if (entry == nullptr) {
      listing->Error = errno;
      break;
    }
    listing->Entries.push_back({listing->Names.size(), entry->d_ino, entry->d_type});
    listing->Names.append(entry->d_name).push_back('\0');
  }
  if (reader != nullptr)
    reader->Closing(dir);
  ::closedir(dir);
  return listing;
}

const dirent* ListingCursor::Next() noexcept
{
  if (listing_ == nullptr || next_ >= listing_->Entries.size()) {
    errno = listing_ != nullptr ? listing_->Error : 0;
    return nullptr;
  }
  const FolderListing::Entry& entry = listing_->Entries[next_++];
  const char* name = listing_->Names.data() + entry.NameAt;
  std::size_t length = std::min(std::strlen(name), sizeof entry_.d_name - 1);
  std::memcpy(entry_.d_name, name, length);
  entry_.d_name[length] = '\0';
  entry_.d_ino = entry.Ino;
  entry_.d_type = entry.Type;
  // The next call overwrites this entry.
  return &entry_;
}

} // namespace melvanta
