/*
 * Starts the program as a child process and compares its exit code and error text exactly. One
 * test makes standard output unusable, either closed or pointed at a full device; the other starts
 * the program under a different name. Where the child's surroundings must change before it starts,
 * the setup's prefix wraps it in a shell command.
 */
#include "tests/support/cli_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>


namespace melvanta::test {
namespace {

const std::string Try = "Try 'melvanta-list --help' for more information.\n";

TEST(CliOptions, HelpOrVersionThatCannotBeWrittenIsAnError)
{
  // The program's path arrives as $0 and its arguments as $@. Because exec replaces the shell, the
  // exit code is the program's own; writes to /dev/full fail with ENOSPC.
  const std::vector<std::string> toFull = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool closeOut;
    std::vector<std::string> prefix;
    int exitCode;
    std::string err;
  } cases[] = {
      {"help, standard output closed", {"--help"}, true, {}, 1, "melvanta-list: write error: Bad file descriptor\n"},
      {"version, standard output closed", {"--version"}, true, {}, 1,
       "melvanta-list: write error: Bad file descriptor\n"},
      {"help, standard output full", {"-h"}, false, toFull, 1, "melvanta-list: write error: No space left on device\n"},
      {"version, standard output full", {"--version"}, false, toFull, 1,
       "melvanta-list: write error: No space left on device\n"},
      // Nothing goes to standard output, so nothing fails there.
      {"usage error, standard output closed", {"--bogus"}, true, {}, 2,
       "melvanta-list: unrecognized option '--bogus'\n" + Try},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliProcess::Setup setup;
    setup.CloseOut = c.closeOut;
    setup.Prefix = c.prefix;
    CliResult r = RunCli(c.args, setup);
    EXPECT_EQ(r.ExitCode, c.exitCode);
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST(CliOptions, MessagesNameTheProgramAsItWasStarted)
{
  TempDir cwd;
  CliProcess::Setup setup{cwd.Path()};
  // bash's exec -a sets argv[0] as a link or a copy named so would.
  setup.Prefix = {"/bin/bash", "-c", "exec -a /opt/tools/mlist \"$0\" \"$@\""};
  CliResult usage = RunCli({"-x", "m", "l"}, setup);
  EXPECT_EQ(usage.ExitCode, 2);
  // Only the last part of argv[0] is shown: /opt/tools/mlist becomes mlist.
  EXPECT_EQ(usage.Err, "mlist: invalid option -- 'x'\nTry 'mlist --help' for more information.\n");
  CliResult run = RunCli({"missing", "l"}, setup);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "mlist: cannot search 'missing': No such file or directory\n");
  CliResult help = RunCli({"--help"}, setup);
  // rfind from position 0 matches only at the very start.
  EXPECT_EQ(help.Out.rfind("Usage: mlist [OPTION]... FOLDER OUTPUT\n", 0), 0u) << help.Out;
}

} // namespace
} // namespace melvanta::test
