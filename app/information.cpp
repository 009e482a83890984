#include "app/information.h"

#include "runtime/version.h"

#include <string_view>

namespace {

constexpr std::string_view HelpText =
    "Usage: melvanta [--report | --help | --version]\n"
    "Opens a window that makes a list of the MP3 files in a folder: a text file\n"
    "with a separator of your choice, or an HTML table, in Windows-1251.\n"
    "The command line melvanta-list makes the same lists and more without a\n"
    "window; see melvanta-list --help.\n"
    "\n"
    "  --report   report on a folder's music, opened in the browser\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Other arguments are ignored, except Qt's own, such as -display.\n";

} // namespace

std::optional<std::string> InformationText(int argc, char* argv[])
{
  for (int i = 1; i < argc; ++i) {
    // As a view, == compares characters and not addresses. Only the whole word matches: --help=all
    // falls through to the next argument.
    const std::string_view arg = argv[i];
    if (arg == "--help")
      return std::string(HelpText);
    if (arg == "--version")
      return std::string("melvanta (Melvanta) ") + melvanta::ProgramVersion + "\n";
  }
  return std::nullopt;
}
