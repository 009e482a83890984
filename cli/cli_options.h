#pragma once

#include <string>

namespace melvanta {

/// What the command line asked for.
struct CliOptions {
  bool html = false;
  std::string separator = "|";
  bool subfolders = false;
  bool keepGoing = false;
  bool quiet = false;
  /// Read-ahead threads; 0 lets the program choose.
  int jobs = 0;
  std::string folder;
  std::string output;
};

/// The name the program was started by, without its folder, as GNU tools
/// name themselves in their messages. Set by ParseCommandLine.
extern std::string ProgramName;

/// Takes the program name from argv[0] and fills `options`. Returns the exit
/// status when the program ends here (help, version, usage error, with
/// their output written), -1 when a run follows.
int ParseCommandLine(int argc, char** argv, CliOptions& options);

} // namespace melvanta
