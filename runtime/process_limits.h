#pragma once

#include <cstdint>

namespace melvanta {

/// Sets the process up for walking any legal tree: the soft limit of open
/// descriptors raised to the hard one (a walk holds one per folder level),
/// and SIGXFSZ ignored, so that a file-size limit makes the list's write
/// fail with an error instead of killing the program mid-row. Under a limit
/// of the address space (ulimit -v), the C library's per-thread heaps are
/// capped, since each reserves 64 MiB of it. Idempotent.
void PrepareProcessLimits() noexcept;

/// The soft limit of the address space in bytes; 0 when there is none.
std::uint64_t AddressSpaceLimit() noexcept;

/// The address space a new thread's stack takes: the C library sizes it by
/// the stack limit, 8 MiB when there is none.
std::uint64_t ThreadStackSize() noexcept;

} // namespace melvanta
