#include "cli/full_path.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace melvanta {

std::string FullFolderPath(std::string_view folder, std::string_view currentFolder)
{
  std::string joined;
  if (folder.empty() || folder.front() != '/') {
    joined.assign(currentFolder);
    joined += '/';
  }
  joined.append(folder);

  // Resolved as text: "link/.." is the folder holding the link, as the folder
  // list shows it, not the parent of the link's target.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  if (parts.empty())
    return "/";
  std::string full;
  for (std::string_view part : parts) {
    full += '/';
    full.append(part);
  }
  return full;
}

} // namespace melvanta
