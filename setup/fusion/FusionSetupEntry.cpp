/*
 * Turns the command line into one action on the user's Fusion profiles and an exit code.
 * RunFusionSetup takes the run lock, looks up the user folders, lets the options overwrite them in
 * a RunState, and has Discover fill the installation list that Dispatch hands to the status report
 * or to a transaction. The lock object lives until RunFusionSetup returns, so even a status report
 * runs under it. A run that finds the lock abandoned only tries the repair and asks for a retry.
 */
#include "setup/fusion/FusionSetupEntry.h"

#include <exception>
#include <sstream>

#include "app/bridges/FusionInstallations.h"
#include "app/bridges/InstallerServices.h"
#include "bridgecommon/BridgeLog.h"
#include "bridgecommon/SetupUtil.h"
#include "platform/AsciiText.h"
#include "platform/KnownFolders.h"
#include "setup/fusion/AddInPayload.h"
#include "setup/fusion/AddInTransaction.h"
#include "setup/fusion/RunLock.h"
#include "setup/fusion/TransactionJournal.h"

namespace fusion_setup {

namespace {

using torvane::bridge::JoinPath;

// Filled with the user's real folders first; options then replace them. Either test option turns
// TestMode on, and ReadOptions insists on both.
struct RunState {
    std::string AppData;
    std::string LocalAppData;
    std::string Package;
    bool TestMode = false;
    bool TestAppData = false;
    bool TestLocalAppData = false;
};

// Options from the second word on; 0 or the usage exit code.
int ReadOptions(const std::vector<std::string>& words, RunState& state, std::ostream& err) {
    // Word 0 is the action, so option names stand at odd places: "/install /package" has size 2,
    // and i + 1 = 2 finds no value. A repeated option keeps its last value.
    for (size_t i = 1; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) {
            err << "Missing option value.\n" << std::flush;
            return 2;
        }
        const std::string name = mivra::platform::AsciiLower(words[i]);
        const std::string& value = words[i + 1];
        if (name == "/package") {
            state.Package = value;
        } else if (name == "/test-appdata") {
            state.AppData = value;
            state.TestMode = state.TestAppData = true;
        } else if (name == "/test-localappdata") {
            state.LocalAppData = value;
            state.TestMode = state.TestLocalAppData = true;
        } else {
            err << "Unknown option.\n" << std::flush;
            return 2;
        }
    }
    // With just one test folder given, the other would still be the user's real one.
    if (state.TestMode && !(state.TestAppData && state.TestLocalAppData)) {
        err << "Both isolated test folders are required.\n" << std::flush;
        return 2;
    }
    return 0;
}

bool Discover(const RunState& state, std::vector<Installation>& list, std::string& error) {
    if (!state.TestMode) return torvane::fusion::DetectLocations(state.AppData, state.LocalAppData, list, error);
    // An isolated run looks only below the test folders: no registry, no
    // running process.
    std::vector<std::string> candidates;
    torvane::fusion::AddVersionFolders(JoinPath(state.LocalAppData, "Autodesk/webdeploy/production"), candidates);
    std::vector<Installation> saved;
    // A missing inventory is an empty list; a damaged one ends the discovery.
    if (!ReadInventory(state.LocalAppData, saved, error)) return false;
    return fusion_location::BuildLocations(candidates, {}, saved, state.AppData, list, error);
}

std::string LogFolder(const RunState& state) {
    return state.TestMode ? JoinPath(state.LocalAppData, "FusionOdbExport/Logs")
                          : bridge_util::BridgeStateFolder("FusionOdbExport/Logs");
}

int PrintStatus(const std::vector<Installation>& list, bool fusionRunning, std::ostream& out) {
    // An empty list counts as not healthy. Otherwise one bad add-in is enough for exit code 1,
    // though the report still goes through the whole list.
    bool healthy = !list.empty();
    out << "Fusion Lonvex v0.1.8\n";
    out << "Autodesk Fusion installations: " << list.size() << "\n";
    for (const Installation& installation : list) {
        const std::string addIn = torvane::fusion::AddInFolder(installation);
        const bool addInHealthy = IsAddInHealthy(addIn);
        healthy = healthy && addInHealthy;
        out << "Path: " << installation.Executable << "\n";
        out << "Version: " << torvane::bridge::FileVersionText(installation.Executable) << "\n";
        out << "Add-In path: " << addIn << "\n";
        out << "Add-In: " << (addInHealthy ? "Healthy" : "Not installed or incomplete") << "\n";
    }
    out << "Fusion running: " << (fusionRunning ? "Yes" : "No") << "\n" << std::flush;
    return healthy ? 0 : 1;
}

int Dispatch(const std::string& action, const RunState& state, std::vector<Installation>& list,
             std::ostream& out, std::ostream& err) {
    // Asked before the transaction and used only for the status report and the restart hints: a
    // running Fusion does not stop the work.
    const bool fusionRunning = bridge_util::AnyProcessRunning(kFusionPrograms);
    if (action == "/status") return PrintStatus(list, fusionRunning, out);
    const TransactionOutput output{LogFolder(state), out, err};
    // Unlike for an install, an empty list is no error here: the transaction then has no steps and
    // can still succeed.
    if (action == "/uninstall") {
        std::string error;
        if (!torvane::fusion::AddProfilesWithAddIn(state.AppData, state.LocalAppData, list, error)) {
            err << error << "\n" << std::flush;
            return 5;
        }
        if (const int code = RunTransaction(state.Package, state.LocalAppData, list, TransactionMode::Removal, output)) {
            return code;
        }
        out << "Fusion Lonvex uninstalled. Settings and ODB++ outputs preserved.\n";
        if (fusionRunning) out << "Restart Autodesk Fusion to complete removal.\n";
        out << std::flush;
        return 0;
    }
    // Both words run the same transaction, which finds out for itself whether an add-in is already
    // there.
    if (action == "/install" || action == "/update") {
        if (list.empty()) {
            err << "Autodesk Fusion was not detected. Start Fusion once, then retry.\n" << std::flush;
            return 5;
        }
        if (const int code = RunTransaction(state.Package, state.LocalAppData, list, TransactionMode::Install, output)) {
            return code;
        }
        out << "Fusion Lonvex installed/updated.\n";
        if (fusionRunning) out << "Restart Autodesk Fusion to activate/update the Lonvex.\n";
        out << std::flush;
        return 0;
    }
    // Reached after locking and discovery, so a misspelt action gives 5 instead of 2 when
    // discovery fails.
    err << "Unknown action.\n" << std::flush;
    return 2;
}

}  // namespace

