#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>

namespace melvanta {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long after a stop a reader may take to accept the rest of the list.
constexpr std::int64_t GraceNs = 500'000'000;
// How often a FIFO is asked again whether its reader has come.
constexpr std::int64_t ReaderRetryNs = 20'000'000;

// The handler may run on any thread that does not block the signals, so
// the record is a lock-free atomic, which is safe in a handler.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> StopSignal = 0;

// Which of StopSignals have our handler: one ignored at start keeps SIG_IGN.
bool Handled[3] = {};

extern "C" void OnStopSignal(int sig)
{
  int none = 0;
  if (StopSignal.compare_exchange_strong(none, sig))
    return;
  // The second signal: nobody waits for the list any longer. The raised
  // signal is blocked while this handler runs and kills on its return.
  int savedErrno = errno;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = savedErrno;
}

std::int64_t NowNs()
{
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

sigset_t StopSet()
{
  sigset_t set;
  sigemptyset(&set);
  for (int sig : StopSignals)
    sigaddset(&set, sig);
  return set;
}

class SignalStopWait final : public OutputWait {
public:
  bool Stopped()
  {
    if (StopSignal == 0)
      return false;
    // The grace runs from the moment the run first sees the stop.
    if (deadlineNs_ == 0)
      deadlineNs_ = NowNs() + GraceNs;
    return true;
  }

  bool WaitWritable(int fd) override
  {
    pollfd ready = {fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) > 0 || Sleep(&ready, -1);
  }

  bool WaitAWhile() override { return Sleep(nullptr, ReaderRetryNs); }

private:
  // Sleeps until `ready` is (when given), for at most `mostNs` (-1: no
  // limit before a stop) and never past the stop's deadline. The stop
  // signals are blocked from the look at the stop to the sleep, which
  // takes them again: one that comes in between wakes it at once. True
  // when `ready` is, or the while is over; false when the deadline is.
  bool Sleep(pollfd* ready, std::int64_t mostNs)
  {
    const sigset_t stops = StopSet();
    sigset_t taken;
    for (;;) {
      ::pthread_sigmask(SIG_BLOCK, &stops, &taken);
      std::int64_t waitNs = mostNs;
      if (Stopped()) {
        std::int64_t leftNs = deadlineNs_ - NowNs();
        if (leftNs <= 0) {
          ::pthread_sigmask(SIG_SETMASK, &taken, nullptr);
          return false;
        }
        if (waitNs < 0 || leftNs < waitNs)
          waitNs = leftNs;
      }
      timespec timeout = {static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
      int n = ::ppoll(ready, ready != nullptr ? 1 : 0, waitNs < 0 ? nullptr : &timeout, &taken);
      int err = errno;
      ::pthread_sigmask(SIG_SETMASK, &taken, nullptr);
      if (n > 0)
        return true;
      if (n < 0 && err != EINTR)
        return true; // the write that follows reports what is wrong
      if (n == 0 && waitNs == mostNs)
        return true;
      // Woken by a stop, or the deadline's part of the wait is over: the
      // next turn tells which.
    }
  }

  std::int64_t deadlineNs_ = 0;
};

} // namespace

void InstallStopSignals()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_mask = StopSet();
  // No SA_RESTART: a read of the walk that a signal can cut short (a file
  // under a lease) must not hold the stop back.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
    struct sigaction old = {};
    // nohup and background jobs start us with these ignored, meaning it.
    if (::sigaction(StopSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    Handled[i] = ::sigaction(StopSignals[i], &action, nullptr) == 0;
  }
}

int CaughtStopSignal() { return StopSignal; }

namespace {

SignalStopWait& TheStopWait()
{
  static SignalStopWait wait;
  return wait;
}

} // namespace

bool StopSeen() { return TheStopWait().Stopped(); }

OutputWait& StopWait() { return TheStopWait(); }

void EndByStopSignal()
{
  // The default action first, then the look: a signal before it is
  // recorded and raised here, one after it ends the program by itself.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
    if (Handled[i])
      ::sigaction(StopSignals[i], &fallback, nullptr);
  }
  int sig = StopSignal;
  if (sig == 0)
    return;
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
  ::raise(sig);
}

} // namespace melvanta
