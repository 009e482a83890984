#pragma once

namespace melvanta {

/// Sets the process up for walking any legal tree: the soft limit of open
/// descriptors raised to the hard one (a walk holds one per folder level),
/// and SIGXFSZ ignored, so that a file-size limit makes the list's write
/// fail with an error instead of killing the program mid-row. Idempotent.
void PrepareProcessLimits() noexcept;

} // namespace melvanta
