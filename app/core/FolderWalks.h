#pragma once
// Walks over folders (copying a tree, finding a folder, listing files), the
// folder write test, and whether a path lies where programs are installed
// for everyone.  Walks never enter symbolic links to folders, and stop
// quietly at folders they cannot read; the folder search enters no mount
// point either and goes no deeper than its depth limit.

#include <string>
#include <vector>

// Creates the target folder (one level) and adds one to the counter; then
// copies every file of the source folder that matches the mask into it
// (never over an existing file; counted either way), and copies every
// matching subfolder the same way.  Returns the number of matching files.
int CopyFolderTree(const char* sourceFolder, const char* mask, const char* targetFolder, int* counter);

// The depth below which the folder search looks by default: the deepest
// nesting an ODB++ job may have.
constexpr int kFolderSearchDepthLimit = 64;

// Depth first below root (entries matching the mask): the first folder whose
// name equals `name` (ASCII case ignored); its path into out[size].  Folders
// down to maxDepth levels below root are compared, and only those above it
// are entered.
bool FindFolderRecursive(const char* root, const char* mask, const char* name, int* counter, int size, char* out,
                         int maxDepth = kFolderSearchDepthLimit);

// The path lies where programs are installed for everyone (below /usr or
// /opt, or a folder the user cannot write).  False for null.
bool IsUnderProgramFiles(const char* path);

// IsUnderProgramFiles of the program's folder, computed once.
bool ProgramUnderProgramFiles();

// True when the folder is not usable: empty, missing and not creatable, or
// failing the file write test of folder/testtest.
bool FolderWriteTestFails(const char* folder);

// Writes 13 random odd bytes to a test file beside path (a temporary name of
// this process and call, platform/AtomicFileWrite.h), checks size and
// contents, and removes the file; true on any failure.  The test files that
// killed tests left beside path go first.
bool FileWriteTestFails(const char* path);

// Writes the bytes with fopen "wb", flushes and closes; true only when all
// were written and the file closed without error.
bool WriteSmallFile(const char* path, const void* bytes, int count);

// Test hook: forgets the cached answer of ProgramUnderProgramFiles.
void ResetProgramFilesAnswerForTesting();
