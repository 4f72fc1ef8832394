#pragma once
// One running program per installation.  The instance is a named mutex
// "Mivra <id>" (bytes other than 'A'..'z' and '0'..'9' become '_'), where the
// id is kept in the main settings file under "Mutex"; an id beginning with
// "null" (any case) allows any number of instances.  A second start finds the
// running main window (class "TFormCNC" or "TFormCNC.UnicodeClass", title
// beginning with "Mivra"), posts it UM_BRING_TO_FRONT and hands its request
// over before it ends.
//
// The project file type ".MVJ" is registered with the desktop: a MIME type
// and a desktop entry whose command starts the program (its path quoted)
// with open=<file>.

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t UM_BRING_TO_FRONT = 3233;
constexpr uint32_t UM_OPEN_HANDOFF_FILE = 3234;
constexpr uint32_t UM_OPEN_BRIDGE_HANDOFF = 3366;

constexpr const char* kInstanceMutexKey = "Mutex";
constexpr const char* kProductWord = "Mivra";
constexpr const char* kDefaultInstanceMutexName = "Mivra_Win32_Instance_Mutex";
constexpr const char* kMainWindowClassName = "TFormCNC";
constexpr const char* kMainWindowUnicodeClassName = "TFormCNC.UnicodeClass";
constexpr const char* kProjectMimeType = "application/x-mivra-project";
constexpr const char* kProjectDesktopEntryName = "mivra.desktop";
constexpr const char* kProjectMimePackageName = "mivra-project.xml";
constexpr const char* kInstanceLockFolderName = ".locks";
constexpr int kInstanceIdSize = 64;
constexpr int kInstanceMutexNameSize = 128;

enum InstanceClaim { kInstanceNotClaimed = -1, kFirstInstance = 0, kOtherInstanceRuns = 1 };

// 1 when another instance of this installation runs (the caller hands its
// command line over and ends), 0 when this is the first or the check is off.
int CheckSingleInstance();

// Creates the instance mutex on the first call; 0 first instance, 1 another
// holds it.  With warn, the latter beeps and shows "Another Instance of '%s'
// is already running\n(mutex: \"%s\")" titled "Mivra Warning".
int ClaimInstanceMutex(bool warn);

// True when the mutex (null: "Mivra_Win32_Instance_Mutex") was created and
// did not exist before; the handle is kept.  When the runtime folder cannot
// hold it (missing, someone else's, a file, a link), that is logged and the
// lock goes to the private folder ".locks" of the data folder; when that
// fails too, this is the first instance (logged): no one else can keep the
// program from starting.
bool CreateInstanceMutex(const char* name);
void ReleaseInstanceMutex();

// The mutex name of an id.
std::string InstanceMutexName(const char* id);
const char* InstanceId();

// The running main window (its message endpoint), or "" when there is none.
std::string FindRunningMainWindow();

// Posts UM_BRING_TO_FRONT to the running main window and waits 100 ms; false
// when there is none.
bool ActivateRunningInstance();

// Shows a warning (text, title); installed by the program.  Without one the
// warning goes to the debug log only.
void SetInstanceWarningHandler(std::function<void(const char* text, const char* title)> handler);

// Writes the MIME type of project files and the desktop entry that opens
// them (each only when it changed) and refreshes the desktop's databases;
// false when the entry could not be written or the program has no path.
bool RegisterProjectFileType();

// The desktop entry's command for a program path: the path quoted and
// escaped per the desktop entry rules, then " open=%f"; empty for a path
// that holds a line break.
std::string ProjectOpenCommand(const std::string& programPath);

// Test hook: forgets the id, the claim and the mutex.
void ResetSingleInstanceForTesting();
