#pragma once

#include "list/choices.h"

#include <string>
#include <vector>

namespace melvanta {

/// The list formats of --format.
enum class OutputFormat { Text, Html, Csv, Jsonl, Report };

/// What the command line asked for.
struct CliOptions {
  OutputFormat Format = OutputFormat::Text;
  TagChoice Tags = TagChoice::V1;
  /// As given, or the format's default: Windows-1251 for text and HTML,
  /// UTF-8 for CSV and JSON Lines.
  ListEncoding Encoding = ListEncoding::Cp1251;
  V1Charset TrailerCharset = V1Charset::Cp1251;
  std::string Separator = "|";
  bool Subfolders = false;
  bool KeepGoing = false;
  bool Quiet = false;
  /// Read-ahead threads; 0 lets the program choose.
  int Jobs = 0;
  /// --fields: the columns in order; empty for the default eight.
  std::vector<Field> Fields{};
  /// --types: extensions in lower case; empty for mp3 alone.
  std::vector<std::string> Types{};
  /// --excel: CSV for spreadsheets.
  bool Excel = false;
  /// --sort: the order of the rows; empty for the walk's.
  std::vector<SortField> Sort{};
  /// --relative: paths below FOLDER.
  bool Relative = false;
  /// --summary: the collection's totals on standard error at the end.
  bool Summary = false;
  std::string Folder;
  std::string Output;

  bool operator==(const CliOptions&) const = default;
};

/// What a command line comes to: a run with `options`, or the end of the
/// program with `Status` and the text it leaves.
struct CommandLine {
  /// -1 when a run follows; else the exit status.
  int Status = -1;
  CliOptions Options;
  /// Help or version, for standard output.
  std::string Out;
  /// A usage error with its "Try" line, for standard error.
  std::string Err;
  /// Whether --encoding was given; without it a list written to a terminal
  /// is UTF-8.
  bool EncodingGiven = false;
};

/// The name the program was started by, without its folder, as GNU tools
/// name themselves in their messages. Set by CliMain.
extern std::string ProgramName;

/// argv[0] without its folder; "melvanta-list" when there is none.
std::string ProgramNameOf(int argc, char* const* argv);

/// Reads the options and operands; writes nothing. Uses getopt_long, whose
/// state it starts afresh, so it may be called again; argv may be permuted.
CommandLine ParseCommandLine(int argc, char** argv);

} // namespace melvanta
