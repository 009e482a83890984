#include "cli/cli_options.h"

#include "list/fields.h"
#include "runtime/ascii.h"
#include "runtime/version.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace melvanta {

// Holds the plain name until CliMain replaces it. The parser below doesn't read it: it works out
// the name from its own argv, so its messages are right whatever this holds.
std::string ProgramName = "melvanta-list";

namespace {

constexpr int ExitUsage = 2;
enum LongOnly { OptHtml = 256, OptVersion, OptFormat, OptTags, OptEncoding, OptV1Charset, OptTypes, OptFields, OptExcel,
               OptSort, OptRelative, OptSummary };

std::string HelpText(const std::string& name)
{
  return "Usage: " + name + " [OPTION]... FOLDER OUTPUT\n" +
         R"(Write a list of the MP3 files in FOLDER (or the audio files --types names),
with the tags they carry, to OUTPUT.txt, or to OUTPUT.html, OUTPUT.csv or
OUTPUT.jsonl in those formats; --format=report writes OUTPUT.html, a page
of the whole collection.
With OUTPUT '-' the list goes to standard output. Text and HTML lists are in
Windows-1251 with CR LF line ends unless --encoding says otherwise.

      --format=FORMAT      text (the default), html, csv (RFC 4180, with a
                             header line), jsonl (JSON Lines: one object
                             per file, always UTF-8) or report (one
                             self-contained UTF-8 HTML page: totals,
                             charts, albums, every file, problems and
                             duplicates; tags read as --tags=best unless
                             --tags says otherwise)
      --html               the same as --format=html
      --tags=TAGS          v1: the ID3v1 trailer (the default); v2: the
                             ID3v2 tag at the start of the file; best: field
                             by field, ID3v2 where it has text, else ID3v1
                             (with --types or --fields, an APE tag between)
      --encoding=CHARSET   cp1251 (the default for text and html) or utf-8
                             (the default for csv and jsonl)
      --v1-charset=CHARSET read ID3v1 texts as cp1251 (the default) or
                             latin1 where they are converted; auto: guess
                             the code page of each 8-bit text (ID3v1 texts,
                             ID3v2 texts said to be ISO-8859-1 in every
                             kind of file, APE and RIFF INFO texts and
                             names that are not UTF-8) among Windows-1251,
                             ISO-8859-1 and other common 8-bit sets
      --types=LIST         list the files of these extensions, separated by
                             commas (default: mp3); 'audio' stands for mp3,
                             flac, ogg, oga, opus, spx, m4a, m4b, mp4, wma,
                             asf, wav, aif, aiff, ape, wv, mpc, tta
      --fields=LIST        the columns, in this order, separated by commas
                             (default: n,name,path,title,artist,album,year,
                             comment); 'all' is every field: n, name, path,
                             title, artist, album, year, comment, track,
                             tracktotal, disc, disctotal, albumartist, genre,
                             composer, length, bitrate, bitrate_mode,
                             samplerate, channels, format, size, mtime,
                             cover, tags, duration, damage
      --excel              a CSV for spreadsheets: a UTF-8 byte-order mark,
                             and a "'" before a cell starting with = + - @,
                             TAB or CR, so that it is not run as a formula
      --sort=LIST          put the rows in the order of these fields,
                             separated by commas (any of --fields, listed
                             or not; a '-' before one for descending order):
                             numbers by value, texts in a natural order
                             without regard to case (track 2 before 10),
                             files without a value last; n numbers the rows
                             in the sorted order
      --relative           write the paths relative to FOLDER
      --summary            at the end, write the collection's totals to
                             standard error: files, total length, total
                             size, each format, lossless, damaged, without
                             tags
  -s, --separator=TEXT     put TEXT between the columns of a text list
                             (default '|')
  -r, --subfolders         list the files of the subfolders too
  -k, --keep-going         leave out a file that cannot be opened, or a
                             folder whose reading fails, report it and go on
  -q, --quiet              do not show the count of files found (messages
                             are still shown)
  -j, --jobs=N             fetch files ahead of the walk with N threads,
                             which speeds up a disk, a share or tagged lists
                             (default: chosen by the program; 1: none)
  -h, --help               display this help and exit
      --version            output version information and exit

A subfolder that cannot be searched is reported and left out. In JSON Lines a
record whose name or path is not valid UTF-8 also has path_bytes: the path's
exact bytes in base64.

Ctrl-C (SIGINT), SIGTERM or SIGHUP stops a run: the list is completed and
closed, and the program then ends by that signal (a shell shows 128 plus
its number: 130 for Ctrl-C). A second signal ends the program at once.

Exit status:
 0    the list was written whole
 1    an error ended the run, FOLDER cannot be searched, or something was
      left out of the list
 2    the command line was wrong
)";
}

