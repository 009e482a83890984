#pragma once

#include "list/choices.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "tests/support/fake_host.h"
#include "tests/support/files.h"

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

/// Runs the list of `folder` into `base` with `choices` and returns the
/// file's bytes.
inline std::string RunList(const std::string& base, const std::string& folder, bool html,
                           const ListChoices& choices = ListChoices{})
{
  if (html)
    ChooseHtmlFormat();
  else
    ChooseTextFormat();
  // Named before the run: a format switch during it changes HtmlMode.
  std::string name = ListFileName(base, choices.Records);
  CreateList(base, folder, choices);
  return ReadFile(name);
}

/// Runs the list of `folder` into `base` in the given format, with
/// `choices`; returns the error's text, "" when the run succeeded.
std::string RunCatching(const std::string& base, const std::string& folder, bool html,
                        const ListChoices& choices = ListChoices{});

} // namespace melvanta::test
