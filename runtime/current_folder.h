#pragma once

#include <string>

namespace melvanta {

/// The process's current folder. Throws IoError when it cannot be taken,
/// e.g. when the folder has been removed.
std::string CurrentFolder();

} // namespace melvanta
