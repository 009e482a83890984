#pragma once

#include "runtime/text_file.h"

#include "list/audio_info.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace melvanta {

class ListHost;

/// The five markup strings of the list formats, read at every write.
struct Markup {
  std::string RowStart;
  std::string RowEnd;
  std::string CellStart;
  std::string CellEnd;
  std::string ColumnSeparator;
};

// The program-wide run state, shared by the front end and the run. One
// thread only: the front end changes it between files while the run
// processes pending events.
extern bool HtmlMode;
extern Markup MarkupSet;
extern bool StopRequested;
extern std::int32_t FileCounter;
extern TextFile ListFile;
/// The front end a run reports to; set by the front end before a run.
extern ListHost* Host;

/// Which tags fill a row's tag cells.
enum class TagChoice : std::uint8_t {
  V1,   ///< the ID3v1 trailer (the window's and the default)
  V2,   ///< the ID3v2 tag at the start of the file
  Best, ///< field by field, ID3v2 where it has text, else ID3v1
};
/// The character set of the list's titles, names, paths and tag texts.
enum class ListEncoding : std::uint8_t { Cp1251, Utf8 };
/// How the bytes of an ID3v1 trailer are read when they are converted.
/// Auto guesses each text's code page, and that of ID3v2 texts declared
/// ISO-8859-1 and of names that are not UTF-8 (AppendUtf8FromGuessed).
enum class V1Charset : std::uint8_t { Cp1251, Latin1, Auto };
/// The formats of one record per file; None is text or HTML, as HtmlMode
/// says. Report is one HTML page written at the end from the rows gathered.
enum class RecordFormat : std::uint8_t { None, Csv, Jsonl, Report };

/// What a sorted list holds in memory by default (ListChoices::SortMemory).
inline constexpr std::size_t DefaultSortMemory = 48 * 1024 * 1024;

/// The command line's further choices. The defaults are the window's list,
/// made by the run's first path; any other choice takes the second.
struct ListChoices {
  TagChoice Tags = TagChoice::V1;
  ListEncoding Encoding = ListEncoding::Cp1251;
  V1Charset TrailerCharset = V1Charset::Cp1251;
  RecordFormat Records = RecordFormat::None;
  /// The columns in order; empty for the eight of the window's list (and
  /// the tags of a record).
  std::vector<Field> Fields;
  /// The extensions of the files listed, in lower case, without the
  /// period; empty for "mp3" alone.
  std::vector<std::string> Types;
  /// CSV for spreadsheets: a byte-order mark and formula cells defused.
  bool Excel = false;
  /// --sort: the rows in the order of these fields; empty for the walk's.
  std::vector<SortField> Sort;
  /// The bytes of rows a sorted list holds in memory before it writes them
  /// to a temporary file.
  std::size_t SortMemory = DefaultSortMemory;
  /// Paths below the chosen folder, without it.
  bool Relative = false;
  /// Fields read for the host's RowGatherer (totals, a report) beyond the
  /// listed ones.
  FieldSet Gathered{};
  bool operator==(const ListChoices&) const = default;
};
extern ListChoices Choices;

/// Whether the rows leave the window's path: other tags, another encoding
/// or a record format.
inline bool ExtendedRows() { return !(Choices == ListChoices{}); }

/// The fields a row is written with: Choices.Fields, or the default
/// columns (with the tags in JSON Lines).
std::span<const Field> ListedFields();

/// The fields listed, those a sorted list orders by, and those gathered.
FieldSet ChosenFields();

/// The walk's mask of Choices.Types: "*.mp3", or one "*.ext" per type,
/// separated by ';'.
std::string ChosenMask();

/// How every front end starts a run: for as long as the scope lasts, `host`
/// is the run's Host, and a stop request left over from before is cleared.
/// Host is let go however the scope ends.
class RunScope {
public:
  explicit RunScope(ListHost& host) noexcept
  {
    StopRequested = false;
    Host = &host;
  }
  ~RunScope() { Host = nullptr; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

/// The state of a newly created window: text format, empty markup, no stop,
/// the default choices.
void ResetListState();
/// Text format chosen: markup emptied, separator kept.
void ChooseTextFormat();
/// HTML format chosen: table markup, separator emptied.
void ChooseHtmlFormat();
/// CSV or JSON Lines chosen: no markup, no HTML, no separator.
void ChooseRecordFormat(RecordFormat format);

} // namespace melvanta
