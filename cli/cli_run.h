#pragma once

#include "cli/cli_options.h"
#include "runtime/dir_search.h"

namespace melvanta {

/// The steps of the program's end once the list is closed, in order.
enum class EndStep { ListClosed, CountReported, FailureReported, RunReturned, SignalsRestored };

/// Told of each step of the end as it is reached, so that a test can pause
/// the program there.
class EndSteps {
public:
  virtual ~EndSteps() = default;
  virtual void Reached(EndStep step) = 0;
};

/// The run's settings from `options`, whole: the window's list by default;
/// the tag parser and the reader of other kinds where the rows need them.
ListChoices ChoicesOf(const CliOptions& options);

/// One list run with the window's state set up from `options`; messages go
/// to standard error; the walk reads folders through `folders`. Returns the
/// exit status.
int RunCommandLine(const CliOptions& options, EndSteps* steps = nullptr,
                   FolderReader& folders = SystemFolderReader());

/// The whole program: options, then the run.
int CliMain(int argc, char** argv, EndSteps* steps = nullptr);

} // namespace melvanta
