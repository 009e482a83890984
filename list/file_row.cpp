#include "list/file_row.h"

#include "list/id3v1.h"
#include "list/list_host.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/tagged_row.h"
#include "runtime/cp1251.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"

#include <charconv>

namespace melvanta {

namespace {

// Kept across calls so that the per-file step allocates nothing once the
// longest path has been seen.
struct RowBuffers {
  std::string path; // the real bytes, for a message
  std::string listPath;
  std::string listName;
};

RowBuffers& Buffers()
{
  static RowBuffers buffers;
  return buffers;
}

} // namespace

bool AddFileRow(std::string_view name, const ListedFolder& folder)
{
  RowBuffers& b = Buffers();
  b.path.assign(folder.PathWithSlash).append(name);

  ReadOnlyFile file;
  try {
    file.OpenAt(folder.Fd, b.path.c_str() + folder.PathWithSlash.size(), b.path);
  } catch (const OpenError& error) {
    if (!Host->SkipUnopenable(error))
      throw;
    return false;
  }
  // The command line's further choices take their own path, so the
  // window's list stays as it is.
  if (ExtendedRows()) {
    AddTaggedRow(file, name, folder.ListPathWithSlash);
    return file.Waited();
  }

  // A file shorter than a trailer has none. Everything is read in one go;
  // reading shows nothing to the user, so it may come before the row head.
  char trailer[TrailerSize] = {};
  std::int64_t size = file.Size();
  bool hasTrailer = false;
  if (size >= TrailerSize) {
    file.Seek(size - TrailerSize);
    hasTrailer = file.Read(trailer, TrailerSize) == TrailerSize;
  }
  std::optional<TagFields> tag;
  if (hasTrailer)
    tag = ReadTagFields(trailer);

  b.listName.clear();
  AppendCp1251(b.listName, name);
  b.listPath.assign(folder.ListPathWithSlash).append(b.listName);

  WriteRowHead(FileCounter, b.listName, b.listPath);
  if (tag)
    WriteTagCells(*tag);
  // The count is shown before the row end is written.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, FileCounter).ptr;
  Host->ShowCount(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  WriteRowEnd();
  ++FileCounter;
  return file.Waited();
}

} // namespace melvanta
