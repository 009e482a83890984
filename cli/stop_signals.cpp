#include "cli/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <sys/time.h>

namespace melvanta {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long after a stop a reader may take to accept the rest of the list,
// then how often a call that still blocks is interrupted again (a repeat
// covers a tick that came just before the call began to wait).
constexpr suseconds_t GraceUs = 500000;
constexpr suseconds_t RepeatUs = 100000;

volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t GraceOver = 0;

extern "C" void OnStopSignal(int sig)
{
  int savedErrno = errno;
  if (StopSignal != 0) {
    // The second signal: nobody waits for the list any longer. The raised
    // signal is blocked while this handler runs and kills on its return.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  } else {
    StopSignal = sig;
    itimerval grace = {{0, RepeatUs}, {0, GraceUs}};
    ::setitimer(ITIMER_REAL, &grace, nullptr);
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
}

int CaughtStopSignal() { return StopSignal; }

bool OutputGivenUp() { return StopSignal != 0 && GraceOver != 0; }

void EndByStopSignal()
{
  int sig = StopSignal;
  if (sig == 0)
    return;
  itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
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
