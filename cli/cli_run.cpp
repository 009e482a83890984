#include "cli/cli_run.h"

#include "cli/cli_host.h"
#include "cli/full_path.h"
#include "cli/stop_signals.h"
#include "formats/read_audio.h"
#include "formats/id3v2.h"
#include "list/catalogue_report.h"
#include "list/choices.h"
#include "list/collection_totals.h"
#include "list/fetch_stage.h"
#include "list/list_names.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "runtime/cp1251.h"
#include "runtime/current_folder.h"
#include "runtime/process_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

// The program's choice of fetch threads, unless -j says: under a limit of
// the address space their stacks take a quarter of it at most.
int FetchJobs(const CliOptions& options)
{
  const std::uint64_t limit = AddressSpaceLimit();
  if (options.Jobs != 0 || limit == 0)
    return options.Jobs;
  const std::uint64_t jobs = limit / 4 / std::max<std::uint64_t>(ThreadStackSize(), 1);
  return static_cast<int>(std::clamp<std::uint64_t>(jobs, 1, FetchStage::MostJobs));
}

RecordFormat RecordsOf(OutputFormat format)
{
  switch (format) {
  case OutputFormat::Csv: return RecordFormat::Csv;
  case OutputFormat::Jsonl: return RecordFormat::Jsonl;
  case OutputFormat::Report: return RecordFormat::Report;
  case OutputFormat::Text:
  case OutputFormat::Html: break;
  }
  return RecordFormat::None;
}

// The list's markup, as the window's format buttons choose it.
void SetUpListFormat(const CliOptions& options)
{
  switch (options.Format) {
  case OutputFormat::Text: break;
  case OutputFormat::Html: ChooseHtmlFormat(); break;
  case OutputFormat::Csv:
  case OutputFormat::Jsonl:
  case OutputFormat::Report: ChooseRecordFormat(); break;
  }
}

void Reach(EndSteps* steps, EndStep step)
{
  if (steps != nullptr)
    steps->Reached(step);
}

// What a stop leaves when the output did not take the rest of the list.
constexpr std::string_view OutputCutText = "output blocked at the stop; the list is incomplete";

} // namespace

ListChoices ChoicesOf(const CliOptions& options)
{
  ListChoices choices;
  choices.Records = RecordsOf(options.Format);
  choices.Tags = options.Tags;
  choices.Encoding = options.Encoding;
  choices.TrailerCharset = options.TrailerCharset;
  choices.Fields = options.Fields;
  choices.Types = options.Types;
  choices.Excel = options.Excel;
  choices.Sort = options.Sort;
  choices.Relative = options.Relative;
  // Under a limit of the address space the rows held take a quarter of it
  // at most. Only a sorted run's: any other choice changes the run's path.
  if (const std::uint64_t limit = AddressSpaceLimit();
      !options.Sort.empty() && limit != 0 && limit / 4 < DefaultSortMemory)
    choices.SortMemory = static_cast<std::size_t>(limit / 4);
  if (options.Format == OutputFormat::Report)
    choices.Gathered = CatalogueReport::GatheredFields();
  else if (options.Summary)
    choices.Gathered = CollectionTotals::GatheredFields();
  if (options.Tags != TagChoice::V1 || !options.Types.empty() || !options.Fields.empty() || !options.Sort.empty() ||
      !choices.Gathered.Empty()) {
    choices.TagParser = &ReadId3v2FromBytes;
    choices.AudioReader = &ReadAudioTags;
  }
  choices.Jobs = FetchJobs(options);
  return choices;
}

