/*
 * Runs DirSearch over a temporary tree of files, folders, links and special files, and FileMask
 * over pairs of name and mask. Search makes one First/Next pass and gathers a map that the tree
 * tests check against expected attribute values. Those values are sums: 1 for read-only, 2 for a
 * leading period, 16 for a folder, 1024 for a symbolic link, so a read-only folder is 17.
 */
#include "runtime/dir_search.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace melvanta {
namespace {

using test::MakeDir;
using test::MakeLink;
using test::MakeSocket;
using test::TempDir;
using test::WriteFile;

// Name -> attribute value of everything a search returns.
std::map<std::string, int> Search(const std::string& folder, std::string_view mask, int set)
{
  std::map<std::string, int> found;
  DirSearch search;
  // First already delivers an entry, so the body runs before Next is called.
  for (bool more = search.First(folder, mask, set); more; more = search.Next()) {
    std::string name(search.Name());
    // The range 16 to 19 is a folder with or without 1 and 2; a link to a folder, 16 + 1024 =
    // 1040, lies outside it.
    int attributes = search.Attributes();
    // The cheap test agrees with the attribute value everywhere.
    EXPECT_EQ(search.IsPlainDirectory(), attributes >= 16 && attributes <= 19) << name;
    found[name] = attributes;
  }
  return found;
}

class DirSearchTree : public ::testing::Test {
protected:
  void SetUp() override
  {
    WriteFile(dir / "plain.mp3", "x");
    WriteFile(dir / "LOUD.MP3", "x");
    WriteFile(dir / ".hidden.mp3", "x");
    WriteFile(dir / "readonly.mp3", "x");
    ::chmod((dir / "readonly.mp3").c_str(), 0444);
    WriteFile(dir / "notes.txt", "x");
    WriteFile(dir / "noext", "x");
    MakeDir(dir / "folder.mp3");
    MakeDir(dir / "sub");
    MakeDir(dir / ".hiddensub");
    MakeDir(dir / "rosub");
    ::chmod((dir / "rosub").c_str(), 0555);
    MakeLink("plain.mp3", dir / "linkfile.mp3");
    // Neither this target nor the next can be resolved, yet the file search must list both links.
    MakeLink("nowhere", dir / "dangling.mp3");
    MakeLink("self.mp3", dir / "self.mp3");
    MakeLink("sub", dir / "linkdir.mp3");
    MakeLink("sub", dir / "linkdir");
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0644), 0);
    MakeSocket(dir / "sock.mp3");
    // Making a device node needs privilege; without it this assertion fails the set-up and the
    // test body does not run.
    ASSERT_EQ(::mknod((dir / "dev.mp3").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    MakeLink("fifo.mp3", dir / "linkfifo.mp3");
  }
  TempDir dir;
};

TEST_F(DirSearchTree, FileSearchReturnsFilesAndLinksToFilesOnly)
{
  // The maps are compared whole, so folder.mp3, linkdir.mp3, the special files and linkfifo.mp3
  // must stay out although their names fit the mask. LOUD.MP3 belongs because case is ignored.
  std::map<std::string, int> expected = {
      {"plain.mp3", 0},      {"LOUD.MP3", 0},      {".hidden.mp3", 2},  {"readonly.mp3", 1},
      {"linkfile.mp3", 1024}, {"dangling.mp3", 1024}, {"self.mp3", 1024},
  };
  EXPECT_EQ(Search(dir.Path(), "*.mp3", 47), expected);
}

// Special files too, as entries that are not folders: one may be the
// search's first entry, which the walk treats apart.
TEST_F(DirSearchTree, SubfolderSearchReturnsEveryEntry)
{
  std::map<std::string, int> found = Search(dir.Path(), "*.*", 63);
  EXPECT_EQ(found["sub"], 16);
  EXPECT_EQ(found["rosub"], 17);
  EXPECT_EQ(found[".hiddensub"], 18);
  EXPECT_EQ(found["folder.mp3"], 16);
  EXPECT_EQ(found["linkdir"], 16 | 1024);
  EXPECT_EQ(found["linkdir.mp3"], 16 | 1024);
  EXPECT_EQ(found["noext"], 0) << "*.* matches names without a period";
  EXPECT_EQ(found.count("."), 1u);
  EXPECT_EQ(found.count(".."), 1u);
  for (const char* special : {"fifo.mp3", "sock.mp3", "dev.mp3"}) {
    // The count is checked first because found[special] would insert a missing name with 0, the
    // very value expected next.
    ASSERT_EQ(found.count(special), 1u) << special;
    EXPECT_EQ(found[special], 0) << special;
  }
  ASSERT_EQ(found.count("linkfifo.mp3"), 1u);
  EXPECT_EQ(found["linkfifo.mp3"], 1024);
}

TEST(DirSearch, MissingFolderYieldsNothing)
{
  TempDir dir;
  DirSearch search;
  EXPECT_FALSE(search.First(dir / "missing", "*.mp3", 47));
  // Next must be harmless after a failed First, and the same object can then start another search.
  EXPECT_FALSE(search.Next());
  EXPECT_FALSE(search.First(dir / "missing", "*.*", 63));
}

// The star may stand for nothing, so .mp3 fits *.mp3, but the period is required, so amp3 does
// not.
TEST(DirSearch, MaskMatching)
{
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.mp3", "*.mp3", true},      {"A.Mp3", "*.mp3", true},      {".mp3", "*.mp3", true},
      {"a.mp3.bak", "*.mp3", false}, {"amp3", "*.mp3", false},      {"a.mp", "*.mp3", false},
      {"x", "*.*", true},            {"song.\xCF.mp3", "*.mp3", true}, {"b.MP3", "?.mp3", true},
      // Several masks: any of them.
      {"a.FLAC", "*.mp3;*.flac", true}, {"a.mp3", "*.mp3;*.flac", true}, {"a.ogg", "*.mp3;*.flac", false},
      {"a.flac.mp4", "*.flac;*.mp4", true}, {"a.wv", "*.mp3;*.wv", true}, {"awv", "*.mp3;*.wv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mask);
    EXPECT_EQ(FileMask(c.mask).Matches(c.name), c.matches);
  }
}

} // namespace
} // namespace melvanta
