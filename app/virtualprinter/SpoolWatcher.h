#pragma once
// The spool watcher: a thread that claims the print jobs the backend leaves
// in the user's spool folder (SpoolFolder.h), oldest first, by locking
// "Mivra.N" and renaming it to "~mivratemp~%X.tmp", decodes each
// (DecodeSpoolFile) into the page list and deletes it; each reading of the
// folder removes the temporaries that killed processes left.  It polls
// every 100 ms and leaves files alone while the main window is in CNC mode.

#include <string>

// Makes the page list and starts the thread on the spool folder (the
// user's own when folder is empty); true when the thread runs.
bool StartSpoolWatcher(const std::string& folder = std::string());
// Stops the thread (waiting at most kSpoolWatcherStopMs) and frees the page
// list with its pages; true when the thread had ended in time.
bool StopSpoolWatcher();
constexpr int kSpoolWatcherStopMs = 10000;

// The main window's CNC mode as the watcher sees it.
void SetSpoolWatcherCncMode(bool cncMode);
// The folder being watched (empty when no watcher runs).
std::string SpoolWatcherFolder();
