#pragma once

// The bytes a list is expected to hold, built from the list's own parts,
// and a parser for the rows of a text list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta::test {

/// The text in Windows-1251, for building expected list bytes.
std::string Cp(std::string_view utf8);

/// The header line of a text list with `separator`, CR LF included.
std::string TextHeader(std::string_view separator);
/// The preamble and header lines of an HTML list.
std::string HtmlHead();
inline constexpr std::string_view HtmlClosing = "</TABLE>\r\n";

/// A text row: number, name, path and, when given, the five tag texts.
std::string TextRow(int number, const std::string& name, const std::string& path, const std::string& sep,
                    const std::vector<std::string>& tag = {});
/// An HTML row of the same cells, the texts taken as they are.
std::string HtmlRow(int number, const std::string& name, const std::string& path,
                    const std::vector<std::string>& tag = {});

/// A text as the HTML list writes it: & < > " as entities, the rest as is.
std::string Html(std::string_view text);

/// One expected data row: Windows-1251 name and path as they are before
/// any HTML escaping, and the five tag texts of a file with a trailer.
struct Row {
  std::string Name;
  std::string Path;
  std::optional<std::vector<std::string>> Tag;
};

/// The whole expected list: head, rows numbered from 1, and the closing
/// line of an HTML list unless the run ended by an error.
std::string ListBytes(bool html, const std::vector<Row>& rows, bool closed = true, std::string_view separator = "|");

/// One data row of a text list, taken apart at the separator: the number,
/// the name, the path and the tag texts, if any. A name or text holding the
/// separator or a line end is not taken apart correctly.
struct ListedRow {
  int Number = 0;
  std::string Name;
  std::string Path;
  std::vector<std::string> Tag;
};
/// The data rows of a text list (everything after its header line).
std::vector<ListedRow> TextRows(std::string_view list, std::string_view separator = "|");

} // namespace melvanta::test
