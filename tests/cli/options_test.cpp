#include "tests/support/cli_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace melvanta::test {
namespace {

const std::string Try = "Try 'melvanta-list --help' for more information.\n";

TEST(CliOptions, UsageErrorsNameTheProgramAndExitTwo)
{
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string message; // the first line, without the program name
  } cases[] = {
      {"no operand", {}, "missing operand"},
      {"one operand", {"music"}, "missing OUTPUT operand after 'music'"},
      {"three operands", {"music", "list", "more"}, "extra operand 'more'"},
      {"unknown long option", {"--colour", "music", "list"}, "unrecognized option '--colour'"},
      {"unknown short option", {"-x", "music", "list"}, "invalid option -- 'x'"},
      {"separator without text", {"music", "list", "-s"}, "option requires an argument -- 's'"},
      {"long separator without text", {"music", "list", "--separator"},
       "option '--separator' requires an argument"},
      {"argument to a flag", {"--html=yes", "music", "list"}, "option '--html' doesn't allow an argument"},
  };
  TempDir cwd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliResult r = RunCli(c.args, cwd.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "melvanta-list: " + c.message + "\n" + Try);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "nothing is written on a usage error";
  }
}

TEST(CliOptions, HelpAndVersionGoToStandardOutput)
{
  CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Err, "");
  EXPECT_EQ(help.Out.rfind("Usage: melvanta-list [OPTION]... FOLDER OUTPUT\n", 0), 0u) << help.Out;
  for (const char* option : {"--html", "--separator=TEXT", "--subfolders", "--keep-going", "--quiet", "--version"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;

  // -h wins over operands and options that follow it, as --help does.
  CliResult shortHelp = RunCli({"-h", "--bogus"});
  EXPECT_EQ(shortHelp.ExitCode, 0);
  EXPECT_EQ(shortHelp.Out, help.Out);

  CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, "melvanta-list (Melvanta) 1.0.0.0\n");
  EXPECT_EQ(version.Err, "");
}

TEST(CliOptions, HelpOrVersionThatCannotBeWrittenIsAnError)
{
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
  EXPECT_EQ(usage.Err, "mlist: invalid option -- 'x'\nTry 'mlist --help' for more information.\n");
  CliResult run = RunCli({"missing", "l"}, setup);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "mlist: cannot search 'missing': No such file or directory\n");
  CliResult help = RunCli({"--help"}, setup);
  EXPECT_EQ(help.Out.rfind("Usage: mlist [OPTION]... FOLDER OUTPUT\n", 0), 0u) << help.Out;
}

} // namespace
} // namespace melvanta::test
