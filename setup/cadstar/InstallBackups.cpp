/*
 * Saves a planned change of one CADSTAR instance as digest-checked records, reads them back and
 * undoes the change from them. WriteInstallBackup has to finish before the registry or the marker
 * is touched, because its folder is what a later process has to work from. LoadRecovery turns such
 * a folder back into the PreparedOperation that RollBackInstance takes; a caller that still holds
 * the operation in memory can pass it directly. FindToolbarRestorationProof reads the folders of
 * completed removals to learn what the registry held before them.
 */
#include "setup/cadstar/InstallBackups.h"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "platform/SystemNames.h"
#include "setup/cadstar/PackageFolders.h"
#include "setup/cadstar/Receipt.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

using cadstar::Fail;
using cadstar::FindValue;
using cadstar::MakeNumber;
using cadstar::MakeString;
using cadstar::NativePlan;
using cadstar::RegistryNumber;
using cadstar::RegistryString;
using cadstar::RequiredValue;
using cadstar::ValueSnapshot;

constexpr std::uint64_t kMaxRecordBytes = 8'000'000;
const char* const kScopes[] = {cadstar::kMenuScope, cadstar::kToolbarScope};

std::string Text(const ValueSnapshot& map, const char16_t* key) {
    return RegistryString(RequiredValue(map, key));
}

bool Flag(const ValueSnapshot& map, const char16_t* key) {
    return RegistryNumber(RequiredValue(map, key)) != 0;
}

// An empty name is refused because two machines without a name would compare equal in LoadRecovery
// and pass as the same computer.
std::string ComputerIdentity() {
    std::string name = mivra::platform::ComputerName();
    if (name.empty()) Fail("Cannot record computer identity");
    return name;
}

ValueSnapshot ReadReceiptRecord(const std::string& directory, const std::string& name) {
    return cadstar::ReadReceipt(ReadRecordFile(directory, name));
}

}  // namespace

std::string InstallBackupsFolder() {
    return (fs::path(cadstar::DataFolder()) / kBackupsFolderName).string();
}

// The digest is taken from the published file, and the companion comes second. If the run stops
// between the two steps, ReadRecordFile refuses the record. For "metadata.bin" the companion is
// "metadata.bin.sha256".
void WriteRecordFile(const std::string& directory, const std::string& name, std::string_view bytes) {
    const std::string path = (fs::path(directory) / name).string();
    cadstar::PublishFile(path, bytes);
    cadstar::PublishFile(path + ".sha256", cadstar::Sha256File(path));
}

// The companion must equal the digest text exactly, so even an added line end counts as a
// mismatch. The check comes before the content is handed to a parser.
std::string ReadRecordFile(const std::string& directory, const std::string& name) {
    const std::string path = (fs::path(directory) / name).string();
    const std::string expected = cadstar::ReadFileBounded(path + ".sha256", kMaxRecordBytes);
    if (cadstar::Sha256File(path) != expected) Fail("Recovery artifact hash mismatch");
    return cadstar::ReadFileBounded(path, kMaxRecordBytes);
}

void WriteInstallBackup(const std::string& directory, const PreparedOperation& operation) {
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, so
    // file_exists is put in its place. Records of two runs therefore cannot mix. Only one level is
    // created; the parent folder must be there already.
    if (!fs::create_directory(directory, error) || error)
        throw fs::filesystem_error("create_directory", fs::path(directory),
                                   error ? error : std::make_error_code(std::errc::file_exists));
    const std::string sid = cadstar::InteractiveUserSid();
    ValueSnapshot metadata;
    metadata[u"SID"] = MakeString(sid);
    metadata[u"Computer"] = MakeString(ComputerIdentity());
    metadata[u"Executable"] = MakeString(operation.Instance.Executable);
    metadata[u"ExeSHA256"] = MakeString(cadstar::Sha256File(operation.Instance.Executable));
    metadata[u"Version"] = MakeString(operation.Instance.Version);
    metadata[u"Profile"] = MakeString(operation.Instance.Profile);
    metadata[u"Remove"] = MakeNumber(operation.Plan.Removal ? 1 : 0);
    // Separates "no marker" from "empty marker", since MarkerBefore is stored as an empty text in
    // both cases.
    metadata[u"MarkerExisted"] = MakeNumber(operation.MarkerBefore ? 1 : 0);
    metadata[u"MarkerSecurity"] = MakeString(operation.MarkerSecurity);
    metadata[u"MarkerBefore"] = MakeString(operation.MarkerBefore.value_or(""));
    metadata[u"MarkerAfter"] = MakeString(operation.MarkerAfter);
    WriteRecordFile(directory, "metadata.bin", cadstar::WriteReceipt(metadata));
    WriteRecordFile(directory, "other-owners.bin", cadstar::WriteReceipt(operation.OtherOwners));
    for (const char* scope : kScopes) {
        WriteRecordFile(directory, std::string(scope) + ".before.bin",
                        cadstar::WriteReceipt(cadstar::ScopeOf(operation.Plan.Before, scope)));
        WriteRecordFile(directory, std::string(scope) + ".after.bin",
                        cadstar::WriteReceipt(cadstar::ScopeOf(operation.Plan.After, scope)));
    }
    // Has to stay the last record: RecoverInterruptedRuns deletes a backup folder without
    // "prepared.txt" as one whose operation never began.
    WriteRecordFile(directory, "prepared.txt",
                    "PREPARED\r\nVersion=0.1.1\r\nRecovery is instance-specific. Runtime/export folders retained.\r\n");
}

