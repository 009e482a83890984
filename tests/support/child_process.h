#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace melvanta::test {

/// Runs `body` in a forked child and returns what it returned, or -1 when
/// the child did not end normally (killed by a signal, say). For cases that
/// change the process for good: lowered hard limits, signal dispositions.
/// `body` must not use GoogleTest's assertions; it reports by its result.
int RunInChild(const std::function<int()>& body);

/// `body` in a child whose address space may grow by `extra` bytes only:
/// its result, or 2 (no size to start from) or 3 (no limit could be set).
int RunUnderMemoryGrowth(std::size_t extra, const std::function<int()>& body);

/// `body` in a child whose whole address space is `bytes`: its result, or 3
/// when no limit could be set.
int RunUnderAddressSpace(std::size_t bytes, const std::function<int()>& body);

/// A child process that holds a write lease on `path` and does not give it
/// up when told to: it keeps it for 30 s (the system breaks a lease only
/// after /proc/sys/fs/lease-break-time), or until the object goes.
class StubbornLeaseHolder {
public:
  explicit StubbornLeaseHolder(const std::string& path);
  ~StubbornLeaseHolder();
  StubbornLeaseHolder(const StubbornLeaseHolder&) = delete;
  StubbornLeaseHolder& operator=(const StubbornLeaseHolder&) = delete;
  /// False when the file system takes no leases.
  bool Held() const { return held_; }
  /// Whether the holder is still there, holding the lease.
  bool StillHolding() const;

private:
  pid_t pid_ = -1;
  bool held_ = false;
};

} // namespace melvanta::test
