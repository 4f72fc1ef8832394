/*
 * Changes the add-in of the listed profiles as one unit. RunTransaction first has an interrupted
 * earlier run undone, then goes over the profiles in passes: Survey checks and plans, the journal
 * records the plan, Stage builds the new trees, Commit swaps them in by renames. The flags of
 * ProfileStep carry the progress, and after a failure RollBack reads them backwards to undo just
 * the renames that took place. The journal has to be written before Stage makes its first folder,
 * and is removed after the last change or a complete rollback.
 */
#include "setup/fusion/AddInTransaction.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "app/bridges/FusionInstallations.h"
#include "app/bridges/InstallerServices.h"
#include "bridgecommon/BridgeFiles.h"
#include "platform/KillStep.h"
#include "setup/fusion/AddInPayload.h"
#include "setup/fusion/TransactionJournal.h"

namespace fusion_setup {

namespace {

namespace fs = std::filesystem;
using torvane::bridge::JoinPath;

CommitFault& Fault() {
    static CommitFault fault;
    return fault;
}

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The hook throws the same exception type as a real rename error, so a test runs through the same
// rollback. fs::rename does not copy across file systems: both paths must lie on one.
void Rename(const std::string& from, const std::string& to, size_t step, const std::string& what) {
    mivra::platform::KillStep();
    if (Fault() && Fault()(step, what)) {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::permission_denied));
    }
    fs::rename(from, to);
}

// Looks at the link itself, so a dangling link counts as existing and is not taken for a free
// name.
bool Exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

// The nearest folder above `path` that exists.
std::string ExistingAncestor(const std::string& path) {
    // With only "/a" present, "/a/b/c" gives "/a"; the root ends the loop because it has no
    // relative part.
    fs::path above = fs::path(path).parent_path();
    while (above.has_relative_path() && !Exists(above.string())) above = above.parent_path();
    return above.string();
}

// The package's files against the installed add-in: true when every one of
// them stays as it is.
bool PackageIsCurrent(const std::string& package, const std::string& addIn) {
    const fs::path source = fs::weakly_canonical(JoinPath(package, "AddIn"));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (fs::recursive_directory_iterator walk(source), end; walk != end; ++walk) {
        if (!walk->is_regular_file() || walk->path().filename().string().rfind("BFM_", 0) == 0) continue;
        const fs::path relative = fs::weakly_canonical(walk->path()).lexically_relative(source);
        pairs.emplace_back(walk->path().string(), JoinPath(addIn, relative.string()));
    }
    pairs.emplace_back(JoinPath(package, kAddInHelper), JoinPath(addIn, kAddInHelper));
    bool current = true;
    // No early exit at the first outdated file: a later undecided one must still stop the run.
    for (const auto& [from, to] : pairs) {
        std::string message;
        const int decision = bridge_files::NeedsUpdate(from, to, message);
        if (decision == bridge_files::kUndecided) Fail(message);
        current = current && decision == bridge_files::kKeep;
    }
    return current;
}

ProfileStep Survey(const std::string& profile, const std::string& id, const std::string& package,
                   TransactionMode mode) {
    ProfileStep step;
    step.AddInPath = torvane::fusion::AddInFolder(Installation{"", profile});
    const std::string backup = JoinPath(profile, "Torvane/FusionOdbExport/InstallBackups/" + id);
    step.BeforePath = JoinPath(backup, "before");
    step.PreparedPath = JoinPath(backup, "prepared");
    // The backup folder must be new, because "before" and "prepared" in it are rename targets.
    if (!IsSafeTree(step.AddInPath) || !HasNoReparsePoint(backup) || Exists(backup)) {
        Fail("Unsafe profile path or backup already exists.");
    }
    if (Exists(step.AddInPath) && !fs::is_regular_file(JoinPath(step.AddInPath, kAddInManifest))) {
        Fail("Unrecognized existing Add-In directory; nothing overwritten.");
    }
    // A removal never sets Preserved, so no profile is skipped. An incomplete add-in is not
    // preserved either and goes through the full install.
    if (mode == TransactionMode::Install && IsAddInHealthy(step.AddInPath)) {
        step.Preserved = PackageIsCurrent(package, step.AddInPath);
    }
    return step;
}

