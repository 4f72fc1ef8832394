#pragma once
// How the running main window takes requests from later starts of the
// program: it listens for window messages of other processes, comes to the
// front on UM_BRING_TO_FRONT, and on UM_OPEN_HANDOFF_FILE reads the path that
// the later start left in the work folder ("~%X.opn", X from lParam),
// deletes that file and keeps the path as the pending file to open.

class TFormCNC;

// Sets up the message endpoint and the two handlers; false when the
// endpoint could not be made (the window still works, but later starts
// cannot find it).
bool InstallInstanceHandOver(TFormCNC* window);

// The name of the hand-over file for the tick number ("~%X.opn").
const char* HandOverFileName(char* out, int size, unsigned tickNumber);

// Reads and deletes the hand-over file of the tick number and keeps its path
// as the pending file; false when there is no usable file.
bool TakeHandOverFile(unsigned tickNumber);
