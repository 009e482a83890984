// The command line read in-process: arguments to the options a run gets, or
// to the exit status and the exact text the program ends with.

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "list/fields.h"
#include "runtime/version.h"
#include "tests/support/cli_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace melvanta {

// Readable failures: the fields, not the bytes of the struct.
void PrintTo(const CliOptions& o, std::ostream* os)
{
  *os << "{format " << static_cast<int>(o.Format) << ", tags " << static_cast<int>(o.Tags) << ", encoding "
      << static_cast<int>(o.Encoding) << ", v1 " << static_cast<int>(o.TrailerCharset) << ", separator '" << o.Separator
      << "', subfolders " << o.Subfolders << ", keep-going " << o.KeepGoing << ", quiet " << o.Quiet << ", jobs "
      << o.Jobs << ", fields";
  for (Field f : o.Fields)
    *os << ' ' << FieldName(f);
  *os << ", types";
  for (const std::string& t : o.Types)
    *os << ' ' << t;
  *os << ", excel " << o.Excel << ", sort";
  for (const SortField& f : o.Sort)
    *os << ' ' << (f.Descending ? "-" : "") << FieldName(f.Key);
  *os << ", relative " << o.Relative << ", summary " << o.Summary << ", folder '" << o.Folder << "', output '" << o.Output << "'}";
}

