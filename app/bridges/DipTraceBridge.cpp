/*
 * Installs, updates and removes three managed files (program, settings and ownership record) as
 * one transaction that can be undone, even by a later run after a kill. RunOperation leads: it
 * settles on a single installation, takes the lock, refuses while an export is active, clears up
 * after earlier runs and calls RunTransaction. That method backs up, stages, writes a guard and
 * then swaps the files. The guard in the plug-in folder and the receipt in the backup folder are
 * the state that passes between runs; RecoverInterruptedRun reads both to accept or undo what was
 * begun.
 */
#include "app/bridges/DipTraceBridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "app/bridges/InstallerRoutines.h"
#include "app/bridges/InstallerServices.h"
#include "app/core/AsciiText.h"
#include "platform/AtomicFileWrite.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/StaleTemporaries.h"

namespace torvane::diptrace {

namespace {

using installer::InjectedFault;
using installer::InstallerFlavour;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

constexpr InstallerFlavour kFlavour = InstallerFlavour::DipTrace;
constexpr size_t kOwnershipValueLimit = 1023;
constexpr size_t kManagedCount = 3;
// The order is fixed: indexes 0 and 1 are the files that come from the package, index 2 is the
// record made here. Loops that stop at 2 rely on this, and so do the numbered Before and After
// keys in a guard left by an earlier run.
constexpr std::array<const char*, kManagedCount> kManaged = {kProgramFile, kSettingsFile, kOwnershipFile};

// The one earlier release that installed its two files without an ownership
// record.
constexpr const char* kEarlierProgramSha256 = "D2204A402E530F7090E41550EE08737C0B4A72D8B23FF5252DC1601CFB3279E0";
constexpr const char* kEarlierSettingsSha256 = "37E12FBF01274C8724CB005D8CBCB7BE8AD3359B13573E4B41A9321DABD102B6";

constexpr uint32_t kSupportedHigh = 5u << 16 | 3u;
constexpr uint32_t kSupportedLow = 5u << 16 | 1u;

constexpr const char* kUnsafePath = "Unsafe or unsupported Bridge installation path.";
// Followed by the name of the file that is missing or unreadable.
constexpr const char* kPackageMissing = "DipTrace package is missing or unreadable in Lonvexes\\DipTrace: ";
constexpr const char* kForeignFiles =
    "DipTrace Bridge files differ from the recorded installation. No files were replaced or removed.";
constexpr const char* kCannotBackUp = "Cannot back up the installed DipTrace Bridge.";
constexpr const char* kCannotCreateBackup = "Cannot create the DipTrace Bridge backup.";
constexpr const char* kCannotWriteReceipt = "Cannot write the DipTrace Bridge receipt.";
constexpr const char* kBackupVerifyFailed = "DipTrace Bridge backup verification failed.";
constexpr const char* kCannotWritePlugin =
    "Cannot write the DipTrace plugin directory. Run Mivra/Sarnel as administrator for installation.";
constexpr const char* kUnfinishedUpdate = "An unfinished DipTrace update needs review; temporary files retained.";
constexpr const char* kGuardFile = "install-pending.ini";
// What a run leaves beside a managed file: its staged copy and the
// temporary file of a restore.
constexpr std::array<const char*, 2> kLeftOverSuffixes = {".incoming", ".restore"};

std::string Join(const std::string& folder, const std::string& name) {
    return torvane::bridge::JoinPath(folder, name);
}

bool WriteIni(const std::string& path, const char* key, const std::string& value) {
    return mivra::platform::WritePrivateProfileStringUtf8(kIniSection, key, value.c_str(), path.c_str());
}

// The text of the file's name after the last separator.
std::string FileNamePart(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

struct ManagedFile {
    std::string installed;  // digest before the run; empty when absent
    std::string expected;   // digest it must hold afterwards
    bool updateNeeded = false;
    // Set once this run has made the staged copy itself; only then may the clean-up delete it.
    bool staged = false;
    // Set once the target was replaced or deleted, which is what a rollback goes by.
    bool changed = false;
};

// An empty digest stands for a file that must not exist, so one test covers both a file before its
// first install and a file after its removal.
bool HoldsDigest(const std::string& path, const std::string& digest) {
    return digest.empty() ? installer::IsAbsent(path)
                          : installer::IsRegularFile(path) && installer::ComputeFileSha256(path) == digest;
}

// Writes the guard whole (a new file, then a rename): the backup folder and
// each managed file's digest before the commit and the one it must hold after.
bool WriteGuard(const std::string& guard, const std::string& backup,
                const std::array<ManagedFile, kManagedCount>& files) {
    std::string next = guard + ".new";
    unlink(next.c_str());
    bool ok = installer::CreateUnicodeIniFile(next);
    {
        // The block ends the batch before the rename, so the guard appears under its final name
        // only with its keys written.
        mivra::platform::IniWriteBatch batch(next.c_str());
        ok = ok && WriteIni(next, "Backup", backup);
        for (size_t i = 0; i < kManagedCount && ok; ++i) {
            std::string number = std::to_string(i);
            ok = WriteIni(next, ("Before" + number).c_str(), files[i].installed) &&
                 WriteIni(next, ("After" + number).c_str(), files[i].expected);
        }
        // Commit comes first in the expression so that it also runs after a failed write.
        ok = batch.Commit() && ok;
    }
    // From this rename on, a later run has to assume that managed files may have changed.
    ok = ok && !InjectedFault("guard", -1) && installer::MoveFileReplace(next, guard);
    if (!ok) unlink(next.c_str());
    return ok;
}

}  // namespace

// Adds a folder once, after removing quotes and trailing separators: "C:\DipTrace\" in quotes
// becomes C:\DipTrace. The comparison ignores case, because the same installation listed twice
// would make RunOperation refuse to choose. Folders without Pcb.exe are dropped silently.
void AddInstallationCandidate(std::vector<std::string>& list, std::string folder) {
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        folder = folder.substr(1, folder.size() - 2);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (!installer::IsSafeLocalPath(folder, kFlavour)) return;
    if (!installer::IsRegularFile(Join(folder, "Pcb.exe"))) return;
    for (const std::string& known : list)
        if (EqualsNoCase(known, folder)) return;
    list.push_back(folder);
}

std::vector<std::string> DetectInstallations() {
    std::vector<std::string> list;
    // Both registry views and two kinds of entry are searched; one installation may turn up in
    // several of them and still counts once.
    for (RegistryView view : {RegistryView::Registry64, RegistryView::Registry32}) {
        AddInstallationCandidate(
            list, installer::ReadRegistryString(RegistryRoot::LocalMachine,
                                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DipTrace",
                                                "InstallLocation", view));
        std::string command = installer::ReadRegistryString(
            RegistryRoot::CurrentUser, "Software\\Classes\\DipPCB\\shell\\open\\command", "", view);
        // The user's own file association goes first, and the machine's is read only when that one
        // is empty.
        if (command.empty())
            command = installer::ReadRegistryString(RegistryRoot::LocalMachine,
                                                    "SOFTWARE\\Classes\\DipPCB\\shell\\open\\command", "", view);
        // Only a quoted program path can be cut out reliably: "C:\DipTrace\Pcb.exe" "%1" yields
        // the folder C:\DipTrace, while an unquoted command is passed over.
        if (command.empty() || command[0] != '"') continue;
        size_t close = command.find('"', 1);
        if (close == std::string::npos) continue;
        std::string program = command.substr(1, close - 1);
        if (EqualsNoCase(FileNamePart(program), "pcb.exe"))
            AddInstallationCandidate(list, installer::ParentFolder(program));
    }
    return list;
}

// The version alone does not tell the processor type, so the program's header is read as well. Any
// failure to open, read or recognise the file counts as unsupported.
bool IsSupportedBuild(const std::string& folder) {
    std::string program = Join(folder, "Pcb.exe");
    if (!installer::IsSafeLocalPath(program, kFlavour) || !installer::IsRegularFile(program)) return false;
    uint32_t high = 0, low = 0;
    if (!installer::GetFileVersion(program, high, low) || high != kSupportedHigh || low != kSupportedLow) return false;
    FILE* file = std::fopen(program.c_str(), "rb");
    if (!file) return false;
    unsigned char head[64];
    bool ok = std::fread(head, 1, sizeof head, file) == sizeof head;
    if (ok && head[0] == 'M' && head[1] == 'Z') {
        // Bytes 60 to 63 of an MZ file hold the offset of its PE header, lowest byte first: 80 00
        // 00 00 in hex gives 128. The machine number follows the four signature bytes, and 0x8664
        // means x64.
        uint32_t at =
            uint32_t(head[60]) | uint32_t(head[61]) << 8 | uint32_t(head[62]) << 16 | uint32_t(head[63]) << 24;
        unsigned char pe[6];
        // The offset comes from the file, so it is held below 1 MiB before the seek.
        ok = at > 0 && at < 1048576 && std::fseek(file, long(at), SEEK_SET) == 0 &&
             std::fread(pe, 1, sizeof pe, file) == sizeof pe && pe[0] == 'P' && pe[1] == 'E' && pe[2] == 0 &&
             pe[3] == 0 && (uint32_t(pe[4]) | uint32_t(pe[5]) << 8) == 0x8664;
    } else if (ok) {
        // ELF: 64-bit little-endian, machine x86-64 (62).
        ok = head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == 2 && head[5] == 1 &&
             (uint32_t(head[18]) | uint32_t(head[19]) << 8) == 62;
    }
    std::fclose(file);
    return ok;
}

std::string PluginFolder(const std::string& installation) {
    return Join(installation, "Plugins/Pcb/DipTraceOdbExport");
}

std::string PackageFolder() {
    return installer::PackageFolder("DipTrace");
}

std::string UserBridgeFolder() {
    return installer::UserBridgeFolder(kUserFolderName);
}

// A missing file or key reads as empty, which callers treat as no value. Longer values are cut to
// 1023 bytes.
std::string ReadOwnershipValue(const std::string& iniPath, const std::string& key) {
    std::string value = mivra::platform::GetPrivateProfileTextUtf8(kIniSection, key.c_str(), "", iniPath.c_str());
    if (value.size() > kOwnershipValueLimit) value.resize(kOwnershipValueLimit);
    return value;
}

Receipt ReadReceipt(const std::string& receiptPath) {
    Receipt receipt;
    receipt.target = ReadOwnershipValue(receiptPath, "Target");
    receipt.operation = ReadOwnershipValue(receiptPath, "Operation");
    receipt.result = ReadOwnershipValue(receiptPath, "Result");
    return receipt;
}

// Decides whether the files in the plug-in folder may be replaced or removed. Four proofs are
// tried in turn: both files equal the package, nothing is installed, the ownership record matches,
// or the digests are those of the earlier release. Once a record with the right owner is found,
// its digests alone decide.
bool VerifyOwnership(const std::string& package, const std::string& plugin) {
    std::string installedProgram = installer::ComputeFileSha256(Join(plugin, kProgramFile));
    std::string installedSettings = installer::ComputeFileSha256(Join(plugin, kSettingsFile));
    std::string packagedProgram = installer::ComputeFileSha256(Join(package, kProgramFile));
    std::string packagedSettings = installer::ComputeFileSha256(Join(package, kSettingsFile));
    // The packaged digests must not be empty: two unreadable files would otherwise compare as
    // equal.
    if (!packagedProgram.empty() && packagedProgram == installedProgram && !packagedSettings.empty() &&
        packagedSettings == installedSettings)
        return true;

    bool nothing = true;
    for (const char* name : kManaged) nothing = nothing && installer::IsAbsent(Join(plugin, name));
    if (nothing) return true;

    std::string record = Join(plugin, kOwnershipFile);
    bool recordIsFile = installer::IsRegularFile(record);
    if (recordIsFile && ReadOwnershipValue(record, "Owner") == kOwnerText) {
        const std::pair<const char*, const char*> checks[] = {{"ExeSHA256", kProgramFile},
                                                              {"SettingsSHA256", kSettingsFile}};
        for (const auto& [key, name] : checks) {
            std::string stored = ReadOwnershipValue(record, key);
            // A SHA-256 digest has 64 hex digits. The length test keeps an empty entry from
            // matching the empty digest of a file that cannot be read.
            if (stored.size() != 64) return false;
            std::string path = Join(plugin, name);
            // A file that has gone missing does not break the proof, so a partly deleted
            // installation can still be repaired or removed.
            if (!installer::IsAbsent(path) && installer::ComputeFileSha256(path) != stored) return false;
        }
        return true;
    }
    return installedProgram == kEarlierProgramSha256 && installedSettings == kEarlierSettingsSha256 && !recordIsFile;
}

// Speaks of the two packaged files only; the ownership record is not compared.
bool IsUpToDate(const std::string& package, const std::string& plugin) {
    return torvane::bridge::IsTargetCurrent(Join(package, kProgramFile), Join(plugin, kProgramFile)) &&
           torvane::bridge::IsTargetCurrent(Join(package, kSettingsFile), Join(plugin, kSettingsFile));
}

// The caller must hold the operation lock. Until staging begins, a failure returns at once, as no
// managed file has changed yet. From there on most failures clear `ok` and run through to the
// shared rollback and clean-up at the end.
bool RunTransaction(const std::string& package, const std::string& plugin, const std::string& backupRoot, bool remove,
                    std::string& error) {
    error.clear();
    auto fail = [&error](const std::string& message) {
        error = message;
        return false;
    };
    if (!installer::IsSafeLocalPath(package, kFlavour) || !installer::IsSafeLocalPath(plugin, kFlavour) ||
        !installer::IsSafeLocalPath(backupRoot, kFlavour))
        return fail(kUnsafePath);

    std::array<ManagedFile, kManagedCount> files;
    std::array<std::string, kManagedCount> target, source, staged;
    for (size_t i = 0; i < kManagedCount; ++i) {
        target[i] = Join(plugin, kManaged[i]);
        source[i] = Join(package, kManaged[i]);
        staged[i] = target[i] + ".incoming";
    }

    if (!remove) {
        for (size_t i = 0; i < 2; ++i) {
            files[i].expected = installer::ComputeFileSha256(source[i]);
            // An empty digest means the packaged file could not be read, and this ends the run
            // before anything is created.
            if (files[i].expected.empty()) return fail(kPackageMissing + std::string(kManaged[i]) + ".");
        }
        // Files of an unfinished run make the installed ones untrustworthy,
        // however current they look.
        if (HasLeftOvers(plugin)) return fail(kUnfinishedUpdate);
        if (IsUpToDate(package, plugin)) return true;
        for (size_t i = 0; i < 2; ++i) {
            std::string message;
            int outcome = torvane::bridge::CompareWithPackagedTimestamp(source[i], target[i], message);
            if (outcome == 3) return fail(message);
            // Outcomes 1 and 2 call for a new copy and 3 refuses the whole run; with any other
            // outcome the installed file stays.
            files[i].updateNeeded = outcome == 1 || outcome == 2;
        }
    }
    if (!VerifyOwnership(package, plugin)) return fail(kForeignFiles);
    bool anyInstalled = false;
    for (size_t i = 0; i < kManagedCount; ++i) {
        if (installer::IsAbsent(target[i])) continue;
        anyInstalled = true;
        files[i].installed = installer::ComputeFileSha256(target[i]);
        // The file exists but cannot be read. Going on with an empty digest would record it as
        // absent, and a rollback could not bring it back.
        if (files[i].installed.empty()) return fail(kCannotBackUp);
    }
    // A removal killed after its last file went leaves the folder it made.
    if (remove && !anyInstalled) {
        rmdir(plugin.c_str());
        return true;
    }

    // Backup.
    std::string backup = installer::BackupFolderName(backupRoot, kFlavour);
    if (backup.empty()) return fail(kCannotCreateBackup);
    std::string receipt = Join(backup, kReceiptFile);
    // The receipt exists before the first copy, so even a backup that breaks off names its target
    // and operation. It has no Result until the run has an outcome.
    if (!installer::CreateUnicodeIniFile(receipt) || !WriteIni(receipt, "Target", plugin) ||
        !WriteIni(receipt, "Operation", remove ? "Remove" : "Install"))
        return fail(kCannotWriteReceipt);
    for (size_t i = 0; i < kManagedCount; ++i) {
        if (files[i].installed.empty()) continue;
        std::string copy = Join(backup, kManaged[i]);
        // The digest comparison proves the copy and also notices a target that changed since it
        // was first read.
        if (InjectedFault("backup", int(i)) || !installer::CopyFileNew(target[i], copy) ||
            installer::ComputeFileSha256(copy) != files[i].installed)
            return fail(kBackupVerifyFailed);
    }

    // Staging.
    bool ok = true;
    if (!remove) {
        if (!installer::EnsureFolder(plugin, kFlavour)) return fail(kCannotWritePlugin);
        // An existing staged file belongs to some other run, so it is neither overwritten nor
        // deleted.
        for (const std::string& path : staged)
            if (!installer::IsAbsent(path)) return fail(kUnfinishedUpdate);
        for (size_t i = 0; i < 2 && ok; ++i) {
            if (!files[i].updateNeeded) {
                // The record and the guard must describe what will be on disk. If only the program
                // is replaced, they hold the new program's digest beside that of the settings file
                // already installed.
                files[i].expected = files[i].installed;
                continue;
            }
            files[i].staged = !InjectedFault("write", int(i)) && installer::CopyFileNew(source[i], staged[i]);
            // The copy is checked under its staged name, so a damaged one never reaches the
            // target.
            ok = files[i].staged && installer::ComputeFileSha256(staged[i]) == files[i].expected &&
                 installer::ApplyPackagedTimestamp(source[i], staged[i]);
        }
        if (ok) {
            // The record comes last because it holds the digests of the other two files. The
            // package has no digest for it, so its own is taken from the staged copy.
            files[2].staged = installer::CreateUnicodeIniFile(staged[2]);
            ok = files[2].staged && WriteIni(staged[2], "Owner", kOwnerText) &&
                 WriteIni(staged[2], "ExeSHA256", files[0].expected) &&
                 WriteIni(staged[2], "SettingsSHA256", files[1].expected) && !InjectedFault("write", 2);
            files[2].expected = ok ? installer::ComputeFileSha256(staged[2]) : std::string();
            ok = ok && !files[2].expected.empty();
        }
    }

    // Commit, under a guard that lets the next run settle it when this one
    // ends midway.
    std::string guard = Join(plugin, kGuardFile);
    // Nothing has been swapped yet, so a guard that cannot be written needs no rollback, only the
    // removal of the staged copies.
    if (ok && !WriteGuard(guard, backup, files)) {
        for (size_t i = 0; i < kManagedCount; ++i)
            if (files[i].staged && installer::IsRegularFile(staged[i])) unlink(staged[i].c_str());
        return fail(kCannotWriteReceipt);
    }
    bool guarded = ok;
    for (size_t i = 0; i < kManagedCount && ok; ++i) {
        ManagedFile& file = files[i];
        // On an install the record is always rewritten, even when one packaged file stays as it
        // is.
        if (!remove && i != 2 && !file.updateNeeded) continue;
        // Looks at the target once more just before changing it. A file altered since the backup
        // stops the commit, because the backup would not hold that content.
        bool unchanged = file.installed.empty() ? installer::IsAbsent(target[i])
                                                : installer::IsRegularFile(target[i]) &&
                                                      installer::ComputeFileSha256(target[i]) == file.installed;
        if (!unchanged) {
            ok = false;
            break;
        }
        if (remove) {
            if (file.installed.empty()) continue;
            file.changed = !InjectedFault("remove", int(i)) && unlink(target[i].c_str()) == 0;
            ok = file.changed;
        } else {
            // `changed` follows the rename alone, so a file that then fails its digest check still
            // takes part in the rollback.
            file.changed = !InjectedFault("rename", int(i)) && installer::MoveFileReplace(staged[i], target[i]);
            ok = file.changed && !InjectedFault("verify", int(i)) &&
                 installer::ComputeFileSha256(target[i]) == file.expected;
        }
    }

    if (ok) {
        if (!InjectedFault("finish", 0)) WriteIni(receipt, "Result", "Complete");
    } else {
        bool complete = true;
        // Counts 2, 1, 0, so the files are undone in the reverse of the commit order.
        for (size_t n = kManagedCount; n-- > 0;) {
            ManagedFile& file = files[n];
            if (!file.changed) continue;
            // Only what this run left behind may be undone. A target with other content is kept as
            // it is, and the result then asks for a review.
            bool ours =
                remove ? installer::IsAbsent(target[n]) : installer::ComputeFileSha256(target[n]) == file.expected;
            if (!ours) {
                complete = false;
                continue;
            }
            // A file that existed before comes back from the backup and is checked again; one that
            // was new is deleted.
            if (!file.installed.empty()) {
                complete = complete && !InjectedFault("restore", int(n)) &&
                           installer::CopyFileReplace(Join(backup, kManaged[n]), target[n]) &&
                           installer::ComputeFileSha256(target[n]) == file.installed;
            } else if (installer::IsRegularFile(target[n])) {
                complete = complete && !InjectedFault("restore", int(n)) && unlink(target[n].c_str()) == 0;
            }
        }
        WriteIni(receipt, "Result", complete ? "Failed-RolledBack" : "Failed-ReviewRequired");
        error = std::string("DipTrace Bridge update failed. ") +
                (complete ? "Previous files restored. " : "Review recovery before retrying. ") + "Backup: " + backup;
    }
    // After a successful rename no staged file is left, so this removes only copies that were not
    // used.
    for (size_t i = 0; i < kManagedCount; ++i)
        if (files[i].staged && installer::IsRegularFile(staged[i])) unlink(staged[i].c_str());
    // The guard goes after the receipt has its result. A run that ends between the two leaves a
    // state the next one can still settle from the digests.
    if (guarded && !InjectedFault("finish", 1)) unlink(guard.c_str());
    if (remove && ok) rmdir(plugin.c_str());
    return ok;
}

// Tests eight names: the guard, its unfinished form and two suffixes for each of three files.
// Whatever stands under such a name counts, a folder as well as a file.
bool HasLeftOvers(const std::string& plugin) {
    for (const std::string& name : {std::string(kGuardFile), std::string(kGuardFile) + ".new"})
        if (!installer::IsAbsent(Join(plugin, name))) return true;
    for (const char* name : kManaged)
        for (const char* suffix : kLeftOverSuffixes)
            if (!installer::IsAbsent(Join(plugin, std::string(name) + suffix))) return true;
    return false;
}

// The guard's digests decide what happens. If every target holds its After digest the run counts
// as finished; otherwise each changed file goes back to its Before state. False means the user has
// to look, and a guard that could not be settled stays in place.
bool RecoverInterruptedRun(const std::string& plugin, const std::string& backupRoot, std::string& error) {
    error.clear();
    std::string guard = Join(plugin, kGuardFile);
    // A guard not yet in place: the run ended before its commit.
    std::string next = guard + ".new";
    mivra::platform::RemoveStaleTemporaries(next);
    if (installer::IsRegularFile(next)) unlink(next.c_str());
    if (!installer::IsAbsent(guard)) {
        std::string backup = ReadOwnershipValue(guard, "Backup");
        std::string receipt = Join(backup, kReceiptFile);
        if (!backup.empty()) mivra::platform::RemoveStaleTemporaries(receipt);
        // Files are restored from the folder the guard names, so it must lie directly in
        // `backupRoot`, pass the path test and hold a receipt. A receipt that already asks for a
        // review blocks every further automatic attempt.
        if (!installer::IsRegularFile(guard) || backup.empty() || installer::ParentFolder(backup) != backupRoot ||
            !installer::IsSafeLocalPath(backup, kFlavour) || !installer::IsRegularFile(receipt) ||
            ReadOwnershipValue(receipt, "Result") == "Failed-ReviewRequired") {
            error = kUnfinishedUpdate;
            return false;
        }
        std::array<ManagedFile, kManagedCount> files;
        std::array<std::string, kManagedCount> target;
        bool finished = true;
        for (size_t i = 0; i < kManagedCount; ++i) {
            std::string number = std::to_string(i);
            target[i] = Join(plugin, kManaged[i]);
            files[i].installed = ReadOwnershipValue(guard, ("Before" + number).c_str());
            files[i].expected = ReadOwnershipValue(guard, ("After" + number).c_str());
            // For a removal the After digests are empty, so finished then means that all three
            // files are gone.
            finished = finished && HoldsDigest(target[i], files[i].expected);
        }
        bool restored = true;
        if (!finished) {
            // Every file the commit changed gets its state before the run
            // back from the backup folder, the last changed first.
            for (size_t n = kManagedCount; n-- > 0;) {
                // Say the program was swapped and the settings were not: the record and settings
                // still hold their Before digests and are skipped, and only the program is
                // restored.
                if (HoldsDigest(target[n], files[n].installed)) continue;
                // Content that matches neither digest came from elsewhere. Overwriting it would
                // lose it, so it stays and the run is marked for review.
                if (!HoldsDigest(target[n], files[n].expected) || InjectedFault("recover", int(n))) {
                    restored = false;
                    continue;
                }
                bool step = files[n].installed.empty()
                                ? unlink(target[n].c_str()) == 0
                                : installer::CopyFileReplace(Join(backup, kManaged[n]), target[n]) &&
                                      HoldsDigest(target[n], files[n].installed);
                restored = restored && step;
            }
        }
        // A finished run that already wrote its result keeps it; an undone one always gets a new
        // result.
        if (!finished || ReadOwnershipValue(receipt, "Result").empty())
            WriteIni(receipt, "Result",
                     finished   ? "Complete"
                     : restored ? "Failed-RolledBack"
                                : "Failed-ReviewRequired");
        if (!restored) {
            error = kUnfinishedUpdate;
            return false;
        }
        // Reached only with the files settled and the receipt written, since without the guard
        // nothing of the run could be recovered.
        unlink(guard.c_str());
        // A finished removal ends as its run would have: without the folder.
        if (finished && ReadOwnershipValue(receipt, "Operation") == "Remove") rmdir(plugin.c_str());
    }
    // Without a guard (or once it is settled) the managed files are whole,
    // and what lies beside them is only the copies a run had made.
    for (const char* name : kManaged)
        for (const char* suffix : kLeftOverSuffixes) {
            std::string path = Join(plugin, std::string(name) + suffix);
            mivra::platform::RemoveStaleTemporaries(path);
            if (installer::IsRegularFile(path)) unlink(path.c_str());
        }
    // Only regular files were deleted above, so a folder under one of these names is still found
    // here and stops the operation.
    if (HasLeftOvers(plugin)) {
        error = kUnfinishedUpdate;
        return false;
    }
    return true;
}

// True also covers every case where the state cannot be determined, and `error` then says why.
// Callers must go on only after false.
bool IsExportActive(std::string& error) {
    std::string folder = UserBridgeFolder();
    if (folder.empty()) {
        error = "Cannot resolve the interactive user's Bridge directory.";
        return true;
    }
    std::string guard = Join(folder, "pending.txt");
    struct stat info {};
    // lstat does not follow links, so even a link that leads nowhere counts as a pending export.
    if (lstat(guard.c_str(), &info) == 0) {
        error = "DipTrace export requires reviewed recovery. Do not delete its pending guard.";
        return true;
    }
    // Only these two codes prove that the file is absent; after others, such as a denied access,
    // it might exist.
    if (errno != ENOENT && errno != ENOTDIR) {
        error = "Cannot verify the pending DipTrace export guard.";
        return true;
    }
    struct stat proc {};
    if (stat("/proc", &proc) != 0 || !S_ISDIR(proc.st_mode)) {
        error = "Cannot verify DipTrace process state.";
        return true;
    }
    bool listed = false;
    // `listed` keeps "nothing is running" apart from "the processes could not be read"; without it
    // a failed listing would pass as no DipTrace running.
    bool running = installer::IsAnyProgramRunning({"Pcb.exe", kProgramFile}, listed);
    if (!listed) {
        error = "Cannot enumerate DipTrace processes.";
        return true;
    }
    if (running) {
        error =
            "Close DipTrace PCB Layout and wait for its Bridge export to finish, then retry. Mivra/Sarnel "
            "may remain open.";
        return true;
    }
    return false;
}

bool RunOperation(int operation, std::string& error) {
    error.clear();
    std::vector<std::string> installations = DetectInstallations();
    if (installations.empty()) {
        error = "DipTrace PCB Layout installation was not found.";
        return false;
    }
    if (installations.size() > 1) {
        error = "Multiple DipTrace installations found; this release cannot choose an installation safely.";
        return false;
    }
    // Removal needs no particular build: after DipTrace was updated the
    // bridge must still be removable, and the ownership proofs guard it.
    if (operation != kOperationRemove && !IsSupportedBuild(installations.front())) {
        error = "This Bridge release supports the verified DipTrace 5.3.5.1 x64 only.";
        return false;
    }
    std::string package = PackageFolder();
    std::string plugin = PluginFolder(installations.front());
    // What a run that ended midway left is settled before the up-to-date
    // shortcut could take its half-changed files for current.
    bool leftOvers = HasLeftOvers(plugin);
    // The usual case ends here without the lock and without asking whether DipTrace is running, so
    // a current installation causes no message.
    if (operation != kOperationRemove && !leftOvers && IsUpToDate(package, plugin)) return true;

    mivra::platform::NamedMutex lock;
    // Only a newly created mutex counts; one that already exists belongs to another operation.
    if (lock.Create(kLockName) != mivra::platform::NamedMutex::Result::Created) {
        error = "A DipTrace Bridge operation is active. Wait for it to finish.";
        return false;
    }
    // Stands before recovery and clean-up, because both change files that a running DipTrace or
    // export could be using.
    if (IsExportActive(error)) return false;
    std::string backupRoot = Join(UserBridgeFolder(), "InstallBackups");
    if (leftOvers && !RecoverInterruptedRun(plugin, backupRoot, error)) return false;
    // Both folders are the bridge's own: every temporary a killed run left
    // there goes, as do the traces of killed runs in their backup folders.
    for (const std::string& folder : {plugin, UserBridgeFolder()}) mivra::platform::RemoveStaleTemporariesIn(folder);
    installer::SettleInterruptedBackups(backupRoot, kIniSection);
    return RunTransaction(package, plugin, backupRoot, operation == kOperationRemove, error);
}

bool InstallIfNeeded() {
    std::string error;
    bool ok = RunOperation(kOperationInstall, error);
    if (!ok && !error.empty())
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 5000, "DipTrace Lonvex: " + error);
    return ok;
}

// An empty path tells the callers that the user's folder could not be resolved.
std::string TargetSettingsPath() {
    std::string folder = UserBridgeFolder();
    return folder.empty() ? std::string() : Join(folder, "BridgeTarget.ini");
}

bool UpdateTargetSettings() {
    return installer::WriteEnabledTargetSettings(TargetSettingsPath(), "DipTrace");
}

// The removal is handed over as a callback, so the shared routine can combine its result with
// switching off the target settings.
bool Uninstall() {
    return installer::RemoveAndDisableTargetSettings(
        [](std::string& error) { return RunOperation(kOperationRemove, error); }, TargetSettingsPath(), "DipTrace");
}

// Answers for DipTrace itself; whether the bridge is in place is not looked at.
bool IsInstalled() {
    return !DetectInstallations().empty();
}

}  // namespace torvane::diptrace