void Stage(const ProfileStep& step, const std::string& package, TransactionMode mode) {
    // Needed for a removal too, since Commit renames the old add-in into this folder.
    fs::create_directories(fusion_location::ParentFolder(step.BeforePath));
    if (mode == TransactionMode::Removal) return;
    std::string error;
    // The installed tree goes in first, so files the package does not have survive the update.
    if (Exists(step.AddInPath) && !CopyAddInTree(step.AddInPath, step.PreparedPath, error, CopyMode::Snapshot)) {
        Fail("Cannot stage existing profile: " + error);
    }
    error.clear();
    if (!ApplyPayload(package, step.PreparedPath, error) || !IsAddInHealthy(step.PreparedPath)) {
        Fail("Cannot prepare complete Add-In payload: " + error);
    }
}

// Each flag is set right after its rename, so a throw leaves it telling exactly what happened.
// Between the two renames the profile has no add-in; a run killed there is what the journal is
// for.
void Commit(ProfileStep& step, size_t index, TransactionMode mode) {
    if (Exists(step.AddInPath)) {
        Rename(step.AddInPath, step.BeforePath, index, "before");
        step.MovedToBackup = true;
    }
    if (mode == TransactionMode::Removal) return;
    fs::create_directories(fusion_location::ParentFolder(step.AddInPath));
    Rename(step.PreparedPath, step.AddInPath, index, "install");
    step.Installed = true;
}

void SaveInventory(const std::string& localAppData, const std::vector<Installation>& list) {
    std::vector<Installation> saved;
    std::string error;
    if (!ReadInventory(localAppData, saved, error)) Fail("Cannot read previous Fusion inventory.");
    // Entries found now win over saved ones with the same Executable: found A and saved A, B give
    // the new A, then B. More than 128 after the merge makes WriteInventory fail, and with it the
    // whole transaction.
    std::vector<Installation> merged = list;
    for (const Installation& entry : saved) {
        bool listed = false;
        for (const Installation& present : merged) listed = listed || present.Executable == entry.Executable;
        if (!listed) merged.push_back(entry);
    }
    if (!WriteInventory(localAppData, merged)) Fail("Cannot save discovered Fusion installations.");
}

int RollBack(const std::string& id, const std::string& failure, std::vector<ProfileStep>& steps,
             const std::string& localAppData, const TransactionOutput& output) {
    output.Err << failure << "\n" << std::flush;
    WriteSetupLog(output.LogFolder, "Transaction " + id + " failed: " + failure);
    bool complete = true;
    // Errors are collected rather than thrown, so one stuck profile does not keep the others from
    // being restored. The new tree has to leave AddInPath before the old one can come back.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        std::error_code code;
        if (step->Installed) {
            fs::rename(step->AddInPath, step->PreparedPath, code);
            complete = complete && !code;
        }
        if (step->MovedToBackup) {
            code.clear();
            fs::rename(step->BeforePath, step->AddInPath, code);
            complete = complete && !code;
        }
        output.Err << "Recovery directory: " << fusion_location::ParentFolder(step->BeforePath) << "\n" << std::flush;
    }
    // After an incomplete rollback the journal stays for the recovery at the start of the next
    // run.
    if (complete) RemoveJournal(localAppData);
    output.Err << (complete ? "Installed profiles restored." : "ROLLBACK INCOMPLETE; inspect recovery directories.")
               << "\n"
               << std::flush;
    return 6;
}

}  // namespace

void SetCommitFaultForTesting(CommitFault fault) {
    Fault() = std::move(fault);
}

