/*
 * Stores the settings record of one bridge in an INI file and loads it again. The writer checks
 * all the texts first, then makes the folder, clears leftovers and puts its key writes through one
 * batch, whose commit has the last word. The reader settles on one section for the target's values
 * and takes the export folder from a section of its own. Both work on the path they are given and
 * keep nothing between calls.
 */
#include "bridgecommon/BridgeTargetSettings.h"

#include <cstdlib>

#include "bridgecommon/DirectoryTree.h"
#include "platform/IniFile.h"
#include "platform/StaleTemporaries.h"

namespace torvane::bridge {

namespace {

// An INI value ends with its line, so the rest of a broken text would be read as a key or section
// of its own.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool WriteBridgeTargetSettings(const std::string& path, const TBridgeTargetSettings& settings, std::string& error) {
    error.clear();
    if (path.empty() || HasLineBreak(settings.ProgramName) || HasLineBreak(settings.ExecutablePath) ||
        HasLineBreak(settings.Arguments) || HasLineBreak(settings.MailslotName) ||
        HasLineBreak(settings.ExportDirectory)) {
        error = "Invalid Bridge target settings.";
        return false;
    }
    size_t slash = path.rfind('/');
    // A bare file name, or a file directly below the root (slash at 0), has no folder to make.
    if (slash != std::string::npos && slash > 0 && !EnsureDirectoryTree(path.substr(0, slash))) {
        error = "Cannot create the Bridge settings directory.";
        return false;
    }
    // A write killed before its rename left its temporary file beside.
    mivra::platform::RemoveStaleTemporaries(path);
    const char* file = path.c_str();
    const std::string enabled = settings.Enabled ? "1" : "0";
    // The values are references into `settings` and `enabled`, which both outlive the table.
    const struct {
        const char* section;
        const char* key;
        const std::string& value;
    } writes[] = {
        {"AfterExport", "Enabled", enabled},
        {"AfterExport", "ProgramName", settings.ProgramName},
        {"AfterExport", "ExecutablePath", settings.ExecutablePath},
        {"AfterExport", "Executable", settings.ExecutablePath},
        {"AfterExport", "Arguments", settings.Arguments},
        {"AfterExport", "MailslotName", settings.MailslotName},
        {"Export", "Directory", settings.ExportDirectory},
    };
    bool written = true;
    {
        mivra::platform::IniWriteBatch batch(file);
        for (const auto& w : writes)
            written =
                mivra::platform::WritePrivateProfileStringUtf8(w.section, w.key, w.value.c_str(), file) && written;
        // The commit stands left of the &&, so it is called even after a failed key write, and
        // that failure still counts.
        written = batch.Commit() && written;
    }
    if (!written) {
        error = "Cannot write the Bridge target settings.";
        return false;
    }
    return true;
}

bool ReadBridgeTargetSettings(const std::string& path, TBridgeTargetSettings& settings) {
    using mivra::platform::GetPrivateProfileTextUtf8;
    // Cleared first, so that false never leaves values of an earlier read in the caller's record.
    settings = TBridgeTargetSettings{};
    const char* file = path.c_str();
    const char* section = "AfterExport";
    // A key list is NUL-separated with an extra NUL: one NUL means no entry.
    if (GetPrivateProfileTextUtf8(section, nullptr, nullptr, file).size() <= 1) {
        // The choice covers the whole section: one key in "AfterExport" is enough to hide every
        // value of "Target".
        section = "Target";
        if (GetPrivateProfileTextUtf8(section, nullptr, nullptr, file).size() <= 1) return false;
    }
    // "2" counts as enabled too; a text without leading digits gives 0.
    settings.Enabled = std::atol(GetPrivateProfileTextUtf8(section, "Enabled", "0", file).c_str()) != 0;
    settings.ProgramName = GetPrivateProfileTextUtf8(section, "ProgramName", "", file);
    settings.ExecutablePath = GetPrivateProfileTextUtf8(section, "ExecutablePath", "", file);
    if (settings.ExecutablePath.empty())
        settings.ExecutablePath = GetPrivateProfileTextUtf8(section, "Executable", "", file);
    settings.Arguments = GetPrivateProfileTextUtf8(section, "Arguments", "", file);
    settings.MailslotName = GetPrivateProfileTextUtf8(section, "MailslotName", "", file);
    settings.ExportDirectory = GetPrivateProfileTextUtf8("Export", "Directory", "", file);
    return true;
}

}  // namespace torvane::bridge