namespace test {
namespace {

// Shorthand for the rows below. A row that leaves Encoding out expects the default of CliOptions;
// csv and jsonl rows name it, because those formats turn to UTF-8 when no encoding is asked for.
constexpr ListEncoding Cp1251 = ListEncoding::Cp1251;
constexpr ListEncoding Utf8 = ListEncoding::Utf8;

// Calls ParseCommandLine with the kind of argument vector main gets: the program's name, the
// arguments, then a null pointer. The strings are destroyed when Parse returns, so what comes back
// must not point into them.
CommandLine Parse(std::vector<std::string> args, std::string argv0 = "melvanta-list")
{
  // The name goes in before any pointer is taken; an insert afterwards could move the strings and
  // leave argv dangling.
  args.insert(args.begin(), std::move(argv0));
  // glibc's getopt may move operands behind the options by swapping these pointers, so the array
  // must be writable. The strings in args keep their places.
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The count leaves out the closing null, as argc does: for {"m", "l"} it is 3, and argv[3] is
  // the null.
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

// The full text of a usage error: the message after the program's name, then the hint on a second
// line. The name is fixed, so this fits readings made with Parse's default argv0; the test of
// other names builds its own text.
std::string Usage(const std::string& message)
{
  return "melvanta-list: " + message + "\nTry 'melvanta-list --help' for more information.\n";
}

// The expected help is read from a file in binary mode, so its bytes are compared as stored. A
// file that cannot be opened gives an empty string and no error, which is why the first test of
// EndRows checks the usage line before it walks the table.
std::string HelpText()
{
  std::ifstream in(MELVANTA_HELP_TEXT, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string Formats = "\nValid arguments are:\n  - 'text'\n  - 'html'\n  - 'csv'\n  - 'jsonl'\n  - 'report'";
const std::string Tags = "\nValid arguments are:\n  - 'v1'\n  - 'v2'\n  - 'best'";
const std::string Encodings = "\nValid arguments are:\n  - 'cp1251'\n  - 'utf-8'";
const std::string V1Charsets = "\nValid arguments are:\n  - 'cp1251'\n  - 'latin1'\n  - 'auto'";
// A whole message, not a tail, as it concerns two options together. It can be decided only after
// the last argument: "--encoding=cp1251 --format=jsonl --format=csv" is a valid run, because the
// later format replaces jsonl.
const std::string NoJsonlInCp1251 = "--encoding=cp1251 cannot be used with --format=jsonl: JSON Lines are always UTF-8";

const std::vector<std::string> AudioTypes = {"mp3", "flac", "ogg", "oga", "opus", "spx", "m4a", "m4b", "mp4",
                                             "wma", "asf", "wav", "aif", "aiff", "ape", "wv",  "mpc", "tta"};
std::vector<std::string> AudioAnd(std::vector<std::string> more)
{
  std::vector<std::string> types = AudioTypes;
  types.insert(types.end(), more.begin(), more.end());
  return types;
}
std::vector<Field> AllFields()
{
  std::vector<Field> fields;
  for (std::size_t i = 0; i < FieldCount; ++i)
    fields.push_back(static_cast<Field>(i));
  return fields;
}
const std::string InvalidType = "': a type is an extension of letters and digits, such as mp3, or 'audio'";
const std::string ValidFields =
    "\nValid fields are: all, n, name, path, title, artist, album, year, comment, track, tracktotal, disc, "
    "disctotal, albumartist, genre, composer, length, bitrate, bitrate_mode, samplerate, channels, format, size, "
    "mtime, cover, tags, duration, damage";

const std::string SortFields =
    "\nValid fields are: n, name, path, title, artist, album, year, comment, track, tracktotal, disc, "
    "disctotal, albumartist, genre, composer, length, bitrate, bitrate_mode, samplerate, channels, format, size, "
    "mtime, cover, tags, duration, damage, each with a '-' before it for descending order";

// A command line that leads to a run, and the options it must give. Members a row does not name
// keep the defaults of CliOptions, so changing a default changes what those rows expect.
// Designated initialisers must follow the order of declaration, not that of the arguments:
// "--ty=wav --fi=size" still has Fields before Types.
struct RunRow {
  const char* label;
  std::vector<std::string> args;
  CliOptions options;
};

const RunRow RunRows[] = {
    {"operands only", {"music", "list"}, {.Folder = "music", .Output = "list"}},
    {"'-' is an operand", {"-", "-"}, {.Folder = "-", .Output = "-"}},
    {"an operand with '='", {"a=b", "c"}, {.Folder = "a=b", .Output = "c"}},

    // Every flag, long and short.
    {"long flags", {"--subfolders", "--keep-going", "--quiet", "m", "l"},
     {.Subfolders = true, .KeepGoing = true, .Quiet = true, .Folder = "m", .Output = "l"}},
    {"short flags", {"-r", "-k", "-q", "m", "l"},
     {.Subfolders = true, .KeepGoing = true, .Quiet = true, .Folder = "m", .Output = "l"}},
    {"short flags in one word", {"-rkq", "m", "l"},
     {.Subfolders = true, .KeepGoing = true, .Quiet = true, .Folder = "m", .Output = "l"}},
    {"--html", {"--html", "m", "l"}, {.Format = OutputFormat::Html, .Folder = "m", .Output = "l"}},

    // The separator, every way it can be given.
    {"-s, argument apart", {"-s", ";", "m", "l"}, {.Separator = ";", .Folder = "m", .Output = "l"}},
    {"-s, argument attached", {"-s;", "m", "l"}, {.Separator = ";", .Folder = "m", .Output = "l"}},
    {"-s last in a word of flags", {"-rs;", "m", "l"},
     {.Separator = ";", .Subfolders = true, .Folder = "m", .Output = "l"}},
    {"--separator=", {"--separator= | ", "m", "l"}, {.Separator = " | ", .Folder = "m", .Output = "l"}},
    {"--separator, argument apart", {"--separator", "\t", "m", "l"}, {.Separator = "\t", .Folder = "m", .Output = "l"}},
    {"an empty separator", {"--separator=", "m", "l"}, {.Separator = "", .Folder = "m", .Output = "l"}},
    {"an empty separator apart", {"-s", "", "m", "l"}, {.Separator = "", .Folder = "m", .Output = "l"}},
    {"an argument that looks like an option", {"-s", "-r", "m", "l"}, {.Separator = "-r", .Folder = "m", .Output = "l"}},
    {"'--' as an argument", {"--separator", "--", "m", "l"}, {.Separator = "--", .Folder = "m", .Output = "l"}},

    // Jobs.
    {"-j, argument apart", {"-j", "4", "m", "l"}, {.Jobs = 4, .Folder = "m", .Output = "l"}},
    {"-j, argument attached", {"-j1", "m", "l"}, {.Jobs = 1, .Folder = "m", .Output = "l"}},
    {"--jobs=, the most", {"--jobs=256", "m", "l"}, {.Jobs = 256, .Folder = "m", .Output = "l"}},
    {"--jobs, argument apart", {"--jobs", "16", "m", "l"}, {.Jobs = 16, .Folder = "m", .Output = "l"}},

    // Formats and the encoding each gets by default.
    {"--format=text", {"--format=text", "m", "l"}, {.Format = OutputFormat::Text, .Folder = "m", .Output = "l"}},
    {"--format html", {"--format", "html", "m", "l"}, {.Format = OutputFormat::Html, .Folder = "m", .Output = "l"}},
    {"csv is UTF-8 by default", {"--format=csv", "m", "l"},
     {.Format = OutputFormat::Csv, .Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"jsonl is UTF-8 by default", {"--format", "jsonl", "m", "l"},
     {.Format = OutputFormat::Jsonl, .Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"csv in Windows-1251", {"--format=csv", "--encoding=cp1251", "m", "l"},
     {.Format = OutputFormat::Csv, .Encoding = Cp1251, .Folder = "m", .Output = "l"}},
    {"jsonl in UTF-8 said outright", {"--encoding", "utf-8", "--format=jsonl", "m", "l"},
     {.Format = OutputFormat::Jsonl, .Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"text in UTF-8", {"--encoding=utf-8", "m", "l"}, {.Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"html in UTF-8", {"--html", "--encoding=utf-8", "m", "l"},
     {.Format = OutputFormat::Html, .Encoding = Utf8, .Folder = "m", .Output = "l"}},

    // Tags and the ID3v1 charset.
    {"--tags=v1", {"--tags=v1", "m", "l"}, {.Tags = TagChoice::V1, .Folder = "m", .Output = "l"}},
    {"--tags v2", {"--tags", "v2", "m", "l"}, {.Tags = TagChoice::V2, .Folder = "m", .Output = "l"}},
    {"--tags=best", {"--tags=best", "m", "l"}, {.Tags = TagChoice::Best, .Folder = "m", .Output = "l"}},
    {"--v1-charset=latin1", {"--v1-charset=latin1", "m", "l"},
     {.TrailerCharset = V1Charset::Latin1, .Folder = "m", .Output = "l"}},
    {"--v1-charset=auto", {"--v1-charset=auto", "m", "l"},
     {.TrailerCharset = V1Charset::Auto, .Folder = "m", .Output = "l"}},
    {"--v1-charset cp1251", {"--v1-charset", "cp1251", "m", "l"},
     {.TrailerCharset = V1Charset::Cp1251, .Folder = "m", .Output = "l"}},

    // Which files: extensions folded to lower case, each once; mp3 alone is
    // the default run.
    {"--types=audio", {"--types=audio", "m", "l"}, {.Types = AudioTypes, .Folder = "m", .Output = "l"}},
    {"--types in any case, in its order", {"--types", "FLAC,Mp3,xyz9", "m", "l"},
     {.Types = {"flac", "mp3", "xyz9"}, .Folder = "m", .Output = "l"}},
    {"audio and more, repeats dropped", {"--types=audio,mka,FLAC,mka", "m", "l"},
     {.Types = AudioAnd({"mka"}), .Folder = "m", .Output = "l"}},
    {"--types=mp3 is the default", {"--types=mp3", "m", "l"}, {.Folder = "m", .Output = "l"}},
    {"--types=MP3,mp3 is the default", {"--types=MP3,mp3", "m", "l"}, {.Folder = "m", .Output = "l"}},
    {"the last --types holds", {"--types=flac", "--types=mp3", "m", "l"}, {.Folder = "m", .Output = "l"}},
    // Which columns, in the order given, each once.
    {"--fields=all", {"--fields=all", "m", "l"}, {.Fields = AllFields(), .Folder = "m", .Output = "l"}},
    {"--fields in its order, repeats dropped", {"--fields", "length,title,n,length", "m", "l"},
     {.Fields = {Field::Length, Field::Title, Field::N}, .Folder = "m", .Output = "l"}},
    {"all and a field again", {"--fields=all,n", "m", "l"}, {.Fields = AllFields(), .Folder = "m", .Output = "l"}},
    {"snake case names", {"--fields=bitrate_mode,albumartist,tracktotal", "m", "l"},
     {.Fields = {Field::BitrateMode, Field::AlbumArtist, Field::TrackTotal}, .Folder = "m", .Output = "l"}},
    {"--excel with csv", {"--format=csv", "--excel", "m", "l"},
     {.Format = OutputFormat::Csv, .Encoding = Utf8, .Excel = true, .Folder = "m", .Output = "l"}},
    {"--ex with csv in UTF-8 said outright", {"--ex", "--format=csv", "--encoding=utf-8", "m", "l"},
     {.Format = OutputFormat::Csv, .Encoding = Utf8, .Excel = true, .Folder = "m", .Output = "l"}},
    {"--ty and --fi", {"--ty=wav", "--fi=size", "m", "l"},
     {.Fields = {Field::Size}, .Types = {"wav"}, .Folder = "m", .Output = "l"}},
    // The order of the rows: fields in the order given, each with its
    // direction; a field given again adds nothing.
    {"--sort", {"--sort=albumartist,album,disc,track", "m", "l"},
     {.Sort = {{Field::AlbumArtist}, {Field::Album}, {Field::Disc}, {Field::Track}}, .Folder = "m", .Output = "l"}},
    {"--sort descending, repeats dropped", {"--sort", "-year,title,year,-title", "m", "l"},
     {.Sort = {{Field::Year, true}, {Field::Title}}, .Folder = "m", .Output = "l"}},
    {"--so and --rel", {"--so=-n", "--rel", "m", "l"},
     {.Sort = {{Field::N, true}}, .Relative = true, .Folder = "m", .Output = "l"}},
    {"--summary", {"--summary", "m", "l"}, {.Summary = true, .Folder = "m", .Output = "l"}},
    // A report is UTF-8 and reads both ID3 tags unless told otherwise.
    {"--format=report", {"--format=report", "m", "l"},
     {.Format = OutputFormat::Report, .Tags = TagChoice::Best, .Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"a report of the trailers", {"--tags=v1", "--format=report", "--encoding=utf-8", "m", "l"},
     {.Format = OutputFormat::Report, .Tags = TagChoice::V1, .Encoding = Utf8, .Folder = "m", .Output = "l"}},

    // The last of an option given twice holds.
    {"--html, then --format=text", {"--html", "--format=text", "m", "l"}, {.Folder = "m", .Output = "l"}},
    {"--format=csv, then --html", {"--format=csv", "--html", "m", "l"},
     {.Format = OutputFormat::Html, .Folder = "m", .Output = "l"}},
    {"two separators", {"-s", "a", "--separator=b", "m", "l"}, {.Separator = "b", .Folder = "m", .Output = "l"}},
    {"two job counts", {"-j2", "-j", "3", "m", "l"}, {.Jobs = 3, .Folder = "m", .Output = "l"}},
    // The rule against Windows-1251 JSON Lines looks at the format finally chosen.
    {"cp1251 with jsonl, then csv", {"--encoding=cp1251", "--format=jsonl", "--format=csv", "m", "l"},
     {.Format = OutputFormat::Csv, .Encoding = Cp1251, .Folder = "m", .Output = "l"}},
    {"cp1251, then utf-8, with jsonl", {"--format=jsonl", "--encoding=cp1251", "--encoding=utf-8", "m", "l"},
     {.Format = OutputFormat::Jsonl, .Encoding = Utf8, .Folder = "m", .Output = "l"}},

    // Long options cut short, as long as only one option begins so.
    {"--ht", {"--ht", "m", "l"}, {.Format = OutputFormat::Html, .Folder = "m", .Output = "l"}},
    {"--form=csv", {"--form=csv", "m", "l"}, {.Format = OutputFormat::Csv, .Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"--f html, argument apart", {"--f", "html", "m", "l"}, {.Format = OutputFormat::Html, .Folder = "m", .Output = "l"}},
    {"--t=best", {"--t=best", "m", "l"}, {.Tags = TagChoice::Best, .Folder = "m", .Output = "l"}},
    {"--e utf-8", {"--e", "utf-8", "m", "l"}, {.Encoding = Utf8, .Folder = "m", .Output = "l"}},
    {"--v1=latin1", {"--v1=latin1", "m", "l"}, {.TrailerCharset = V1Charset::Latin1, .Folder = "m", .Output = "l"}},
    {"--sep=;", {"--sep=;", "m", "l"}, {.Separator = ";", .Folder = "m", .Output = "l"}},
    {"--su", {"--su", "m", "l"}, {.Subfolders = true, .Folder = "m", .Output = "l"}},
    {"--sum", {"--sum", "m", "l"}, {.Summary = true, .Folder = "m", .Output = "l"}},
    {"--k and --q", {"--k", "--q", "m", "l"}, {.KeepGoing = true, .Quiet = true, .Folder = "m", .Output = "l"}},
    {"--j 2", {"--j", "2", "m", "l"}, {.Jobs = 2, .Folder = "m", .Output = "l"}},

    // Options and operands in any order.
    {"options after the operands", {"m", "l", "-r", "--html"},
     {.Format = OutputFormat::Html, .Subfolders = true, .Folder = "m", .Output = "l"}},
    {"options between the operands", {"m", "-s", ";", "l", "-q"},
     {.Separator = ";", .Quiet = true, .Folder = "m", .Output = "l"}},

    // "--" ends the options: what follows is an operand, whatever it looks like.
    {"operands after --", {"--", "-r", "--html"}, {.Folder = "-r", .Output = "--html"}},
    {"options before --, operands after", {"-k", "--", "--help", "-"},
     {.KeepGoing = true, .Folder = "--help", .Output = "-"}},
    {"-- between the operands", {"m", "--", "-q"}, {.Folder = "m", .Output = "-q"}},
    {"a second -- is an operand", {"--", "m", "--"}, {.Folder = "m", .Output = "--"}},
};

TEST(CliOptionsParse, ArgumentsGiveTheRunItsOptions)
{
  for (const RunRow& row : RunRows) {
    SCOPED_TRACE(row.label);
    CommandLine line = Parse(row.args);
    // -1 stands for a line that goes on to a run; 0 and 2 in EndRows are exit statuses. Nothing
    // may be printed in this case.
    EXPECT_EQ(line.Status, -1);
    EXPECT_EQ(line.Out, "");
    EXPECT_EQ(line.Err, "");
    // The options are compared as a whole, so a row also fails when an option changes a member it
    // has nothing to do with. PrintTo makes such a failure readable.
    EXPECT_EQ(line.Options, row.options);
  }
}

// A command line that ends the program before any run, with the complete text of both streams. In
// every row one of them is empty: help and version go to standard output, complaints to standard
// error.
struct EndRow {
  const char* label;
  // Without the program's name, which Parse adds in-process and CliProcess adds for the binary.
  std::vector<std::string> args;
  // 0 after help or version, 2 after a usage error.
  int status;
  std::string out; // standard output
  std::string err; // standard error
};

std::vector<EndRow> EndRows()
{
  const std::string help = HelpText();
  const std::string version = std::string("melvanta-list (Melvanta) ") + ProgramVersion + "\n";
  return {
      // Help and version end the reading where they stand: whatever follows,
      // and a missing or extra operand, does not count.
      {"--help", {"--help"}, 0, help, ""},
      {"-h", {"-h"}, 0, help, ""},
      {"--he", {"--he"}, 0, help, ""},
      {"-h in a word of flags", {"-rh"}, 0, help, ""},
      {"help before a bad option", {"-h", "--bogus"}, 0, help, ""},
      {"help before a bad choice", {"--help", "--format=xml"}, 0, help, ""},
      {"help after the operands", {"m", "l", "x", "--help"}, 0, help, ""},
      {"help before version", {"--help", "--version"}, 0, help, ""},
      {"--version", {"--version"}, 0, version, ""},
      {"--ver", {"--ver"}, 0, version, ""},
      {"version before help", {"--version", "-h"}, 0, version, ""},
      {"version with one operand", {"m", "--version"}, 0, version, ""},
      {"version over JSON Lines in cp1251", {"--format=jsonl", "--encoding=cp1251", "--version"}, 0, version, ""},
      // An error met first ends the reading before them, as in GNU tools.
      {"a bad option before help", {"--bogus", "--help"}, 2, "", Usage("unrecognized option '--bogus'")},
      {"a bad choice before help", {"--format=xml", "--help"}, 2, "", Usage("invalid argument 'xml' for '--format'" + Formats)},
      {"help after -- is an operand", {"--", "--help"}, 2, "", Usage("missing OUTPUT operand after '--help'")},

      // Operands.
      {"no operand", {}, 2, "", Usage("missing operand")},
      {"only options", {"-r", "--html"}, 2, "", Usage("missing operand")},
      {"only --", {"--"}, 2, "", Usage("missing operand")},
      {"one operand", {"music"}, 2, "", Usage("missing OUTPUT operand after 'music'")},
      {"one operand after options", {"-q", "music", "-k"}, 2, "", Usage("missing OUTPUT operand after 'music'")},
      {"three operands", {"music", "list", "more"}, 2, "", Usage("extra operand 'more'")},
      {"four operands: the first extra is named", {"a", "b", "c", "d"}, 2, "", Usage("extra operand 'c'")},
      {"an operand taken as the separator", {"-s", "m", "l"}, 2, "", Usage("missing OUTPUT operand after 'l'")},

      // getopt's complaints, in glibc's words.
      {"unknown long option", {"--colour", "m", "l"}, 2, "", Usage("unrecognized option '--colour'")},
      {"unknown long option with an argument", {"--colour=red", "m", "l"}, 2, "", Usage("unrecognized option '--colour=red'")},
      {"longer than a long option", {"m", "l", "--quiets"}, 2, "", Usage("unrecognized option '--quiets'")},
      {"three dashes", {"---", "m", "l"}, 2, "", Usage("unrecognized option '---'")},
      {"unknown short option", {"-x", "m", "l"}, 2, "", Usage("invalid option -- 'x'")},
      {"unknown short option after a flag", {"-rx", "m", "l"}, 2, "", Usage("invalid option -- 'x'")},
      {"unknown short option before flags", {"-xr", "m", "l"}, 2, "", Usage("invalid option -- 'x'")},
      {"unknown short option after a long one", {"--html", "-xy", "m", "l"}, 2, "", Usage("invalid option -- 'x'")},
      {"-?", {"-?", "m", "l"}, 2, "", Usage("invalid option -- '?'")},
      {"-: (getopt's own mark)", {"-:", "m", "l"}, 2, "", Usage("invalid option -- ':'")},
      {"a byte of a UTF-8 letter", {"-\xc3\xa9", "m", "l"}, 2, "", Usage("invalid option -- '\xc3'")},
      {"-s without its argument", {"m", "l", "-s"}, 2, "", Usage("option requires an argument -- 's'")},
      {"-s without its argument, after a flag", {"m", "l", "-rs"}, 2, "", Usage("option requires an argument -- 's'")},
      {"-j without its argument", {"m", "l", "-j"}, 2, "", Usage("option requires an argument -- 'j'")},
      {"--separator without its argument", {"m", "l", "--separator"}, 2, "",
       Usage("option '--separator' requires an argument")},
      {"--sep without its argument", {"m", "l", "--sep"}, 2, "", Usage("option '--separator' requires an argument")},
      {"--jobs without its argument", {"m", "l", "--jobs"}, 2, "", Usage("option '--jobs' requires an argument")},
      {"--format without its argument", {"m", "l", "--format"}, 2, "", Usage("option '--format' requires an argument")},
      {"--tags without its argument", {"m", "l", "--tags"}, 2, "", Usage("option '--tags' requires an argument")},
      {"--encoding without its argument", {"m", "l", "--encoding"}, 2, "",
       Usage("option '--encoding' requires an argument")},
      {"--v1-charset without its argument", {"m", "l", "--v1-charset"}, 2, "",
       Usage("option '--v1-charset' requires an argument")},
      {"--html=yes", {"--html=yes", "m", "l"}, 2, "", Usage("option '--html' doesn't allow an argument")},
      {"--html= (empty)", {"--html=", "m", "l"}, 2, "", Usage("option '--html' doesn't allow an argument")},
      {"--subfolders=1", {"--subfolders=1", "m", "l"}, 2, "", Usage("option '--subfolders' doesn't allow an argument")},
      {"--keep-going=x", {"--keep-going=x", "m", "l"}, 2, "", Usage("option '--keep-going' doesn't allow an argument")},
      {"--q=1 names the whole option", {"--q=1", "m", "l"}, 2, "", Usage("option '--quiet' doesn't allow an argument")},
      {"--help=x", {"--help=x"}, 2, "", Usage("option '--help' doesn't allow an argument")},
      {"--version=1", {"--version=1"}, 2, "", Usage("option '--version' doesn't allow an argument")},
      {"--s is ambiguous", {"--s", "m", "l"}, 2, "",
       Usage("option '--s' is ambiguous; possibilities: '--sort' '--summary' '--separator' '--subfolders'")},
      {"--s=x is ambiguous", {"--s=x", "m", "l"}, 2, "",
       Usage("option '--s=x' is ambiguous; possibilities: '--sort' '--summary' '--separator' '--subfolders'")},
      {"--h is ambiguous", {"--h", "m", "l"}, 2, "", Usage("option '--h' is ambiguous; possibilities: '--html' '--help'")},
      {"--v is ambiguous", {"m", "l", "--v"}, 2, "",
       Usage("option '--v' is ambiguous; possibilities: '--v1-charset' '--version'")},
      {"--=x matches every option", {"--=x", "m", "l"}, 2, "",
       Usage("option '--=x' is ambiguous; possibilities: '--html' '--format' '--tags' '--encoding' '--v1-charset' "
             "'--types' '--fields' '--excel' '--sort' '--relative' '--summary' '--separator' '--jobs' '--subfolders' '--keep-going' '--quiet' '--help' "
             "'--version'")},
      {"--en is not ambiguous", {"--en"}, 2, "", Usage("option '--encoding' requires an argument")},
      {"--e stays --encoding", {"--e"}, 2, "", Usage("option '--encoding' requires an argument")},
      {"--t stays --tags", {"--t=v3", "m", "l"}, 2, "", Usage("invalid argument 'v3' for '--tags'" + Tags)},
      {"--t, argument apart", {"--t", "v3", "m", "l"}, 2, "", Usage("invalid argument 'v3' for '--tags'" + Tags)},
      {"--types without its argument", {"m", "l", "--types"}, 2, "", Usage("option '--types' requires an argument")},
      {"--fields without its argument", {"m", "l", "--fi"}, 2, "", Usage("option '--fields' requires an argument")},
      {"--excel=yes", {"--excel=yes", "m", "l"}, 2, "", Usage("option '--excel' doesn't allow an argument")},
      {"--fx is no option", {"--fx", "m", "l"}, 2, "", Usage("unrecognized option '--fx'")},
      {"--z begins no option", {"--z", "m", "l"}, 2, "", Usage("unrecognized option '--z'")},

      // Choices, spelled out exactly.
      {"unknown format", {"--format=xml", "m", "l"}, 2, "", Usage("invalid argument 'xml' for '--format'" + Formats)},
      {"format in capitals", {"--format", "HTML", "m", "l"}, 2, "", Usage("invalid argument 'HTML' for '--format'" + Formats)},
      {"empty format", {"--format=", "m", "l"}, 2, "", Usage("invalid argument '' for '--format'" + Formats)},
      {"--f takes an operand as its argument", {"--f", "m", "l"}, 2, "", Usage("invalid argument 'm' for '--format'" + Formats)},
      {"unknown tags", {"--tags", "v3", "m", "l"}, 2, "", Usage("invalid argument 'v3' for '--tags'" + Tags)},
      {"tags in capitals", {"--tags=BEST", "m", "l"}, 2, "", Usage("invalid argument 'BEST' for '--tags'" + Tags)},
      {"unknown encoding", {"--encoding=koi8-r", "m", "l"}, 2, "", Usage("invalid argument 'koi8-r' for '--encoding'" + Encodings)},
      {"utf8 without the dash", {"--e=utf8", "m", "l"}, 2, "", Usage("invalid argument 'utf8' for '--encoding'" + Encodings)},
      {"empty v1 charset", {"--v1-charset=", "m", "l"}, 2, "", Usage("invalid argument '' for '--v1-charset'" + V1Charsets)},
      {"latin-1 with a dash", {"--v1-charset", "latin-1", "m", "l"}, 2, "",
       Usage("invalid argument 'latin-1' for '--v1-charset'" + V1Charsets)},
      {"no jobs", {"-j", "0", "m", "l"}, 2, "", Usage("invalid number of jobs: '0' (1 to 256)")},
      {"too many jobs", {"--jobs=257", "m", "l"}, 2, "", Usage("invalid number of jobs: '257' (1 to 256)")},
      {"negative jobs", {"-j-1", "m", "l"}, 2, "", Usage("invalid number of jobs: '-1' (1 to 256)")},
      {"jobs not a number", {"--jobs", "many", "m", "l"}, 2, "", Usage("invalid number of jobs: 'many' (1 to 256)")},
      {"jobs with a tail", {"-j", "4x", "m", "l"}, 2, "", Usage("invalid number of jobs: '4x' (1 to 256)")},
      {"empty jobs", {"--jobs=", "m", "l"}, 2, "", Usage("invalid number of jobs: '' (1 to 256)")},
      {"jobs beyond a long", {"-j", "99999999999999999999", "m", "l"}, 2, "",
       Usage("invalid number of jobs: '99999999999999999999' (1 to 256)")},

      // Types and fields, item by item.
      {"empty types", {"--types=", "m", "l"}, 2, "", Usage("invalid file type '' in '--types=" + InvalidType)},
      {"an empty type", {"--types=mp3,,flac", "m", "l"}, 2, "",
       Usage("invalid file type '' in '--types=mp3,,flac" + InvalidType)},
      {"a trailing comma", {"--types=mp3,", "m", "l"}, 2, "", Usage("invalid file type '' in '--types=mp3," + InvalidType)},
      {"a period", {"--types=.mp3", "m", "l"}, 2, "", Usage("invalid file type '.mp3' in '--types=.mp3" + InvalidType)},
      {"a wildcard", {"--types", "mp3,*.ogg", "m", "l"}, 2, "",
       Usage("invalid file type '*.ogg' in '--types=mp3,*.ogg" + InvalidType)},
      {"a space", {"--types=mp3, flac", "m", "l"}, 2, "",
       Usage("invalid file type ' flac' in '--types=mp3, flac" + InvalidType)},
      {"a letter beyond ASCII", {"--types=\xC3\xA9", "m", "l"}, 2, "",
       Usage("invalid file type '\xC3\xA9' in '--types=\xC3\xA9" + InvalidType)},
      {"an unknown field", {"--fields=title,rating", "m", "l"}, 2, "", Usage("invalid field 'rating' for '--fields'" + ValidFields)},
      {"a field in capitals", {"--fields=Title", "m", "l"}, 2, "", Usage("invalid field 'Title' for '--fields'" + ValidFields)},
      {"empty fields", {"--fields=", "m", "l"}, 2, "", Usage("invalid field '' for '--fields'" + ValidFields)},
      {"bitrate-mode with a dash", {"--fields=bitrate-mode", "m", "l"}, 2, "",
       Usage("invalid field 'bitrate-mode' for '--fields'" + ValidFields)},
      {"an unknown sort field", {"--sort=album,rating", "m", "l"}, 2, "",
       Usage("invalid field 'rating' for '--sort'" + SortFields)},
      {"all is no order", {"--sort=all", "m", "l"}, 2, "", Usage("invalid field 'all' for '--sort'" + SortFields)},
      {"a dash alone", {"--sort=-", "m", "l"}, 2, "", Usage("invalid field '-' for '--sort'" + SortFields)},
      {"an empty sort field", {"--sort=album,,track", "m", "l"}, 2, "", Usage("invalid field '' for '--sort'" + SortFields)},
      {"a plus is no direction", {"--sort=+track", "m", "l"}, 2, "",
       Usage("invalid field '+track' for '--sort'" + SortFields)},
      // A CSV for spreadsheets only, and in UTF-8, which its byte-order mark declares.
      {"--excel alone", {"--excel", "m", "l"}, 2, "", Usage("--excel can only be used with --format=csv")},
      {"--excel with jsonl", {"--excel", "--format=jsonl", "m", "l"}, 2, "", Usage("--excel can only be used with --format=csv")},
      {"--excel, then html", {"--format=csv", "--excel", "--html", "m", "l"}, 2, "",
       Usage("--excel can only be used with --format=csv")},
      {"--excel in cp1251", {"--format=csv", "--excel", "--encoding=cp1251", "m", "l"}, 2, "",
       Usage("--excel cannot be used with --encoding=cp1251: a CSV for spreadsheets is UTF-8")},

      // JSON Lines are always UTF-8.
      {"jsonl in cp1251", {"--format=jsonl", "--encoding=cp1251", "m", "l"}, 2, "", Usage(NoJsonlInCp1251)},
      {"cp1251 first, then jsonl", {"--encoding", "cp1251", "--format", "jsonl", "m", "l"}, 2, "", Usage(NoJsonlInCp1251)},
      {"a report in cp1251", {"--format=report", "--encoding=cp1251", "m", "l"}, 2, "",
       Usage("--encoding=cp1251 cannot be used with --format=report: a report is always UTF-8")},
      {"a report of chosen fields", {"--format=report", "--fields=title", "m", "l"}, 2, "",
       Usage("--fields cannot be used with --format=report: a report has every field")},
      {"a sorted report", {"--format=report", "--sort=title", "m", "l"}, 2, "",
       Usage("--sort cannot be used with --format=report: a report's tables sort themselves")},
      {"utf-8, then cp1251, with jsonl", {"--format=jsonl", "--encoding=utf-8", "--e=cp1251", "m", "l"}, 2, "",
       Usage(NoJsonlInCp1251)},
      {"html, then jsonl, in cp1251", {"--encoding=cp1251", "--html", "--format=jsonl", "m", "l"}, 2, "",
       Usage(NoJsonlInCp1251)},
      {"a missing operand is named first", {"--format=jsonl", "--encoding=cp1251", "m"}, 2, "",
       Usage("missing OUTPUT operand after 'm'")},
  };
}

// The options become the run's settings as one value: the format and the
// gathered fields with it, the readers only where the rows need them, the
// jobs as asked.
TEST(CliOptionsParse, OptionsGiveTheRunOneValueOfSettings)
{
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    RecordFormat Records;
    bool Readers;
    bool Gathered;
    bool Extended;
  };
  const Case cases[] = {
      {"the window's list", {"m", "l"}, RecordFormat::None, false, false, false},
      {"html is the window's too", {"--format=html", "m", "l"}, RecordFormat::None, false, false, false},
      {"csv", {"--format=csv", "m", "l"}, RecordFormat::Csv, false, false, true},
      {"ID3v2 tags need the parser", {"--tags=best", "m", "l"}, RecordFormat::None, true, false, true},
      {"fields", {"--format=jsonl", "--fields=n,title", "m", "l"}, RecordFormat::Jsonl, true, false, true},
      {"totals gather", {"--summary", "m", "l"}, RecordFormat::None, true, true, true},
      {"a report gathers", {"--format=report", "m", "l"}, RecordFormat::Report, true, true, true},
      {"jobs are no row choice", {"-j", "3", "m", "l"}, RecordFormat::None, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const CommandLine line = Parse(c.Args);
    ASSERT_EQ(line.Status, -1) << line.Err;
    const CliOptions& options = line.Options;
    const ListChoices choices = ChoicesOf(options);
    EXPECT_EQ(choices.Records, c.Records);
    EXPECT_EQ(choices.TagParser != nullptr, c.Readers);
    EXPECT_EQ(choices.AudioReader != nullptr, c.Readers);
    EXPECT_EQ(!choices.Gathered.Empty(), c.Gathered);
    EXPECT_EQ(ExtendedRows(choices), c.Extended);
    EXPECT_EQ(choices.Fields, options.Fields);
    EXPECT_EQ(choices.Tags, options.Tags);
    if (options.Jobs != 0) {
      EXPECT_EQ(choices.Jobs, options.Jobs);
    }
  }
}

TEST(CliOptionsParse, ArgumentsThatEndTheProgramGiveItsStatusAndText)
{
  // rfind from position 0 can match only at the very start, so this tests a prefix. It is an
  // ASSERT because without the help text all the help rows would fail for one reason; the message
  // shows the path that was tried.
  ASSERT_EQ(HelpText().rfind("Usage: melvanta-list [OPTION]... FOLDER OUTPUT\n", 0), 0u) << MELVANTA_HELP_TEXT;
  for (const EndRow& row : EndRows()) {
    SCOPED_TRACE(row.label);
    CommandLine line = Parse(row.args);
    EXPECT_EQ(line.Status, row.status);
    EXPECT_EQ(line.Out, row.out);
    EXPECT_EQ(line.Err, row.err);
  }
}

// The same table through the binary: its exit status and both streams,
// and nothing written where it was started.
TEST(CliOptionsParse, TheProgramEndsTheSameWay)
{
  // One folder serves all rows. Their operands are relative names such as "l", so a run that
  // wrongly went ahead would leave its list here. Such a file stays for the rows that follow and
  // fails them too; the first failing row is the one to look at.
  TempDir cwd;
  for (const EndRow& row : EndRows()) {
    SCOPED_TRACE(row.label);
    // A new process for each row, whereas the test above reads them one after another in the same
    // one. A row that fails there and passes here points to state kept between readings.
    CliResult r = RunCli(row.args, cwd.Path());
    EXPECT_EQ(r.ExitCode, row.status);
    EXPECT_EQ(r.Out, row.out);
    // CliProcess passes the binary's whole path as argv[0], and messages use the last part of it,
    // so these texts need a binary whose file name is melvanta-list.
    EXPECT_EQ(r.Err, row.err);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "nothing is written when the program ends so";
  }
}

// The name is what follows the last slash: "/usr/bin/melvanta-list" gives "melvanta-list" and
// "./mlist" gives "mlist". A lone "/" is kept as it is, and an empty argv[0] falls back to the
// built-in name. Error, help and version text are each checked, since all three print it.
TEST(CliOptionsParse, ProgramIsNamedByItsFileName)
{
  struct Case {
    const char* argv0;
    std::string name;
  } cases[] = {
      {"/usr/bin/melvanta-list", "melvanta-list"},
      {"./mlist", "mlist"},
      {"mlist", "mlist"},
      // No name to take: the program's own.
      {"", "melvanta-list"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    // The unknown option x brings out the name twice, before the message and in the hint.
    EXPECT_EQ(Parse({"-x"}, c.argv0).Err,
              c.name + ": invalid option -- 'x'\nTry '" + c.name + " --help' for more information.\n");
    // Only the beginning is compared, because the stored help text has the name melvanta-list in
    // it; EndRows compares the rest under that name.
    EXPECT_EQ(Parse({"--help"}, c.argv0).Out.rfind("Usage: " + c.name + " [OPTION]...", 0), 0u);
    EXPECT_EQ(Parse({"--version"}, c.argv0).Out, c.name + " (Melvanta) " + ProgramVersion + "\n");
  }
}

// getopt keeps its place between calls; each reading must start afresh,
// however the one before ended.
TEST(CliOptionsParse, EachReadingStartsAfresh)
{
  // What "m l" must give when nothing is left over. A flag, separator or operand kept from the
  // reading before would make the options unequal.
  const CliOptions plain{.Folder = "m", .Output = "l"};
  for (const std::vector<std::string>& before : std::vector<std::vector<std::string>>{
           {"-xr", "m", "l"},        // ended inside a word of short options
           {"-rh", "a", "b", "c"},   // ended at help, operands unread
           {"-s"},                   // ended past the last argument
           {"m", "--v1", "v3", "l"}, // ended at a bad choice
           {"--", "-r", "-k"}}) {    // ended after "--"
    // The result is dropped; the call matters for where it leaves getopt. After "-xr" the r is
    // still unread, and a reading that went on from there would turn subfolders on. After "-s" the
    // place is past the last argument, so the next reading would start beyond its own options.
    // "--v1 v3" is the short form of --v1-charset with a choice it does not have.
    Parse(before);
    EXPECT_EQ(Parse({"m", "l"}).Options, plain);
    // "m l" has no option that could be missed, so a second reading puts -q first: one that
    // started further along would leave Quiet off.
    EXPECT_EQ(Parse({"-q", "m", "l"}).Options, (CliOptions{.Quiet = true, .Folder = "m", .Output = "l"}));
  }
}

} // namespace
} // namespace test
} // namespace melvanta
