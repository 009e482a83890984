#include "list/record_writer.h"

#include "list/fields.h"
#include "runtime/decimal.h"

#include <charconv>
#include <ctime>

namespace melvanta {

namespace {

void AppendLong(std::string& out, std::int64_t number)
{
  // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and its error code needs no check. to_chars writes no terminator; the returned end
  // pointer bounds the append.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// The number, or its place kept for later.
void AppendNumberOrPlace(std::string& out, std::int64_t number, std::size_t* numberAt)
{
  if (numberAt != nullptr)
    *numberAt = out.size();
  else
    AppendLong(out, number);
}


} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
  static constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since with a signed char the bytes of multi-byte characters would compare below
    // 0x20 and be escaped.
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

void AppendCsvCell(std::string& out, std::string_view text, bool excel)
{
  // A spreadsheet reads these as the start of a formula.
  const bool defused = excel && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (defused)
      out += '\'';
    out.append(text);
    return;
  }
  out += '"';
  if (defused)
    out += '\'';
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

// Each three bytes become four digits of six bits, and the last one or two are padded with '='.
void AppendBase64(std::string& out, std::string_view bytes)
{
  static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out += Digits[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0)
    return;
  // The missing bytes count as zero. "M" is 0x4D0000, giving digits 19 and 16, so "TQ=="; "Ma"
  // gives "TWE=".
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2)
    group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += Digits[group >> 18];
  out += Digits[(group >> 12) & 0x3F];
  out += rest == 2 ? Digits[(group >> 6) & 0x3F] : '=';
  out += '=';
}

void AppendFieldText(std::string& out, const FieldRow& row, Field field, std::string_view yes, std::string_view no)
{
  const FieldValue& value = row[field];
  switch (value.Kind) {
  case FieldValue::Type::None: break;
  case FieldValue::Type::Text: out.append(value.Text); break;
  case FieldValue::Type::Number: AppendLong(out, value.Number); break;
  case FieldValue::Type::Seconds: {
    AppendLong(out, value.Number / 1000);
    const auto millis = static_cast<int>(value.Number % 1000);
    out += '.';
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
    break;
  }
  case FieldValue::Type::Clock: {
    const std::int64_t seconds = (value.Number + 500) / 1000;
    auto twoDigits = [&](std::int64_t n) {
      out += static_cast<char>('0' + n / 10);
      out += static_cast<char>('0' + n % 10);
    };
    if (seconds >= 3600) {
      AppendLong(out, seconds / 3600);
      out += ':';
      twoDigits(seconds / 60 % 60);
    } else {
      AppendLong(out, seconds / 60);
    }
    out += ':';
    twoDigits(seconds % 60);
    break;
  }
  case FieldValue::Type::Time: {
    const auto seconds = static_cast<std::time_t>(value.Number);
    std::tm utc{};
    char text[40];
    if (::gmtime_r(&seconds, &utc) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0)
      out.append(text);
    break;
  }
  case FieldValue::Type::Bool: out.append(value.Number != 0 ? yes : no); break;
  case FieldValue::Type::Tags:
    for (std::size_t i = 0; i < row.TagCount; ++i) {
      if (i > 0)
        out.append(", ");
      out.append(row.Tags[i]);
    }
    break;
  }
}

void AppendCsvHeader(std::string& out, std::span<const Field> fields)
{
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      out += ',';
    out.append(FieldName(fields[i]));
  }
  out.append("\r\n");
}

void AppendCsvFields(std::string& out, const FieldRow& row, std::span<const Field> fields, bool excel,
                     std::size_t* numberAt)
{
  // Kept from row to row: no allocation once the longest cell was seen.
  thread_local std::string cell;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      out += ',';
    if (fields[i] == Field::N && numberAt != nullptr) {
      *numberAt = out.size();
      continue;
    }
    cell.clear();
    AppendFieldText(cell, row, fields[i], "true", "false");
    AppendCsvCell(out, cell, excel);
  }
  out.append("\r\n");
}

void AppendJsonFields(std::string& out, const FieldRow& row, std::span<const Field> fields, std::size_t* numberAt)
{
  bool hasPath = false;
  bool hasName = false;
  for (Field field : fields) {
    hasPath = hasPath || field == Field::Path;
    hasName = hasName || field == Field::Name;
  }
  const bool withBytes = !row.PathBytes.empty();
  auto appendBytes = [&] {
    out.append(",\"path_bytes\":\"");
    AppendBase64(out, row.PathBytes);
    out += '"';
  };
  out += '{';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field field = fields[i];
    const FieldValue& value = row[field];
    if (i > 0)
      out += ',';
    out += '"';
    out.append(FieldName(field));
    out.append("\":");
    switch (value.Kind) {
    case FieldValue::Type::None: out.append("null"); break;
    case FieldValue::Type::Text:
      if (value.Text.empty() && field != Field::Name && field != Field::Path)
        out.append("null");
      else
        AppendJsonString(out, value.Text);
      break;
    case FieldValue::Type::Number:
      if (field == Field::N)
        AppendNumberOrPlace(out, value.Number, numberAt);
      else
        AppendFieldText(out, row, field, {}, {});
      break;
    case FieldValue::Type::Seconds: AppendFieldText(out, row, field, {}, {}); break;
    case FieldValue::Type::Clock:
    case FieldValue::Type::Time:
      out += '"';
      AppendFieldText(out, row, field, {}, {});
      out += '"';
      break;
    case FieldValue::Type::Bool: out.append(value.Number != 0 ? "true" : "false"); break;
    case FieldValue::Type::Tags:
      out += '[';
      for (std::size_t t = 0; t < row.TagCount; ++t) {
        if (t > 0)
          out += ',';
        AppendJsonString(out, row.Tags[t]);
      }
      out += ']';
      break;
    }
    if (field == Field::Length) {
      out.append(",\"length_exact\":");
      out.append(value.Kind == FieldValue::Type::None ? "null" : row.LengthExact ? "true" : "false");
    }
    if (withBytes && (field == Field::Path || (field == Field::Name && !hasPath)))
      appendBytes();
  }
  if (withBytes && !hasPath && !hasName)
    appendBytes();
  out.append("}\n");
}

} // namespace melvanta
