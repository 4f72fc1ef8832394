/*
 * Copies the plug-in package into the plug-in folders of detected KiCad releases and then has each
 * release's API server switched on. InstallIfNeeded drives the main path: check the package, clear
 * the leftovers of killed runs, compare file by file, copy when something differs, connect the
 * server. Uninstall walks the same releases and deletes their plug-in folders.
 * RefreshPluginDescriptions is a separate path that edits one text inside manifests already
 * installed. A single package list serves the completeness check, the comparison and the copy, so
 * the three agree on what an installation consists of.
 */
#include "app/bridges/KiCadPlugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadApiServer.h"
#include "app/bridges/KiCadConfigFile.h"
#include "app/core/PathParts.h"
#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/DirectoryTree.h"
#include "platform/AtomicFileWrite.h"
#include "platform/StaleTemporaries.h"

namespace torvane::kicad {

namespace {

// The package's files, in the order in which they are checked and
// installed: the list the build stages the package from.
constexpr const char* kPackageFiles[] = {
#include "KiCadPackageFiles.inc"
};

// Every answer but kKeep counts as not current. The message is dropped, because the copy that
// follows gives its own reason when it fails.
bool IsCurrent(const std::string& source, const std::string& target) {
    std::string message;
    return bridge_files::NeedsUpdate(source, target, message) == bridge_files::kKeep;
}

// Deletes the folder depth first, then the emptied folder itself. Each level names its entries
// relative to the descriptor it opened, not by a full path that may have changed meanwhile, and
// O_NOFOLLOW makes the open fail on a link. The first entry that cannot be removed ends the walk
// with false; what was deleted until then stays deleted.
bool RemoveTreeAt(int parentFd, const char* name) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes the descriptor over only when it succeeds. On failure it is closed by hand,
    // otherwise closedir closes it, so fd may be used until then.
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW examines the link itself: a link to a folder is not S_ISDIR, goes to
        // unlinkat, and its target stays.
        if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        const bool removed =
            S_ISDIR(st.st_mode) ? RemoveTreeAt(fd, child.c_str()) : ::unlinkat(fd, child.c_str(), 0) == 0;
        if (!removed) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    // AT_REMOVEDIR takes only an empty folder, so an entry that appeared after the listing also
    // ends in false.
    return ok && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// The position of the quote that closes the JSON string starting at `start`:
// a quote preceded by an even number of backslashes.
size_t ClosingQuote(const std::string& text, size_t start) {
    // The length of the backslash run directly before the current character. In a\"b\\" the first
    // quote follows one backslash and is passed over; the last follows two, which are an escaped
    // backslash, and closes the string.
    size_t backslashes = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++backslashes;
            continue;
        }
        if (text[i] == '"' && backslashes % 2 == 0) return i;
        backslashes = 0;
    }
    return std::string::npos;
}

// The temporary files that killed runs left in the folders the installer
// writes for the installation: its plug-in folder and its settings folder.
void SettleKilledRuns(const InstalledKiCadVersion& installation) {
    const std::string plugin = PluginInstallFolder(installation);
    if (!plugin.empty()) mivra::platform::RemoveStaleTemporariesIn(plugin);
    const std::string settings = KiCadCommonJsonPath(installation.Version);
    if (!settings.empty()) mivra::platform::RemoveStaleTemporariesIn(settings.substr(0, settings.find_last_of('/')));
}

// The release's common settings say that its API server is on.  Only read:
// a release Mivra does not configure is never written to.
bool IsApiServerSwitchedOn(const InstalledKiCadVersion& installation) {
    const std::string path = KiCadCommonJsonPath(installation.Version);
    bool enabled = false;
    bool present = false;
    std::string message;
    // A missing or unreadable settings file counts as switched off, so in doubt the user is told
    // the step.
    return !path.empty() && IsExistingFile(path) && ReadApiServerState(path, enabled, present, message) && enabled;
}

}  // namespace

std::string PackageFolder() {
    char folder[4096];
    // An exception becomes the empty name, at which InstallIfNeeded stops before it touches
    // anything.
    try {
        GetProgramPath(folder, sizeof folder, nullptr);
    } catch (...) {
        return "";
    }
    return JoinPath(folder, "Lonvexes/KiCad");
}

std::string PluginInstallFolder(const InstalledKiCadVersion& installation) {
    // Without this test JoinPath would return the bare plug-in name, a relative path, and installs
    // and removals would act in the current folder.
    if (installation.PluginFolder.empty()) return "";
    return JoinPath(installation.PluginFolder, kPluginFolderName);
}

