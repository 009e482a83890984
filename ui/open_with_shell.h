#pragma once

#include <QString>

/// Hands `target` to the desktop's default handler (browser, mail program,
/// file viewer), as the Windows shell's default action would. Linux has no
/// notion of command parameters, a working folder or a show mode for this, so
/// `parameters`, `folder` and `showMode` are accepted and ignored. Returns
/// whether the request was handed over; callers are free not to look.
bool OpenWithShell(const QString& target, const QString& parameters, const QString& folder,
                   int showMode);

/// What every caller passes: the file-system root as the working folder and
/// the show mode 5 (show the window, SW_SHOW).
inline constexpr const char* ShellFolder = "/";
inline constexpr int ShellShowMode = 5;
