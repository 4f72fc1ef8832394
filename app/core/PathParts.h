#pragma once
// Taking paths apart and putting them together.  Paths are UTF-8; both '/'
// and '\' separate folders (stored paths may come from Windows), and a colon
// counts only as the drive colon of a "C:" prefix, so a Linux name that holds
// a colon or a dot in a folder name is never cut there.  Paths this program
// makes use '/'.
//
// The results go to the caller's buffer of the given size; the routines that
// say so raise EConvertError when a result does not fit.

#include <string>

constexpr char kPathSeparator = '/';

constexpr const char* kFileNameBufferErrorText = "File name buffer is too small or invalid UTF-8";
constexpr const char* kProgramPathErrorText = "Cannot obtain executable path";

// The path after a leading "file://" (ASCII case ignored); null stays null.
const char* StripFileUrl(const char* path);

// The form of a path for the system calls ('\' becomes '/'); false when it
// is not valid UTF-8.
bool NativePathOf(const char* path, std::string& native);

// folder + '/' + name (no doubled separator when the folder ends in one).
std::string JoinPath(const std::string& folder, const std::string& name);

// Index of the first character of the name part: after the last separator
// or the drive colon.
size_t NamePartStart(const std::string& path);

// The name part; false (no exception) when it does not fit, is not valid
// UTF-8 or the size is 0 or less.
bool ExtractFileNamePart(const char* path, char* out, int size);

// The name part without everything from its last dot; its length.  A null
// path counts as empty.  Raises EConvertError when it does not fit.
int ExtractFileBaseName(const char* path, char* out, int size);

// Replaces the extension in place: a new extension gets a leading dot when it
// has none; an empty one just removes the old.  Returns 1; raises
// EConvertError when the result does not fit path[size].
int ChangeFileExtInPlace(char* path, int size, const char* extension);

// The program's folder; with a name, the folder, a separator and the name.
// Raises EConvertError "Cannot obtain executable path" when the program's
// file cannot be named, and the copy's error when it does not fit.
char* GetProgramPath(char* out, int size, const char* name);

// The folder that GetProgramPath reports (empty: the running program's own):
// a tool that acts for the program installed in another folder names it.
void SetProgramFolder(const std::string& folder);
// Tests' name for the same.
inline void SetProgramFolderForTesting(const std::string& folder) {
    SetProgramFolder(folder);
}
