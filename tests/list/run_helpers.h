#pragma once

#include "list/list_run.h"
#include "list/list_state.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <string>
#include <vector>

namespace melvanta::test {

/// Names in `folder` ending in `suffix`, in the order the directory gives
/// them: the order the walk lists them in.
inline std::vector<std::string> DirOrder(const std::string& folder, std::string_view suffix = "")
{
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  if (dir)
    ::closedir(dir);
  return names;
}

/// A text row: number, name, path and, when given, the five tag texts.
inline std::string TextRow(int number, const std::string& name, const std::string& path, const std::string& sep,
                           const std::vector<std::string>& tag = {})
{
  std::string row = std::to_string(number) + ") " + name + sep + path;
  for (const std::string& text : tag)
    row += sep + text;
  return row + "\r\n";
}

inline std::string HtmlRow(int number, const std::string& name, const std::string& path,
                           const std::vector<std::string>& tag = {})
{
  std::string row = "<TR><TD>" + std::to_string(number) + ") </TD><TD>" + name + "</TD><TD>" + path + "</TD>";
  for (const std::string& text : tag)
    row += "<TD>" + text + "</TD>";
  return row + "</TR>\r\n";
}

/// Runs the list of `folder` into `base` and returns the file's bytes.
inline std::string RunList(FakeHost& host, const std::string& base, const std::string& folder, bool html)
{
  (void)host;
  if (html)
    ChooseHtmlFormat();
  else
    ChooseTextFormat();
  // Named before the run: a format switch during it changes HtmlMode.
  std::string name = ListFileName(base);
  CreateList(base, folder);
  return ReadFile(name);
}

} // namespace melvanta::test