bool CreateDirectoryTree(const std::string& path) {
    // Trailing separators go, but a lone "/" is kept: "/a/b//" becomes "/a/b".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return EnsureDirectoryTree(trimmed);
}

bool RemoveDirectoryTree(const std::string& path) {
    struct stat st {};
    // lstat looks at the path itself, so that a link is recognised as one below. An empty path, as
    // from an unknown documents home, counts as already removed.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return true;
    // A link in the folder's place is removed itself, its target stays.
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0;
    // A plain file in the folder's place is left there, and the answer is still true.
    if (!S_ISDIR(st.st_mode)) return true;
    return RemoveTreeAt(AT_FDCWD, path.c_str());
}

// Tests presence only, not age or content; InstallIfNeeded adds the comparison through IsCurrent.
bool IsPluginComplete(const InstalledKiCadVersion& installation) {
    const std::string folder = PluginInstallFolder(installation);
    if (folder.empty()) return false;
    for (const char* name : kPackageFiles) {
        if (!IsExistingFile(JoinPath(folder, name))) return false;
    }
    return true;
}

// Pass an empty message: a text left in it from before could be taken for the reason of this
// failure.
bool InstallPackageFile(const std::string& source, const std::string& target, std::string& message) {
    if (!IsExistingFile(source)) {
        message = "Source file is missing: " + source;
        return false;
    }
    if (bridge_files::InstallFileLocked(source, target, message)) return true;
    if (message.empty()) message = "Cannot install " + target + ".";
    return false;
}

bool InstallPlugin(const InstalledKiCadVersion& installation, const std::string& package, std::string& message) {
    const std::string folder = PluginInstallFolder(installation);
    // An unknown documents home leaves no absolute folder to install into.
    if (folder.empty() || !CreateDirectoryTree(folder)) {
        message = "Cannot create the KiCad plugin directory.";
        return false;
    }
    // The first failure ends the copy and leaves the files before it in place. The next
    // InstallIfNeeded then finds the rest missing or outdated and goes through the whole list
    // again.
    for (const char* name : kPackageFiles) {
        if (!InstallPackageFile(JoinPath(package, name), JoinPath(folder, name), message)) return false;
    }
    return true;
}

// A release without IPC plug-ins is refused before any folder is created. False can also mean that
// the files are in place but the API server's settings could not be handled.
bool InstallForVersion(const InstalledKiCadVersion& installation, const std::string& package, std::string& message) {
    if (!installation.SupportsIpcPlugins) {
        message = "This KiCad version does not support executable IPC plugins.";
        return false;
    }
    if (!InstallPlugin(installation, package, message)) return false;
    return ConnectApiServer(installation, message);
}

bool ConnectApiServer(const InstalledKiCadVersion& installation, std::string& message) {
    // ConfigureApiServer's message is quoted in some of the cases below. While `needed` stays
    // empty there is nothing to tell, and no balloon appears.
    const ApiServerStatus status = ConfigureApiServer(installation, message);
    std::string needed;
    switch (status) {
        case ApiUnsupported:
            // A release whose server Mivra leaves alone runs the plug-in only
            // once the user has switched the server on.
            if (!IsApiServerSwitchedOn(installation)) needed = ApiServerStepText(installation);
            break;
        case ApiNotConfigured:
        case ApiRestartRequired:
            needed = "KiCad Lonvex: KiCad " + installation.Version + ": " + message;
            break;
        case ApiFailed:
            needed = "KiCad Lonvex: KiCad " + installation.Version +
                     ": the plug-in is installed, but the API server could not be switched on: " + message +
                     " In KiCad, switch on Preferences \u203A Plugins \u203A \"Enable KiCad API\".";
            break;
        case ApiNeedsEnabling:
        case ApiEnabled:
            break;
    }
    if (!needed.empty())
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, kApiServerStepBalloonMs, needed);
    return status != ApiFailed;
}

std::string ApiServerStepText(const InstalledKiCadVersion& installation) {
    return "KiCad Lonvex: KiCad " + installation.Version +
           " runs the plug-in only with its API server on. In KiCad, switch on Preferences \u203A Plugins \u203A "
           "\"Enable KiCad API\".";
}

