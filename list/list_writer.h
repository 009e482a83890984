#pragma once

#include "list/fields.h"
#include "list/list_formats.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace melvanta {

struct FieldRow;
struct ListChoices;

// The list's own Russian texts, kept readable here: written as Windows-1251
// bytes, or as they are in a UTF-8 list.
inline constexpr std::string_view PreambleText = "Данный список был создан программой Melvanta. "
                                                 "Заходите на сайт программу там много интересного";

// The pieces of a list, written to ListFile with the MarkupSet strings as
// they are at the moment of each write. In the HTML format, names, paths
// and tag texts have & < > " written as entities so the table stays intact.

/// The HTML preamble line with the site link and the table start, in
/// `encoding`; a UTF-8 list's starts with a meta element declaring its
/// character set.
void WritePreamble(ListEncoding encoding);

/// The header row with the titles of the listed fields (ListedFields), in
/// the list's encoding; in CSV the header line of their names (after a
/// UTF-8 byte-order mark with Excel), in JSON Lines nothing.
void WriteHeaderRow(const ListChoices& choices);
/// Row start and one cell per field of `fields`, in their order: the
/// number as "N) ", booleans as да or нет, no value an empty cell. The row
/// is ended by ShowCountAndEndRow. Texts of the list's own in `encoding`.
void WriteFieldCells(const FieldRow& row, std::span<const Field> fields, ListEncoding encoding);
/// Row end and line end.
void WriteRowEnd();
/// The count shown to the host, then the row end, in the order the window
/// has always kept: every row's writer ends its row here.
void ShowCountAndEndRow(std::int32_t number);
/// "</TABLE>" and a line end.
void WriteClosingLine();

/// While it lasts, WriteFieldCells and WriteRowEnd put their bytes into
/// `bytes` instead of ListFile, leaving the row's number out and its place
/// in NumberAt: a row held for a sorted list, numbered when it is written.
class RowCapture {
public:
  explicit RowCapture(std::string& bytes) noexcept;
  ~RowCapture();
  RowCapture(const RowCapture&) = delete;
  RowCapture& operator=(const RowCapture&) = delete;

  std::string& Bytes;
  /// std::string::npos while the row has no number.
  std::size_t NumberAt = std::string::npos;
};

} // namespace melvanta
