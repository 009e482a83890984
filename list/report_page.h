#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

/// The language of a report's words.
enum class ReportLanguage : std::uint8_t { English, Russian };

/// The page's title, "Collection report" or its Russian, in UTF-8.
std::string_view ReportTitle(ReportLanguage language) noexcept;
/// What a browser without scripts shows instead of the tables.
std::string_view ReportNoScript(ReportLanguage language) noexcept;
/// Every word the page's script shows, in `language`, as one JSON object
/// keyed by the words' names: the report's one table of texts.
void AppendReportTexts(std::string& out, ReportLanguage language);

/// The page's style sheet (screen and print) and its script, which draws
/// the totals, charts and tables from the JSON blocks.
extern const std::string_view ReportStyle;
extern const std::string_view ReportScript;

} // namespace melvanta
