#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

/// A tag's texts by what they mean, in UTF-8, as a reader found them; empty
/// where the tag has none. Apply turns them into a row's fields.
struct Texts {
  std::string Title, Artist, Album, Date, Comment, AlbumArtist, Genre, Composer, Track, TrackTotal, Disc, DiscTotal;
};

/// Sets a field the row does not have yet: each tag is applied in the order
/// of preference, so the first that has a field gives it.
void Fill(std::string& field, const std::string& text);
void Fill(std::int32_t& field, std::int32_t value);

/// The fields `info` lacks, from `texts`: the year as the date's first four
/// characters, a numeric genre by its name, a number and its total from
/// "3/12".
void Apply(const Texts& texts, AudioInfo& info);

/// The leading number of "3" or "3/12", -1 when there is none; the total
/// after the slash to `total` when it has none yet.
std::int32_t TagNumber(std::string_view text, std::int32_t* total = nullptr);

/// Notes that a tag of kind `name` (a static string) was read.
void AddTagName(AudioInfo& info, std::string_view name);

} // namespace melvanta
