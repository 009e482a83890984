#include "list/collection_totals.h"

#include "list/record_writer.h"

#include <algorithm>
#include <array>

namespace melvanta {

namespace {

std::string Number(std::int64_t n) { return std::to_string(n); }

std::string FilesText(std::int64_t n) { return Number(n) + (n == 1 ? " file" : " files"); }

// Tenths as "12.3".
std::string Tenths(std::int64_t tenths) { return Number(tenths / 10) + "." + Number(tenths % 10); }

std::string ClockText(std::int64_t millis)
{
  FieldRow row;
  row[Field::Duration] = {FieldValue::Type::Clock, {}, millis};
  std::string text;
  AppendFieldText(text, row, Field::Duration, {}, {});
  return text;
}

} // namespace

bool LosslessFormat(std::string_view format) noexcept
{
  constexpr std::array<std::string_view, 7> lossless = {"flac", "alac", "wav", "aiff", "ape", "wavpack", "tta"};
  return std::find(lossless.begin(), lossless.end(), format) != lossless.end();
}

void CollectionTotals::Gather(const FieldRow& row, std::string_view /*path*/)
{
  ++files_;
  const FieldValue& length = row[Field::Length];
  const std::int64_t millis = length.Kind == FieldValue::Type::None ? 0 : length.Number;
  if (length.Kind == FieldValue::Type::None)
    ++withoutLength_;
  lengthMillis_ += millis;
  const std::int64_t size = row[Field::Size].Kind == FieldValue::Type::None ? 0 : row[Field::Size].Number;
  size_ += size;
  const std::string_view format = row[Field::Format].Kind == FieldValue::Type::Text ? row[Field::Format].Text : "";
  if (LosslessFormat(format))
    ++lossless_;
  else if (!format.empty())
    ++lossy_;
  if (row[Field::Damage].Kind != FieldValue::Type::None)
    ++damaged_;
  if (row.TagCount == 0)
    ++withoutTags_;
  auto known = std::find_if(formats_.begin(), formats_.end(), [&](const FormatTotals& f) { return f.Format == format; });
  if (known == formats_.end())
    known = formats_.insert(formats_.end(), FormatTotals{std::string(format)});
  ++known->Files;
  known->LengthMillis += millis;
  known->Size += size;
}

std::vector<CollectionTotals::FormatTotals> CollectionTotals::Formats() const
{
  std::vector<FormatTotals> formats = formats_;
  std::sort(formats.begin(), formats.end(), [](const FormatTotals& a, const FormatTotals& b) {
    if (a.Files != b.Files)
      return a.Files > b.Files;
    // Files of no known format after the named ones.
    return a.Format.empty() != b.Format.empty() ? b.Format.empty() : a.Format < b.Format;
  });
  return formats;
}

FieldSet CollectionTotals::GatheredFields() noexcept
{
  FieldSet fields;
  for (Field field : {Field::Length, Field::Size, Field::Format, Field::Damage, Field::Tags})
    fields.Add(field);
  return fields;
}

std::string SizeText(std::int64_t bytes)
{
  if (bytes < 1024)
    return Number(bytes) + " B";
  constexpr std::array<const char*, 5> units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  std::int64_t scale = 1024;
  // Rounded to tenths; 1023.96 KiB is shown as 1.0 MiB, not 1024.0 KiB.
  while (unit + 1 < units.size() && (bytes * 10 + scale / 2) / scale >= 10240) {
    ++unit;
    scale *= 1024;
  }
  // Tenths without overflow for sizes up to petabytes.
  const std::int64_t tenths = bytes / scale * 10 + ((bytes % scale) * 10 + scale / 2) / scale;
  return Tenths(tenths) + " " + units[unit];
}

std::string ShareText(std::int64_t part, std::int64_t whole)
{
  if (whole <= 0)
    return "0.0%";
  return Tenths((part * 1000 + whole / 2) / whole) + "%";
}

std::string SummaryText(const CollectionTotals& totals, RunEnd end)
{
  std::string text;
  if (end == RunEnd::Stopped)
    text += "stopped: the totals are of the files read before the stop\n";
  else if (end == RunEnd::Failed)
    text += "incomplete: the totals are of the files read before the error\n";
  text += "files: " + Number(totals.Files()) + "\n";
  text += "total length: " + ClockText(totals.LengthMillis()) + "\n";
  if (totals.WithoutLength() > 0)
    text += "without length: " + Number(totals.WithoutLength()) + "\n";
  text += "total size: " + SizeText(totals.Size()) + "\n";
  for (const CollectionTotals::FormatTotals& f : totals.Formats())
    text += "format " + (f.Format.empty() ? std::string("unknown") : f.Format) + ": " + FilesText(f.Files) + ", " +
            ShareText(f.Files, totals.Files()) + ", " + ClockText(f.LengthMillis) + ", " + SizeText(f.Size) + "\n";
  text += "lossless: " + FilesText(totals.Lossless()) + ", " + ShareText(totals.Lossless(), totals.Files()) + "\n";
  text += "damaged: " + Number(totals.Damaged()) + "\n";
  text += "without tags: " + Number(totals.WithoutTags()) + "\n";
  return text;
}

} // namespace melvanta
