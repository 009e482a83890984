#pragma once

#include "list/audio_info.h"

#include <span>
#include <string>
#include <string_view>

namespace melvanta {

struct FieldRow;

// The order of --sort written as bytes: two rows' keys compared with memcmp
// give the rows' order, so that rows can be sorted, written to disk and
// merged without knowing their fields again.

/// Appends the key of `row` under `fields`: each field in turn, a missing
/// value after every present one (in either direction), numbers by their
/// value, texts in the natural, case-folded order of AppendTextKey. `utf8`
/// tells how the row's texts are encoded: UTF-8, else Windows-1251.
void AppendSortKey(std::string& out, const FieldRow& row, std::span<const SortField> fields, bool utf8);

/// A text's key: characters folded (FoldCase), each run of digits compared
/// as the number it spells (leading zeros aside), so "Track 2" comes before
/// "track 10". The key ends in a byte that sorts before any character, so
/// a text comes before the texts it begins.
void AppendTextKey(std::string& out, std::string_view text, bool utf8);

/// The character that `c` and the other cases of it are compared as: the
/// lower case of Latin (Basic, Latin-1, Extended-A), Greek and Cyrillic
/// letters; the Cyrillic Ё and ё are taken as е, as Russian dictionaries
/// order them. Any other character is itself.
char32_t FoldCase(char32_t c) noexcept;

} // namespace melvanta
