#pragma once
// Existence tests, folder listings and changes to the file system, on UTF-8
// paths (Utf8Files.h) with either separator; most routines accept and strip
// a leading "file://".  Failures are logged to the debug log in fixed lines
// and reported by the result.
//
// Symbolic links are never followed by the purge: a link is removed as a
// link, and nothing it points to is entered or deleted.

#include <cstdint>
#include <string>

#include "app/core/TextBuffer.h"
#include "app/core/Utf8Files.h"

// Starts a search; null or a pattern beginning with "//" or "http://" is
// refused (null handle).
Utf8FindHandle FindFirstEntry(const char* pattern, FindDataUtf8* record);
bool FindNextEntry(Utf8FindHandle search, FindDataUtf8* record);
void FindCloseEntry(Utf8FindHandle search);

// Zero-fills the record and fills it for the path; true when found.
bool GetFindData(const char* path, FindDataUtf8* record);

// A file or folder matching the path (wildcards allowed, case ignored)
// exists.  Null, empty, "//..." and "http://..." give false.
bool PathExists(const char* path);

// Low 32 bits of the size of the first match, -1 when nothing matches.
int32_t GetFileSize32(const char* path);

// The path names a folder (one trailing separator of a path longer than 3
// characters is dropped first).
bool FolderExists(const char* path);

// The path itself when it exists; otherwise the path with its last part
// replaced by the one entry of its folder that differs only in case (when
// there is exactly one); otherwise the path as given.  '\' becomes '/'.
std::string FindPathIgnoringCase(const char* path);

// The path with every part that does not exist as written replaced by the
// entry of its folder that equals it ignoring ASCII case (of several, the
// first in listing order, FileNameOrderKey); from the first part that has
// no such entry on, the rest as given.  '\' becomes '/'.  Job files written
// on a platform that ignores case ("MATRIX/matrix", "FEATURES") are found
// this way whatever case their folders and names have.
std::string FindPathIgnoringAsciiCase(const std::string& path);

// One level; logs "Error creating folder '%s'".
bool EnsureFolder(const char* path);

// Renames or moves (never over an existing target); logs "Error Rename %s to %s".
bool RenamePath(const char* oldPath, const char* newPath);

// Deletes a file (a link as a link).  A missing file counts as deleted; a
// read-only file loses the attribute and is tried once more, and when that
// fails too "Can't delete '%s'" is logged.
bool RemoveFile(const char* path);

// Removes an empty folder.
bool RemoveFolder(const char* path);

// Copies with the log line "Copying '%s' to '%s' ... OK|FAIL"; the same path
// twice (ASCII case ignored) copies nothing and succeeds.
bool CopyFileLogged(const char* source, const char* target, bool failIfExists);

// Deletes the files matching patternA in the folder and, below it, the files
// matching patternB in every subfolder matching patternA, to any depth;
// with removeFolders each folder is removed after it is emptied.  Stops once
// the program clock passes the deadline (0: none).  Returns the number of
// files it tried to delete.
int PurgeFiles(const char* folder, const char* patternA, const char* patternB, int depth, bool removeFolders,
               uint32_t deadline);

// Lists the files (not folders) matching a pattern with a folder part and
// appends "folder/name\r\n" to fullPaths and "name\r\n" to names (either may
// be null); the count.  Raises EConvertError "Directory enumeration failed;
// no entries were skipped" when the listing breaks off with an error.
int ListFolderFiles(const char* pattern, TextBuffer* fullPaths, TextBuffer* names);

constexpr const char* kEnumerationFailedText = "Directory enumeration failed; no entries were skipped";

// True when the attributes describe a folder that a walk may enter: a real
// folder, not a link to one.
inline bool IsEnterableFolder(uint32_t attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// "." and "..".
bool IsDotEntry(const char* name);
