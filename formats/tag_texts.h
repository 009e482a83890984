#pragma once

#include "runtime/kept_buffer.h"

#include <cstddef>
#include <string>

namespace melvanta {

/// A tag's texts by what they mean, empty where the tag has none: the one
/// shape of them for every tag kind, read or converted. The year is the
/// first four characters of the date; a genre number is resolved to its
/// name by whoever reads it.
struct TagTexts {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  std::string AlbumArtist;
  std::string Genre;
  std::string Composer;

  /// Empty again, each text's room kept unless it grew large.
  void ClearTexts() noexcept
  {
    for (std::string* text : {&Title, &Artist, &Album, &Year, &Comment, &AlbumArtist, &Genre, &Composer})
      ClearKeepingRoom(*text);
  }
  /// The bytes the texts take.
  std::size_t TextsBytes() const noexcept
  {
    std::size_t bytes = 0;
    for (const std::string* text : {&Title, &Artist, &Album, &Year, &Comment, &AlbumArtist, &Genre, &Composer})
      bytes += text->size();
    return bytes;
  }
};

} // namespace melvanta
