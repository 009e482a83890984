#pragma once

#include "runtime/version.h"

namespace melvanta {

// The fixed texts of the About window. The web site address is the core's
// WebSiteAddress (runtime/version.h), shared with the HTML preamble.
// ProgramTitle is also the error box's caption (the command line names
// itself by the name it was started with instead).
inline constexpr const char* ProgramTitle = "Melvanta";
inline constexpr const char* ProgramDate = "2004";
inline constexpr const char* LastUpdateDate = "18.03.2007";
inline constexpr const char* AuthorName = "Arkady Melnev";
inline constexpr const char* SupportMailAddress = "support@melvanta.example.org";

} // namespace melvanta
