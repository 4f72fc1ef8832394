/*
 * Turns the command line into Arguments and carries out the one action they name. RunOperation
 * verifies the source package first for every action, then either rolls back one named backup and
 * returns, or selects instances and loops over them. Changing actions need a quiet host, then the
 * lock, then the recovery of interrupted runs, in that order, before the first instance is
 * touched. Plan and HostStatus take no lock and only report.
 */
#include "setup/cadstar/OperationRunner.h"

#include <filesystem>
#include <stdexcept>

#include "bridgecommon/DirectoryTree.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/RunFolder.h"
#include "setup/cadstar/InstallBackups.h"
#include "setup/cadstar/InstanceActivation.h"
#include "setup/cadstar/InterruptedRuns.h"
#include "setup/cadstar/PackageFolders.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

using cadstar::Fail;
bool IsKnownAction(const std::string& action) {
    for (const char* known : {"Manage", "Plan", "HostStatus", "HostInstall", "HostRemove", "Install", "Remove",
                              "Rollback"}) {
        if (action == known) return true;
    }
    return false;
}

// The operation lock of the data folder, held for the rest of the run.
void TakeLock(cadstar::FileLock& lock, bool createFolder) {
    // The path is checked before the folder is created or the lock file opened in it. Rollback
    // passes createFolder as false, so it does not create a data folder.
    const std::string data = cadstar::DataFolder();
    cadstar::AbsolutePathNoReparse(data);
    if (createFolder && !EnsureDirectoryTree(data)) {
        throw fs::filesystem_error("create_directories", fs::path(data),
                                   std::make_error_code(std::errc::not_a_directory));
    }
    if (!lock.Take((fs::path(data) / cadstar::kOperationLockName).string())) Fail("Bridge operation active");
}

}  // namespace

// Options other than the two switches take the next word as their value, whatever it looks like.
// When such an option is repeated the last value stays, while a second -AllInstances fails.
Arguments ParseArguments(const std::vector<std::string>& words) {
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "-AllInstances") {
            if (arguments.AllInstances) Fail("Duplicate AllInstances");
            arguments.AllInstances = true;
            continue;
        }
        if (words[i] == "-Unattended") {
            arguments.Unattended = true;
            continue;
        }
        // Tested before the option's name is looked at, so an unknown word at the very end is
        // reported as a missing value.
        if (i + 1 >= words.size()) Fail("Missing installer argument value");
        // Steps over the value; from here on words[i - 1] is the option's name and the loop goes
        // on after the pair.
        const std::string& value = words[++i];
        if (words[i - 1] == "-Action")
            arguments.Action = value;
        else if (words[i - 1] == "-HostExecutable")
            arguments.HostExecutable = value;
        else if (words[i - 1] == "-Report")
            arguments.Report = value;
        else if (words[i - 1] == "-Rollback")
            arguments.Rollback = value;
        else
            Fail("Unknown installer argument");
    }
    // Runs on the default too, so "Manage" has to stay in the list of known actions for a command
    // line without -Action.
    if (!IsKnownAction(arguments.Action)) Fail("Unknown installer action");
    if (arguments.AllInstances && !arguments.HostExecutable.empty())
        Fail("Do not combine all-instance and explicit-host selection");
    return arguments;
}

int RunOperation(const Arguments& arguments, std::string& report) {
    report += std::string("Manager: ") + kManagerVersion + "\r\n";
    // The returned identifier is not used; the call is made for its check of the user.
    cadstar::InteractiveUserSid();
    VerifyPackage(SourcePackageFolder(), CurrentCatalog());
    // Declared at function level so that the lock, once taken, lasts through the whole instance
    // loop and not just the block that takes it.
    cadstar::FileLock lock;
    if (arguments.Action == "Rollback") {
        if (arguments.Rollback.empty()) Fail("Specify the exact -Rollback backup directory");
        cadstar::RequireQuietHost();
        TakeLock(lock, false);
        // The records are loaded only once the lock is held, so no other run holding it can alter
        // them between loading and rolling back.
        const PreparedOperation operation = LoadRecovery(arguments.Rollback);
        RollBackInstance(operation, arguments.Rollback);
        report += "Rollback PASS; runtime packages/exports retained.\r\n";
        return 0;
    }
    std::vector<cadstar::HostInstance> instances = cadstar::DiscoverInstances();
    if (!arguments.HostExecutable.empty()) {
        // A relative path is resolved against the current directory, because the comparison is
        // between normalized path texts.
        const std::string wanted = fs::absolute(arguments.HostExecutable).lexically_normal().string();
        std::erase_if(instances,
                      [&](const cadstar::HostInstance& instance) { return !PathsEqual(instance.Executable, wanted); });
    }
    // Without -AllInstances exactly one instance must be left. Two found and no option given fails
    // here; the same two with -HostExecutable naming one of them leave one and pass.
    if (instances.empty() || (!arguments.AllInstances && instances.size() != 1))
        Fail("Select an exact -HostExecutable or -AllInstances; no first-match selection");
    const std::string& action = arguments.Action;
    // Whatever is neither read-only nor a removal goes to ActivateInstance as an installation,
    // which includes the default "Manage".
    const bool readOnly = action == "Plan" || action == "HostStatus";
    const bool removal = action == "Remove" || action == "HostRemove";
    int result = removal ? 10 : 0;
    bool interrupted = false;
    if (!readOnly) {
        cadstar::RequireQuietHost();
        TakeLock(lock, true);
        // Has to follow the lock and precede the loop, so that the instances are changed from a
        // state with no half-finished operation in it.
        RecoverInterruptedRuns(report);
    } else if (action == "HostStatus") {
        // Left for the next install or removal (or an explicit rollback) to
        // finish; until then nothing counts as installed.
        for (const std::string& backup : FindInterruptedOperations()) {
            report += "Interrupted operation: " + backup + "\r\n";
            interrupted = true;
        }
    }
    for (const cadstar::HostInstance& instance : instances) {
        report += "Executable: " + instance.Executable + "\r\nVersion: " + instance.Version + "\r\nProfile: HKCU\\" +
                  instance.Profile + "\r\n";
        if (action == "HostStatus") {
            const int status = interrupted ? 10 : QueryInstanceStatus(instance);
            report += "Status: " + std::to_string(status) + "\r\n";
            // One instance at 10 decides the whole run: statuses 0, 10, 0 return 10.
            if (status == 10) result = 10;
        } else if (action == "Plan") {
            const cadstar::NativePlan plan = BuildInstancePlan(instance, false);
            report += "Toolbar: " + plan.ToolbarOutcome + "\r\nDestination: " + InstalledPackageFolder() +
                      "\r\nRead-only plan; no files or profile values changed.\r\n";
        } else {
            result = ActivateInstance(instance, removal, report);
            // These two codes end the run at once and are returned, leaving the remaining
            // instances untouched. Otherwise the code of the last instance is the one returned.
            if (result == 20 || result == 21) break;
        }
    }
    return result;
}

}  // namespace cadstar_setup
