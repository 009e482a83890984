#pragma once

#include "runtime/text_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

/// How every front end starts a run (whose settings it hands to CreateList
/// whole): for as long as the scope lasts, `host` is the run's Host, and a
/// stop request left over from before is cleared. Host is let go however
/// the scope ends.
class RunScope {
public:
  explicit RunScope(ListHost& host)
  {
    StopRequested = false;
    Host = &host;
  }
  ~RunScope() { Host = nullptr; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

/// The state of a newly created window: text format, empty markup, no stop.
void ResetListState();
/// Text format chosen: markup emptied, separator kept.
void ChooseTextFormat();
/// HTML format chosen: table markup, separator emptied.
void ChooseHtmlFormat();
/// CSV, JSON Lines or the report chosen: no markup, no HTML, no separator.
void ChooseRecordFormat();

} // namespace melvanta
