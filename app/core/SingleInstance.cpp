/*
 * Decides at start whether this installation already runs, and registers the project file type
 * with the desktop. CheckSingleInstance gets the id from the settings, claims a mutex named after
 * it and, when another process holds that, raises the other's main window or warns. The id and the
 * claim are kept in file-level state, so later calls reuse the first answer. The registration is
 * separate from this: it writes two files and refreshes the desktop databases for those that
 * changed.
 */
#include "app/core/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessStart.h"
#include "platform/ShellFolders.h"
#include "platform/SystemTicks.h"
#include "platform/WindowMessages.h"

namespace {

// Held while namedMutex is created or released.
std::mutex instanceMutex;
char instanceId[kInstanceIdSize] = "";
bool idKnown = false;
int claim = kInstanceNotClaimed;
mivra::platform::NamedMutex namedMutex;
std::function<void(const char*, const char*)> warningHandler;

void ShowWarning(const std::string& text, const char* title) {
    DebugPrintf("%s: %s\r\n", title, text.c_str());
    if (warningHandler) warningHandler(text.c_str(), title);
}

std::string ReadTextFile(const std::string& path) {
    char* block = nullptr;
    int size = 0;
    if (!PathExists(path.c_str()) || !ReadWholeFile(path.c_str(), &block, &size)) return {};
    // The text is copied with its size before the block goes back to the tracked heap, so zero
    // bytes in a file survive.
    std::string text(block, static_cast<size_t>(size));
    TrackedFree(&block);
    return text;
}

// Writes the file when its contents differ; whether it holds them now.
bool WriteIfChanged(const std::string& folder, const std::string& name, const std::string& contents, bool* changed) {
    *changed = false;
    std::string path = JoinPath(folder, name);
    // A missing or unreadable file reads as empty text, which differs from the non-empty contents
    // passed here and so leads to a write.
    if (ReadTextFile(path) == contents) return true;
    // Makes the folders from the top down, a parent before its child: "/a/b" gives "/a", then
    // "/a/b" when no further slash is found. The search starts at 1 to pass over the leading
    // slash.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        EnsureFolder(folder.substr(0, slash).c_str());
        if (slash == std::string::npos) break;
    }
    *changed = WriteWholeFile(path.c_str(), contents.data(), static_cast<int>(contents.size()));
    return *changed;
}

std::string MimePackage() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(kProjectMimeType) +
           "\">\n"
           "    <comment>Mivra project</comment>\n"
           "    <glob pattern=\"*.mvj\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

}  // namespace

std::string InstanceMutexName(const char* id) {
    std::string name = kProductWord;
    if (id && *id) name += std::string(" ") + id;
    // Cut to 127 bytes, which leaves room for a terminator in a buffer of kInstanceMutexNameSize.
    if (name.size() >= static_cast<size_t>(kInstanceMutexNameSize)) name.resize(kInstanceMutexNameSize - 1);
    // The space put before the id is replaced as well: the id "1A2B" gives "Mivra_1A2B".
    for (char& c : name) {
        bool kept = (c >= 'A' && c <= 'z') || (c >= '0' && c <= '9');
        if (!kept) c = '_';
    }
    return name;
}

const char* InstanceId() {
    return instanceId;
}

bool CreateInstanceMutex(const char* name) {
    std::lock_guard<std::mutex> lock(instanceMutex);
    using Result = mivra::platform::NamedMutex::Result;
    const std::string mutexName = name ? name : kDefaultInstanceMutexName;
    Result result = namedMutex.Create(mutexName);
    // Only Failed goes on to the fallback; a mutex that already exists is a valid answer and
    // returns false at once.
    if (result != Result::Failed) return result == Result::Created;
    // A runtime folder that cannot be used is no sign of another instance:
    // anyone may make /tmp/mivra-<uid> first.  The lock moves to a folder
    // of this installation that no one else can touch.
    DebugPrintf("Instance mutex '%s': no usable runtime folder (%s)\r\n", mutexName.c_str(), std::strerror(errno));
    char dataFolder[kDataPathSize] = "";
    try {
        GetDataPath(dataFolder, sizeof dataFolder, nullptr);
    } catch (const EConvertError&) {
        // An empty path makes the code below pass over the private folder.
        dataFolder[0] = '\0';
    }
    if (dataFolder[0]) {
        std::string lockFolder = JoinPath(dataFolder, kInstanceLockFolderName);
        result = namedMutex.CreateInFolder(lockFolder, mutexName);
        if (result != Result::Failed) {
            DebugPrintf("Instance mutex '%s' kept in '%s'\r\n", mutexName.c_str(), lockFolder.c_str());
            // The answer means the same as for the runtime folder: false when another process
            // already has the lock there.
            return result == Result::Created;
        }
    }
    DebugPrintf("Instance mutex '%s': no private folder for it either; running as the first instance\r\n",
                mutexName.c_str());
    return true;
}

void ReleaseInstanceMutex() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    namedMutex.Release();
}