int RunCommandLine(const CliOptions& options, EndSteps* steps, FolderReader& folders)
{
  // Before anything that may block: a stop must reach a run that waits.
  InstallStopSignals();
  PrepareProcessLimits();
  std::string folder;
  try {
    bool relative = options.Folder.empty() || options.Folder.front() != '/';
    folder = FullFolderPath(options.Folder, relative ? CurrentFolder() : std::string());
  } catch (const std::exception& error) {
    WriteAll(STDERR_FILENO, ProgramName + ": " + TextWithCause(error) + "\n");
    return 1;
  }
  // Before the list is created: a mistyped folder must not replace
  // yesterday's list with an empty one.
  if (int err = FolderSearchError(folder); err != 0) {
    if (err != EINTR)
      WriteAll(STDERR_FILENO, ProgramName + ": " + CannotSearchText(options.Folder, err) + "\n");
    return 1;
  }

  ResetListState();
  SetUpListFormat(options);
  const ListChoices choices = ChoicesOf(options);
  // No redraws into a list that is being written to the same terminal.
  bool listOnTerminal = options.Output == "-" && ::isatty(STDOUT_FILENO) == 1;
  std::string separator;
  AppendListName(separator, options.Separator, choices.Encoding, choices.TrailerCharset);
  CliHost host(options.Subfolders, std::move(separator),
               !options.Quiet && !listOnTerminal && ::isatty(STDERR_FILENO) == 1);
  host.SetKeepGoing(options.KeepGoing);
  CollectionTotals summed;
  const CollectionTotals* totals = &summed;
  std::unique_ptr<CatalogueReport> report;
  if (options.Format == OutputFormat::Report) {
    report = std::make_unique<CatalogueReport>(
        folder, ReportLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
        choices.Encoding, choices.TrailerCharset);
    host.SetGatherer(report.get());
    totals = &report->Totals();
  } else if (options.Summary) {
    host.SetGatherer(&summed);
  }
  if (choices.TagParser != nullptr)
    QuietTagLib();
  host.SetFolderReader(folders);
  // Stopped before the list exists: nothing is created.
  if (CaughtStopSignal() != 0)
    return 1;
  ListFile.SetOutputWait(&StopWait());
  std::string outputName;
  std::string failure;
  try {
    RunScope run(host);
    // Messages about the output name it, by the name the run gives it.
    outputName = options.Output == "-" ? "standard output" : ListFileName(options.Output, choices.Records);
    if (options.Output == "-")
      CreateListOnDescriptor(STDOUT_FILENO, folder, choices);
    else
      CreateList(options.Output, folder, choices);
  } catch (const OutputError& error) {
    failure = ProgramName + ": " + outputName + ": " +
              (error.Errno() == EINTR ? std::string(OutputCutText) : TextWithCause(error));
  } catch (const std::exception& error) {
    if (!host.EndedByFolder())
      failure = ProgramName + ": " + TextWithCause(error);
  }
  Reach(steps, EndStep::ListClosed);
  if (!options.Quiet)
    host.Report("found " + std::string(host.Count()));
  Reach(steps, EndStep::CountReported);
  if (options.Summary) {
    const RunEnd ending = CaughtStopSignal() != 0 || StopRequested ? RunEnd::Stopped
                       : !failure.empty() || host.EndedByFolder() ? RunEnd::Failed
                                                                  : RunEnd::Whole;
    const std::string summary = SummaryText(*totals, ending);
    for (std::size_t start = 0, stop = 0; start < summary.size(); start = stop + 1) {
      stop = summary.find('\n', start);
      host.Report(std::string_view(summary).substr(start, stop - start));
    }
  }
  if (!failure.empty())
    host.Report(failure);
  Reach(steps, EndStep::FailureReported);
  return !failure.empty() || host.EndedByFolder() || host.LeftOut() ? 1 : 0;
}

int CliMain(int argc, char** argv, EndSteps* steps)
{
  // First of all: any file opened while one of these is closed would take
  // its number.
  if (!OpenStandardStreams())
    return 1;
  ProgramName = ProgramNameOf(argc, argv);
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.Status >= 0) {
    WriteAll(STDERR_FILENO, line.Err);
    // Help or version lost on the way out is an error, as in GNU tools.
    if (!WriteAll(STDOUT_FILENO, line.Out)) {
      const int err = errno;
      WriteAll(STDERR_FILENO, ProgramName + ": write error: " + std::strerror(err) + "\n");
      return 1;
    }
    return line.Status;
  }
  CliOptions options = line.Options;
  // A list read on a terminal is read in the terminal's UTF-8; a file or a
  // pipe keeps the format's default.
  if (!line.EncodingGiven && options.Output == "-" && ::isatty(STDOUT_FILENO) == 1)
    options.Encoding = ListEncoding::Utf8;
  int status = RunCommandLine(options, steps);
  Reach(steps, EndStep::RunReturned);
  // A stopped run dies of its signal once the list is closed, so a calling
  // shell loop stops too.
  EndByStopSignal();
  Reach(steps, EndStep::SignalsRestored);
  return status;
}

} // namespace melvanta
