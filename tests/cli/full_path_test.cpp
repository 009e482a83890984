#include "cli/cli_host.h"
#include "cli/full_path.h"

#include <gtest/gtest.h>

namespace melvanta {
namespace {

TEST(FullFolderPath, ResolvesDotsAsText)
{
  struct Case {
    const char* folder;
    const char* current;
    const char* full;
  } cases[] = {
      {"music", "/home/u", "/home/u/music"},
      {"", "/home/u", "/home/u"},                  // nothing given: the current folder
      {".", "/home/u", "/home/u"},
      {"./music/", "/home/u", "/home/u/music"},    // no trailing slash
      {"music//rock///", "/home/u", "/home/u/music/rock"},
      {"..", "/home/u", "/home"},
      {"../../../..", "/home/u", "/"},             // above the root stays at the root
      {"a/../../b", "/home/u", "/home/b"},
      {"...", "/c", "/c/..."},                     // only "." and ".." are special
      {".hidden/.", "/c", "/c/.hidden"},
      {"/", "/home/u", "/"},
      {"//", "/home/u", "/"},
      {"/..", "/home/u", "/"},
      {"/srv/./music/../audio", "/home/u", "/srv/audio"},
      {"music", "/", "/music"},
      {"..", "/", "/"},
      {"x\xE9y", "/c", "/c/x\xE9y"},              // names are bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " in " + c.current);
    EXPECT_EQ(FullFolderPath(c.folder, c.current), c.full);
  }
}

TEST(BoxText, AddsAPeriodAfterACharacterAboveIt)
{
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Disk full", "Disk full."},
      {"I/O error 9", "I/O error 9."},
      {"Ends with a period.", "Ends with a period."},
      {"Ends in a dash-", "Ends in a dash-"},  // '-' is below '.'
      {"Ends in a blank ", "Ends in a blank "},
      {"Ends in a slash/", "Ends in a slash/."}, // '/' is above '.'
      {"Ends in \xC6", "Ends in \xC6."},           // an 8-bit byte counts as above
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(BoxText(c.message), c.shown);
  }
}

} // namespace
} // namespace melvanta
