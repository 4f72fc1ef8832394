/*
 * Installs, updates and removes the PADS bridge as one transaction over eight files known by
 * index, so that a failed or killed run can be put back. RunOperation finds PADS, takes a named
 * lock and settles a guard left by an earlier run before RunTransaction backs up, stages, guards,
 * commits and then finishes or rolls back. State passes between runs on disk: the ownership record
 * (item 6) holds the digests of items 0 to 5, the receipt in the backup folder holds the digests
 * before and after, and the guard names that backup. RecoverInterruptedTransaction uses guard and
 * receipt to finish or undo a killed run.
 */
#include "app/bridges/PadsBridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "app/bridges/InstallerRoutines.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/PadsStartupScripts.h"
#include "app/core/AsciiText.h"
#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileTime.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/StaleTemporaries.h"
#include "platform/TestSeams.h"

namespace torvane::pads {

namespace {

using installer::InjectedFault;
using installer::InstallerFlavour;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

constexpr InstallerFlavour kFlavour = InstallerFlavour::Pads;
constexpr int kCsidlAppData = 0x1A;
constexpr size_t kWholeFileLimit = 1048576;
// Cut from the end of the registered server command to leave the SDD_HOME root. It starts with a
// slash, so the root is left without a trailing one.
constexpr const char* kServerTail = "/common/win64/bin/ExpeditionPE.exe";
constexpr const char* kFixedRoot = "/opt/SiemensEDA/PADSPro2604/SDD_HOME";
// Both words must match exactly, so a newer build fails the test just as an older one does.
constexpr uint32_t kVersionHigh = 0x007E0000;
constexpr uint32_t kVersionLow = 0x0B502518;

// The index is the item number used throughout and is also written to disk, as "Path0", "Before0"
// and "After0" in receipts and "File0" to "File5" in the ownership record. Reordering the list
// would make existing records describe the wrong files.
constexpr std::array<const char*, kItemCount> kItemNames = {"PadsOdbExport.exe",
                                                            "Torvane_PADS_ODBpp.vbs",
                                                            "Remove_Torvane_PADS_ODBpp.vbs",
                                                            "icon.png",
                                                            "Menu.ini",
                                                            "ODBpp_Session.tbs",
                                                            "ownership.ini",
                                                            "scripts.ini"};

// Items 0 to 5 of the one earlier release that had no ownership record.
constexpr std::array<const char*, 6> kLegacyDigests = {
    "27D55A2209AC1032A5B7307211FED29A276771E35527589638D2D113A3820190",
    "66F020C0503C007029510982DCD6780943A6C11C043F493465862EBA76A369D6",
    "2073C4977957E431F7D589DE122CDB82AA5C1F8413BF15964A016EB964E91BC9",
    "E56827642115A9977F0D29E2977D6A29B6DDE65C37ADD046EEC4E58F74B466BA",
    "44579F02B9F004C4482C24E505EC5927CED96AFDBD600A00FC6DF064AC6C524F",
    "31780CC32094105096EA89C863C8381A4279B94DD13286F783083DE5900162C1",
};

std::string Join(const std::string& folder, const std::string& name) {
    return torvane::bridge::JoinPath(folder, name);
}

// Writes into the one section that ReadOwnershipValue reads, so the receipt, the guard and the
// ownership record share a format and a reader.
bool WriteIni(const std::string& path, const std::string& key, const std::string& value) {
    return mivra::platform::WritePrivateProfileStringUtf8(kIniSection, key.c_str(), value.c_str(), path.c_str());
}

std::string FixedRoot() {
    // The override counts only as an absolute path; a value such as "opt/pads" is ignored and the
    // fixed root stands.
    const char* root = mivra::platform::TestSeamValue("MIVRA_PADS_ROOT");
    return root && root[0] == '/' ? std::string(root) : std::string(kFixedRoot);
}

// The classes view: the user's registrations, then the machine's.
std::string ReadClassesDefault(const std::string& key, RegistryView view) {
    std::string value = installer::ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Classes\\" + key, "", view);
    // An empty default value counts the same as a missing key, so it does not hide the machine's
    // registration.
    if (value.empty())
        value = installer::ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\" + key, "", view);
    return value;
}

// The device of the nearest existing folder of a path: files on different
// devices cannot be renamed into each other's places.
bool DeviceOf(std::string path, dev_t& device) {
    struct stat info {};
    // Climbs to the parent until something exists, because folders such as the backup root may not
    // have been made before the first install. An empty path gives false.
    while (!path.empty()) {
        if (stat(path.c_str(), &info) == 0) {
            device = info.st_dev;
            return true;
        }
        path = installer::ParentFolder(path);
    }
    return false;
}

// An upgrade from the legacy release gets ReviewProductIntroDescriptions=1, a fresh install 0. The
// text is used only when there is no owned Menu.ini to keep.
std::string GeneratedMenuIni(bool legacy) {
    return std::string("[Menu]\r\nTargetSettings=\r\nExportOnly=0\r\nReviewProductIntroDescriptions=") +
           (legacy ? "1" : "0") + "\r\n";
}

// The installed start-up script's path as the editor takes it.
std::u16string StartupEntryPath(const detail::Paths& paths) {
    std::u16string wide;
    mivra::platform::DecodeUtf8(InstalledFilePath(paths, 1), wide);
    return wide;
}

// One file of the transaction. The digests `before` and `expected` say which state the file is in;
// an empty digest stands for "no file", so a created item has an empty `before` and a removed one
// an empty `expected`.
struct Item {
    std::string path;
    std::string before;
    // Equal to `before` when the item is to stay as it is.
    std::string expected;
    // The text from ReadFileSecurity, empty for an item that did not exist, in which case no
    // comparison is made.
    std::string security;
    // This and the next two are paths in the backup folder: the verified copy of the file as
    // found, the staged new content, and the place a removal moves the file to.
    std::string original;
    std::string incoming;
    std::string replaced;
    bool exists = false;
    // Makes the commit write the file even when its digest already matches, which still carries
    // over the packaged last-write time.
    bool update = false;
    // Set as soon as the file has been changed, before the result is verified, so that a failed
    // verification is rolled back as well.
    bool committed = false;
};

// An install puts the files in place before scripts.ini starts them; a
// removal takes the start-up entry out before the files it starts go, so
// that PADS never starts a script that is not there.
std::array<int, kItemCount> CommitOrder(bool remove) {
    if (remove) return {7, 0, 1, 2, 3, 4, 5, 6};
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// The items copied from the package. Menu.ini and the ownership record are generated and
// scripts.ini is edited, so no packaged time applies to them.
bool IsUpdatableItem(int index) {
    return index <= 3 || index == 5;
}

// The SDD_HOME root registered for the class, at the fixed root; with
// `testedBuildOnly` also only when its ExpeditionPE.exe is the tested build.
std::string FindInstallationRoot(bool testedBuildOnly) {
    std::string result;
    // The loop does not stop at a hit, so with both views registered the 32-bit one stands. The
    // two roots can differ only in letter case, since each must equal the fixed root.
    for (RegistryView view : {RegistryView::Registry64, RegistryView::Registry32}) {
        std::string clsid = ReadClassesDefault("MGCPCB.ExpeditionPEApplication.152\\CLSID", view);
        if (clsid.empty()) continue;
        std::string command = ReadClassesDefault("CLSID\\" + clsid + "\\LocalServer32", view);
        // Takes off one pair of surrounding quotes. A command with arguments after the program
        // fails the tail test below, and that view is skipped.
        if (command.size() > 2 && command.front() == '"' && command.back() == '"')
            command = command.substr(1, command.size() - 2);
        const std::string tail = kServerTail;
        if (command.size() <= tail.size() || !EqualsNoCase(command.substr(command.size() - tail.size()), tail))
            continue;
        // For example "/opt/SiemensEDA/PADSPro2604/SDD_HOME/common/win64/bin/ExpeditionPE.exe"
        // leaves "/opt/SiemensEDA/PADSPro2604/SDD_HOME".
        std::string root = command.substr(0, command.size() - tail.size());
        if (!EqualsNoCase(root, FixedRoot()) || !installer::IsSafeLocalPath(root, kFlavour)) continue;
        uint32_t high = 0, low = 0;
        // The version is read from the program under wg/win64/bin, not from the registered one
        // under common/win64/bin.
        if (testedBuildOnly && (!installer::GetFileVersion(Join(root, "wg/win64/bin/ExpeditionPE.exe"), high, low) ||
                                high != kVersionHigh || low != kVersionLow))
            continue;
        result = root;
    }
    return result;
}

std::string ScriptsIniOf(const std::string& root) {
    // An empty root must stay an empty path, because RunOperation takes an empty ScriptsIni to
    // mean that no installation was found.
    return root.empty() ? std::string() : Join(root, "standard/automation/startup/scripts.ini");
}

// Puts the bytes and last-write time of `sourceFd` into `target` whole: a
// temporary file beside it gets the owner, group, mode and access list of
// `like` (the target as found) and is then renamed over it, so a reader or
// a killed run sees the old file or the new one, never a part.
bool ReplaceWhole(const std::string& target, int sourceFd, const struct stat& like) {
    std::string temporary = mivra::platform::TemporarySiblingName(target);
    // O_EXCL insists on a new file, and mode 0600 keeps the content private until the target's own
    // owner and mode are applied.
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Owner before mode: changing the owner can clear the set-user-ID and set-group-ID bits, which
    // fchmod then puts back.
    bool ok = fchown(fd, like.st_uid, like.st_gid) == 0 && fchmod(fd, like.st_mode & 07777) == 0;
    char list[4096];
    // A negative size other than ERANGE counts as "no list to carry over", so a file without one
    // is still replaced.
    ssize_t size = lgetxattr(target.c_str(), "system.posix_acl_access", list, sizeof list);
    if (size < 0 && errno == ERANGE) ok = false;  // a list this large is not carried over half
    if (ok && size > 0) ok = fsetxattr(fd, "system.posix_acl_access", list, size_t(size), 0) == 0;
    ok = ok && bridge_files::CopyContents(sourceFd, fd);
    close(fd);
    // The rename is the last step; when anything before it fails, the target is untouched and only
    // the temporary has to go.
    ok = ok && !InjectedFault("replace", -1) && installer::MoveFileReplace(temporary, target);
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace

// Empty for any build but the tested one. A removal does not depend on this, since RunOperation
// then looks again without the version test.
std::string DetectInstallation() {
    return FindInstallationRoot(true);
}

// Fields may come back empty: ScriptsIni without a tested installation, SessionToolbar without a
// roaming folder. RunOperation tests the first before going on.
detail::Paths BuildPaths() {
    detail::Paths paths;
    paths.PackageFolder = installer::PackageFolder("PADS");
    paths.UserBridgeFolder = installer::UserBridgeFolder("PadsOdbExport");
    paths.ScriptsIni = ScriptsIniOf(DetectInstallation());
    std::string roaming = mivra::platform::InteractiveUserFolder(kCsidlAppData);
    if (!roaming.empty()) paths.SessionToolbar = Join(roaming, "Siemens/EBS/PADSProLayout/O++ Session.tbs");
    paths.BackupRoot = Join(paths.UserBridgeFolder, "InstallBackups");
    return paths;
}

// Items 5 and 7 live in PADS's own folders and the rest in the bridge's folder. Item 5 also
// changes its name on the way: "ODBpp_Session.tbs" in the package is installed as "O++
// Session.tbs".
std::string InstalledFilePath(const detail::Paths& paths, int index) {
    if (index == 5) return paths.SessionToolbar;
    if (index == 7) return paths.ScriptsIni;
    return Join(paths.UserBridgeFolder, kItemNames[size_t(index)]);
}

std::string PackagedSourcePath(const detail::Paths& paths, int index) {
    // The icon may be packaged as "PADS_icon.png", which is preferred; either way it is installed
    // as "icon.png".
    if (index == 3) {
        std::string special = Join(paths.PackageFolder, "PADS_icon.png");
        if (!installer::IsAbsent(special)) return special;
    }
    return Join(paths.PackageFolder, kItemNames[size_t(index)]);
}

std::string ReadOwnershipValue(const std::string& iniPath, const std::string& key) {
    std::string value = mivra::platform::GetPrivateProfileTextUtf8(kIniSection, key.c_str(), "", iniPath.c_str());
    // The longest value accepted is 1022 UTF-16 units. A longer one reads as empty, just like a
    // missing key, so it cannot match in a comparison or serve as a path. Guard and receipt values
    // are read through here too.
    return torvane::bridge::Utf16Length(value) >= 1023 ? std::string() : value;
}

// The record must name exactly the paths in use now, letter case included. A record written for
// another scripts.ini or another user folder therefore does not make the files ours.
bool VerifyOwnershipRecord(const detail::Paths& paths) {
    std::string record = InstalledFilePath(paths, 6);
    return ReadOwnershipValue(record, "Owner") == kOwnerText &&
           ReadOwnershipValue(record, "Root") == paths.UserBridgeFolder &&
           ReadOwnershipValue(record, "Startup") == paths.ScriptsIni &&
           ReadOwnershipValue(record, "Scheme") == paths.SessionToolbar;
}

bool IsLegacyInstall(const detail::Paths& paths) {
    // The legacy release is told by the absence of a record plus six exact digests. One altered or
    // missing file makes the answer false, and RunTransaction then refuses to touch what is there.
    if (!installer::IsAbsent(InstalledFilePath(paths, 6))) return false;
    for (int index = 0; index < 6; ++index)
        if (installer::ComputeFileSha256(InstalledFilePath(paths, index)) != kLegacyDigests[size_t(index)])
            return false;
    return true;
}

// The test behind the "nothing to do" shortcut: paths, record, no guard, digests, packaged times
// and the start-up entry must all be right, and one miss sends the caller on to a transaction.
bool IsInstallCurrent(const detail::Paths& paths) {
    for (const std::string* path :
         {&paths.PackageFolder, &paths.UserBridgeFolder, &paths.ScriptsIni, &paths.SessionToolbar, &paths.BackupRoot})
        if (!installer::IsSafeLocalPath(*path, kFlavour)) return false;
    if (!VerifyOwnershipRecord(paths)) return false;
    if (!installer::IsAbsent(Join(paths.UserBridgeFolder, kGuardFile))) return false;
    std::string record = InstalledFilePath(paths, 6);
    for (int index = 0; index < 6; ++index) {
        std::string digest = installer::ComputeFileSha256(InstalledFilePath(paths, index));
        if (digest.empty() || digest != ReadOwnershipValue(record, "File" + std::to_string(index))) return false;
        // Menu.ini is generated, so there is no packaged file to compare it with; its recorded
        // digest has already been checked.
        if (index != 4 &&
            !torvane::bridge::IsTargetCurrent(PackagedSourcePath(paths, index), InstalledFilePath(paths, index)))
            return false;
    }
    // Runs the edit as an install would, without writing it. The entry must be present exactly
    // once and the edit must change nothing, so a doubled entry (matches 2) counts as not current.
    std::string text, out, error;
    int matches = 0;
    return ReadWholeFile(paths.ScriptsIni, text) &&
           EditStartupScripts(text, StartupEntryPath(paths), false, out, &matches, error) && matches == 1 &&
           out == text;
}

// Tells whether the tested PADS build is present, not whether the bridge has been installed into
// it.
bool IsInstalled() {
    return !DetectInstallation().empty();
}

// Fails when the path exists. A short write counts as failure, and fsync comes before success is
// reported, so staged files and saved security texts are on disk before the commit relies on them.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = !InjectedFault("write-new", -1) && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
              fsync(fd) == 0;
    close(fd);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    // Asking for one byte over the limit keeps a file of exactly 1048576 bytes readable while a
    // longer one is refused rather than cut.
    return installer::ReadFileBytes(path, kWholeFileLimit + 1, bytes) && bytes.size() <= kWholeFileLimit;
}

bool ReadFileSecurity(const std::string& path, std::string& security) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link put in the file's place is refused.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The numbers are decimal: owner 1000, group 1000 and mode 0644 give "O:1000;G:1000;M:420".
    security = "O:" + std::to_string(info.st_uid) + ";G:" + std::to_string(info.st_gid) +
               ";M:" + std::to_string(info.st_mode & 07777);
    return true;
}

bool CopyFileVerified(const std::string& target, const std::string& source, const std::string& expected) {
    // Checked again at the moment of use, so a staged file that changed since it was staged is not
    // installed.
    if (installer::ComputeFileSha256(source) != expected) return false;
    // The copy is made and proven under a temporary name and then linked in
    // (failing when the target exists), so the target never holds a part.
    std::string temporary = mivra::platform::TemporarySiblingName(target);
    if (!installer::CopyFileNew(source, temporary)) return false;
    bool ok = installer::ComputeFileSha256(temporary) == expected && !InjectedFault("replace", -1) &&
              link(temporary.c_str(), target.c_str()) == 0;
    // Removed on success as well: after the link the content lives on under the target's name.
    unlink(temporary.c_str());
    if (ok) installer::SyncFolderOf(target);
    return ok;
}

// Swaps the target's content for the source's only if all three files hold the digests the caller
// expects: target and backup the current one, source the new one. True means that the new content
// and the old owner, group and mode were read back.
bool ReplaceFileVerified(const std::string& target, const std::string& source, const std::string& backup,
                         const std::string& expectedCurrent, const std::string& expectedNew) {
    // Both files are opened before anything is written, so the way back is known to be readable
    // before the target changes.
    int sourceFd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int backupFd = open(backup.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    auto finish = [&](bool result) {
        for (int fd : {sourceFd, backupFd})
            if (fd >= 0) close(fd);
        return result;
    };
    struct stat like {};
    if (sourceFd < 0 || backupFd < 0 || lstat(target.c_str(), &like) != 0 || !S_ISREG(like.st_mode))
        return finish(false);
    std::string securityBefore, securityAfter;
    if (installer::ComputeFileSha256(target) != expectedCurrent ||
        installer::ComputeFileSha256(source) != expectedNew ||
        installer::ComputeFileSha256(backup) != expectedCurrent || !ReadFileSecurity(target, securityBefore))
        return finish(false);
    if (!ReplaceWhole(target, sourceFd, like)) return finish(false);
    // Reads the result back from disk. A mismatch returns false even when the backup's content is
    // put back successfully.
    bool ok = !InjectedFault("rewritten", -1) && installer::ComputeFileSha256(target) == expectedNew &&
              ReadFileSecurity(target, securityAfter) && securityAfter == securityBefore;
    // On failure the backup's content and time go back into the target.
    if (!ok) ReplaceWhole(target, backupFd, like);
    return finish(ok);
}

namespace {

// Whether the item's file holds the digest ("" for no file).
bool Holds(const Item& item, const std::string& digest) {
    // Absence is tested directly rather than through an empty digest, so a file that cannot be
    // read is not mistaken for one that is gone.
    return digest.empty() ? installer::IsAbsent(item.path) : installer::ComputeFileSha256(item.path) == digest;
}

// Gives the items their earlier state back, in the reverse of the commit's
// order: each item the commit changed (`recovering`: each that does not
// hold its earlier state) and that holds its new state; an item holding
// neither is left for review.  True when every item holds its earlier state
// and its recorded access list afterwards.  `faultStep` names the steps for
// the tests' fault injection.
bool RollBackItems(std::array<Item, kItemCount>& items, bool remove, bool recovering, const char* faultStep) {
    bool restored = true;
    const std::array<int, kItemCount> order = CommitOrder(remove);
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        Item& item = items[size_t(*at)];
        // The committed flags do not survive a killed run, so recovery judges by digest: whatever
        // does not hold its earlier state is taken as changed.
        if (recovering ? Holds(item, item.before) : !item.committed) continue;
        if (!Holds(item, item.expected)) {
            restored = false;
            continue;
        }
        // There are three ways back. A file the commit created is deleted; one a removal moved
        // away is renamed back after its digest is checked; a rewritten one is rewritten from its
        // original, with source and backup trading the roles they had in the commit.
        bool step = !InjectedFault(faultStep, *at);
        if (step && item.before.empty())
            step = unlink(item.path.c_str()) == 0;
        else if (step && installer::IsAbsent(item.path))
            step = installer::ComputeFileSha256(item.replaced) == item.before &&
                   installer::MoveFileReplace(item.replaced, item.path);
        else if (step)
            step = ReplaceFileVerified(item.path, item.original, item.incoming, item.expected, item.before);
        // A failed step does not end the loop, so the other items are still put back.
        restored = restored && step;
    }
    // Looks at untouched items too, so a change made by something else during the run also
    // prevents a clean result.
    for (const Item& item : items) {
        std::string now;
        if (!Holds(item, item.before) ||
            (!item.security.empty() && (!ReadFileSecurity(item.path, now) || now != item.security)))
            restored = false;
    }
    return restored;
}

}  // namespace

// Expects the caller to hold the lock and to have checked that PADS is closed. True also covers
// "nothing to do"; the message is filled only on false. No installed file changes before the guard
// exists, so the failures up to there need no rollback.
bool RunTransaction(const detail::Paths& paths, bool remove, std::string& message) {
    message.clear();
    auto fail = [&message](const std::string& text) {
        message = text;
        return false;
    };
    dev_t user = 0, other = 0;
    for (const std::string* path :
         {&paths.PackageFolder, &paths.UserBridgeFolder, &paths.ScriptsIni, &paths.SessionToolbar, &paths.BackupRoot})
        if (!installer::IsSafeLocalPath(*path, kFlavour)) return fail("Unsupported or unsafe PADS installation paths.");
    if (!DeviceOf(paths.UserBridgeFolder, user)) return fail("Unsupported or unsafe PADS installation paths.");
    // The package folder is left out because its files are copied, never renamed. The backup root
    // must match because a removal moves files into it.
    for (const std::string* path : {&paths.ScriptsIni, &paths.SessionToolbar, &paths.BackupRoot})
        if (!DeviceOf(*path, other) || other != user) return fail("Unsupported or unsafe PADS installation paths.");
    std::string guard = Join(paths.UserBridgeFolder, kGuardFile);
    if (!installer::IsAbsent(guard)) return fail("An incomplete PADS installation needs reviewed recovery.");

    std::string scripts, edited, editError;
    int matches = 0;
    // The edit is worked out in memory first, so a scripts.ini that cannot be edited stops the run
    // before anything is written. The file must already exist; an install does not create it.
    if (!installer::IsRegularFile(paths.ScriptsIni) || !ReadWholeFile(paths.ScriptsIni, scripts) ||
        !EditStartupScripts(scripts, StartupEntryPath(paths), remove, edited, &matches, editError))
        return fail(editError.empty() ? "Cannot read native PADS scripts.ini." : editError);
    bool owned = VerifyOwnershipRecord(paths);
    bool legacy = IsLegacyInstall(paths);

    std::array<Item, kItemCount> items;
    bool anyPresent = false;
    for (int n = 0; n < kItemCount; ++n) {
        Item& item = items[size_t(n)];
        item.path = InstalledFilePath(paths, n);
        item.exists = !installer::IsAbsent(item.path);
        if (!item.exists) continue;
        item.before = installer::ComputeFileSha256(item.path);
        if (item.before.empty()) return fail("Cannot verify PADS file: " + item.path);
        // scripts.ini belongs to PADS and is there with or without the bridge, so it does not
        // count as a sign of it.
        if (n < 7) anyPresent = true;
    }
    for (Item& item : items)
        if (item.exists && !ReadFileSecurity(item.path, item.security))
            return fail("Cannot read original PADS file security: " + item.path);
    std::string record = items[6].path;
    if (owned) {
        for (int k = 0; k < 6; ++k) {
            std::string value = ReadOwnershipValue(record, "File" + std::to_string(k));
            // A recorded file that is missing is accepted, so an install can put it back and a
            // removal can go on; one that is present must still match the record.
            if (value.size() != 64 || (items[size_t(k)].exists && value != items[size_t(k)].before))
                return fail("PADS Bridge file was modified outside the installer: " + items[size_t(k)].path);
        }
    } else if (anyPresent && !legacy) {
        // Without a valid record or the legacy digests nothing shows that these files are the
        // bridge's own.
        return fail("Unrecognized PADS Bridge files or toolbar. Nothing was replaced/removed.");
    }
    if (!anyPresent && matches != 0) return fail("Orphaned PADS startup entry needs review.");
    if (remove) {
        if (!anyPresent) return true;
        // Menu.ini and the ownership record stay behind after a removal, so a later install finds
        // the files owned and keeps the menu settings. The other bridge files keep an empty
        // `expected`, which means "gone".
        items[4].expected = items[4].before;
        items[6].expected = items[6].before;
        // When only those two are left and no start-up entry matches, an earlier removal has
        // already done the work.
        bool removable = matches != 0;
        for (int n : {0, 1, 2, 3, 5}) removable = removable || items[size_t(n)].exists;
        if (!removable) return true;
    } else {
        for (int n : {0, 1, 2, 3, 5}) {
            Item& item = items[size_t(n)];
            std::string source = PackagedSourcePath(paths, n);
            item.expected = installer::ComputeFileSha256(source);
            if (item.expected.empty())
                return fail("Incomplete PADS package in Lonvexes\\PADS: " +
                            source.substr(source.find_last_of('/') + 1) + " is missing or unreadable.");
            std::string compareMessage;
            int outcome = torvane::bridge::CompareWithPackagedTimestamp(source, item.path, compareMessage);
            if (outcome == 3) return fail(compareMessage);
            // Outcomes 1 and 2 bring the packaged file in. With 0 the installed file is kept, so
            // its own digest becomes the expected one.
            item.update = outcome == 1 || outcome == 2;
            if (outcome == 0) item.expected = item.before;
        }
        if (owned && ReadOwnershipValue(record, "Revision") != "1")
            return fail("Newer/unknown PADS Bridge installer revision; downgrade refused.");
        if (IsInstallCurrent(paths)) return true;
    }

    // Backup.
    std::string backup = installer::BackupFolderName(paths.BackupRoot, kFlavour);
    if (backup.empty()) return fail("Cannot create PADS installation backup.");
    std::string receipt = Join(backup, "receipt.ini");
    // The operation is recorded first because recovery reads it back to choose the order in which
    // items are undone.
    if (!installer::CreateUnicodeIniFile(receipt) || !WriteIni(receipt, "Operation", remove ? "Remove" : "Install"))
        return fail("Cannot write PADS installation receipt.");
    {
        // The paths and before digests reach the receipt in one replacement.
        mivra::platform::IniWriteBatch batch(receipt.c_str());
        bool recorded = true;
        for (int n = 0; n < kItemCount; ++n) {
            std::string number = std::to_string(n);
            recorded = recorded && WriteIni(receipt, "Path" + number, items[size_t(n)].path) &&
                       WriteIni(receipt, "Before" + number, items[size_t(n)].before);
        }
        if (!batch.Commit() || !recorded) return fail("Cannot record PADS backup paths.");
    }
    for (int n = 0; n < kItemCount; ++n) {
        Item& item = items[size_t(n)];
        std::string number = std::to_string(n);
        item.original = Join(backup, "original-" + number);
        item.incoming = Join(backup, "incoming-" + number);
        item.replaced = Join(backup, "replaced-" + number);
        // Hashing the copy against the digest taken earlier also catches a file that changed in
        // between.
        if (item.exists && (InjectedFault("backup", n) || !installer::CopyFileNew(item.path, item.original) ||
                            installer::ComputeFileSha256(item.original) != item.before))
            return fail("PADS backup verification failed.");
        if (!item.security.empty() && !WriteNewFile(Join(backup, "security-" + number + ".bin"), item.security))
            return fail("Cannot back up original PADS security.");
    }

    // Staging.
    bool ok = true;
    if (!remove) {
        for (int n : {0, 1, 2, 3, 5}) {
            Item& item = items[size_t(n)];
            // An item without an update gets no staged file, and the commit passes over it because
            // its digests are equal.
            if (!ok || !item.update) continue;
            std::string source = PackagedSourcePath(paths, n);
            // The time is set on the staged copy because the later replacement takes both bytes
            // and last-write time from it.
            ok = installer::CopyFileNew(source, item.incoming) &&
                 installer::ComputeFileSha256(item.incoming) == item.expected &&
                 installer::ApplyPackagedTimestamp(source, item.incoming);
        }
        if (ok) {
            // An owned Menu.ini is copied unchanged, so its digest stays the same and the commit
            // leaves it alone. Otherwise a new one is generated.
            ok = owned && items[4].exists ? installer::CopyFileNew(items[4].path, items[4].incoming)
                                          : WriteNewFile(items[4].incoming, GeneratedMenuIni(legacy));
            items[4].expected = ok ? installer::ComputeFileSha256(items[4].incoming) : std::string();
            ok = ok && !items[4].expected.empty();
        }
        if (ok) {
            const std::string& in = items[6].incoming;
            ok = installer::CreateUnicodeIniFile(in);
            mivra::platform::IniWriteBatch batch(in.c_str());
            ok = ok && WriteIni(in, "Owner", kOwnerText) && WriteIni(in, "Revision", "1") &&
                 WriteIni(in, "Root", paths.UserBridgeFolder) && WriteIni(in, "Startup", paths.ScriptsIni) &&
                 WriteIni(in, "Scheme", paths.SessionToolbar);
            // The record can be built only now: it needs the final digests of items 0 to 5,
            // including that of the Menu.ini staged just above.
            for (int k = 0; k < 6 && ok; ++k) ok = WriteIni(in, "File" + std::to_string(k), items[size_t(k)].expected);
            // Commit must come before the digest is taken, since until then the batched values
            // need not be in the file.
            ok = batch.Commit() && ok;
            items[6].expected = ok ? installer::ComputeFileSha256(in) : std::string();
            ok = ok && !items[6].expected.empty();
        }
    }
    if (ok) {
        // Staged for a removal too, because scripts.ini is edited in both directions and never
        // deleted.
        ok = WriteNewFile(items[7].incoming, edited);
        items[7].expected = ok ? installer::ComputeFileSha256(items[7].incoming) : std::string();
        ok = ok && !items[7].expected.empty();
    }
    if (!ok) return fail("Cannot prepare PADS installation. Original files unchanged. Backup: " + backup);
    {
        // The digests after the change must be in the receipt before the guard appears: recovery
        // starts from the guard and tells finished from half-done by them.
        mivra::platform::IniWriteBatch batch(receipt.c_str());
        bool recorded = true;
        for (int n = 0; n < kItemCount; ++n)
            recorded = recorded && WriteIni(receipt, "After" + std::to_string(n), items[size_t(n)].expected);
        if (!batch.Commit() || !recorded) return fail("Cannot record the PADS transaction.");
    }

    // Guard.
    bool guardMade = false;
    // The guard is created first and then given the backup's path. A run killed between the two
    // leaves a guard without content, which recovery simply deletes.
    bool guarded = installer::EnsureFolder(paths.UserBridgeFolder, kFlavour) &&
                   installer::EnsureFolder(installer::ParentFolder(paths.SessionToolbar), kFlavour) &&
                   !InjectedFault("guard", 0) && (guardMade = installer::CreateUnicodeIniFile(guard)) &&
                   !InjectedFault("guard", 1) && WriteIni(guard, "Backup", backup);
    if (!guarded) {
        // A guard this call made but could not fill blocks nothing: nothing
        // has changed yet.
        if (guardMade) unlink(guard.c_str());
        return fail("Cannot establish the PADS transaction guard.");
    }

    // Commit.
    const std::array<int, kItemCount> order = CommitOrder(remove);
    for (int n : order) {
        if (!ok) break;
        Item& item = items[size_t(n)];
        // The file must still be exactly as found. If something changed it since the first digest,
        // the commit stops before overwriting it.
        if (!Holds(item, item.before)) {
            ok = false;
            break;
        }
        bool changes = item.expected != item.before || (!remove && IsUpdatableItem(n) && item.update);
        if (!changes) continue;
        bool present = !installer::IsAbsent(item.path);
        // A removal moves the file into the backup folder instead of deleting it, so a rollback
        // can rename it back. scripts.ini (item 7) takes the rewriting branch instead.
        if (remove && n < 7 && present) {
            item.committed = !InjectedFault("rename", n) && installer::MoveFileReplace(item.path, item.replaced);
        } else if (present) {
            item.committed = !InjectedFault("write", n) &&
                             ReplaceFileVerified(item.path, item.incoming, item.original, item.before, item.expected);
        } else {
            // Nothing was there, so the file is created, and this fails if another file has
            // appeared at the path meanwhile.
            item.committed = !InjectedFault("write", n) && CopyFileVerified(item.path, item.incoming, item.expected);
        }
        ok = item.committed && !InjectedFault("verify", n) && Holds(item, item.expected);
        if (ok && !item.security.empty()) {
            std::string now;
            // A removed file is checked at the place it was moved to, since nothing is left at its
            // own path.
            ok = ReadFileSecurity(item.expected.empty() ? item.replaced : item.path, now) && now == item.security;
        }
    }

    if (ok) {
        // The result is written before the guard goes. A run killed between the two leaves all
        // items in their new state, and recovery then only has to delete the guard.
        if (!InjectedFault("finish", 0) && WriteIni(receipt, "Result", "Complete") && !InjectedFault("finish", 1) &&
            unlink(guard.c_str()) == 0)
            return true;
        // The files are not rolled back here, as they all hold their new state.
        return fail("PADS files changed, but transaction finalization needs review. Backup: " + backup);
    }
    const bool restored = RollBackItems(items, remove, false, "restore");
    // "Failed-ReviewRequired" also stops later automatic recovery, and the guard stays in place to
    // block further runs.
    WriteIni(receipt, "Result", restored ? "Failed-RolledBack" : "Failed-ReviewRequired");
    if (restored) unlink(guard.c_str());
    return fail(std::string("PADS installation failed. ") +
                (restored ? "Previous files restored. " : "Review the retained guard before retrying. ") +
                "Backup: " + backup);
}

// True means that no guard is left. On false the guard is still there and holds back every later
// operation.
bool RecoverInterruptedTransaction(const detail::Paths& paths) {
    std::string guard = Join(paths.UserBridgeFolder, kGuardFile);
    mivra::platform::RemoveStaleTemporaries(guard);
    if (installer::IsAbsent(guard)) return true;
    std::string bytes;
    // Made but not filled (not even its byte-order mark): the run ended
    // before it changed anything.
    if (ReadWholeFile(guard, bytes) && (bytes.empty() || bytes == "\xFF\xFE")) return unlink(guard.c_str()) == 0;
    std::string backup = ReadOwnershipValue(guard, "Backup");
    // The named backup must lie directly in this user's backup root, so a guard pointing elsewhere
    // does not cause files to be restored from there.
    if (backup.empty() || installer::ParentFolder(backup) != paths.BackupRoot ||
        !installer::IsSafeLocalPath(backup, kFlavour))
        return false;
    std::string receipt = Join(backup, "receipt.ini");
    mivra::platform::RemoveStaleTemporaries(receipt);
    std::string result = ReadOwnershipValue(receipt, "Result");
    if (!installer::IsRegularFile(receipt) || result == "Failed-ReviewRequired") return false;
    bool remove = ReadOwnershipValue(receipt, "Operation") == "Remove";

    std::array<Item, kItemCount> items;
    for (int n = 0; n < kItemCount; ++n) {
        Item& item = items[size_t(n)];
        std::string number = std::to_string(n);
        item.path = InstalledFilePath(paths, n);
        // The receipt must describe the same paths as today. If PADS or the user folder has moved,
        // recovery stops before any item is restored.
        if (ReadOwnershipValue(receipt, "Path" + number) != item.path) return false;
        mivra::platform::RemoveStaleTemporaries(item.path);
        item.before = ReadOwnershipValue(receipt, "Before" + number);
        item.expected = ReadOwnershipValue(receipt, "After" + number);
        item.original = Join(backup, "original-" + number);
        item.incoming = Join(backup, "incoming-" + number);
        item.replaced = Join(backup, "replaced-" + number);
        std::string security;
        if (!item.before.empty() && ReadWholeFile(Join(backup, "security-" + number + ".bin"), security))
            item.security = security;
    }
    bool finished = true;
    // If every item holds its digest after the change, the killed run had completed its commit,
    // and undoing it would throw away a good install or removal.
    for (const Item& item : items) finished = finished && Holds(item, item.expected);
    if (finished) {
        // A result already recorded is left as it stands.
        if (result.empty() && !WriteIni(receipt, "Result", "Complete")) return false;
        return unlink(guard.c_str()) == 0;
    }
    // Otherwise every item the commit changed gets its earlier state back.
    const bool restored = RollBackItems(items, remove, true, "recover");
    WriteIni(receipt, "Result", restored ? "Failed-RolledBack" : "Failed-ReviewRequired");
    return restored && unlink(guard.c_str()) == 0;
}

namespace {

// The traces of killed runs: the temporaries of every item (in folders of
// PADS's own only those of the files this bridge writes there), every
// temporary in the bridge's own folder, and the open receipts and
// temporaries of the backup folders.
void SettleKilledRuns(const detail::Paths& paths) {
    for (int n = 0; n < kItemCount; ++n) mivra::platform::RemoveStaleTemporaries(InstalledFilePath(paths, n));
    mivra::platform::RemoveStaleTemporariesIn(paths.UserBridgeFolder);
    installer::SettleInterruptedBackups(paths.BackupRoot, kIniSection);
}

}  // namespace

bool IsExportActive(const detail::Paths& paths, std::string& message) {
    for (const char* name : {"pending.txt", kGuardFile}) {
        if (!installer::IsAbsent(Join(paths.UserBridgeFolder, name))) {
            message = "PADS Bridge has a pending operation requiring reviewed recovery. Do not delete its guard.";
            return true;
        }
    }
    // With no pending file, the answer and the message come from the process check.
    return IsPadsRunning(message);
}

bool IsPadsRunning(std::string& message) {
    bool listed = false;
    bool running =
        installer::IsAnyProgramRunning({"ExpeditionPE.exe", "ODBPPOut.exe", "odb4exp.exe", kItemNames[0]}, listed);
    // If the processes cannot be listed, PADS is taken as running, so doubt blocks the change
    // instead of allowing it.
    if (!listed) {
        message = "Cannot verify PADS processes.";
        return true;
    }
    if (running) {
        message =
            "Close PADS Layout and wait for its exporter and Bridge worker, then retry. Mivra/Sarnel may remain "
            "open.";
        return true;
    }
    return false;
}

// The order matters: find PADS, take the lock, settle a left-over guard, clear temporaries, try
// the shortcut, and only then check for running programs and start the transaction.
bool RunOperation(bool remove, std::string& message) {
    message.clear();
    detail::Paths paths = BuildPaths();
    // Removal needs no particular build: after PADS was updated the bridge
    // and its start-up entry must still be removable, and the ownership
    // record (which names this scripts.ini) and the digests guard it.
    if (remove && paths.ScriptsIni.empty()) paths.ScriptsIni = ScriptsIniOf(FindInstallationRoot(false));
    if (paths.ScriptsIni.empty()) {
        message =
            "The tested PADS Pro Essentials 2604 Update 1 installation was not found. Other editions are not yet "
            "supported.";
        return false;
    }
    mivra::platform::NamedMutex lock;
    // Any result but Created is refused. The lock is a local object, so it covers everything up to
    // the return.
    if (lock.Create(kLockName) != mivra::platform::NamedMutex::Result::Created) {
        message = "Another PADS Bridge installation is active.";
        return false;
    }
    // A guard left by a run that ended midway is settled first, before the
    // up-to-date shortcut could take its half-changed files for current.
    if (!installer::IsAbsent(Join(paths.UserBridgeFolder, kGuardFile))) {
        // Recovery rewrites the same files as an install, so it too must wait until PADS is
        // closed.
        if (IsPadsRunning(message)) return false;
        // The result need not be tested: if recovery fails, the guard remains and IsExportActive
        // below refuses the operation.
        RecoverInterruptedTransaction(paths);
    }
    // Clearing up waits until no guard is left, because the backup it names may still be needed
    // for recovery.
    if (installer::IsAbsent(Join(paths.UserBridgeFolder, kGuardFile))) SettleKilledRuns(paths);
    // Comes before the check for running programs, so an up-to-date bridge reports success while
    // PADS is open.
    if (!remove && IsInstallCurrent(paths)) return true;
    if (IsExportActive(paths, message)) return false;
    return RunTransaction(paths, remove, message);
}

bool InstallIfNeeded() {
    std::string message;
    bool ok = RunOperation(false, message);
    // Only a failure with a message is shown; a successful or needless install stays silent.
    if (!ok && !message.empty())
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 5000, "PADS Lonvex: " + message);
    return ok;
}

std::string TargetSettingsPath() {
    std::string folder = installer::UserBridgeFolder("PadsOdbExport");
    // Without a user folder the path stays empty instead of becoming a bare file name.
    return folder.empty() ? std::string() : Join(folder, "BridgeTarget.ini");
}

bool UpdateTargetSettings() {
    return installer::WriteEnabledTargetSettings(TargetSettingsPath(), "PADS");
}

bool Uninstall() {
    return installer::RemoveAndDisableTargetSettings([](std::string& message) { return RunOperation(true, message); },
                                                     TargetSettingsPath(), "PADS");
}

}  // namespace torvane::pads
