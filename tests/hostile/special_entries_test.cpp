#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace melvanta::test {
namespace {

// Sockets, devices and links of every kind in one walked tree (FIFOs, a link
// to a FIFO, /dev/null behind a link and unopenable links are covered by the
// failure tests). None of the special entries is opened, so the run cannot
// hang on one; no link is followed into a folder; a link to a file, however
// long its chain, is listed under the link's own name and path with the
// target's trailer.
TEST(HostileEntries, SpecialFilesAndLinksInAWalkedTree)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  TempDir elsewhere;
  WriteMp3(music / "a.mp3", Trailer("A"));
  WriteMp3(elsewhere / "x.mp3", Trailer("X"));
  MakeSocket(music / "sock.mp3");
  ASSERT_EQ(::mknod((music / "dev.mp3").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
  ASSERT_EQ(::mknod((music / "blk.mp3").c_str(), S_IFBLK | 0644, makedev(7, 0)), 0);
  MakeLink("sock.mp3", music / "to-sock.mp3");
  MakeLink("/dev/zero", music / "to-zero.mp3");
  MakeLink("..", music / "up.mp3");
  MakeLink("/", music / "root.mp3");
  MakeLink(".", music / "here");
  MakeLink("chain-2", music / "chain.mp3");
  MakeLink("chain-3", music / "chain-2");
  MakeLink("a.mp3", music / "chain-3");
  MakeLink(elsewhere / "x.mp3", music / "outside.mp3");
  ASSERT_EQ(::mkfifo((music / "fifo-folder").c_str(), 0644), 0);
  WriteMp3(music / "sub/b.mp3", Trailer("B"));
  ASSERT_EQ(::mkfifo((music / "sub/fifo.mp3").c_str(), 0644), 0);
  MakeSocket(music / "sub/sock.mp3");

  std::vector<Row> rows;
  for (const std::string& name : DirOrder(music.Path(), ".mp3")) {
    if (name == "a.mp3" || name == "chain.mp3")
      rows.push_back(Row{name, music / name, std::vector<std::string>{"A", "", "", "", ""}});
    else if (name == "outside.mp3")
      rows.push_back(Row{name, music / name, std::vector<std::string>{"X", "", "", "", ""}});
  }
  rows.push_back(Row{"b.mp3", music / "sub/b.mp3", std::vector<std::string>{"B", "", "", "", ""}});
  host.Subfolders = true;
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "html" : "text");
    EXPECT_EQ(RunList(out / "list", music.Path(), html), ListBytes(html, rows));
  }
}

} // namespace
} // namespace melvanta::test