bool InstallIfNeeded() {
    const std::string package = PackageFolder();
    if (package.empty()) return false;
    std::vector<std::string> names(std::begin(kPackageFiles), std::end(kPackageFiles));
    // Nothing is installed from an incomplete package; the user learns which file it lacks.
    if (!torvane::bridge::ReportIncompletePackage("KiCad", package, names)) return false;
    bool installed = false;
    for (const InstalledKiCadVersion& installation : DetectInstallations()) {
        if (!installation.SupportsIpcPlugins) continue;
        SettleKilledRuns(installation);
        const std::string folder = PluginInstallFolder(installation);
        // From the first missing or outdated file on, the && keeps IsCurrent from being called for
        // the rest. One such file is enough to send the whole package through InstallPlugin.
        bool current = IsPluginComplete(installation);
        for (const char* name : kPackageFiles)
            current = current && IsCurrent(JoinPath(package, name), JoinPath(folder, name));
        std::string message;
        if (!current && !InstallPlugin(installation, package, message)) {
            torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, kApiServerStepBalloonMs,
                                               "KiCad Lonvex: KiCad " + installation.Version + ": " + message);
            continue;
        }
        installed = true;
        // Runs even when no file was copied, so the server's state is looked at again each time.
        // The result is ignored: the plug-in is installed, and the user has already been told what
        // is left to do.
        ConnectApiServer(installation, message);
    }
    return installed;
}

bool RemovePluginFolder(const InstalledKiCadVersion& installation, std::string& message) {
    // An unknown plug-in folder gives an empty path, which counts as removed and so does not make
    // Uninstall fail.
    if (RemoveDirectoryTree(PluginInstallFolder(installation))) return true;
    message = "Cannot remove the KiCad bridge plugin directory.";
    return false;
}

bool Uninstall() {
    bool any = false;
    bool ok = true;
    for (const InstalledKiCadVersion& installation : DetectInstallations()) {
        if (!installation.SupportsIpcPlugins) continue;
        SettleKilledRuns(installation);
        any = true;
        std::string message;
        // A failure does not end the loop, so the remaining releases still lose their plug-in
        // folder. The reason in message goes no further, as the caller gets only the result.
        if (!RemovePluginFolder(installation, message)) ok = false;
    }
    return any && ok;
}

std::string BuildPluginDescription(const std::string& toolName, const torvane::bridge::TBridgeTargetSettings& settings,
                                   bool executableExists) {
    std::string description = "Export PCB through " + toolName + " Lonvex";
    // For the tool "KiCad" and an enabled target "Viewer" whose executable exists, the text is
    // "Export PCB through KiCad Lonvex -> Viewer".
    if (settings.Enabled && executableExists && !settings.ProgramName.empty()) {
        description += " -> " + settings.ProgramName;
    }
    return description;
}

std::string EscapeJsonText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void RefreshPluginDescriptions(const torvane::bridge::TBridgeTargetSettings& settings) {
    // Escaped once before the loop, so that it can be compared and inserted byte for byte as it
    // stands in the manifest.
    const std::string description =
        EscapeJsonText(BuildPluginDescription("KiCad", settings, IsExistingFile(settings.ExecutablePath)));
    for (const InstalledKiCadVersion& installation : DetectInstallations()) {
        const std::string folder = PluginInstallFolder(installation);
        if (folder.empty()) continue;
        const std::string path = JoinPath(folder, "plugin.json");
        std::string bytes;
        if (!ReadConfigurationBytes(path, bytes)) continue;
        // A plain text search, not a JSON parse. Starting at "actions" passes over a description
        // that stands earlier in the manifest, and the key is found only when written with exactly
        // one space after the colon.
        const size_t actions = bytes.find("\"actions\"");
        if (actions == std::string::npos) continue;
        const std::string key = "\"description\": \"";
        const size_t keyAt = bytes.find(key, actions);
        if (keyAt == std::string::npos) continue;
        const size_t start = keyAt + key.size();
        const size_t end = ClosingQuote(bytes, start);
        if (end == std::string::npos) continue;
        // A manifest that already has the text is not written again.
        if (bytes.compare(start, end - start, description) == 0) continue;
        bytes.replace(start, end - start, description);
        // The time must be read before the replacement, while the old file still stands at the
        // path.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        // The installed manifest keeps its package time, so that a newer
        // package manifest is still recognised as newer.
        mivra::platform::ReplaceFileContents(path, bytes.data(), bytes.size(), mivra::platform::TargetLink::Follow,
                                             &st.st_mtim);
    }
}

}  // namespace torvane::kicad