// Rebuilds the operation after checking that the backup belongs to this user, this computer and an
// unchanged CADSTAR. Source, SourceDetail and the plan's ToolbarOutcome are not recorded, so they
// stay empty in the result.
PreparedOperation LoadRecovery(const std::string& directory) {
    // The normalised path must lie directly in the backups folder:
    // "<data>/InstallBackups/native11-x" passes, while a folder inside it or a relative path is
    // refused.
    if (directory.empty() || directory[0] != '/' ||
        !PathsEqual(fs::path(cadstar::NormalPath(directory)).parent_path().string(), InstallBackupsFolder()))
        Fail("Recovery path must be an exact instance backup directory");
    cadstar::AbsolutePathNoReparse(directory);
    const ValueSnapshot metadata = ReadReceiptRecord(directory, "metadata.bin");
    if (Text(metadata, u"SID") != cadstar::InteractiveUserSid() ||
        Text(metadata, u"Computer") != ComputerIdentity())
        Fail("Recovery belongs to another user/computer");
    PreparedOperation operation;
    operation.Instance.Executable = Text(metadata, u"Executable");
    operation.Instance.Version = Text(metadata, u"Version");
    operation.Instance.Profile = Text(metadata, u"Profile");
    cadstar::VerifyInstanceUnchanged(operation.Instance);
    // The digest also catches an executable whose content changed while its path and version
    // stayed the same.
    if (Text(metadata, u"ExeSHA256") != cadstar::Sha256File(operation.Instance.Executable))
        Fail("CADSTAR executable changed since backup");
    operation.Plan.Removal = Flag(metadata, u"Remove");
    for (const char* scope : kScopes) {
        operation.Plan.Before[scope] = ReadReceiptRecord(directory, std::string(scope) + ".before.bin");
        operation.Plan.After[scope] = ReadReceiptRecord(directory, std::string(scope) + ".after.bin");
    }
    // Without a recorded marker, MarkerBefore stays without a value, which tells the rollback that
    // the original state was "no marker".
    if (Flag(metadata, u"MarkerExisted")) operation.MarkerBefore = Text(metadata, u"MarkerBefore");
    operation.MarkerAfter = Text(metadata, u"MarkerAfter");
    operation.MarkerSecurity = Text(metadata, u"MarkerSecurity");
    operation.OtherOwners = ReadReceiptRecord(directory, "other-owners.bin");
    return operation;
}

