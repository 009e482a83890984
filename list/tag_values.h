#pragma once

#include "list/audio_info.h"
#include "formats/id3v1.h"
#include "list/list_formats.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

// The rules that turn tag texts into a row's fields, one for every format:
// the same bytes give the same fields whatever the file's extension.

/// A number and its total as tags write them: "3", "3/12". Each side of
/// the first slash is its leading digits, blanks before them allowed and
/// whatever follows them ignored, so "3/12a" is 3 of 12 (TagLib's track()
/// takes the leading digits too); a side without digits, or with more than
/// nine, gives -1.
struct NumberPair {
  std::int32_t Number = -1;
  std::int32_t Total = -1;
};
NumberPair SplitNumber(std::string_view text) noexcept;

/// One side alone: TRACKTOTAL, DISCTOTAL.
std::int32_t TagNumber(std::string_view text) noexcept;

/// The name of ID3v1 genre `number` (0 to 191); empty for any other, 255
/// ("none") included.
std::string_view Id3v1GenreName(int number) noexcept;

/// A genre text with a numeric ID3 genre resolved to its name: "(17)" and
/// "17" give "Rock", "(17)Rock" its refinement; any other text, and a number
/// without a name, as it stands. The result views `text` or a static name.
std::string_view ResolveGenre(std::string_view text) noexcept;

/// One ID3v1 text (a field's bytes up to its first zero, TagFields) in the
/// list's `encoding`, its bytes read as `charset` (--v1-charset). Appended
/// to `out` as they stand: blanks that pad a field stay, as the window's
/// list has always shown them.
void AppendV1Text(std::string& out, std::string_view bytes, ListEncoding encoding, V1Charset charset);

/// The ID3v1.1 track of a trailer (a zero, then the track, at the end of
/// the comment), -1 when it has none. ID3v1 has no track 0.
std::int32_t V1Track(const char (&trailer)[TrailerSize]) noexcept;

/// The genre of a trailer's genre byte, empty for none.
std::string_view V1Genre(const char (&trailer)[TrailerSize]) noexcept;

/// "ID3v2.2", "ID3v2.3", "ID3v2.4" for a tag's major version; empty for
/// any other (no tag).
std::string_view Id3v2Name(int majorVersion) noexcept;

/// Which ID3 tags of an MP3 a row takes under --tags: v1 the trailer only,
/// v2 the ID3v2 tag only, best both, field by field, ID3v2 first.
inline bool TakesId3v2(TagChoice tags) noexcept { return tags != TagChoice::V1; }
inline bool TakesId3v1(TagChoice tags) noexcept { return tags != TagChoice::V2; }

/// Field by field, the first tag that has a text wins: `first` where it
/// has one (of a tag that was read), else `second` of a tag that was read.
std::string_view FirstText(std::string_view first, bool hasFirst, std::string_view second, bool hasSecond) noexcept;

/// A tag's texts by what they mean, in UTF-8, as a reader found them; empty
/// where the tag has none. Apply turns them into a row's fields.
struct Texts {
  std::string Title, Artist, Album, Date, Comment, AlbumArtist, Genre, Composer, Track, TrackTotal, Disc, DiscTotal;
};

/// Sets a field the row does not have yet: each tag is applied in the order
/// of preference, so the first that has a field gives it.
void Fill(std::string& field, const std::string& text);
void Fill(std::int32_t& field, std::int32_t value);

/// The eight texts of a tag read already (its date as its year): what one
/// tag gives another, the track and disc texts aside.
Texts TextsOf(const TagTexts& read);

/// The fields `info` lacks, from `texts`: the year as the date's first four
/// characters, a numeric genre by its name, a number and its total from
/// "3/12" (SplitNumber), a separate total where the tag has one.
void Apply(const Texts& texts, AudioInfo& info);

/// Notes that a tag of kind `name` (a static string) was read.
void AddTagName(AudioInfo& info, std::string_view name);

} // namespace melvanta
