/*
 * Cleans up after setup runs that stopped midway and rolls their changes back. What happened is
 * read from the file names in each backup folder: "prepared.txt" shows that changes may have
 * begun, and a success, failure or rollback record shows that the run came to an end.
 * RecoverInterruptedRuns first deletes leftovers, then passes each unfinished backup through
 * LoadRecovery to RollBackInstance.
 */
#include "setup/cadstar/InterruptedRuns.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "platform/StaleTemporaries.h"
#include "setup/cadstar/InstallBackups.h"
#include "setup/cadstar/PackageFolders.h"
#include "setup/cadstar/PayloadCatalogs.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

// Does not follow links, so a link whose target is gone still counts as present.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// is_directory follows links, so the second test is what excludes a link to a folder elsewhere.
bool IsPlainFolder(const fs::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error) && !entry.is_symlink(error);
}

// The name must be longer than the suffix: "a.tmp" matches, ".tmp" alone does not.
bool HasSuffix(const std::string& name, const std::string& suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The plain folders in `folder` whose names start with `prefix`, by name.
std::vector<fs::path> FoldersNamed(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    // A missing or unreadable folder ends the walk without an exception, and the caller gets what
    // was found so far.
    for (fs::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (IsPlainFolder(*walk) && walk->path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(walk->path());
    }
    // Directory order is unspecified; sorting makes the order of recovery repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Removes the files "*.tmp" directly in the folder whose names start with
// `prefix` (a record or marker name).
void RemoveTemporaries(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        const std::string name = walk->path().filename().string();
        if (!walk->is_symlink(error) && walk->is_regular_file(error) && name.rfind(prefix, 0) == 0 &&
            HasSuffix(name, ".tmp"))
            found.push_back(walk->path());
    }
    // Deletion waits until the walk is over, because removing files during it may affect what the
    // iterator still returns. Files that cannot be removed are left without an error.
    for (const fs::path& path : found) fs::remove(path, error);
}

bool Finished(const fs::path& backup) {
    if (Exists(backup / "success.txt") || Exists(backup / "failure.txt")) return true;
    std::error_code error;
    for (fs::directory_iterator walk(backup, error), end; !error && walk != end; walk.increment(error)) {
        const std::string name = walk->path().filename().string();
        // The ending matters: the rollback also uses the name "rollback-marker-<id>.ini" in this
        // folder before it is done, and that must not count as finished.
        if (name.rfind("rollback-", 0) == 0 && HasSuffix(name, ".txt")) return true;
    }
    return false;
}

void RemoveLeftovers() {
    std::error_code error;
    for (const fs::path& staged : FoldersNamed(PackagesRoot(), "prepare-native-")) fs::remove_all(staged, error);
    for (const CatalogEntry& entry : CurrentCatalog().Entries)
        mivra::platform::RemoveStaleTemporaries((fs::path(InstalledPackageFolder()) / entry.RelativePath).string());
    RemoveTemporaries(cadstar::DataFolder(), kMarkerName);
    for (const fs::path& backup : FoldersNamed(InstallBackupsFolder(), kBackupPrefix)) {
        // Nothing outside a backup changes before its "prepared.txt" is
        // there: without it the folder records nothing that happened.
        if (!Exists(backup / "prepared.txt")) {
            fs::remove_all(backup, error);
            continue;
        }
        // The empty prefix matches every name, so all "*.tmp" files go, while the records, which
        // end differently, stay.
        RemoveTemporaries(backup, "");
    }
}

}  // namespace

std::vector<std::string> FindInterruptedOperations() {
    std::vector<std::string> found;
    for (const fs::path& backup : FoldersNamed(InstallBackupsFolder(), kBackupPrefix)) {
        if (Exists(backup / "prepared.txt") && !Finished(backup)) found.push_back(backup.string());
    }
    return found;
}

void RecoverInterruptedRuns(std::string& report) {
    RemoveLeftovers();
    for (const std::string& backup : FindInterruptedOperations()) {
        try {
            // LoadRecovery runs first, so a damaged or foreign backup is refused before anything
            // is restored. A completed rollback leaves its own record, and the next call no longer
            // finds this folder.
            RollBackInstance(LoadRecovery(backup), backup);
        } catch (const std::exception& failure) {
            // The first failure ends the loop. No end record is written here, so this backup and
            // those after it are found again by the next run.
            throw std::runtime_error(std::string("Interrupted operation not rolled back: ") + failure.what() +
                                     "; backup: " + backup);
        }
        report += "Interrupted operation rolled back: " + backup + "\r\n";
    }
}

}  // namespace cadstar_setup