CommandLine Ending(int status, std::string out, std::string err)
{
  // Options stay at their defaults here, so whatever was parsed before the end is dropped. A
  // status of 0 or more is what tells the caller that no run follows.
  CommandLine line;
  line.Status = status;
  line.Out = std::move(out);
  line.Err = std::move(err);
  return line;
}

CommandLine UsageError(const std::string& name, const std::string& message)
{
  return Ending(ExitUsage, {}, name + ": " + message + "\nTry '" + name + " --help' for more information.\n");
}

// An option's argument among `valid`, spelled out exactly. Empty when it is
// one of them, else the usage error in GNU argmatch's words.
template <typename T, std::size_t N>
std::string Choose(const char* option, const char* argument, const std::pair<const char*, T> (&valid)[N], T& chosen)
{
  // The whole word must match, case included: "html" is taken, "HTML" and "htm" are not. `chosen`
  // is written only on a match, so a refused argument leaves the earlier value in place.
  for (const auto& [name, value] : valid) {
    if (std::strcmp(argument, name) == 0) {
      chosen = value;
      return {};
    }
  }
  std::string message = "invalid argument '" + std::string(argument) + "' for '--" + option + "'\nValid arguments are:";
  for (const auto& entry : valid)
    message += "\n  - '" + std::string(entry.first) + "'";
  return message;
}

constexpr std::pair<const char*, OutputFormat> Formats[] = {
    {"text", OutputFormat::Text}, {"html", OutputFormat::Html}, {"csv", OutputFormat::Csv}, {"jsonl", OutputFormat::Jsonl},
    {"report", OutputFormat::Report}};
constexpr std::pair<const char*, TagChoice> TagChoices[] = {
    {"v1", TagChoice::V1}, {"v2", TagChoice::V2}, {"best", TagChoice::Best}};
constexpr std::pair<const char*, ListEncoding> Encodings[] = {{"cp1251", ListEncoding::Cp1251},
                                                              {"utf-8", ListEncoding::Utf8}};
constexpr std::pair<const char*, V1Charset> V1Charsets[] = {
    {"cp1251", V1Charset::Cp1251}, {"latin1", V1Charset::Latin1}, {"auto", V1Charset::Auto}};

// Serves both as the bound in ParseJobs and as the limit quoted in the error message, so the two
// can't drift apart.
constexpr int MaxJobs = 256;

bool ParseJobs(const char* text, int& jobs)
{
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old error left there
  // would make a good number look bad.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // `end == text` catches an argument with no digits, such as "" or "x", and the check on `*end`
  // catches trailing text, as in "4x". Leading blanks and a plus sign pass, since strtol skips
  // them. 0 is refused although CliOptions uses it for the program's own choice: that is had by
  // leaving the option out. The upper bound also keeps the cast to int from losing anything.
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > MaxJobs)
    return false;
  jobs = static_cast<int>(value);
  return true;
}

// The items of a comma list, empty ones included.
std::vector<std::string_view> Items(std::string_view list)
{
  std::vector<std::string_view> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    // With no comma left, npos is passed as the length and substr takes the rest. "a,,b" gives
    // "a", "" and "b", "mp3," gives "mp3" and "", and an empty list gives one empty item, so the
    // result always has at least one. The views point into the caller's text and are good only as
    // long as it is.
    items.push_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos)
      return items;
    start = comma + 1;
  }
}

// --types: extensions in lower case, "audio" standing for every one a
// reader knows, each once. "mp3" alone is the default mask and is kept as
// the default, so that the run is the window's. Empty when it is not valid,
// with the usage error in `error`.
std::vector<std::string> ParseTypes(std::string_view list, std::string& error)
{
  std::vector<std::string> types;
  auto add = [&](std::string type) {
    for (const std::string& known : types)
      if (known == type)
        return;
    types.push_back(std::move(type));
  };
  for (std::string_view item : Items(list)) {
    std::string type;
    for (char c : item) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        break;
      type += LowerAscii(c);
    }
    if (item.empty() || type.size() != item.size()) {
      error = "invalid file type '" + std::string(item) + "' in '--types=" + std::string(list) +
              "': a type is an extension of letters and digits, such as mp3, or 'audio'";
      return {};
    }
    if (type == "audio") {
      for (const AudioExtension& known : AudioExtensions)
        add(std::string(known.Ext));
    } else {
      add(std::move(type));
    }
  }
  if (types.size() == 1 && types.front() == "mp3")
    types.clear();
  return types;
}

