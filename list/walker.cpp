#include "list/walker.h"

namespace melvanta {

namespace {

// Enough for any collection's depth; each open level also holds a DIR
// buffer of about 32 KiB.
constexpr int FolderDescriptors = 64;

} // namespace

int MostFolderDescriptorsOfWalk() noexcept { return FolderDescriptors; }

} // namespace melvanta
