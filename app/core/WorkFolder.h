#pragma once
// Names in the work folder and its clean-up.  Temporary files live in
// subfolders whose names begin with "~" (hexadecimal in upper case):
// "~Temp", "~%08X%04X" (tick count, counter), "~%X" (unique tick number),
// "~%08X" (tick count); project history copies in the subfolder "history",
// named "<project> {dd-mm-yyyy hh.mm.ss}.MVJ".  Every folder named is made
// (one level) when missing.  Buffers take paths of `size` bytes; a result
// that does not fit raises EConvertError.

#include <cstdint>

constexpr const char* kTempSubfolderName = "~Temp";
constexpr const char* kHistorySubfolderName = "history";
constexpr int kTempFolderPartLimit = 228;
constexpr uint32_t kCleanUpBudgetUnits = 5000;    // 10 s of the program clock
constexpr uint32_t kPurgeWorkBudgetUnits = 2500;  // 5 s of the program clock

// work/~Temp/name.
bool MakeTempFilePath(char* out, int size, const char* name);

// work/~<tick><counter>/name: a folder of its own for every call.
bool MakeUniqueTempPath(char* out, int size, const char* name);

// Replaces a path by MakeUniqueTempPath of its own file name; false when the
// name does not fit 256 bytes or is not UTF-8.
bool ReplaceWithTempPath(char* path, int size);

// MakeUniqueTempPath of the source's base name with the new extension when
// that base name is a safe file name shorter than 128 characters, else of
// "~<tick><counter><extension>".
bool MakeTempFileNameWithExt(char* out, int size, const char* sourcePath, const char* newExtension);

// Creates work/~<unique tick number> and writes its path.
bool CreateSessionTempFolder(char* out, int size);

// Creates work/~<tick>/name; out, or null when it cannot be made.
char* CreateUniqueTempFolder(char* out, int size, const char* name);

// work/history/<name or "Mivra"> <timestamp tag>.MVJ; the history folder is
// made.
bool MakeProjectHistoryPath(char* out, int size, const char* name);

// Cuts the text at its first " {" and removes blanks at both ends, so that a
// history name gives its project name again.  Null for null.
char* CutAtTimestampTag(char* text);

// The path lies in the work folder: it begins with the work folder's path
// (ASCII case ignored, either separator) followed by a separator.
bool IsUnderWorkFolder(const char* path);

// Purges every "~*" subfolder of the work folder within 10 s; files directly
// in the work folder stay.  True when at least one file was deleted.
bool CleanUpTempFiles();

// At close: deletes the "~*" files directly in the work folder and the
// files of its "~*" subfolders, recursively through "~*" subfolders, within
// 5 s (CleanUpTempFiles then removes those subfolders whole).  Links are
// deleted as links.  True when at least one file was deleted.
bool PurgeWorkFiles();

// Purges and removes each subfolder of the folder matching the mask until
// the clock passes the deadline; the number of files deleted.
int PurgeMatchingFolders(const char* folder, const char* mask, int depth, uint32_t deadline);

// Deletes everything below the folder and the folder itself ("FAIL: %s" for
// a file that stays); the number of files tried.  Deadline 0: no limit.
// Links are deleted as links; their targets are never entered.
int PurgeFolderTree(const char* folder, int depth, uint32_t deadline);
