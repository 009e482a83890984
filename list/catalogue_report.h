#pragma once

#include "list/audio_info.h"
#include "list/list_formats.h"
#include "list/collection_totals.h"
#include "list/report_page.h"
#include "list/row_gatherer.h"

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace melvanta {


/// Russian where the locale of messages is (LC_ALL, else LC_MESSAGES, else
/// LANG starting with "ru"), English otherwise; the values as given.
ReportLanguage ReportLanguageOf(const char* lcAll, const char* lcMessages, const char* lang) noexcept;

/// --format=report: gathers every row compactly on the walk's thread and,
/// at the end of the list, writes one self-contained HTML page of the
/// collection into ListFile: totals, charts, albums, every file, problems
/// and duplicates, with the data as one JSON block (id "catalogue").
class CatalogueReport final : public RowGatherer {
public:
  /// `folder` is the walked folder's full path as its real bytes; paths in
  /// the report are relative to it. `encoding` and `charset` are the run's,
  /// with which the list shows the folder.
  CatalogueReport(std::string folder, ReportLanguage language, ListEncoding encoding, V1Charset charset);

  void Gather(const FieldRow& row, std::string_view path) override;
  void WriteEnd(bool whole) override;

  const CollectionTotals& Totals() const noexcept { return totals_; }

  /// The fields a report is made of, for ListChoices::Gathered.
  static FieldSet GatheredFields() noexcept;

  /// One file, as the report keeps it: texts as indexes into the table of
  /// texts (NoText for none), numbers -1 when unknown.
  struct File {
    std::uint32_t Folder, Name, Title, Artist, Album, AlbumArtist, Genre, Composer, Year, Comment, Format, Mode,
        Tags, Damage;
    std::int32_t Track, TrackTotal, Disc, DiscTotal, Bitrate, SampleRate, Channels;
    std::int64_t LengthMillis, Size, Mtime;
    std::int8_t Cover; ///< -1 unknown, 0 or 1
    bool NotUtf8;      ///< the file's name or path is not valid UTF-8
    bool Id3v1Only;
  };
  static constexpr std::uint32_t NoText = UINT32_MAX;

  /// One album: the files of one folder that share an album name.
  struct Album {
    std::uint32_t Folder = 0;
    std::uint32_t Name = 0;
    std::vector<std::uint32_t> Files; ///< in disc and track order
    /// Track numbers missing up to the track total, or gaps: "3", or "2-5"
    /// (disc 2, track 5) in an album of more than one disc.
    std::vector<std::string> Missing;
    bool Disagrees = false;
  };

  /// What was worked out at the end, for the page and for tests.
  struct Findings {
    std::vector<Album> Albums;
    /// Kind name → the files, in the walk's order.
    std::vector<std::pair<std::string_view, std::vector<std::uint32_t>>> Problems;
    /// Kind name ("same_recording", "exact_copy") and the files of each group.
    std::vector<std::pair<std::string_view, std::vector<std::uint32_t>>> Duplicates;
  };
  /// Works out albums, problems and duplicates of what has been gathered;
  /// `hashCopies` compares the bytes of files of one size whose fields read
  /// from their bytes agree.
  Findings Find(bool hashCopies) const;

  const std::vector<File>& Files() const noexcept { return files_; }
  std::string_view Text(std::uint32_t id) const { return id == NoText ? std::string_view() : texts_[id]; }

private:
  std::uint32_t Intern(std::string_view text);
  std::uint32_t InternValue(const FieldRow& row, Field field);
  std::string RealPath(std::uint32_t file) const;
  std::vector<std::vector<std::uint32_t>> ExactCopies() const;
  std::vector<std::vector<std::uint32_t>> SameRecordings() const;
  /// The duplicates' groups of each kind, being found.
  struct DuplicatesLater {
    std::future<std::vector<std::vector<std::uint32_t>>> Recordings, Copies;
  };
  DuplicatesLater FindDuplicatesLater(bool hashCopies) const;
  static void AddDuplicates(Findings& found, DuplicatesLater& later);
  Findings FindAlbumsAndProblems() const;
  void WritePage(Findings& findings, DuplicatesLater& duplicates, bool whole);

  std::string folder_;
  std::string listPrefix_; ///< the folder as the rows' paths begin, with '/'
  ReportLanguage language_;
  CollectionTotals totals_;
  std::vector<File> files_;
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, std::uint32_t> textIds_;
  /// The real bytes of relative paths that are not valid UTF-8, by file.
  std::unordered_map<std::uint32_t, std::string> realPaths_;
};

/// Artist and title as duplicates are matched: case folded as sorting folds
/// it (FoldCase), and spaces, punctuation and symbols left out.
std::string FoldedForMatching(std::string_view utf8);

/// Whether a tag text looks mis-decoded: a replacement character, UTF-8 read
/// as Latin-1 ("Ð\u0090"), or Windows-1251 read as Latin-1 ("Ïåñíÿ").
bool LooksMisdecoded(std::string_view utf8);

} // namespace melvanta
