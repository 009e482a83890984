#pragma once

#include "list/list_state.h"

#include <string>

namespace melvanta {

/// The list formats of --format.
enum class OutputFormat { Text, Html, Csv, Jsonl };

/// What the command line asked for.
struct CliOptions {
  OutputFormat format = OutputFormat::Text;
  TagChoice tags = TagChoice::V1;
  /// As given, or the format's default: Windows-1251 for text and HTML,
  /// UTF-8 for CSV and JSON Lines.
  ListEncoding encoding = ListEncoding::Cp1251;
  V1Charset v1Charset = V1Charset::Cp1251;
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
