#pragma once

// Strict readers of what the record formats write, independent of the
// writer: a JSON reader (RFC 8259, one value, UTF-8 checked) and a CSV
// reader (RFC 4180, CR LF records). Both refuse anything that a conforming
// reader would refuse, so a list that passes is valid.

#include "runtime/text_encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta::test {

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text; ///< a string's UTF-8, or a number's spelling
  std::vector<JsonValue> items;  ///< an array's items, or an object's values
  std::vector<std::string> keys; ///< an object's keys, in order

  /// The member `key` of an object, nullptr when there is none.
  const JsonValue* Find(std::string_view key) const
  {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key)
        return &items[i];
    return nullptr;
  }
  const std::vector<std::string>& Keys() const { return keys; }
};

class JsonReader {
public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  /// The one value `text` holds, nothing when it is not valid JSON.
  std::optional<JsonValue> ReadWhole()
  {
    if (!IsUtf8(s_))
      return std::nullopt;
    JsonValue value;
    SkipSpace();
    if (!Value(value, 0))
      return std::nullopt;
    SkipSpace();
    if (i_ != s_.size())
      return std::nullopt;
    return value;
  }

private:
  void SkipSpace()
  {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool Take(char c)
  {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w)
  {
    if (s_.substr(i_, w.size()) != w)
      return false;
    i_ += w.size();
    return true;
  }
  bool Value(JsonValue& v, int depth)
  {
    if (depth > 64 || i_ >= s_.size())
      return false;
    char c = s_[i_];
    if (c == '{')
      return Object(v, depth);
    if (c == '[')
      return Array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::String;
      return String(v.text);
    }
    if (Word("null")) {
      v.kind = JsonValue::Null;
      return true;
    }
    if (Word("true") || Word("false")) {
      v.kind = JsonValue::Bool;
      v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
      return true;
    }
    return Number(v);
  }
  bool Number(JsonValue& v)
  {
    std::size_t start = i_;
    Take('-');
    if (Take('0')) {
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
        ++i_;
    } else {
      return false;
    }
    if (Take('.')) {
      std::size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
        ++i_;
      if (i_ == digits)
        return false;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+'))
        Take('-');
      std::size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
        ++i_;
      if (i_ == digits)
        return false;
    }
    v.kind = JsonValue::Number;
    v.text = std::string(s_.substr(start, i_ - start));
    return true;
  }
  bool Hex4(char32_t& unit)
  {
    if (s_.size() - i_ < 4)
      return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<char32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out)
  {
    if (!Take('"'))
      return false;
    out.clear();
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"')
        return true;
      if (c < 0x20)
        return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size())
        return false;
      char e = s_[i_++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t unit;
        if (!Hex4(unit))
          return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          char32_t low;
          if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return false;
        }
        AppendUtf8(out, unit);
        break;
      }
      default: return false;
      }
    }
    return false;
  }
  bool Array(JsonValue& v, int depth)
  {
    v.kind = JsonValue::Array;
    Take('[');
    SkipSpace();
    if (Take(']'))
      return true;
    for (;;) {
      JsonValue item;
      SkipSpace();
      if (!Value(item, depth + 1))
        return false;
      v.items.push_back(std::move(item));
      SkipSpace();
      if (Take(']'))
        return true;
      if (!Take(','))
        return false;
    }
  }
  bool Object(JsonValue& v, int depth)
  {
    v.kind = JsonValue::Object;
    Take('{');
    SkipSpace();
    if (Take('}'))
      return true;
    for (;;) {
      std::string key;
      SkipSpace();
      if (!String(key))
        return false;
      SkipSpace();
      if (!Take(':'))
        return false;
      JsonValue value;
      SkipSpace();
      if (!Value(value, depth + 1))
        return false;
      v.keys.push_back(std::move(key));
      v.items.push_back(std::move(value));
      SkipSpace();
      if (Take('}'))
        return true;
      if (!Take(','))
        return false;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

inline std::optional<JsonValue> ParseJson(std::string_view text) { return JsonReader(text).ReadWhole(); }

/// JSON Lines: every line ends in LF and is one JSON object. Nothing when
/// the text is not that.
inline std::optional<std::vector<JsonValue>> ParseJsonLines(std::string_view text)
{
  std::vector<JsonValue> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return std::nullopt;
    std::optional<JsonValue> value = ParseJson(text.substr(0, end));
    if (!value || value->kind != JsonValue::Object)
      return std::nullopt;
    lines.push_back(std::move(*value));
    text.remove_prefix(end + 1);
  }
  return lines;
}

/// RFC 4180: records end in CR LF, a field is either plain (no comma,
/// quote, CR or LF) or quoted with its quotes doubled. Nothing when the text
/// is not that.
inline std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text)
{
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size())
            return std::nullopt;
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"')
            return std::nullopt;
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.substr(i, 2) != "\r\n")
        return std::nullopt;
      i += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

/// The bytes of RFC 4648 base64 with its padding; nothing for a length that
/// is not a multiple of 4, a character outside the alphabet, or padding
/// anywhere but at the end.
inline std::optional<std::string> DecodeBase64(std::string_view text)
{
  static constexpr std::string_view Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0)
    return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text.substr(0, text.size() - padding)) {
    const std::size_t digit = Digits.find(c);
    if (digit == std::string_view::npos)
      return std::nullopt;
    group = (group << 6 | static_cast<std::uint32_t>(digit)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>(group >> bits & 0xFF);
    }
  }
  return bytes;
}

} // namespace melvanta::test
