#pragma once

#include <optional>
#include <string>

/// What `melvanta --help` or `melvanta --version` prints, the first of the
/// two among the arguments; nothing when neither is given (other arguments
/// are Qt's or ignored).
std::optional<std::string> InformationText(int argc, char* argv[]);
