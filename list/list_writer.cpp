#include "list/list_writer.h"

#include "list/fields.h"
#include "list/choices.h"
#include "list/list_state.h"
#include "list/record_writer.h"
#include "list/list_host.h"
#include "runtime/cp1251.h"
#include "runtime/decimal.h"
#include "runtime/version.h"

#include <cstring>
#include <string>
#include <vector>

namespace melvanta {

namespace {

struct Literals {
  explicit Literals(std::string (*convert)(std::string_view))
  {
    Preamble = convert(PreambleText);
    for (std::size_t i = 0; i < FieldCount; ++i)
      FieldTitles[i] = convert(FieldTitle(static_cast<Field>(i)));
    Yes = convert(YesText);
    No = convert(NoText);
  }
  std::string Preamble;
  std::string FieldTitles[FieldCount];
  std::string Yes;
  std::string No;
};

std::string AsItIs(std::string_view text) { return std::string(text); }

const Literals& Text(ListEncoding encoding)
{
  static const Literals cp1251(ToCp1251);
  static const Literals utf8(AsItIs);
  return encoding == ListEncoding::Utf8 ? utf8 : cp1251;
}

RowCapture* Capturing = nullptr;

// The pieces of a row: into the list, or into the row being held.
void Put(std::string_view bytes)
{
  if (Capturing != nullptr)
    Capturing->Bytes.append(bytes);
  else
    ListFile.Write(bytes);
}

void PutNumber(std::int32_t number)
{
  if (Capturing != nullptr)
    Capturing->NumberAt = Capturing->Bytes.size();
  else
    ListFile.Write(Decimal(number).View());
}

// Names, paths and tag texts. The text format takes them as they are.
void WriteContent(std::string_view text)
{
  if (!HtmlMode) {
    Put(text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
    case '&': entity = "&amp;"; break;
    case '<': entity = "&lt;"; break;
    case '>': entity = "&gt;"; break;
    case '"': entity = "&quot;"; break;
    default: continue;
    }
    Put(text.substr(start, i - start));
    Put(std::string_view(entity));
    start = i + 1;
  }
  Put(text.substr(start));
}

// Nothing is escaped here, so the text must be one of the program's own titles.
void WriteLiteralCell(std::string_view text, bool separated)
{
  ListFile.Write(MarkupSet.CellStart);
  if (separated)
    ListFile.Write(MarkupSet.ColumnSeparator);
  ListFile.Write(text);
  ListFile.Write(MarkupSet.CellEnd);
}

// The window's list has no separator before its first cell, nor after the
// number, which ends in ") ".
bool Separated(std::span<const Field> fields, std::size_t i) { return i > 0 && fields[i - 1] != Field::N; }

} // namespace

void WritePreamble(ListEncoding encoding)
{
  const std::string_view site = WebSiteAddress;
  // A browser reads a list without this declaration in its own default
  // character set; the Windows-1251 list has always gone without it.
  if (encoding == ListEncoding::Utf8)
    ListFile.Write(std::string_view("<meta charset=\"utf-8\">"));
  ListFile.Write(Text(encoding).Preamble);
  ListFile.Write(std::string_view("<a href=\""));
  ListFile.Write(site);
  ListFile.Write(std::string_view("\">"));
  ListFile.Write(site);
  ListFile.Write(std::string_view("</a><TABLE border=2>"));
  ListFile.WriteLineEnd();
}

void WriteHeaderRow(const ListChoices& choices)
{
  const std::span<const Field> fields = ListedFields(choices);
  if (choices.Records == RecordFormat::Csv) {
    std::string header;
    if (choices.Excel)
      header.append(Utf8Bom);
    AppendCsvHeader(header, fields);
    ListFile.Write(std::string_view(header));
    return;
  }
  if (choices.Records == RecordFormat::Jsonl || choices.Records == RecordFormat::Report)
    return;
  ListFile.Write(MarkupSet.RowStart);
  for (std::size_t i = 0; i < fields.size(); ++i)
    WriteLiteralCell(Text(choices.Encoding).FieldTitles[static_cast<std::size_t>(fields[i])], Separated(fields, i));
  ListFile.Write(MarkupSet.RowEnd);
  ListFile.WriteLineEnd();
}

void WriteFieldCells(const FieldRow& row, std::span<const Field> fields, ListEncoding encoding)
{
  // Kept from row to row: no allocation once the longest cell was seen.
  thread_local std::string cell;
  Put(MarkupSet.RowStart);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Put(MarkupSet.CellStart);
    if (Separated(fields, i))
      Put(MarkupSet.ColumnSeparator);
    if (fields[i] == Field::N) {
      PutNumber(static_cast<std::int32_t>(row[Field::N].Number));
      Put(std::string_view(") "));
    } else {
      cell.clear();
      AppendFieldText(cell, row, fields[i], Text(encoding).Yes, Text(encoding).No);
      WriteContent(cell);
    }
    Put(MarkupSet.CellEnd);
  }
}

void WriteRowEnd()
{
  Put(MarkupSet.RowEnd);
  Put(std::string_view("\r\n"));
}

void ShowCountAndEndRow(std::int32_t number)
{
  Host->ShowCount(Decimal(number).View());
  WriteRowEnd();
}

// Ends the table that WritePreamble opened; closing the file is left to the caller.
void WriteClosingLine()
{
  ListFile.Write(std::string_view("</TABLE>"));
  ListFile.WriteLineEnd();
}

RowCapture::RowCapture(std::string& bytes) noexcept : Bytes(bytes) { Capturing = this; }

RowCapture::~RowCapture() { Capturing = nullptr; }

} // namespace melvanta
