#pragma once
// The entry of Mivra: checks the arguments, starts the utilities, hands the
// arguments to the hand-offs, runs the main window until it closes, stops the
// utilities and writes the memory report.  Returns the exit code: 1 when the
// arguments are not valid UTF-8 (nothing else is done), otherwise 0.
//
// The test seam MIVRA_AUTOCLOSE_MS (a positive number; test builds only)
// closes the main window that many milliseconds after it opened.

constexpr const char* kAutoCloseVariable = "MIVRA_AUTOCLOSE_MS";

int RunMivra(int argc, char** argv);
