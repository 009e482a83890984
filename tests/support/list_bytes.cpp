/*
 * Composes the bytes a correct list should hold and takes text lists apart again. ListBytes starts
 * with TextHeader or HtmlHead, adds numbered rows through TextRow or HtmlRow, and may end with the
 * HTML closing line. TextRows reverses the text form, relying on the same ") " mark, separator and
 * CR LF that TextRow writes. Titles and preamble go through Cp, while row texts are expected in
 * Windows-1251 already.
 */
#include "tests/support/list_bytes.h"

#include "runtime/version.h"
#include "list/list_writer.h"
#include "runtime/cp1251.h"

#include <algorithm>

namespace melvanta::test {

std::string Cp(std::string_view utf8) { return ToCp1251(utf8); }

std::string TextHeader(std::string_view separator)
{
  // The first two titles share the first column.
  std::string header = Cp(ColumnTitles[0]) + Cp(ColumnTitles[1]);
  // Starts at 2 because the number and the name are not parted by the separator in a row either.
  for (int i = 2; i < 8; ++i)
    header.append(separator).append(Cp(ColumnTitles[i]));
  return header + "\r\n";
}

std::string HtmlHead()
{
  std::string site = WebSiteAddress;
  std::string head = Cp(PreambleText) + "<a href=\"" + site + "\">" + site + "</a><TABLE border=2>\r\n<TR>";
  for (std::string_view title : ColumnTitles)
    head += "<TD>" + Cp(title) + "</TD>";
  return head + "</TR>\r\n";
}

// For example, number 3, name "a.mp3", path "/m", separator "|" and the one tag text "T" give "3)
// a.mp3|/m|T" and CR LF.
std::string TextRow(int number, const std::string& name, const std::string& path, const std::string& sep,
                    const std::vector<std::string>& tag)
{
  std::string row = std::to_string(number) + ") " + name + sep + path;
  for (const std::string& text : tag)
    row += sep + text;
  return row + "\r\n";
}

// Does no escaping, so a caller with raw texts must pass them through Html first, as ListBytes
// does.
std::string HtmlRow(int number, const std::string& name, const std::string& path,
                    const std::vector<std::string>& tag)
{
  std::string row = "<TR><TD>" + std::to_string(number) + ") </TD><TD>" + name + "</TD><TD>" + path + "</TD>";
  for (const std::string& text : tag)
    row += "<TD>" + text + "</TD>";
  return row + "</TR>\r\n";
}

std::string Html(std::string_view text)
{
  std::string out;
  // A single pass over the input keeps the added entities from being escaped again: "a<b" becomes
  // "a&lt;b", not "a&amp;lt;b".
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string ListBytes(bool html, const std::vector<Row>& rows, bool closed, std::string_view separator)
{
  std::string list = html ? HtmlHead() : TextHeader(separator);
  int number = 1;
  for (const Row& row : rows) {
    // A copy, so escaping leaves the caller's rows untouched. A row without a tag adds no cells at
    // all, not empty ones.
    std::vector<std::string> tag = row.Tag.value_or(std::vector<std::string>{});
    if (html) {
      for (std::string& text : tag)
        text = Html(text);
      list += HtmlRow(number++, Html(row.Name), Html(row.Path), tag);
    } else {
      list += TextRow(number++, row.Name, row.Path, std::string(separator), tag);
    }
  }
  // `closed` has no effect on a text list, which has no closing line.
  if (html && closed)
    list += HtmlClosing;
  return list;
}

std::vector<ListedRow> TextRows(std::string_view list, std::string_view separator)
{
  std::vector<ListedRow> rows;
  std::size_t at = list.find("\r\n");
  if (at == std::string_view::npos)
    return rows;
  for (at += 2; at < list.size();) {
    std::size_t end = list.find("\r\n", at);
    // A last line cut off before its CR LF is still parsed; `at` then passes the end of the list
    // and the loop stops.
    if (end == std::string_view::npos)
      end = list.size();
    std::string_view line = list.substr(at, end - at);
    at = end + 2;
    ListedRow row;
    // The first mark ends the number, so a later ") " inside a name does no harm: "3) Live (2) x"
    // gives 3 and "Live (2) x".
    std::size_t mark = line.find(") ");
    if (mark == std::string_view::npos)
      continue;
    // std::stoi throws when the text before the mark does not begin with a number.
    row.Number = std::stoi(std::string(line.substr(0, mark)));
    line.remove_prefix(mark + 2);
    std::vector<std::string> cells;
    for (;;) {
      // An empty separator would be found at position 0 forever, so the whole line is taken as one
      // cell, the name.
      std::size_t cut = separator.empty() ? std::string_view::npos : line.find(separator);
      cells.emplace_back(line.substr(0, cut));
      if (cut == std::string_view::npos)
        break;
      line.remove_prefix(cut + separator.size());
    }
    row.Name = cells[0];
    if (cells.size() > 1)
      row.Path = cells[1];
    // The minimum keeps the start within `cells` when the line had a name alone; Tag is then
    // empty.
    row.Tag.assign(cells.begin() + std::min<std::size_t>(2, cells.size()), cells.end());
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace melvanta::test
