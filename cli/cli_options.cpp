#include "cli/cli_options.h"

#include "cli/cli_host.h"
#include "runtime/version.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace melvanta {

std::string ProgramName = "melvanta-list";

namespace {

constexpr int ExitUsage = 2;
enum LongOnly { OptHtml = 256, OptVersion, OptFormat, OptTags, OptEncoding, OptV1Charset };

// Help and version text; a failed write is an error, as in GNU tools.
int PrintOut(const std::string& text)
{
  if (WriteAll(STDOUT_FILENO, text))
    return 0;
  WriteAll(STDERR_FILENO, ProgramName + ": write error: " + std::strerror(errno) + "\n");
  return 1;
}

int PrintHelp()
{
  std::string text = "Usage: " + ProgramName + " [OPTION]... FOLDER OUTPUT\n" +
                     R"(Write a list of the MP3 files in FOLDER, with the tags they carry, to
OUTPUT.txt, or to OUTPUT.html, OUTPUT.csv or OUTPUT.jsonl in those formats.
With OUTPUT '-' the list goes to standard output. Text and HTML lists are in
Windows-1251 with CR LF line ends unless --encoding says otherwise.

      --format=FORMAT      text (the default), html, csv (RFC 4180, with a
                             header line) or jsonl (JSON Lines: one object
                             per file, always UTF-8)
      --html               the same as --format=html
      --tags=TAGS          v1: the ID3v1 trailer (the default); v2: the
                             ID3v2 tag at the start of the file; best: field
                             by field, ID3v2 where it has text, else ID3v1
      --encoding=CHARSET   cp1251 (the default for text and html) or utf-8
                             (the default for csv and jsonl)
      --v1-charset=CHARSET read ID3v1 texts as cp1251 (the default) or
                             latin1 where they are converted
  -s, --separator=TEXT     put TEXT between the columns of a text list
                             (default '|')
  -r, --subfolders         list the files of the subfolders too
  -k, --keep-going         leave out a file that cannot be opened, or a
                             folder whose reading fails, report it and go on
  -q, --quiet              do not show the count of files found (messages
                             are still shown)
  -j, --jobs=N             warm the cache with N threads ahead of the walk,
                             which speeds up a collection not read lately
                             (default: chosen by the program; 1: none)
  -h, --help               display this help and exit
      --version            output version information and exit

A subfolder that cannot be searched is reported and left out.

Ctrl-C (SIGINT), SIGTERM or SIGHUP stops a run: the list is completed and
closed, and the program then ends by that signal (a shell shows 128 plus
its number: 130 for Ctrl-C). A second signal ends the program at once.

Exit status:
 0    the list was written whole
 1    an error ended the run, FOLDER cannot be searched, or something was
      left out of the list
 2    the command line was wrong
)";
  return PrintOut(text);
}

int UsageError(const std::string& message)
{
  if (!message.empty())
    WriteAll(STDERR_FILENO, ProgramName + ": " + message + "\n");
  WriteAll(STDERR_FILENO, "Try '" + ProgramName + " --help' for more information.\n");
  return ExitUsage;
}

// An option's argument among `valid`, spelled out exactly. False when it is
// none of them, after the usage error (in GNU argmatch's words).
template <typename T, std::size_t N>
bool Choose(const char* option, const char* argument, const std::pair<const char*, T> (&valid)[N], T& chosen)
{
  for (const auto& [name, value] : valid) {
    if (std::strcmp(argument, name) == 0) {
      chosen = value;
      return true;
    }
  }
  std::string message = "invalid argument '" + std::string(argument) + "' for '--" + option + "'\nValid arguments are:";
  for (const auto& entry : valid)
    message += "\n  - '" + std::string(entry.first) + "'";
  UsageError(message);
  return false;
}

constexpr std::pair<const char*, OutputFormat> Formats[] = {
    {"text", OutputFormat::Text}, {"html", OutputFormat::Html}, {"csv", OutputFormat::Csv}, {"jsonl", OutputFormat::Jsonl}};
