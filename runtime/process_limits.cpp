#include "runtime/process_limits.h"

#include <csignal>
#include <malloc.h>
#include <sys/resource.h>

namespace melvanta {

void PrepareProcessLimits() noexcept
{
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  // The fetch threads would each get a heap of their own, reserving 64 MiB
  // apiece: under a 256 MiB limit, four of them leave the walk no room.
  // The extra heaps may take a quarter of the limit, one at least.
  if (const std::uint64_t space = AddressSpaceLimit(); space != 0) {
    constexpr std::uint64_t HeapReserve = 64 * 1024 * 1024;
    const std::uint64_t extra = space / 4 / HeapReserve;
    ::mallopt(M_ARENA_MAX, static_cast<int>(1 + (extra < 1 ? 1 : extra > 64 ? 64 : extra)));
  }
}

std::uint64_t AddressSpaceLimit() noexcept
{
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 0;
  return limit.rlim_cur;
}

std::uint64_t ThreadStackSize() noexcept
{
  constexpr std::uint64_t Default = 8 * 1024 * 1024;
  rlimit limit;
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return Default;
  return limit.rlim_cur;
}

} // namespace melvanta
