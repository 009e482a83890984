#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace melvanta {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long after a stop a reader may take to accept the rest of the list,
// then how often a call that still blocks is interrupted again (a repeat
// covers a tick that came just before the call began to wait).
constexpr long GraceNs = 500'000'000;
constexpr long RepeatNs = 100'000'000;

// The handlers may run on any thread (the read-ahead has its own), so the
// state is atomic; lock-free atomics are safe in a handler.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> StopSignal = 0;
std::atomic<int> GraceOver = 0;

// The grace's ticks go to the thread that runs the list, whichever thread
// took the stop signal: only there do they cut a blocked create or write
// short.
timer_t GraceTimer;
bool GraceTimerReady = false;

void ArmGrace(long firstNs, long repeatNs)
{
  if (GraceTimerReady) {
    itimerspec grace = {{0, repeatNs}, {0, firstNs}};
    ::timer_settime(GraceTimer, 0, &grace, nullptr);
  } else {
    itimerval grace = {{0, repeatNs / 1000}, {0, firstNs / 1000}};
    ::setitimer(ITIMER_REAL, &grace, nullptr);
  }
}

extern "C" void OnStopSignal(int sig)
{
  int savedErrno = errno;
  int none = 0;
  if (StopSignal.compare_exchange_strong(none, sig)) {
    ArmGrace(GraceNs, RepeatNs);
  } else {
    // The second signal: nobody waits for the list any longer. The raised
    // signal is blocked while this handler runs and kills on its return.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  errno = savedErrno;
}

extern "C" void OnGraceOver(int) { GraceOver = 1; }

} // namespace

void InstallStopSignals()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : StopSignals)
    sigaddset(&action.sa_mask, sig);
  // No SA_RESTART: a list file that is a FIFO nobody opens, or a pipe
  // nobody reads, must not hold the stop back.
  action.sa_flags = 0;
  for (int sig : StopSignals) {
    struct sigaction old = {};
    // nohup and background jobs start us with these ignored, meaning it.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    ::sigaction(sig, &action, nullptr);
  }

  struct sigaction alarm = {};
  alarm.sa_handler = OnGraceOver;
  sigemptyset(&alarm.sa_mask);
  alarm.sa_flags = 0;
  ::sigaction(SIGALRM, &alarm, nullptr);
  if (!GraceTimerReady) {
    sigevent toThisThread = {};
    toThisThread.sigev_notify = SIGEV_THREAD_ID;
    toThisThread.sigev_signo = SIGALRM;
    // The glibc of Debian 12 names this field only through the union.
    toThisThread._sigev_un._tid = ::gettid();
    GraceTimerReady = ::timer_create(CLOCK_MONOTONIC, &toThisThread, &GraceTimer) == 0;
  }
}

int CaughtStopSignal() { return StopSignal; }

bool OutputGivenUp() { return StopSignal != 0 && GraceOver != 0; }

void EndByStopSignal()
{
  int sig = StopSignal;
  if (sig == 0)
    return;
  ArmGrace(0, 0);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, sig);
  ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  ::raise(sig);
}

} // namespace melvanta
