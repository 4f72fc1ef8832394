/*
 * Finds CADSTAR through the registry, runs its set-up program and turns the exit codes into
 * answers, and writes the bridge's target settings. Host installs, removals and status queries all
 * pass through RunInstallerManager, which keeps a run without a known end (false) apart from one
 * whose exit code the caller has to judge. The error text can therefore be filled even when that
 * method returns true, and callers wrap it into their own message. UpdateTargetSettings writes
 * nothing until Installed.ini marks the bridge as enabled.
 */
#include "app/bridges/CadstarConnection.h"

#include <cstdlib>

#include "app/bridges/BridgeExportDirectory.h"
#include "app/bridges/BridgeMailslot.h"
#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/CadstarSetupReport.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/core/AsciiText.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessStart.h"

namespace torvane::cadstar {

namespace {

using bridge::JoinPath;

void ShowFailure(const char* prefix, int durationMs, const std::string& error) {
    bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, durationMs, prefix + error);
}

// The set-up's own reason, when its report gave one, after Mivra's text.
std::string WithReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + " " + reason;
}

}  // namespace

bool DetectHost() {
    std::string classId;
    if (!bridge::ReadRegistryDefaultString("SOFTWARE\\Classes\\Cadstar.Application\\CLSID", classId) ||
        !EqualsNoCase(classId, kCadstarClassId))
        return false;
    std::string server;
    if (!bridge::ReadRegistryDefaultString("SOFTWARE\\Classes\\CLSID\\" + classId + "\\LocalServer32", server))
        return false;
    // The size test keeps a lone quote from being cut twice. Without the cut, the file name taken
    // below would end in a quote and fail the comparison with desedit.exe.
    if (server.size() > 1 && server.front() == '"' && server.back() == '"')
        server = server.substr(1, server.size() - 2);
    size_t split = server.find_last_of("\\/");
    if (split == std::string::npos || !EqualsNoCase(server.substr(split + 1), "desedit.exe")) return false;
    return bridge::IsExistingFile(server);
}

bool RunInstallerManager(const std::string& action, bool wait, uint32_t& exitCode, std::string& error) {
    std::string program = bridge::BridgeProgramFolder();
    if (program.empty()) {
        error = "Cannot resolve the local installer path.";
        return false;
    }
    std::string package = JoinPath(program, "Lonvexes/CADSTAR");
    std::string setup = JoinPath(package, "install/CadstarExportSetup");
    if (!bridge::IsExistingFile(setup)) {
        error = "The private CADSTAR installer package is missing from Lonvexes\\CADSTAR.";
        return false;
    }
    // The two removal actions skip the timestamp check, so a connection can still be taken out
    // with a package that would not pass it.
    if (!EqualsNoCase(action, "HostRemove") && !EqualsNoCase(action, "Remove") &&
        !bridge::CheckBridgeTimestampPolicy(setup, error))
        return false;
    std::vector<std::string> argv{setup, "-Action", action};
    if (EqualsNoCase(action, "HostStatus") || EqualsNoCase(action, "HostInstall") || EqualsNoCase(action, "HostRemove"))
        argv.push_back("-AllInstances");
    // Without waiting, true means only that the program was started; `exitCode` keeps the caller's
    // value.
    if (!wait) {
        if (!mivra::platform::StartDetachedProgram(argv)) {
            error = "Cannot start the CADSTAR private installer manager.";
            return false;
        }
        error.clear();
        return true;
    }
    // A run nobody watches (Mivra's start) opens no report window: its report
    // comes back through a file of its own, into the log and the balloon.
    UnattendedReport report;
    if (bridge::InStartUpSetupBound()) report.AddTo(argv);
    const bridge::SetupRun run = bridge::RunSetupProgram(argv, package);
    // Whereabouts also gives up the report file, so leaving this method does not delete what the
    // running set-up has still to write.
    if (run.unfinished) {
        // A run left going still writes its report; a run put off writes none.
        error = bridge::SetupUnfinishedText(run) + (run.leftRunning ? report.Whereabouts() : "");
        return false;
    }
    if (!run.started) {
        error = "Cannot start the CADSTAR private installer manager.";
        return false;
    }
    // Taken before the exit code is looked at, so the report reaches the log and its reason the
    // message even when the code is unknown.
    const std::string reason = report.Take();
    if (!run.exitKnown) {
        error = WithReason("Cannot confirm CADSTAR installation result. Do not assume success.", reason);
        return false;
    }
    // This is the one path that sets the exit code. A caller that reads it after false sees its
    // own initial value.
    exitCode = run.exitCode;
    error = reason;
    return true;
}