int RunFusionSetup(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    if (words.empty()) {
        err << "Usage: FusionExportSetup.exe /install|/update|/uninstall|/status\n" << std::flush;
        return 2;
    }
    RunLock lock;
    const bool taken = lock.Take(RunLockWaitMs());
    auto refuse = [&] {
        err << "Another Fusion Bridge Setup is active or was interrupted. Check its result and retry.\n" << std::flush;
        return 7;
    };
    // Take also fails when it got the mutex but found the stamp of a run that never released it;
    // only then does this run go on, holding the lock, to repair.
    if (!taken && !lock.Abandoned()) return refuse();
    RunState state;
    state.AppData = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::RoamingAppData);
    state.LocalAppData = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    if (!taken) {
        // The holder before was killed: what its transaction changed is put
        // back before this run gives up.
        std::ostringstream ignored;
        // The options matter because a test folder changes where the recovery looks. Their errors
        // are dropped and just skip the repair, as the answer is 7 either way.
        if (!state.AppData.empty() && !state.LocalAppData.empty() && ReadOptions(words, state, ignored) == 0) {
            try {
                RecoverInterruptedTransaction(state.LocalAppData, LogFolder(state), out);
            } catch (const std::exception& failure) {
                err << failure.what() << "\n";
            }
        }
        // Refused even after a good repair. The destructor of the lock then clears the stamp, so
        // the next run can start normally.
        return refuse();
    }
    // Checked before the options are read, so test folders do not make up for a missing user
    // folder.
    if (state.AppData.empty() || state.LocalAppData.empty()) {
        err << "Required per-user Windows folders are unavailable.\n" << std::flush;
        return 3;
    }
    state.Package = bridge_util::ModuleFileName();
    if (const int code = ReadOptions(words, state, err)) return code;
    std::vector<Installation> list;
    std::string error;
    try {
        if (!Discover(state, list, error)) {
            err << error << "\n" << std::flush;
            return 5;
        }
        return Dispatch(mivra::platform::AsciiLower(words[0]), state, list, out, err);
    } catch (const std::exception& failure) {
        // A file-system error outside the transaction (the health check of the
        // status report): reported, nothing has been changed.
        err << failure.what() << "\n" << std::flush;
        return 5;
    }
}

}  // namespace fusion_setup