// Installations that share a profile share its add-in folder, which must be staged and moved once:
// P, Q, P gives P, Q.
std::vector<std::string> UniqueProfiles(const std::vector<Installation>& list) {
    std::vector<std::string> profiles;
    for (const Installation& entry : list) {
        bool listed = false;
        for (const std::string& profile : profiles) listed = listed || profile == entry.AppData;
        if (!listed) profiles.push_back(entry.AppData);
    }
    return profiles;
}

std::string TransactionId() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345, so process 678 gets "12345-678". The count may repeat
    // after a reboot; Survey then refuses a backup folder that is already there.
    const unsigned long long ms =
        static_cast<unsigned long long>(now.tv_sec) * 1000ULL + static_cast<unsigned long long>(now.tv_nsec / 1000000);
    return std::to_string(ms) + "-" + std::to_string(::getpid());
}

int RunTransaction(const std::string& package, const std::string& localAppData, const std::vector<Installation>& list,
                   TransactionMode mode, const TransactionOutput& output) {
    const std::vector<std::string> profiles = UniqueProfiles(list);
    const std::string id = TransactionId();
    const bool install = mode == TransactionMode::Install;
    WriteSetupLog(output.LogFolder,
                  "Transaction " + id + " package=" + package + (install ? " install/update" : " uninstall"));
    try {
        // Comes before Survey, which would otherwise judge folders left half moved. A failure here
        // skips RollBack, since this run has no steps to undo yet.
        RecoverInterruptedTransaction(localAppData, output.LogFolder, output.Out);
    } catch (const std::exception& failure) {
        output.Err << failure.what() << "\n" << std::flush;
        WriteSetupLog(output.LogFolder, "Transaction " + id + " not started: " + failure.what());
        return 6;
    }
    std::vector<ProfileStep> steps;
    try {
        if (!HasNoReparsePoint(JoinPath(localAppData, "FusionOdbExport")) ||
            !HasNoReparsePoint(InventoryPath(localAppData))) {
            Fail("Unsafe installation record path.");
        }
        if (install && (!IsSafeTree(JoinPath(package, "AddIn")) || !fs::is_directory(JoinPath(package, "AddIn")) ||
                        !fs::is_regular_file(fs::symlink_status(JoinPath(package, kAddInHelper))))) {
            Fail("Missing or unsafe package payload.");
        }
        for (const std::string& profile : profiles) steps.push_back(Survey(profile, id, package, mode));
        std::vector<JournalProfile> journal;
        // Whether an add-in exists and which ancestor folder exists are taken down now, since
        // Stage and Commit can change both answers.
        for (const ProfileStep& step : steps) {
            if (!step.Preserved)
                journal.push_back({Exists(step.AddInPath), step.AddInPath, step.BeforePath, step.PreparedPath,
                                   ExistingAncestor(step.AddInPath)});
        }
        if (!journal.empty() && !WriteJournal(localAppData, id, install, journal))
            Fail("Cannot record the transaction.");
        // Copying is done for all profiles before the first rename, so a full disk shows up while
        // the installed add-ins are still in place.
        for (const ProfileStep& step : steps) {
            mivra::platform::KillStep();
            if (!step.Preserved) Stage(step, package, mode);
        }
        for (size_t i = 0; i < steps.size(); ++i) {
            if (!steps[i].Preserved) Commit(steps[i], i, mode);
        }
        // Inside the try block, so an inventory that cannot be saved undoes the renames as well.
        if (install) SaveInventory(localAppData, list);
        mivra::platform::KillStep();
        RemoveJournal(localAppData);
    } catch (const std::exception& failure) {
        return RollBack(id, failure.what(), steps, localAppData, output);
    }
    for (const ProfileStep& step : steps) {
        output.Out << "Profile: " << step.AddInPath << "\n";
        if (step.Preserved) {
            output.Out << "Preserved: all installed payload dates are equal or newer.\n";
        } else {
            output.Out << "Backup: " << step.BeforePath << "\n";
        }
    }
    output.Out << std::flush;
    WriteSetupLog(output.LogFolder, "Transaction " + id + " complete");
    return 0;
}

}  // namespace fusion_setup
