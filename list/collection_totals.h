#pragma once

#include "list/audio_info.h"
#include "list/row_gatherer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

struct FieldRow;

/// The totals of a collection, added up row by row on the walk's thread:
/// what --summary prints and what heads a report.
class CollectionTotals final : public RowGatherer {
public:
  /// The files of one format ("" when none is known).
  struct FormatTotals {
    std::string Format;
    std::int64_t Files = 0;
    std::int64_t LengthMillis = 0;
    std::int64_t Size = 0;
  };

  void Gather(const FieldRow& row, std::string_view path) override;

  std::int64_t Files() const noexcept { return files_; }
  std::int64_t LengthMillis() const noexcept { return lengthMillis_; }
  /// Files whose length is not known, left out of LengthMillis.
  std::int64_t WithoutLength() const noexcept { return withoutLength_; }
  std::int64_t Size() const noexcept { return size_; }
  std::int64_t Lossless() const noexcept { return lossless_; }
  /// Files of a known format that is not lossless.
  std::int64_t Lossy() const noexcept { return lossy_; }
  std::int64_t Damaged() const noexcept { return damaged_; }
  std::int64_t WithoutTags() const noexcept { return withoutTags_; }
  /// Most files first; formats with as many in the order of their names,
  /// the files of no known format last.
  std::vector<FormatTotals> Formats() const;

  /// The fields the totals are made of, for ListChoices::Gathered.
  static FieldSet GatheredFields() noexcept;

private:
  std::int64_t files_ = 0;
  std::int64_t lengthMillis_ = 0;
  std::int64_t withoutLength_ = 0;
  std::int64_t size_ = 0;
  std::int64_t lossless_ = 0;
  std::int64_t lossy_ = 0;
  std::int64_t damaged_ = 0;
  std::int64_t withoutTags_ = 0;
  std::vector<FormatTotals> formats_;
};

/// Whether a stream of `format` (a format field's value) keeps every sample.
bool LosslessFormat(std::string_view format) noexcept;

/// A size as people read it: "512 B", "1.5 KiB", "2.2 GiB" (powers of 1024,
/// one decimal).
std::string SizeText(std::int64_t bytes);

/// A part of a whole as a percentage with one decimal: "67.7%".
std::string ShareText(std::int64_t part, std::int64_t whole);

/// How a run that gathered totals ended, for the line that says so.
enum class RunEnd { Whole, Stopped, Failed };

/// --summary's lines, each ending in a newline, with labels that scripts may
/// rely on: files, total length, total size, one "format NAME" line per
/// format, lossless, damaged, without tags; "without length" when some
/// length is unknown; first a line saying so when the run did not end whole.
std::string SummaryText(const CollectionTotals& totals, RunEnd end);

} // namespace melvanta
