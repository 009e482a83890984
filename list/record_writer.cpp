#include "list/record_writer.h"

#include "runtime/decimal.h"

namespace melvanta {

namespace {

void AppendNumber(std::string& out, std::int32_t number) { out.append(Decimal(number).View()); }

void AppendCsvField(std::string& out, std::string_view text)
{
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (std::size_t start = 0;;) {
    std::size_t quote = text.find('"', start);
    out.append(text.substr(start, quote == std::string_view::npos ? quote : quote + 1 - start));
    if (quote == std::string_view::npos)
      break;
    out += '"';
    start = quote + 1;
  }
  out += '"';
}

void AppendJsonValue(std::string& out, std::string_view text)
{
  if (text.empty())
    out.append("null");
  else
    AppendJsonString(out, text);
}

} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
  static constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\')
      continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default:
      out.append("\\u00");
      out += Hex[c >> 4];
      out += Hex[c & 0xF];
    }
  }
  out.append(text.substr(start));
  out += '"';
}

void AppendCsvRecord(std::string& out, const Record& r)
{
  AppendNumber(out, r.Number);
  for (std::string_view field : {r.Name, r.Path, r.Title, r.Artist, r.Album, r.Year, r.Comment}) {
    out += ',';
    AppendCsvField(out, field);
  }
  out.append("\r\n");
}

void AppendJsonRecord(std::string& out, const Record& r)
{
  out.append("{\"n\":");
  AppendNumber(out, r.Number);
  out.append(",\"name\":");
  AppendJsonString(out, r.Name);
  out.append(",\"path\":");
  AppendJsonString(out, r.Path);
  out.append(",\"title\":");
  AppendJsonValue(out, r.Title);
  out.append(",\"artist\":");
  AppendJsonValue(out, r.Artist);
  out.append(",\"album\":");
  AppendJsonValue(out, r.Album);
  out.append(",\"year\":");
  AppendJsonValue(out, r.Year);
  out.append(",\"comment\":");
  AppendJsonValue(out, r.Comment);
  out.append(",\"tags\":[");
  for (std::size_t i = 0; i < r.TagCount; ++i) {
    if (i > 0)
      out += ',';
    AppendJsonString(out, r.Tags[i]);
  }
  out.append("]}\n");
}

} // namespace melvanta
