#pragma once

namespace melvanta {

/// Makes SIGINT, SIGTERM and SIGHUP stop a run the way the window's Stop
/// button does: the first one sets a flag that the next ProcessMessages
/// turns into a stop request; a second one ends the program at once. The
/// handlers do not restart system calls, so a create or write blocked on
/// its output returns. A signal that was ignored at start stays ignored.
void InstallStopSignals();

/// The stop signal caught so far, 0 when none.
int CaughtStopSignal();

/// Whether an output that a signal has cut short is to be given up: the
/// list's create and writes, and the program's messages. A stop gives the
/// output a short grace to take the rest of the list; once it is over, a
/// create or write that blocks is interrupted and given up.
bool OutputGivenUp();

/// After a stop, with the list closed: restores the signal's default action
/// and raises it again, so the parent sees the program die of it. Returns
/// only when no stop signal was caught.
void EndByStopSignal();

} // namespace melvanta
