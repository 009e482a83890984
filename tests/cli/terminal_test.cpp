// A list written to a terminal: UTF-8 unless --encoding says otherwise,
// while a pipe keeps the format's default. The terminal is a
// pseudo-terminal that passes the bytes through as written.

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

using namespace melvanta::test;

namespace {

std::vector<char*> Argv(std::vector<std::string>& args)
{
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Standard output on a new pseudo-terminal; standard error on /dev/null.
std::string OnTerminal(std::vector<std::string> args)
{
  args.insert(args.begin(), MELVANTA_LIST_PATH);
  std::vector<char*> argv = Argv(args);
  termios raw{};
  cfmakeraw(&raw);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
  if (child < 0)
    return "forkpty failed";
  if (child == 0) {
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break; // EIO once the program has ended and closed its side
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

std::string ThroughPipe(std::vector<std::string> args)
{
  std::string command = MELVANTA_LIST_PATH;
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "popen failed";
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> options;
  /// The same list through a pipe.
  std::vector<std::string> pipeOptions;
};

class TerminalList : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalList, IsThePipesListWithTheseOptions)
{
  TempDir folder;
  WriteMp3(folder / "песня.mp3", Trailer("Song"));
  std::vector<std::string> terminal = GetParam().options;
  std::vector<std::string> pipe = GetParam().pipeOptions;
  for (std::vector<std::string>* args : {&terminal, &pipe}) {
    args->push_back(folder.Path());
    args->push_back("-");
  }
  const std::string shown = OnTerminal(terminal);
  EXPECT_EQ(shown, ThroughPipe(pipe));
  EXPECT_NE(shown.find("песня.mp3"), std::string::npos) << "not UTF-8: " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TerminalList,
    testing::Values(TerminalCase{"text", {"-q"}, {"-q", "--encoding=utf-8"}},
                    TerminalCase{"html", {"-q", "--html"}, {"-q", "--html", "--encoding=utf-8"}},
                    TerminalCase{"csv", {"-q", "--format=csv"}, {"-q", "--format=csv"}},
                    TerminalCase{"jsonl", {"-q", "--format=jsonl"}, {"-q", "--format=jsonl"}}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Said outright, Windows-1251 reaches the terminal too; and a pipe without
// the option keeps Windows-1251, as it always had.
TEST(TerminalList, Cp1251WhenAskedAndThroughAPipe)
{
  TempDir folder;
  WriteMp3(folder / "песня.mp3", Trailer("Song"));
  const std::string cp1251Name = "\xEF\xE5\xF1\xED\xFF.mp3";
  const std::string asked = OnTerminal({"-q", "--encoding=cp1251", folder.Path(), "-"});
  EXPECT_NE(asked.find(cp1251Name), std::string::npos);
  EXPECT_EQ(asked, ThroughPipe({"-q", folder.Path(), "-"}));
  EXPECT_NE(ThroughPipe({"-q", folder.Path(), "-"}).find(cp1251Name), std::string::npos);
}

} // namespace
