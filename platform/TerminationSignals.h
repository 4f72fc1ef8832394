#pragma once
// The requests to end the program that arrive as signals (SIGTERM, SIGINT,
// SIGHUP: the end of the session, Ctrl+C, the terminal going away).  The
// handlers only write the signal's number into a pipe; an event loop watches
// the pipe's read end and closes the program in its own time, so that the
// ordinary shut-down runs.

namespace mivra::platform {

// Installs the handlers once; the pipe's read end (non-blocking), or -1 when
// the pipe or a handler could not be set up.
int InstallTerminationSignalPipe();

// Empties the pipe; the number of the last signal that arrived, 0 for none.
int TakeTerminationSignal();

// A termination signal has arrived since the handlers were installed: what
// is still to come of the program's start is left out, and no wait of the
// start goes on.  Stays set until the handlers are removed.
bool TerminationRequested();

// Puts the default handlers back and closes the pipe.
void RemoveTerminationSignalPipe();

}  // namespace mivra::platform
