#pragma once
// The file that the command line asks Mivra to open (open="path"), kept as
// the pending file until the main window opens it.  A later start of the
// program hands its file to the running main window instead: it writes the
// path into the hand-over file "~%X.opn" of the work folder and posts
// UM_OPEN_HANDOFF_FILE with X.  Arguments too long for
// the hand-off's 1,072-byte buffer, or a path too long for the pending file's
// 1,041 bytes, are refused: logged, noted for the user, and start-up goes on
// without a pending file.

#include <string>

constexpr int kHandOffArgumentsSize = 1072;
constexpr int kPendingFileSize = 1041;

// false only for null arguments.
bool HandOffOpenFile(const char* arguments, bool secondInstance);

struct PendingOpenFile {
    std::string path;  // empty: no file to open
    bool exists = false;
    bool secondInstance = false;
    bool refusedTooLong = false;
};

// The last hand-off's result (GUI thread).
const PendingOpenFile& GetPendingOpenFile();
void ClearPendingOpenFile();

// Keeps a path that a later start handed over as the pending file.
void KeepHandedOverFile(const std::string& path);
