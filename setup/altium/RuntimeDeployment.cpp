/*
 * Finds the installation package and copies its parts into a runtime folder under the user's local
 * application data. DeployRuntime installs the plain files first and the main script last, because
 * the script is generated: its placeholders are replaced by folders of this machine. The generated
 * text goes through a staging file that gets the packaged script's time before it is installed. A
 * failure stops the run at that point, and files installed before it stay in place.
 */
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridgecommon/BridgeFiles.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/FileTime.h"
#include "setup/altium/AltiumInstaller.h"

namespace altium_installer {

namespace {

// With the error_code overload a missing or unreadable path gives false instead of an exception.
bool IsRegular(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The search resumes behind the inserted value, so a value that contains the placeholder is not
// expanded again and the loop ends.
std::string ReplaceAllBytes(std::string text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Local time down to the millisecond, used to name the staging file: 7 March 2025, 14:05:09 and
// 42000000 ns give 20250307_140509_042. tm counts years from 1900 and months from 0, hence the
// additions.
std::string StagingStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
    return stamp;
}

}  // namespace

// Empty when the folder cannot be determined; the detailed error is dropped and DeployRuntime
// reports its own.
std::string RuntimeFolder() {
    std::string local, ignored;
    if (!altium_export::LocalAppDataFolder(local, ignored)) return {};
    return (std::filesystem::path(local) / "AltiumOdbExport" / "Runtime").string();
}

// Tests start and up to five folders above it. Both files must be present, so a folder with only
// one of them is passed over; empty means no match.
std::string FindPackageRoot(const std::string& start) {
    std::filesystem::path folder(start);
    for (int count = 0; count < 6; ++count) {
        if (IsRegular(folder / "Script" / "AltiumOdbExport.pas") && IsRegular(folder / "Runtime" / "Bridge.OutJob"))
            return folder.string();
        // A bare root has no parent left to try.
        if (!folder.has_relative_path()) break;
        // A path ending in a separator has no filename, and its first parent_path only drops that
        // separator. From /a/b/ the second call reaches /a; with one call /a/b would be tested
        // twice.
        folder = folder.has_filename() ? folder.parent_path() : folder.parent_path().parent_path();
    }
    return {};
}

bool DeployRuntime(const std::string& packageRoot, const std::string& executable, std::string& runtimeFolder,
                   std::string& error) {
    runtimeFolder = RuntimeFolder();
    if (runtimeFolder.empty()) {
        error = "Cannot determine the current Windows user profile directory.";
        return false;
    }
    std::error_code made;
    // An existing folder is no error here, so repeated deployment passes.
    std::filesystem::create_directories(runtimeFolder, made);
    if (made) {
        error = "Cannot create the Bridge runtime directory.";
        return false;
    }
    const std::filesystem::path root(packageRoot), runtime(runtimeFolder);
    // Source path and name in the runtime folder. The executable comes from its own path and gets
    // a fixed name, whatever it was called before.
    const std::pair<std::filesystem::path, std::string> copied[] = {
        {executable, "AltiumOdbExport.exe"},
        {root / "Script" / "AltiumOdbExport.PrjScr", "AltiumOdbExport.PrjScr"},
        {root / "Script" / "Altium_ODBpp_WaitForm.pas", "Altium_ODBpp_WaitForm.pas"},
        {root / "Script" / "Altium_ODBpp_WaitForm.dfm", "Altium_ODBpp_WaitForm.dfm"},
        {root / "Runtime" / "Bridge.OutJob", "Bridge.OutJob"},
        {root / "Assets" / "odbpp-toolbar-legacy.bmp", "odbpp-toolbar-legacy.bmp"},
        {root / "Assets" / "odbpp-toolbar-activebar.png", "odbpp-toolbar-activebar.png"},
        {root / "Assets" / "odbpp-toolbar-ad26-16.png", "odbpp-toolbar-ad26-16.png"},
    };
    for (const auto& [source, name] : copied) {
        if (!IsRegular(source)) return false;
        if (!bridge_files::InstallFileLocked(source.string(), (runtime / name).string(), error)) return false;
    }
    const std::string script = (root / "Script" / "AltiumOdbExport.pas").string();
    const std::string target = (runtime / "AltiumOdbExport.pas").string();
    // Decided on the packaged script before any text is generated; kKeep ends the deployment
    // successfully with the installed script untouched.
    const int need = bridge_files::NeedsUpdate(script, target, error);
    if (need == bridge_files::kKeep) return true;
    if (need == bridge_files::kUndecided) return false;

    // Binary mode on reading and writing keeps the script's line ends as packaged.
    std::ifstream in(script, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The export runs build their temporary projects there.
    std::string temp;
    if (!altium_export::BridgeTempFolder(temp, error)) {
        error = "Cannot locate the Public Documents directory.";
        return false;
    }
    std::string text = ReplaceAllBytes(bytes.str(), "@RUNTIME_ROOT@", runtimeFolder);
    text = ReplaceAllBytes(text, "@TEMP_ROOT@", temp);
    const std::string staging = (runtime / ("script-" + StagingStamp() + ".incoming")).string();
    {
        // The inner block closes the stream before the time is set below; a later write or close
        // could change that time again.
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing first lets good() see write errors that buffering would still hide.
        out.flush();
        if (!out.good()) {
            error = "Cannot write the runtime script.";
            return false;
        }
    }
    uint64_t packaged = 0;
    bool trusted = false;
    // Without a manifest the packaged script counts with its own time.
    if (!bridge_files::ReadManifestEntry(script, packaged, trusted) || !trusted)
        if (!bridge_files::LastWriteTime(script, packaged)) return false;
    // Staging just gave the file the current time; this replaces it with the packaged one.
    if (!mivra::platform::SetLastWriteTime(staging, packaged)) return false;
    const bool installed = bridge_files::InstallFileLocked(staging, target, error);
    // Removes what may be left of the staging file whether or not the install succeeded; an error
    // here does not affect the result.
    std::filesystem::remove(staging, made);
    return installed;
}

}  // namespace altium_installer
