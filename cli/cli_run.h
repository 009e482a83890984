#pragma once

#include "cli/cli_options.h"

namespace melvanta {

/// One list run with the window's state set up from `options`; messages go
/// to standard error. Returns the exit status.
int RunCommandLine(const CliOptions& options);

/// The whole program: options, then the run.
int CliMain(int argc, char** argv);

} // namespace melvanta
