#include "runtime/text_encoding.h"

#include "runtime/cp1251.h"

#include <uchardet/uchardet.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace melvanta {

namespace {

// The code pages a guess may end on besides the two always tried: those
// uchardet names for the languages a collection is likely to hold. Its
// guesses of Arabic, Hebrew or Thai sets for a short Russian title are
// left out.
constexpr std::string_view OtherCharsets[] = {
  "WINDOWS-1250", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1257", "ISO-8859-2", "ISO-8859-5",
  "ISO-8859-7",   "ISO-8859-9",   "ISO-8859-13",  "ISO-8859-15",  "KOI8-R",     "KOI8-U",
  "IBM866",       "IBM852",       "MAC-CYRILLIC",
};

std::string UchardetGuess(std::string_view bytes)
{
  const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
    return {};
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  return name != nullptr ? name : "";
}

// A descriptor converting `charset` to UTF-8, or (iconv_t)-1 where iconv
// does not know it. Each thread keeps the ones it opened, since a
// descriptor holds its conversion's state and opening one looks its set up
// anew. They are opened and closed one at a time: iconv_open loads the
// set's module under the C library's own locks, which the thread sanitizer
// cannot see.
std::mutex OpeningConverters;

iconv_t ConverterFrom(std::string_view charset)
{
  struct Kept {
    std::vector<std::pair<std::string, iconv_t>> Opened;
    ~Kept()
    {
      const std::lock_guard lock(OpeningConverters);
      for (const auto& [name, cd] : Opened)
        if (cd != reinterpret_cast<iconv_t>(-1))
          iconv_close(cd);
    }
  };
  thread_local Kept kept;
  for (const auto& [name, cd] : kept.Opened)
    if (name == charset)
      return cd;
  std::string name(charset);
  iconv_t cd;
  {
    const std::lock_guard lock(OpeningConverters);
    cd = iconv_open("UTF-8", name.c_str());
  }
  kept.Opened.emplace_back(std::move(name), cd);
  return cd;
}

// `bytes` in `charset` as UTF-8 through iconv; false when iconv does not
// know the set or a byte has no character in it.
bool Decode(std::string_view charset, std::string_view bytes, std::string& out)
{
  iconv_t cd = ConverterFrom(charset);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  // Back to the initial state, whatever an earlier text left.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(bytes.size() * 4, '\0');
  // iconv takes its input as char** without writing it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
  out.resize(out.size() - toLeft);
  return result != static_cast<std::size_t>(-1) && inLeft == 0;
}

enum class Script { None, Latin, Cyrillic, Greek };

Script ScriptOf(char32_t c)
{
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7))
    return Script::Latin;
  if (c >= 0x400 && c <= 0x4FF)
    return Script::Cyrillic;
  if (c >= 0x386 && c <= 0x3FF)
    return Script::Greek;
  return Script::None;
}

bool IsUpper(char32_t c)
{
  if (c >= 'A' && c <= 'Z')
    return true;
  if (c >= 0xC0 && c <= 0xDE)
    return c != 0xD7;
  if (c >= 0x400 && c <= 0x42F)
    return true;
  if (c >= 0x391 && c <= 0x3AB)
    return true;
  return c >= 0x100 && c <= 0x24F && c % 2 == 0; // most of Latin Extended pairs capital, small
}

// How unlike words the UTF-8 `text` reads: lower is likelier.
int Oddness(std::string_view text)
{
  int odd = 0;
  Script script = Script::None;
  bool mixed = false;
  bool lower = false;
  bool caseBreak = false;
  int plain = 0;
  int marked = 0;
  const auto endWord = [&] {
    if (mixed)
      odd += 3;
    else if (script == Script::Latin && marked > plain && marked + plain >= 2)
      odd += 2; // Latin text has a marked letter here and there, not a word of them
    if (caseBreak)
      odd += 1;
    script = Script::None;
    mixed = lower = caseBreak = false;
    plain = marked = 0;
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, i, c);
    i += length > 0 ? length : 1;
    const Script s = ScriptOf(c);
    if (s == Script::None) {
      endWord();
      // Symbols of the upper half (¤, ¦, ¨, ±, ...) seldom stand in a title;
      // a C1 control never does.
      if (c >= 0x80 && c != 0xA0 && c != 0xAB && c != 0xBB && c != 0x2013 && c != 0x2014 && c != 0x2019 &&
          c != 0x201C && c != 0x201D && c != 0x2026 && c != 0xB7 && c != 0x2116)
        odd += 1;
      continue;
    }
    if (script != Script::None && s != script)
      mixed = true;
    script = s;
    (c < 0x80 ? plain : marked) += 1;
    const bool upper = IsUpper(c);
    if (upper && lower)
      caseBreak = true;
    lower = !upper;
  }
  endWord();
  return odd;
}

void AppendGuessed(std::string& out, std::string_view bytes, bool toCp1251)
{
  std::string best;
  if (IsUtf8(bytes)) {
    best.assign(bytes);
  } else {
    // On a tie the two sets of the collections this program is made for
    // win: uchardet takes many a Western title for Central European.
    const std::string named = UchardetGuess(bytes);
    std::array<std::string_view, 3> candidates{"WINDOWS-1251", "WINDOWS-1252", ""};
    for (std::string_view other : OtherCharsets)
      if (named == other)
        candidates[2] = other;
    if (named == "WINDOWS-1252" || named == "ISO-8859-1")
      candidates = {"WINDOWS-1252", "WINDOWS-1251", ""};
    int bestOddness = -1;
    std::string decoded;
    for (std::string_view charset : candidates) {
      if (charset.empty() || !Decode(charset, bytes, decoded))
        continue;
      const int oddness = Oddness(decoded);
      if (bestOddness < 0 || oddness < bestOddness) {
        bestOddness = oddness;
        best.swap(decoded);
      }
    }
    if (bestOddness < 0) {
      best.clear();
      AppendUtf8FromCp1251(best, bytes);
    }
  }
  if (!toCp1251) {
    out.append(best);
    return;
  }
  for (std::size_t i = 0; i < best.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(best, i, c);
    i += length > 0 ? length : 1;
    out += Cp1251FromCodePoint(length > 0 ? c : 0xFFFD);
  }
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD replaces them.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    cp = 0xFFFD;
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  // U+0416 gives D0 from the two-byte branch, then 96 here.
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

void AppendUtf8FromCp1251(std::string& out, std::string_view bytes)
{
  for (char c : bytes)
    AppendUtf8(out, CodePointFromCp1251(static_cast<unsigned char>(c)));
}

void AppendUtf8FromLatin1(std::string& out, std::string_view bytes)
{
  // Without the unsigned cast, bytes from 0x80 up would turn negative where char is signed and
  // come out as U+FFFD.
  for (char c : bytes)
    AppendUtf8(out, static_cast<unsigned char>(c));
}

void AppendCp1251FromLatin1(std::string& out, std::string_view bytes)
{
  for (char c : bytes)
    out += Cp1251FromCodePoint(static_cast<unsigned char>(c));
}

void AppendUtf8FromGuessed(std::string& out, std::string_view bytes) { AppendGuessed(out, bytes, false); }

void AppendCp1251FromGuessed(std::string& out, std::string_view bytes) { AppendGuessed(out, bytes, true); }

void AppendUtf8Name(std::string& out, std::string_view bytes)
{
  if (IsUtf8(bytes))
    out.append(bytes);
  else
    AppendUtf8FromCp1251(out, bytes);
}

void AppendUtf8Path(std::string& out, std::string_view path) { AppendPathByName(out, path, AppendUtf8Name); }

} // namespace melvanta
