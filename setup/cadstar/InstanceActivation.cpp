/*
 * Plans, applies and verifies the registry entries, package files and marker that connect one
 * CADSTAR profile with the exporter. ActivateInstance takes its plan from BuildInstancePlan and
 * stores it in a backup before the first registry write; from then on an exception leads to
 * RollBackInstance with the same operation. A refusal during planning is no failure but ends in
 * instructions for manual registration. Since the marker serves all profiles, its new text depends
 * on the owners counted across them, not on this instance alone. QueryInstanceStatus uses the same
 * planning to compare without committing.
 */
#include "setup/cadstar/InstanceActivation.h"

#include <filesystem>
#include <stdexcept>

#include "bridgecommon/BridgeFiles.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "platform/FileTime.h"
#include "setup/cadstar/InstallBackups.h"
#include "setup/cadstar/PackageFolders.h"
#include "setup/cadstar/ReportPresenter.h"
#include "setup/cadstar/SetupFaults.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

using cadstar::Fail;
using cadstar::NativePlan;
using cadstar::ValueSnapshot;

ValueSnapshot MenuSnapshot(const cadstar::HostInstance& instance) {
    return cadstar::SnapshotKey(instance.Profile, true);
}

ValueSnapshot ToolbarSnapshot(const cadstar::HostInstance& instance) {
    return cadstar::SnapshotKey(cadstar::ToolbarKey(instance), false);
}

// Reached when planning refuses. An install still publishes the package, and does so first,
// because the report tells the user to enter its paths by hand. A removal changes nothing here.
// Registry and marker stay untouched in both cases.
int RegistrationSkipped(bool removal, const std::string& reason, std::string& report) {
    if (!removal) DeployRuntimePackage();
    report += "Automatic registration skipped: " + reason + "\r\n";
    if (removal) {
        report += "Remove only O++ through CADSTAR User Tools / Customise. Close CADSTAR, then retry Remove to "
                  "finalize.\r\n";
    } else {
        const std::string folder = InstalledPackageFolder();
        report += "Runtime prepared; not installed in CADSTAR. In Tools > User Tools > Add/Edit Tools on Menu "
                  "use:\r\n\r\nMenu: O++ - Lonvex\r\nFilename: " +
                  (fs::path(folder) / cadstar::kExporterRelativePath).string() +
                  "\r\nArguments: empty\r\nInitial Directory: " + folder +
                  "\r\n\r\nClose CADSTAR and retry Install / Update after native registration.\r\n";
    }
    PresentReport(report);
    return removal ? 21 : 20;
}

// Whether every installed payload file is present and current: 0 yes, 10 no;
// a time that cannot be established throws its message.
int InstalledPayloadState() {
    // The first file that needs an update settles the answer, so an undecidable file throws only
    // if no earlier one has already led to 10.
    for (const CatalogEntry& entry : CurrentCatalog().Entries) {
        std::string message;
        const int decision = bridge_files::NeedsUpdate((fs::path(SourcePackageFolder()) / entry.RelativePath).string(),
                                                       (fs::path(InstalledPackageFolder()) / entry.RelativePath).string(),
                                                       message);
        if (decision == bridge_files::kUndecided) throw std::runtime_error(message);
        if (decision != bridge_files::kKeep) return 10;
    }
    return 0;
}

