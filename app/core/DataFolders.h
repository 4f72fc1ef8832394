#pragma once
// The two writable places of the program, decided once per run: the data
// folder (settings file, profiles, tool tables, templates) and the work
// folder (temporary and hand-over files, history copies, undo journal).
//
// Installed for everyone and in UAC mode, both are the per-user data folder
// below the common application data folder ("Mivra VRKE"/<user name> when
// that folder exists, else "Mivra VRKE"/"All Users").  Otherwise data stay
// beside the program (when it may write there) and work goes to the folder
// "data" beside the program.

constexpr const char* kProductDataFolderName = "Mivra VRKE";
constexpr const char* kAllUsersFolderName = "All Users";
constexpr const char* kProgramDataFolderName = "data";
constexpr int kDataPathSize = 1040;

// The data folder, or the data folder, a separator and the name (a known
// file is found whatever the case of its name).  Leaves the buffer unchanged
// when no data folder can be found.  Raises EConvertError when the result
// does not fit.  Logs "Data path: \"%s\"" when decided.
char* GetDataPath(char* out, int size, const char* name);

// The same for the work folder; false (buffer unchanged) when no work folder
// can be made.
bool GetWorkPath(char* out, int size, const char* name);

// The work folder's subfolder of that name, created (one level).
bool MakeWorkSubfolder(char* out, int size, const char* name);

// Finds, creates and tests the per-user data folder and writes it into the
// buffer; true when it is usable.  A usable folder is kept for the run.
bool InitUserDataFolder(char* out, int size);

// The folder "data" beside the program (32 bytes of the size are kept free
// for later appends), created and tested; true when usable.
bool InitProgramDataFolder(char* out, int size);

// Test hook: forgets the decisions.
void ResetDataFoldersForTesting();
