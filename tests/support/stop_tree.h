#pragma once

#include <string>

namespace melvanta::test {

inline constexpr int StopTreeFolders = 20;
inline constexpr int StopTreeFilesPerFolder = 1000;
inline constexpr int StopTreeFiles = StopTreeFolders * StopTreeFilesPerFolder;

/// The signal tests' tree, written into the existing, empty `folder`:
/// d0..d19, each holding f0.mp3..f999.mp3, every file a bare trailer with
/// the texts Title, Artist, Album, 1999 and Comment. Throws
/// std::system_error when a file cannot be written.
void MakeStopTree(const std::string& folder);

/// The environment variable that names a tree made once for the whole
/// CTest run; without it each test process makes its own.
inline constexpr const char* StopTreeVariable = "MELVANTA_STOP_TREE";

} // namespace melvanta::test
