#pragma once
// Where the DipTrace exporter keeps what it produces: the per-user data
// folder "DipTraceOdbExport" in the local application data folder, with the
// shared log Logs/bridge.log, the guard pending.txt, one run folder per
// export below Runs, and the target settings that Mivra writes.
#include <string>

namespace diptrace_bridge {

// The data folder; "Cannot find LocalAppData." when the user's local
// application data folder is unknown.  Not created here.
std::string BridgeDataFolder();

// Appends "[YYYY-MM-DD hh:mm:ss pid=N] " + text to Logs/bridge.log of the
// data folder (made with its parents) and, once a run log is set, to that
// file too.  Lines that cannot be written are lost.
void AppendBridgeLog(const std::string& text);

// Points the run log (one per process) at a file; empty turns it off.
void SetRunLog(const std::string& path);

// The line prefix for a broken-down local time and a process id.
std::string BridgeLogPrefix(int year, int month, int day, int hour, int minute, int second, unsigned long pid);

// A new GUID in registry form: braces, upper-case hexadecimal, 8-4-4-4-12.
std::string NewRunName();

// Makes Runs/<new GUID>/native below the data folder; that folder must be
// new ("Cannot create a new private export directory.").  Returns the run
// folder.
std::string CreateRunFolder();

}  // namespace diptrace_bridge