int RunHostOperation(bool install, std::string& error) {
    uint32_t code = 0;
    if (!RunInstallerManager(install ? "HostInstall" : "HostRemove", true, code, error)) return -1;
    // Codes 20 and 21 are known failures and pass through as results, with the report's reason, if
    // there is one, left in `error`. Any other code, such as 5, becomes -1 with a general text.
    if (code == 0 || code == 10 || code == 20 || code == 21) return static_cast<int>(code);
    error = WithReason("CADSTAR operation was not completed. No successful install/removal is reported.", error);
    return -1;
}

bool InstallIfNeeded() {
    std::string error;
    uint32_t status = 0;
    bool ok = false;
    if (RunInstallerManager("HostStatus", true, status, error)) {
        if (status == 0) {
            ok = true;
        } else if (status == 10) {
            // A status of 10 leads to an install, and only its code 0 counts as success. If it
            // ends with 20 and the report gave no reason, `error` is empty and no balloon appears.
            ok = RunHostOperation(true, error) == 0;
        } else {
            error = WithReason(
                "CADSTAR Bridge status could not be verified. Automatic installation was skipped; review the "
                "supported installation/profile in the CADSTAR manager.",
                error);
        }
    }
    if (!ok && !error.empty()) ShowFailure("CADSTAR Lonvex: ", 4000, error);
    return ok;
}

bool Uninstall() {
    std::string error;
    int result = RunHostOperation(false, error);
    // A known failure (21) returns false without a balloon; only a run that gave no usable code is
    // announced.
    if (result == -1) ShowFailure("CADSTAR Lonvex: ", 4000, error);
    return result == 10;
}

std::string UserBridgeFolder() {
    std::string local = mivra::platform::InteractiveUserFolder(mivra::platform::CSIDL_LOCAL_APPDATA);
    return local.empty() ? std::string() : JoinPath(local, "Torvane/CadstarOdbExport");
}

bool ReadBridgeEnabled(const std::string& installedIniPath) {
    std::string text = mivra::platform::GetPrivateProfileTextUtf8("Bridge", "Enabled", "0", installedIniPath.c_str());
    // As the profile functions read an integer: an optional sign and the
    // leading digits; anything else reads as 0.
    const char* at = text.c_str();
    bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    long long value = 0;
    while (*at >= '0' && *at <= '9' && value < 1000000000000LL) value = value * 10 + (*at++ - '0');
    // "1", "+1", "01" and "1x" count as enabled; "-1", "10" and an empty text do not. The bound in
    // the loop stops long digit runs before they overflow, and a value that large cannot equal 1.
    return !negative && value == 1;
}

bool IsBridgeEnabled() {
    std::string folder = UserBridgeFolder();
    return !folder.empty() && ReadBridgeEnabled(JoinPath(folder, "Installed.ini"));
}

bool UpdateTargetSettings() {
    // A bridge that is not enabled is no error: the answer is false and nothing is shown or
    // written.
    if (!IsBridgeEnabled()) return false;
    torvane::bridge::TBridgeTargetSettings settings;
    if (!bridge::FillTargetSettings("%ODBPP%", settings)) return false;
    std::string error;
    bool ok = WriteTargetSettingsFile(settings, error);
    if (!ok) ShowFailure("CADSTAR Lonvex Settings: ", 3000, error);
    return ok;
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    std::string folder = UserBridgeFolder();
    if (folder.empty()) {
        error = "Cannot resolve CADSTAR Bridge user folder.";
        return false;
    }
    return torvane::bridge::WriteBridgeTargetSettings(JoinPath(folder, "BridgeTarget.ini"), settings, error);
}

}  // namespace torvane::cadstar
