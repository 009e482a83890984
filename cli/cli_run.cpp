#include "cli/cli_run.h"

#include "cli/cli_host.h"
#include "cli/full_path.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "runtime/cp1251.h"

#include <exception>
#include <unistd.h>

namespace melvanta {

int RunCommandLine(const CliOptions& options)
{
  std::string folder;
  try {
    bool relative = options.folder.empty() || options.folder.front() != '/';
    folder = FullFolderPath(options.folder, relative ? CurrentFolder() : std::string());
  } catch (const std::exception& error) {
    WriteAll(STDERR_FILENO, ProgramName + ": " + BoxText(error.what()) + "\n");
    return 1;
  }

  ResetListState();
  if (options.html)
    ChooseHtmlFormat();
  // No redraws into a list that is being written to the same terminal.
  bool listOnTerminal = options.output == "-" && ::isatty(STDOUT_FILENO) == 1;
  CliHost host(options.subfolders, ToCp1251(options.separator),
               !options.quiet && !listOnTerminal && ::isatty(STDERR_FILENO) == 1);
  host.SetKeepGoing(options.keepGoing);
  Host = &host;
  InstallStopSignals();

  std::string failure;
  try {
    if (options.output == "-")
      CreateListOnDescriptor(STDOUT_FILENO, folder);
    else
      CreateList(options.output, folder);
  } catch (const std::exception& error) {
    failure = ProgramName + ": " + BoxText(error.what());
  }
  if (!options.quiet)
    host.Report("found " + std::string(host.Count()));
  Host = nullptr;
  if (!failure.empty()) {
    host.Report(failure);
    return 1;
  }
  if (CaughtStopSignal() != 0)
    return 128 + CaughtStopSignal();
  return host.LeftOut() ? 1 : 0;
}

int CliMain(int argc, char** argv)
{
  CliOptions options;
  int status = ParseCommandLine(argc, argv, options);
  return status >= 0 ? status : RunCommandLine(options);
}

} // namespace melvanta
