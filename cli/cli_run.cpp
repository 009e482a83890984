#include "cli/cli_run.h"

#include "cli/cli_host.h"
#include "cli/full_path.h"
#include "cli/stop_signals.h"
#include "list/id3v2_taglib.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/tagged_row.h"
#include "runtime/cp1251.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace melvanta {

namespace {

// Opened as the walk opens it, then searched: looking up "." in it needs
// the right to search it. The errno, 0 when the walk can start there.
int FolderSearchError(const std::string& folder)
{
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int dot = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = dot < 0 ? errno : 0;
  if (dot >= 0)
    ::close(dot);
  ::close(fd);
  return err;
}

// The separator as typed, in the list's encoding (set up before).
std::string ListSeparator(const std::string& typed)
{
  std::string separator;
  AppendListName(separator, typed);
  return separator;
}

// The list's format, tags and encoding; the window's list by default.
void SetUpListFormat(const CliOptions& options)
{
  switch (options.format) {
  case OutputFormat::Text: break;
  case OutputFormat::Html: ChooseHtmlFormat(); break;
  case OutputFormat::Csv: ChooseRecordFormat(RecordFormat::Csv); break;
  case OutputFormat::Jsonl: ChooseRecordFormat(RecordFormat::Jsonl); break;
  }
  Choices.Tags = options.tags;
  Choices.Encoding = options.encoding;
  Choices.V1 = options.v1Charset;
  if (options.tags != TagChoice::V1)
    UseTagLibForId3v2();
}

// What a stop leaves when the output did not take the rest of the list.
constexpr std::string_view OutputCutText = "output blocked at the stop; the list is incomplete";

} // namespace

int RunCommandLine(const CliOptions& options)
{
  // Before anything that may block: a stop must reach a run that waits.
  InstallStopSignals();
  std::string folder;
  try {
    bool relative = options.folder.empty() || options.folder.front() != '/';
    folder = FullFolderPath(options.folder, relative ? CurrentFolder() : std::string());
  } catch (const std::exception& error) {
    WriteAll(STDERR_FILENO, ProgramName + ": " + BoxText(error.what()) + "\n");
    return 1;
  }
  // Before the list is created: a mistyped folder must not replace
  // yesterday's list with an empty one.
  if (int err = FolderSearchError(folder); err != 0) {
    if (err != EINTR)
      WriteAll(STDERR_FILENO, ProgramName + ": " + CannotSearchText(options.folder, err) + "\n");
    return 1;
  }

  ResetListState();
  SetUpListFormat(options);
  // No redraws into a list that is being written to the same terminal.
  bool listOnTerminal = options.output == "-" && ::isatty(STDOUT_FILENO) == 1;
  CliHost host(options.subfolders, ListSeparator(options.separator),
               !options.quiet && !listOnTerminal && ::isatty(STDERR_FILENO) == 1);
  host.SetKeepGoing(options.keepGoing);
  host.SetReadAheadJobs(options.jobs);
  // Stopped before the list exists: nothing is created.
  if (CaughtStopSignal() != 0)
    return 1;
  ListFile.SetInterruptCheck(OutputGivenUp);
  // Messages about the output name it, by the name the run gives it.
  const std::string outputName = options.output == "-" ? "standard output" : ListFileName(options.output);

  std::string failure;
  try {
    RunScope run(host);
    if (options.output == "-")
      CreateListOnDescriptor(STDOUT_FILENO, folder);
    else
      CreateList(options.output, folder);
  } catch (const OutputError& error) {
    failure = ProgramName + ": " + outputName + ": " +
              (error.Errno() == EINTR ? std::string(OutputCutText) : BoxText(error.what()));
  } catch (const std::exception& error) {
    if (!host.EndedByFolder())
      failure = ProgramName + ": " + BoxText(error.what());
  }
  if (!options.quiet)
    host.Report("found " + std::string(host.Count()));
  if (!failure.empty())
    host.Report(failure);
  return !failure.empty() || host.EndedByFolder() || host.LeftOut() ? 1 : 0;
}

int CliMain(int argc, char** argv)
{
  // First of all: any file opened while one of these is closed would take
  // its number.
  if (!OpenStandardStreams())
    return 1;
  ProgramName = ProgramNameOf(argc, argv);
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.status >= 0) {
    WriteAll(STDERR_FILENO, line.err);
    // Help or version lost on the way out is an error, as in GNU tools.
    if (!WriteAll(STDOUT_FILENO, line.out)) {
      const int err = errno;
      WriteAll(STDERR_FILENO, ProgramName + ": write error: " + std::strerror(err) + "\n");
      return 1;
    }
    return line.status;
  }
  CliOptions options = line.options;
  // A list read on a terminal is read in the terminal's UTF-8; a file or a
  // pipe keeps the format's default.
  if (!line.encodingGiven && options.output == "-" && ::isatty(STDOUT_FILENO) == 1)
    options.encoding = ListEncoding::Utf8;
  int status = RunCommandLine(options);
  // A stopped run dies of its signal once the list is closed, so a calling
  // shell loop stops too.
  EndByStopSignal();
  return status;
}

} // namespace melvanta
