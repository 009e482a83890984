/*
 * Adjusts two process-wide settings in turn; a call that fails is ignored and leaves its setting
 * as it was.
 */
#include "runtime/process_limits.h"

#include <csignal>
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
}

} // namespace melvanta
