// One file's run, in either format: the input is cut into a file name, a
// folder name, a separator and the file's content; the file is written to a
// temporary tree, listed by CreateList, and the list is compared byte for
// byte with the list built here from the same pieces. Independent checks
// come first, so a fault shared by both builders is still caught: the list
// ends with CR LF, an HTML list holds no '<' but its own markup, one row is
// counted and no descriptor is left open.
//
// Input: flags (bit 0: HTML), then name, folder and separator, each a length
// byte and that many bytes, then the content. Missing pieces are empty.
#include "formats/id3v1.h"
#include "list/choices.h"
#include "list/list_host.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "runtime/cp1251.h"
#include "tests/support/list_bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace melvanta;

void Fail(const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "file_row_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

class RecordingHost : public ListHost {
public:
  void ProcessMessages() override {}
  bool SubfoldersChecked() override { return false; }
  std::string SeparatorText() override { return Separator; }
  void ShowCount(std::string_view caption) override { Counts.emplace_back(caption); }
  std::string Separator;
  std::vector<std::string> Counts;
};

// Reads a length byte and that many bytes (fewer at the end of the input).
std::string Piece(const std::uint8_t*& data, std::size_t& size)
{
  if (size == 0)
    return {};
  std::size_t length = std::min<std::size_t>(*data, size - 1);
  std::string piece(reinterpret_cast<const char*>(data + 1), length);
  data += length + 1;
  size -= length + 1;
  return piece;
}

// A name the file system takes: no '/' and no zero byte.
std::string Storable(std::string name, std::size_t limit)
{
  for (char& c : name)
    if (c == '/' || c == '\0')
      c = '_';
  if (name.size() > limit)
    name.resize(limit);
  return name;
}

bool EndsWithMp3(const std::string& name)
{
  if (name.size() < 4)
    return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return tail == ".mp3";
}

std::string ReadAll(const std::string& path)
{
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    Fail("the list cannot be read", path);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size)
{
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)))
    Fail("the input file cannot be written", path);
  ::close(fd);
}

// The trailer's texts when the content ends in one.
std::optional<std::vector<std::string>> Tag(const std::uint8_t* content, std::size_t size)
{
  if (size < 128 || std::memcmp(content + size - 128, "TAG", 3) != 0)
    return std::nullopt;
  const char* t = reinterpret_cast<const char*>(content + size - 128);
  std::vector<std::string> texts;
  for (melvanta::TrailerField field : melvanta::TrailerLayout::Texts)
    texts.emplace_back(t + field.Offset, ::strnlen(t + field.Offset, static_cast<std::size_t>(field.Length)));
  return texts;
}

void CheckStructure(bool html, const std::string& list)
{
  if (list.size() < 2 || list.compare(list.size() - 2, 2, "\r\n") != 0)
    Fail("the list does not end with CR LF");
  if (!html)
    return;
  std::string rest = list;
  for (const char* markup : {"<a href=", "</a>", "<TABLE border=2>", "</TABLE>", "<TR>", "</TR>", "<TD>", "</TD>"})
    for (std::size_t at; (at = rest.find(markup)) != std::string::npos;)
      rest.erase(at, std::strlen(markup));
  if (rest.find('<') != std::string::npos)
    Fail("a '<' that is not markup in the HTML list", list);
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = list.find("<TR>", at)) != std::string::npos; ++at)
    ++rows;
  if (rows != 2)
    Fail("the HTML list does not hold the header and one row", list);
}

std::string Describe(const std::string& expected, const std::string& actual)
{
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + " expected, " +
         std::to_string(actual.size()) + " written";
}

// The folder the files are walked in and, beside it, the one the list goes
// to, so no fuzzed name can clash with the list's.
struct Tree {
  std::string Music;
  std::string Out;
};

// Kept to the very end, for the clean-up at exit.
const Tree& Folders()
{
  static const Tree* tree = [] {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/melvanta-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      Fail("no temporary folder", pattern);
    auto* made = new Tree{pattern + "/m", pattern + "/out"};
    if (::mkdir(made->Music.c_str(), 0755) != 0 || ::mkdir(made->Out.c_str(), 0755) != 0)
      Fail("no temporary folder");
    std::atexit([] {
      ::rmdir(Folders().Music.c_str());
      ::rmdir(Folders().Out.c_str());
      std::string root = Folders().Music.substr(0, Folders().Music.size() - 2);
      ::rmdir(root.c_str());
    });
    return made;
  }();
  return *tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  bool html = size > 0 && (data[0] & 1) != 0;
  if (size > 0)
    ++data, --size;
  std::string name = Storable(Piece(data, size), 251);
  if (!EndsWithMp3(name))
    name += ".mp3";
  std::string folderName = Storable(Piece(data, size), 200);
  if (folderName == "." || folderName == "..")
    folderName = "d" + folderName;
  std::string separator = Piece(data, size);

  const Tree& tree = Folders();
  std::string folder = folderName.empty() ? tree.Music : tree.Music + "/" + folderName;
  if (!folderName.empty() && ::mkdir(folder.c_str(), 0755) != 0)
    Fail("the folder cannot be made", folder);
  std::string file = folder + "/" + name;
  WriteAll(file, data, size);

  // A descriptor leaked by the run would take this number.
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(probe);

  RecordingHost host;
  host.Separator = separator;
  ResetListState();
  MarkupSet.ColumnSeparator.clear();
  if (html)
    ChooseHtmlFormat();
  std::string base = tree.Out + "/list";
  const ListChoices choices;
  std::string listName = ListFileName(base, choices.Records);
  try {
    RunScope run(host);
    CreateList(base, folder, choices);
  } catch (const std::exception& error) {
    Fail("the run failed", error.what());
  }
  std::string list = ReadAll(listName);
  ::unlink(listName.c_str());
  ::unlink(file.c_str());
  if (!folderName.empty())
    ::rmdir(folder.c_str());

  int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(after);
  if (after != probe)
    Fail("a descriptor was left open");
  if (FileCounter != 2 || host.Counts != std::vector<std::string>{"0", "1"})
    Fail("not exactly one row counted");
  CheckStructure(html, list);
  std::string listedName = ToCp1251(name);
  std::string listedPath = ToCp1251(folder + "/") + listedName;
  std::string expected =
      test::ListBytes(html, {test::Row{listedName, listedPath, Tag(data, size)}}, true, html ? std::string() : separator);
  if (list != expected)
    Fail("the list differs from the expected bytes", Describe(expected, list));
  return 0;
}
