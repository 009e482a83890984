/*
 * Holds the run state that the list writer reads as it writes; the format functions set HtmlMode,
 * Choices.Records and the row markup together so that they agree.
 */
#include "list/list_state.h"

namespace melvanta {

bool HtmlMode = false;
Markup MarkupSet;
bool StopRequested = false;
std::int32_t FileCounter = 1;
TextFile ListFile;
ListHost* Host = nullptr;
ListChoices Choices;

void ChooseTextFormat()
{
  HtmlMode = false;
  Choices.Records = RecordFormat::None;
  MarkupSet.RowStart.clear();
  MarkupSet.RowEnd.clear();
  MarkupSet.CellStart.clear();
  MarkupSet.CellEnd.clear();
}

void ResetListState()
{
  ChooseTextFormat();
  StopRequested = false;
  // This also brings back the default encoding, columns and types.
  Choices = ListChoices{};
}

void ChooseHtmlFormat()
{
  HtmlMode = true;
  Choices.Records = RecordFormat::None;
  MarkupSet.ColumnSeparator.clear();
  MarkupSet.RowStart = "<TR>";
  MarkupSet.RowEnd = "</TR>";
  MarkupSet.CellStart = "<TD>";
  MarkupSet.CellEnd = "</TD>";
}

void ChooseRecordFormat(RecordFormat format)
{
  ChooseTextFormat();
  MarkupSet.ColumnSeparator.clear();
  // Set last, because ChooseTextFormat has just put Records back to None.
  Choices.Records = format;
}

} // namespace melvanta
