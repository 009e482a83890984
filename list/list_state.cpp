#include "list/list_state.h"

namespace melvanta {

bool HtmlMode = false;
Markup MarkupSet;
bool StopRequested = false;
std::int32_t FileCounter = 1;
TextFile ListFile;
ListHost* Host = nullptr;

void ChooseTextFormat()
{
  HtmlMode = false;
  MarkupSet.RowStart.clear();
  MarkupSet.RowEnd.clear();
  MarkupSet.CellStart.clear();
  MarkupSet.CellEnd.clear();
}

void ResetListState()
{
  ChooseTextFormat();
  StopRequested = false;
}

void ChooseHtmlFormat()
{
  HtmlMode = true;
  MarkupSet.ColumnSeparator.clear();
  MarkupSet.RowStart = "<TR>";
  MarkupSet.RowEnd = "</TR>";
  MarkupSet.CellStart = "<TD>";
  MarkupSet.CellEnd = "</TD>";
}

void ChooseRecordFormat()
{
  ChooseTextFormat();
  MarkupSet.ColumnSeparator.clear();
}

} // namespace melvanta