// Turns an undecidable time into a plain false, so that ActivateInstance fails with its own
// sentence.
bool PayloadVerified() {
    try {
        return InstalledPayloadState() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

NativePlan BuildInstancePlan(const cadstar::HostInstance& instance, bool removal) {
    cadstar::CheckNativeUi(instance);
    const ValueSnapshot menu = MenuSnapshot(instance);
    const ValueSnapshot toolbar = ToolbarSnapshot(instance);
    std::vector<std::string> owned = ScanOwnedMenuEntries(menu);
    std::optional<NativePlan> proof;
    if (!removal) {
        proof = FindToolbarRestorationProof(instance, menu, toolbar);
        if (proof) {
            // The present menu is the result of the earlier removal and may no longer show the
            // entries it took out, so their paths come from the proof's Before snapshot.
            for (const std::string& path : ScanOwnedMenuEntries(cadstar::ScopeOf(proof->Before, cadstar::kMenuScope)))
                owned.push_back(path);
        }
    }
    const std::string folder = InstalledPackageFolder();
    NativePlan plan = cadstar::PlanNativeChange(menu, toolbar, folder, owned, removal, proof);
    // Second pass: the restored state is treated as if it were the registry's content and planned
    // again as an ordinary install for the current package folder, now without a proof.
    if (!removal && proof) {
        plan = cadstar::PlanNativeChange(cadstar::ScopeOf(plan.After, cadstar::kMenuScope),
                                         cadstar::ScopeOf(plan.After, cadstar::kToolbarScope), folder, owned, false,
                                         std::nullopt);
    }
    // After two passes the plan's Before would be the intermediate state, which was never in the
    // registry. The backup and the rollback need the snapshots really read.
    plan.Before = {{cadstar::kMenuScope, menu}, {cadstar::kToolbarScope, toolbar}};
    return plan;
}

int QueryInstanceStatus(const cadstar::HostInstance& instance) {
    const ValueSnapshot menu = MenuSnapshot(instance);
    const std::vector<std::string> owned = ScanOwnedMenuEntries(menu);
    if (owned.empty()) return 10;
    if (InstalledPayloadState() != 0) return 10;
    const NativePlan plan = cadstar::PlanNativeChange(menu, ToolbarSnapshot(instance), InstalledPackageFolder(), owned,
                                                      false, std::nullopt);
    // An install that would change nothing means that the registry is already as it should be.
    if (plan.Before != plan.After) return 10;
    // Any other content, readable or not, is "not installed" here; only an
    // activation refuses to overwrite it.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(MarkerPath(), error))) return 10;
    return cadstar::ReadFileBounded(MarkerPath(), 8'000'000) == kMarkerEnabled ? 0 : 10;
}

// Planning, counting and the backup come before the first registry write. The published package is
// not part of the rollback.
int ActivateInstance(const cadstar::HostInstance& instance, bool removal, std::string& report) {
    cadstar::RequireQuietHost();
    cadstar::VerifyInstanceUnchanged(instance);
    NativePlan plan;
    try {
        plan = BuildInstancePlan(instance, removal);
    } catch (const std::exception& refusal) {
        return RegistrationSkipped(removal, refusal.what(), report);
    }
    if (!removal) DeployRuntimePackage();
    const MarkerText markerBefore = ReadActivationMarker();
    const int total = cadstar::CountBridgeOwners();
    const int ownedBefore =
        static_cast<int>(ScanOwnedMenuEntries(cadstar::ScopeOf(plan.Before, cadstar::kMenuScope)).size());
    const int itemsBefore = static_cast<int>(cadstar::ParseUserTools(cadstar::ScopeOf(plan.Before, cadstar::kMenuScope)).size());
    const int itemsAfter = static_cast<int>(cadstar::ParseUserTools(cadstar::ScopeOf(plan.After, cadstar::kMenuScope)).size());
    // The total covers all profiles, so it cannot be smaller than this profile's share unless
    // something changed in between.
    if (total < ownedBefore) Fail("Inconsistent shared runtime ownership");
    // The difference in menu items is what the plan adds or removes. With 3 owners and a removal
    // that takes the items from 5 to 4, 2 remain and the marker stays enabled; with 1 owner the
    // result is 0 and it is disabled.
    const int newCount = total + itemsAfter - itemsBefore;

    PreparedOperation operation;
    operation.Instance = instance;
    operation.Plan = plan;
    operation.MarkerBefore = markerBefore;
    operation.MarkerAfter = newCount != 0 ? kMarkerEnabled : kMarkerDisabled;
    operation.OtherOwners = cadstar::OtherProfileOwners(instance.Profile);
    if (markerBefore) operation.MarkerSecurity = cadstar::FileSecurityText(MarkerPath());
    // The total was counted earlier than the other profiles' entries, so a sum that differs
    // reveals a change between the two readings. Example: 1 own and 2 others must give 3.
    if (ownedBefore + static_cast<int>(operation.OtherOwners.size()) != total)
        Fail("Shared ownership changed during planning");

    const fs::path backups = InstallBackupsFolder();
    std::error_code error;
    // WriteInstallBackup creates just the last level, so the parent folders have to exist first.
    fs::create_directories(backups, error);
    if (error) throw fs::filesystem_error("create_directories", backups, error);
    const std::string backup = (backups / (std::string(kBackupPrefix) + cadstar::NewRunId())).string();
    WriteInstallBackup(backup, operation);
    report += "Backup: " + backup + "\r\n";

    try {
        const InstanceCallbacks callbacks = BindInstance(instance);
        const int writes = cadstar::CommitNativeChange(plan, callbacks.Reader, callbacks.Writer, callbacks.Guard);
        FaultPoint("after-commit");
        // CADSTAR may have been started while the commit ran, so the guard is repeated before the
        // marker is replaced.
        cadstar::RequireQuietHost();
        // The other owners must match exactly, but for the total only zero or not zero counts,
        // because the marker text depends on nothing more.
        if (cadstar::OtherProfileOwners(instance.Profile) != operation.OtherOwners ||
            (cadstar::CountBridgeOwners() != 0) != (newCount != 0))
            Fail("Shared ownership changed before activation");
        if (markerBefore && cadstar::FileSecurityText(MarkerPath()) != operation.MarkerSecurity)
            Fail("Marker security changed concurrently");
        ReplaceActivationMarker(MarkerPath(), markerBefore, operation.MarkerAfter,
                                (fs::path(backup) / "marker-before-replacement.ini").string());
        FaultPoint("verify");
        // Reads both scopes back from the registry, since a value could have been changed after
        // the commit.
        if (callbacks.Reader(cadstar::kMenuScope) != cadstar::ScopeOf(plan.After, cadstar::kMenuScope) ||
            callbacks.Reader(cadstar::kToolbarScope) != cadstar::ScopeOf(plan.After, cadstar::kToolbarScope))
            Fail("Final registry verification failed");
        if (!removal && !PayloadVerified()) Fail("Final installed runtime timestamps could not be verified");
        FaultPoint("success");
        // Written after all checks, because this file makes the backup usable as a restoration
        // proof and ends its recovery. If writing it fails, the operation is rolled back as well.
        WriteRecordFile(backup, "success.txt",
                        "PASS\r\nWrites=" + std::to_string(writes) + "\r\nToolbar=" + plan.ToolbarOutcome + "\r\n");
    } catch (const std::exception& failure) {
        std::string text = failure.what();
        // The inner try keeps the first failure's message when the rollback fails too; the text
        // then carries both.
        try {
            RollBackInstance(operation, backup);
            text += "; rollback PASS";
        } catch (const std::exception& rollback) {
            text += std::string("; MANUAL RECOVERY REQUIRED: ") + rollback.what();
        }
        // Written whether or not the rollback worked. It marks the backup as finished, so
        // RecoverInterruptedRuns does not try this one again.
        WriteRecordFile(backup, "failure.txt", text);
        throw std::runtime_error(text + "; backup: " + backup);
    }
    report += "PASS: " + instance.Version + "; " + plan.ToolbarOutcome + "\r\n";
    return removal ? 10 : 0;
}

}  // namespace cadstar_setup