// --fields: names in the order given ("all" for every field), each once,
// where it first comes: a JSON object has each key once.
std::vector<Field> ParseFields(std::string_view list, std::string& error)
{
  std::vector<Field> fields;
  FieldSet chosen;
  // `chosen` answers whether a field is already in, while the vector keeps the order. With
  // "title,all", title stays first and the others follow in the order of the enum.
  auto add = [&](Field field) {
    if (!chosen.Has(field))
      fields.push_back(field);
    chosen.Add(field);
  };
  for (std::string_view item : Items(list)) {
    if (item == "all") {
      // Relies on the Field values running from 0 to FieldCount - 1 without gaps; the list of
      // valid names in the error below does too.
      for (std::size_t i = 0; i < FieldCount; ++i)
        add(static_cast<Field>(i));
      continue;
    }
    if (std::optional<Field> field = FieldByName(item)) {
      add(*field);
      continue;
    }
    error = "invalid field '" + std::string(item) + "' for '--fields'\nValid fields are: all";
    for (std::size_t i = 0; i < FieldCount; ++i)
      error += ", " + std::string(FieldName(static_cast<Field>(i)));
    return {};
  }
  return fields;
}

// --sort: fields in the order given, each with its direction; a field
// given again adds nothing, as its first place already decides.
std::vector<SortField> ParseSort(std::string_view list, std::string& error)
{
  std::vector<SortField> sort;
  FieldSet chosen;
  for (std::string_view item : Items(list)) {
    SortField field;
    std::string_view name = item;
    if (name.starts_with('-')) {
      field.Descending = true;
      name.remove_prefix(1);
    }
    std::optional<Field> known = FieldByName(name);
    if (!known) {
      error = "invalid field '" + std::string(item) + "' for '--sort'\nValid fields are: ";
      for (std::size_t i = 0; i < FieldCount; ++i)
        error += (i > 0 ? ", " : "") + std::string(FieldName(static_cast<Field>(i)));
      error += ", each with a '-' before it for descending order";
      return {};
    }
    field.Key = *known;
    if (!chosen.Has(field.Key))
      sort.push_back(field);
    chosen.Add(field.Key);
  }
  return sort;
}

constexpr char ShortOptions[] = "s:rkqhj:";
// Every short option has its long form here, by the same value.
constexpr option LongOptions[] = {
    {"html", no_argument, nullptr, OptHtml},
    {"format", required_argument, nullptr, OptFormat},
    {"tags", required_argument, nullptr, OptTags},
    {"encoding", required_argument, nullptr, OptEncoding},
    {"v1-charset", required_argument, nullptr, OptV1Charset},
    {"types", required_argument, nullptr, OptTypes},
    {"fields", required_argument, nullptr, OptFields},
    {"excel", no_argument, nullptr, OptExcel},
    {"sort", required_argument, nullptr, OptSort},
    {"relative", no_argument, nullptr, OptRelative},
    {"summary", no_argument, nullptr, OptSummary},
    {"separator", required_argument, nullptr, 's'},
    {"jobs", required_argument, nullptr, 'j'},
    {"subfolders", no_argument, nullptr, 'r'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OptVersion},
    // What --e, --f, --t and --su stood for before --excel, --fields,
    // --types and --summary came: kept as whole names, which getopt_long prefers to a prefix, so
    // that those command lines still run. Left out of GetoptError's lists.
    {"e", required_argument, nullptr, OptEncoding},
    {"f", required_argument, nullptr, OptFormat},
    {"t", required_argument, nullptr, OptTags},
    {"su", no_argument, nullptr, 'r'},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long, kept quiet, would have said about the element it just
// refused, in glibc's words. It leaves optopt 0 for a long option it does
// not know or cannot tell from others, the option's value for one missing
// or refusing its argument, and the character for an unknown short option.
// Only that last one can stop inside its element; any other is consumed.
std::string GetoptError(char** argv)
{
  if (optopt == 0) {
    const std::string element = argv[optind - 1];
    const std::string_view typed = std::string_view(element).substr(2, element.find('=') - 2);
    std::string possibilities;
    int matches = 0;
    for (const option* o = LongOptions; o->name != nullptr; ++o) {
      if (std::strlen(o->name) > 2 && std::string_view(o->name).starts_with(typed)) {
        possibilities += " '--" + std::string(o->name) + "'";
        ++matches;
      }
    }
    if (matches > 1)
      return "option '" + element + "' is ambiguous; possibilities:" + possibilities;
    return "unrecognized option '" + element + "'";
  }
  const option* known = LongOptions;
  while (known->name != nullptr && known->val != optopt)
    ++known;
  if (known->name == nullptr)
    return "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
  const std::string_view element = argv[optind - 1];
  if (!element.starts_with("--"))
    return "option requires an argument -- '" + std::string(1, static_cast<char>(optopt)) + "'";
  if (element.find('=') != std::string_view::npos)
    return "option '--" + std::string(known->name) + "' doesn't allow an argument";
  return "option '--" + std::string(known->name) + "' requires an argument";
}

} // namespace

