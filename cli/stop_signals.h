#pragma once

#include "runtime/output_wait.h"

namespace melvanta {

/// Makes SIGINT, SIGTERM and SIGHUP stop a run the way the window's Stop
/// button does: the first one is recorded, and the next ProcessMessages
/// turns it into a stop request; a second one ends the program at once. A
/// signal that was ignored at start stays ignored.
void InstallStopSignals();

/// The stop signal caught so far, 0 when none.
int CaughtStopSignal();

/// Whether a stop signal has come; the first true starts the half second
/// that the outputs are given to take the rest.
bool StopSeen();

/// How the command line's outputs wait: as long as their reader wants until
/// a stop signal comes, then until half a second after the stop was first
/// seen. The waits take the stop signals only while they sleep (as ninja's
/// subprocess loop does), so a signal is never missed by a wait that has
/// just begun.
OutputWait& StopWait();

/// At the program's end, with the list closed: from here on a stop signal
/// has its default action and ends the program at once; one caught before
/// is raised again, so the parent sees the program die of it. Returns only
/// when no stop signal was caught.
void EndByStopSignal();

} // namespace melvanta
