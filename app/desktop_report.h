#pragma once

#include <QString>

namespace melvanta {

/// The desktop's collection report (melvanta --report): asks for a folder
/// in the platform's folder dialog, then makes its report as
/// MakeDesktopReport does. Returns the report's path; empty when no folder
/// was chosen or nothing was written.
QString RunDesktopReport(const QString& outputFolder = {});

/// The report of every audio file below `folder`, with a progress dialog
/// showing the count of files read and the current folder and a Cancel
/// button that stops the run as Stop does. Written into `outputFolder` (the
/// user's documents folder when empty) as "Melvanta report - NAME.html" and
/// opened with QDesktopServices, also after a cancel, with what was read.
/// An error is shown in a message box; what was read is still opened.
QString MakeDesktopReport(const QString& folder, const QString& outputFolder = {});

/// Whether the command line asks for the desktop report.
bool WantsDesktopReport(int argc, char* argv[]);

} // namespace melvanta
