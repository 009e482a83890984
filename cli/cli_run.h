#pragma once

#include "cli/cli_options.h"
#include "runtime/dir_search.h"

namespace melvanta {

/// One list run with the window's state set up from `options`; messages go
/// to standard error; the walk reads folders through `folders`. Returns the
/// exit status.
int RunCommandLine(const CliOptions& options, FolderReader& folders = SystemFolderReader());

/// The whole program: options, then the run.
int CliMain(int argc, char** argv);

} // namespace melvanta
