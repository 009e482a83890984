#pragma once

#include <optional>
#include <string>

/// Whether the window system that Qt will choose can be reached, asked before
/// the application object is made: Qt's platform plugins end the process
/// when they cannot connect. Returns the one line to print when none of the
/// platforms Qt would try can be reached, nothing otherwise. Platforms that
/// need no server (offscreen, minimal, vnc, ...) are left to Qt.
std::optional<std::string> DisplayProblem(int argc, char* argv[]);