std::string ProgramNameOf(int argc, char* const* argv)
{
  if (argc <= 0 || argv[0] == nullptr || argv[0][0] == '\0')
    return "melvanta-list";
  const char* slash = std::strrchr(argv[0], '/');
  // A path ending in a slash has no last part, so argv[0] is kept whole rather than giving an
  // empty name.
  return slash != nullptr && slash[1] != '\0' ? slash + 1 : argv[0];
}

CommandLine ParseCommandLine(int argc, char** argv)
{
  const std::string name = ProgramNameOf(argc, argv);
  CommandLine line;
  CliOptions& options = line.Options;
  std::optional<ListEncoding> encoding;
  bool tagsGiven = false;
  // 0 makes glibc's getopt start afresh, as a second call needs; its own
  // messages are worded by GetoptError, so that nothing is written here.
  optind = 0;
  opterr = 0;
  for (int c; (c = ::getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1;) {
    std::string error;
    switch (c) {
    case OptHtml: options.Format = OutputFormat::Html; break;
    case OptFormat: error = Choose("format", optarg, Formats, options.Format); break;
    case OptTags:
      error = Choose("tags", optarg, TagChoices, options.Tags);
      tagsGiven = true;
      break;
    case OptEncoding: error = Choose("encoding", optarg, Encodings, encoding.emplace()); break;
    case OptV1Charset: error = Choose("v1-charset", optarg, V1Charsets, options.TrailerCharset); break;
    case OptTypes: options.Types = ParseTypes(optarg, error); break;
    case OptFields: options.Fields = ParseFields(optarg, error); break;
    case OptExcel: options.Excel = true; break;
    case OptSort: options.Sort = ParseSort(optarg, error); break;
    case OptRelative: options.Relative = true; break;
    case OptSummary: options.Summary = true; break;
    case 's': options.Separator = optarg; break;
    case 'j':
      if (!ParseJobs(optarg, options.Jobs))
        error = "invalid number of jobs: '" + std::string(optarg) + "' (1 to " + std::to_string(MaxJobs) + ")";
      break;
    case 'r': options.Subfolders = true; break;
    case 'k': options.KeepGoing = true; break;
    case 'q': options.Quiet = true; break;
    // Help and version end the reading where they stand, as in GNU tools.
    case 'h': return Ending(0, HelpText(name), {});
    case OptVersion: return Ending(0, name + " (Melvanta) " + ProgramVersion + "\n", {});
    default: error = GetoptError(argv); break;
    }
    if (!error.empty())
      return UsageError(name, error);
  }
  const int operands = argc > optind ? argc - optind : 0;
  if (operands < 2)
    return UsageError(name, operands == 0 ? "missing operand"
                                          : "missing OUTPUT operand after '" + std::string(argv[optind]) + "'");
  if (operands > 2)
    return UsageError(name, "extra operand '" + std::string(argv[optind + 2]) + "'");
  const bool report = options.Format == OutputFormat::Report;
  bool records = options.Format == OutputFormat::Csv || options.Format == OutputFormat::Jsonl || report;
  if (options.Format == OutputFormat::Jsonl && encoding == ListEncoding::Cp1251)
    return UsageError(name, "--encoding=cp1251 cannot be used with --format=jsonl: JSON Lines are always UTF-8");
  if (report && encoding == ListEncoding::Cp1251)
    return UsageError(name, "--encoding=cp1251 cannot be used with --format=report: a report is always UTF-8");
  // A report has every field, in its own layout.
  if (report && !options.Fields.empty())
    return UsageError(name, "--fields cannot be used with --format=report: a report has every field");
  if (report && !options.Sort.empty())
    return UsageError(name, "--sort cannot be used with --format=report: a report's tables sort themselves");
  // Its problems compare the ID3v2 tag with the trailer.
  if (report && !tagsGiven)
    options.Tags = TagChoice::Best;
  if (options.Excel && options.Format != OutputFormat::Csv)
    return UsageError(name, "--excel can only be used with --format=csv");
  // Its byte-order mark tells the spreadsheet the file is UTF-8.
  if (options.Excel && encoding == ListEncoding::Cp1251)
    return UsageError(name, "--excel cannot be used with --encoding=cp1251: a CSV for spreadsheets is UTF-8");
  options.Encoding = encoding.value_or(records ? ListEncoding::Utf8 : ListEncoding::Cp1251);
  line.EncodingGiven = encoding.has_value();
  options.Folder = argv[optind];
  options.Output = argv[optind + 1];
  return line;
}

} // namespace melvanta