int ClaimInstanceMutex(bool warn) {
    std::string name = InstanceMutexName(instanceId);
    // The mutex is tried once only. A second try by this process could meet its own lock, so the
    // first outcome is kept in claim and a later call with warn just reports it.
    if (claim == kInstanceNotClaimed) claim = CreateInstanceMutex(name.c_str()) ? kFirstInstance : kOtherInstanceRuns;
    if (warn && claim == kOtherInstanceRuns) {
        LoggedBeep(0x10);
        char text[256];
        std::snprintf(text, sizeof text, "Another Instance of '%s' is already running\n(mutex: \"%s\")", kProductWord,
                      name.c_str());
        ShowWarning(text, "Mivra Warning");
    }
    return claim;
}

std::string FindRunningMainWindow() {
    for (const mivra::platform::ProgramWindow& window : mivra::platform::ListProgramWindows()) {
        bool classMatches = window.className == kMainWindowClassName || window.className == kMainWindowUnicodeClassName;
        // Compares only the start of the title, so "Mivra - board" matches; a title shorter than
        // the product word does not.
        if (classMatches && window.title.compare(0, std::strlen(kProductWord), kProductWord) == 0)
            return window.endpoint;
    }
    return {};
}

bool ActivateRunningInstance() {
    std::string window = FindRunningMainWindow();
    if (window.empty()) return false;
    mivra::platform::PostWindowMessage(window, UM_BRING_TO_FRONT, 0, 0);
    // The running window raises itself when the message arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

int CheckSingleInstance() {
    if (!idKnown) {
        SettingsReadString(kInstanceMutexKey, instanceId, sizeof instanceId, "");
        // With no id stored, the tick count in hex becomes the id. It is written back at once so
        // that the next start builds the same mutex name and can find this instance.
        if (!instanceId[0]) {
            std::snprintf(instanceId, sizeof instanceId, "%X", mivra::platform::SystemTickCount());
            SettingsWriteString(kInstanceMutexKey, instanceId);
        }
        idKnown = true;
    }
    // Returns before any claim, so with such an id no mutex is made and claim stays
    // kInstanceNotClaimed.
    if (StartsWithNoCase(instanceId, "null")) return 0;
    if (ClaimInstanceMutex(false) == kFirstInstance) return 0;
    if (ActivateRunningInstance()) return 1;
    // The mutex is held but no main window was found to raise. This call does not try the mutex
    // again; it only shows the warning, and the caller is still told to end.
    ClaimInstanceMutex(true);
    return 1;
}

void SetInstanceWarningHandler(std::function<void(const char* text, const char* title)> handler) {
    warningHandler = std::move(handler);
}

std::string ProjectOpenCommand(const std::string& programPath) {
    // A line break would end the Exec line early and let the rest of the path be read as further
    // lines of the entry.
    if (programPath.empty() || programPath.find_first_of("\r\n") != std::string::npos) return {};
    std::string quoted = "\"";
    for (char c : programPath) {
        // First layer: inside double quotes these four characters need a backslash before them.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A single '%' starts a field code in an Exec line, so one in the path is doubled; the %f
        // added below stays single for the desktop to fill in.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" open=%f";
    // The string-value escape of the desktop entry format comes on top.
    std::string value;
    // Second layer: each backslash is doubled, those of the first layer too. The path /opt/a$b
    // becomes /opt/a\$b and then /opt/a\\$b, and one backslash in the path ends as four.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

bool RegisterProjectFileType() {
    std::vector<char> program(32768);
    if (GetModuleFileNameUtf8(nullptr, program.data(), static_cast<int>(program.size())) <= 0) return false;
    std::string command = ProjectOpenCommand(program.data());
    std::string dataHome = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_LOCAL_APPDATA, true);
    if (command.empty() || dataHome.empty()) return false;

    bool mimeChanged = false, entryChanged = false;
    std::string mimeFolder = JoinPath(dataHome, "mime");
    // The package goes into the "packages" subfolder, while update-mime-database below is given
    // its parent, mimeFolder.
    WriteIfChanged(JoinPath(mimeFolder, "packages"), kProjectMimePackageName, MimePackage(), &mimeChanged);
    std::string applications = JoinPath(dataHome, "applications");
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Mivra\n"
        "Comment=PCB milling and drilling\n"
        "Exec=" +
        command +
        "\n"
        "MimeType=" +
        std::string(kProjectMimeType) +
        ";\n"
        "Terminal=false\n";
    // The result of this write alone is returned; the MIME package above only decides whether its
    // database is refreshed.
    bool written = WriteIfChanged(applications, kProjectDesktopEntryName, entry, &entryChanged);
    // The changed flags are set only by a successful write, so an unchanged or unwritable file
    // starts no refresh.
    if (mimeChanged) mivra::platform::StartDetachedProgram({"update-mime-database", mimeFolder});
    if (entryChanged) mivra::platform::StartDetachedProgram({"update-desktop-database", applications});
    return written;
}

void ResetSingleInstanceForTesting() {
    {
        // The inner block ends the lock before the remaining state is cleared.
        std::lock_guard<std::mutex> lock(instanceMutex);
        namedMutex.Release();
    }
    instanceId[0] = '\0';
    // Makes the next CheckSingleInstance read the id from the settings again.
    idKnown = false;
    claim = kInstanceNotClaimed;
}