constexpr std::pair<const char*, TagChoice> TagChoices[] = {
    {"v1", TagChoice::V1}, {"v2", TagChoice::V2}, {"best", TagChoice::Best}};
constexpr std::pair<const char*, ListEncoding> Encodings[] = {{"cp1251", ListEncoding::Cp1251},
                                                              {"utf-8", ListEncoding::Utf8}};
constexpr std::pair<const char*, V1Charset> V1Charsets[] = {{"cp1251", V1Charset::Cp1251},
                                                            {"latin1", V1Charset::Latin1}};

constexpr int MaxJobs = 256;

bool ParseJobs(const char* text, int& jobs)
{
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > MaxJobs)
    return false;
  jobs = static_cast<int>(value);
  return true;
}

void TakeProgramName(int argc, char** argv)
{
  if (argc <= 0 || argv[0] == nullptr)
    return;
  const char* slash = std::strrchr(argv[0], '/');
  // getopt names the program by argv[0] in its own messages.
  if (slash != nullptr && slash[1] != '\0')
    argv[0] = const_cast<char*>(slash + 1);
  if (argv[0][0] != '\0')
    ProgramName = argv[0];
}

} // namespace

int ParseCommandLine(int argc, char** argv, CliOptions& options)
{
  TakeProgramName(argc, argv);
  static const option longOptions[] = {
      {"html", no_argument, nullptr, OptHtml},
      {"format", required_argument, nullptr, OptFormat},
      {"tags", required_argument, nullptr, OptTags},
      {"encoding", required_argument, nullptr, OptEncoding},
      {"v1-charset", required_argument, nullptr, OptV1Charset},
      {"separator", required_argument, nullptr, 's'},
      {"jobs", required_argument, nullptr, 'j'},
      {"subfolders", no_argument, nullptr, 'r'},
      {"keep-going", no_argument, nullptr, 'k'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, OptVersion},
      {nullptr, 0, nullptr, 0},
  };
  std::optional<ListEncoding> encoding;
  for (int c; (c = ::getopt_long(argc, argv, "s:rkqhj:", longOptions, nullptr)) != -1;) {
    switch (c) {
    case OptHtml: options.format = OutputFormat::Html; break;
    case OptFormat:
      if (!Choose("format", optarg, Formats, options.format))
        return ExitUsage;
      break;
    case OptTags:
      if (!Choose("tags", optarg, TagChoices, options.tags))
        return ExitUsage;
      break;
    case OptEncoding:
      if (!Choose("encoding", optarg, Encodings, encoding.emplace()))
        return ExitUsage;
      break;
    case OptV1Charset:
      if (!Choose("v1-charset", optarg, V1Charsets, options.v1Charset))
        return ExitUsage;
      break;
    case 's': options.separator = optarg; break;
    case 'j':
      if (!ParseJobs(optarg, options.jobs))
        return UsageError("invalid number of jobs: '" + std::string(optarg) + "' (1 to " +
                          std::to_string(MaxJobs) + ")");
      break;
    case 'r': options.subfolders = true; break;
    case 'k': options.keepGoing = true; break;
    case 'q': options.quiet = true; break;
    case 'h': return PrintHelp();
    case OptVersion: return PrintOut(ProgramName + " (Melvanta) " + ProgramVersion + "\n");
    default: return UsageError({});
    }
  }
  if (argc - optind < 2)
    return UsageError(argc - optind == 0 ? "missing operand"
                                         : "missing OUTPUT operand after '" + std::string(argv[optind]) + "'");
  if (argc - optind > 2)
    return UsageError("extra operand '" + std::string(argv[optind + 2]) + "'");
  bool records = options.format == OutputFormat::Csv || options.format == OutputFormat::Jsonl;
  if (options.format == OutputFormat::Jsonl && encoding == ListEncoding::Cp1251)
    return UsageError("--encoding=cp1251 cannot be used with --format=jsonl: JSON Lines are always UTF-8");
  options.encoding = encoding.value_or(records ? ListEncoding::Utf8 : ListEncoding::Cp1251);
  options.folder = argv[optind];
  options.output = argv[optind + 1];
  return -1;
}

} // namespace melvanta
