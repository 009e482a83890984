#pragma once

#include "runtime/text_file.h"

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

/// The state of a newly created window: text format, empty markup, no stop.
void ResetListState();
/// Text format chosen: markup emptied, separator kept.
void ChooseTextFormat();
/// HTML format chosen: table markup, separator emptied.
void ChooseHtmlFormat();

} // namespace melvanta