// Merges three states for each value: recorded before, recorded after and current. The registry
// and marker conflicts are looked for before the commit, so a conflict found there leaves both as
// they are.
void RollBackInstance(const PreparedOperation& operation, const std::string& directory) {
    cadstar::RequireQuietHost();
    cadstar::VerifyInstanceUnchanged(operation.Instance);
    ScanOwnedMenuEntries(cadstar::ScopeOf(operation.Plan.Before, cadstar::kMenuScope));
    const InstanceCallbacks callbacks = BindInstance(operation.Instance);
    NativePlan restore;
    // Undoing a removal is an install, and the other way round.
    restore.Removal = !operation.Plan.Removal;
    for (const char* scope : kScopes) {
        const ValueSnapshot current = callbacks.Reader(scope);
        restore.Before[scope] = current;
        // The target starts as a copy of the current values, so whatever the operation did not
        // touch, including values added since, stays as it is.
        ValueSnapshot& after = restore.After[scope] = current;
        const ValueSnapshot& recordedBefore = cadstar::ScopeOf(operation.Plan.Before, scope);
        const ValueSnapshot& recordedAfter = cadstar::ScopeOf(operation.Plan.After, scope);
        // Both snapshots supply names: a value the operation created is found only in After, one
        // it deleted only in Before.
        std::set<std::u16string> names;
        for (const auto& entry : recordedBefore) names.insert(entry.first);
        for (const auto& entry : recordedAfter) names.insert(entry.first);
        for (const std::u16string& name : names) {
            const cadstar::OptionalValue b = FindValue(recordedBefore, name);
            const cadstar::OptionalValue a = FindValue(recordedAfter, name);
            // The operation left this value alone, so its current content does not matter.
            if (b == a) continue;
            const cadstar::OptionalValue c = FindValue(current, name);
            // Either recorded state is accepted, because a commit may have stopped halfway.
            // Example: before absent, after "X". If the value is now absent or "X", the target is
            // absent; if it is "Y", somebody else wrote it and the rollback stops.
            if (c != b && c != a) Fail("Concurrent registry value preserved; manual recovery required");
            if (b)
                after[name] = *b;
            else
                after.erase(name);
        }
    }
    const MarkerText marker = ReadActivationMarker();
    if (marker != operation.MarkerBefore && marker != MarkerText(operation.MarkerAfter))
        Fail("Concurrent marker preserved; manual recovery required");
    // The marker is shared by all profiles. If it has to go back, the other profiles must own the
    // same entries as at backup time, or the old text might no longer fit them. An unchanged
    // marker needs no such check.
    const bool markerChanged = marker != operation.MarkerBefore;
    if (markerChanged && cadstar::OtherProfileOwners(operation.Instance.Profile) != operation.OtherOwners)
        Fail("Other-instance ownership changed; review shared activation before recovery");
    cadstar::CommitNativeChange(restore, callbacks.Reader, callbacks.Writer, callbacks.Guard);
    if (markerChanged)
        ReplaceActivationMarker(MarkerPath(), marker, operation.MarkerBefore,
                                (fs::path(directory) / ("rollback-marker-" + cadstar::NewRunId() + ".ini")).string());
    if (operation.MarkerBefore && cadstar::FileSecurityText(MarkerPath()) != operation.MarkerSecurity)
        Fail("Original marker security differs; manual recovery review required");
    // Written last, since this name marks the backup as finished for FindInterruptedOperations. An
    // interrupted run whose rollback stops earlier is found again next time.
    WriteRecordFile(directory, "rollback-" + cadstar::NewRunId() + ".txt",
                    "Touched configuration restored; packages and exports retained.\r\n");
}

std::optional<NativePlan> FindToolbarRestorationProof(const cadstar::HostInstance& instance,
                                                      const ValueSnapshot& menu, const ValueSnapshot& toolbar) {
    const fs::path folder = InstallBackupsFolder();
    std::error_code error;
    // symlink_status does not follow links, so a linked backups folder gives no proof, just like a
    // missing one.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
    std::optional<NativePlan> proof;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || entry.is_symlink() || name.rfind(kBackupPrefix, 0) != 0 ||
            !fs::exists(entry.path() / "success.txt"))
            continue;
        const ValueSnapshot metadata = ReadReceiptRecord(entry.path().string(), "metadata.bin");
        // Compared before LoadRecovery, whose checks throw, so that a backup of another instance
        // is passed over instead of ending the search.
        if (Text(metadata, u"Profile") != instance.Profile) continue;
        const PreparedOperation recorded = LoadRecovery(entry.path().string());
        const NativePlan& plan = recorded.Plan;
        // Only a removal that changed something and whose result equals the present menu and
        // toolbar exactly can be reversed; one differing value rules it out.
        if (!plan.Removal || cadstar::ScopeOf(plan.After, cadstar::kMenuScope) != menu ||
            cadstar::ScopeOf(plan.After, cadstar::kToolbarScope) != toolbar || plan.Before == plan.After)
            continue;
        // Several backups may match if they record the same change. Two removals that led from
        // different states A and B to the present one leave open which to restore, so the search
        // throws.
        if (!proof) {
            proof = plan;
        } else if (proof->Before != plan.Before || proof->After != plan.After) {
            Fail("Ambiguous toolbar restoration proof");
        }
    }
    return proof;
}

}  // namespace cadstar_setup
