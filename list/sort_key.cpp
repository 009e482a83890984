#include "list/sort_key.h"

#include "list/record_writer.h"
#include "runtime/cp1251.h"

#include <cstdint>

namespace melvanta {

namespace {

// A present value comes before a missing one whichever way the field runs,
// so this byte is never inverted.
constexpr char Present = 0x00;
constexpr char Missing = 0x01;
// A run of digits: this byte, the count of its digits, the digits. It takes
// the place of '0' to '9', so that numbers sort between '/' and ':' as the
// digits themselves do.
constexpr char DigitRun = '0';
constexpr std::size_t LongestRun = 255;
constexpr char TextEnd = 0x00;

// Keeps the code point order, as UTF-8 does; no byte of it is '0' or 0.
void AppendCodePoint(std::string& out, char32_t c)
{
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendDigits(std::string& out, std::string_view digits)
{
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  if (digits == "0")
    digits = {};
  // Longer numbers than any tag holds go on as further runs.
  do {
    const std::string_view part = digits.substr(0, LongestRun);
    out += DigitRun;
    out += static_cast<char>(part.size());
    out.append(part);
    digits.remove_prefix(part.size());
  } while (!digits.empty());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendNumberKey(std::string& out, std::int64_t number)
{
  // Sign bit flipped: negative numbers (times before 1970) first.
  const auto bits = static_cast<std::uint64_t>(number) ^ (std::uint64_t{1} << 63);
  for (int shift = 56; shift >= 0; shift -= 8)
    out += static_cast<char>((bits >> shift) & 0xFF);
}

bool IsMissing(const FieldRow& row, Field field)
{
  const FieldValue& value = row[field];
  switch (value.Kind) {
  case FieldValue::Type::None: return true;
  case FieldValue::Type::Text: return value.Text.empty();
  case FieldValue::Type::Tags: return row.TagCount == 0;
  default: return false;
  }
}

} // namespace

char32_t FoldCase(char32_t c) noexcept
{
  auto evenUpper = [c] { return (c & 1) == 0 ? c + 1 : c; };
  auto oddUpper = [c] { return (c & 1) != 0 ? c + 1 : c; };
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c < 0x100)
    return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c;
  if (c < 0x180) {
    if (c == 0x130)
      return 'i';
    if (c == 0x178)
      return 0xFF;
    if (c <= 0x137)
      return c == 0x131 ? c : evenUpper();
    if (c >= 0x139 && c <= 0x148)
      return oddUpper();
    if (c >= 0x14A && c <= 0x177)
      return evenUpper();
    if (c >= 0x179 && c <= 0x17E)
      return oddUpper();
    return c;
  }
  if (c >= 0x370 && c <= 0x3FF) {
    if (c <= 0x373)
      return evenUpper();
    if (c == 0x376)
      return 0x377;
    if (c == 0x37F)
      return 0x3F3;
    if (c == 0x386)
      return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
      return c + 37;
    if (c == 0x38C)
      return 0x3CC;
    if (c == 0x38E || c == 0x38F)
      return c + 63;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
      return c + 0x20;
    if (c == 0x3C2) // final sigma
      return 0x3C3;
    if (c == 0x3CF)
      return 0x3D7;
    if (c >= 0x3D8 && c <= 0x3EF)
      return evenUpper();
    if (c == 0x3F4)
      return 0x3B8;
    if (c == 0x3F7 || c == 0x3FA)
      return c + 1;
    if (c == 0x3F9)
      return 0x3F2;
    if (c >= 0x3FD)
      return c - 0x82;
    return c;
  }
  if (c >= 0x400 && c <= 0x52F) {
    if (c == 0x401 || c == 0x451)
      return 0x435;
    if (c <= 0x40F)
      return c + 0x50;
    if (c <= 0x42F)
      return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0)
      return evenUpper();
    if (c == 0x4C0)
      return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE)
      return oddUpper();
    return c;
  }
  return c;
}

void AppendTextKey(std::string& out, std::string_view text, bool utf8)
{
  for (std::size_t i = 0; i < text.size();) {
    if (IsDigit(text[i])) {
      std::size_t end = i;
      while (end < text.size() && IsDigit(text[end]))
        ++end;
      AppendDigits(out, text.substr(i, end - i));
      i = end;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t c = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      if (!utf8) {
        c = CodePointFromCp1251(byte);
      } else if ((length = DecodeUtf8(text, i, c)) == 0) {
        // A byte that is not UTF-8 sorts after every character.
        length = 1;
        c = 0x110000 + byte;
      }
    }
    i += length;
    c = FoldCase(c);
    AppendCodePoint(out, c == 0 ? 1 : c);
  }
  out += TextEnd;
}

void AppendSortKey(std::string& out, const FieldRow& row, std::span<const SortField> fields, bool utf8)
{
  // Kept from row to row: no allocation once the longest value was seen.
  static std::string text;
  for (const SortField& field : fields) {
    if (IsMissing(row, field.Key)) {
      out += Missing;
      continue;
    }
    out += Present;
    const std::size_t start = out.size();
    const FieldValue& value = row[field.Key];
    switch (value.Kind) {
    case FieldValue::Type::Text: AppendTextKey(out, value.Text, utf8); break;
    case FieldValue::Type::Tags:
      text.clear();
      AppendFieldText(text, row, field.Key, {}, {});
      AppendTextKey(out, text, utf8);
      break;
    default: AppendNumberKey(out, value.Number); break;
    }
    // A text's key is never the start of another's, so inverted bytes give
    // the reverse order.
    if (field.Descending)
      for (std::size_t i = start; i < out.size(); ++i)
        out[i] = static_cast<char>(~static_cast<unsigned char>(out[i]));
  }
}

} // namespace melvanta
