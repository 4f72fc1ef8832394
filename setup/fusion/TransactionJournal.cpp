/*
 * Keeps a text record of an add-in transaction on disk and, when a later run finds one, undoes the
 * transaction from it. WriteJournal writes one line per profile with tab-separated fields and
 * RecoverInterruptedTransaction reads the same layout back, so the two must change together.
 * Recovery checks the paths of every profile, renames add-ins back, deletes backup folders and
 * removes the record last. Because of that order, a recovery that throws or is cut short finds the
 * record again and can be repeated.
 */
#include "setup/fusion/TransactionJournal.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/bridges/FusionInstallations.h"
#include "app/bridges/InstallerServices.h"
#include "platform/AtomicFileWrite.h"
#include "platform/StaleTemporaries.h"
#include "setup/fusion/FusionSetupFiles.h"

namespace fusion_setup {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupsTail = "/Torvane/FusionOdbExport/InstallBackups/";

// Looks at the entry itself and not at what a link points to, so a link whose target is gone still
// counts as present.
bool Present(const std::string& path) {
    std::error_code code;
    return fs::exists(fs::symlink_status(path, code));
}

void RenameBack(const std::string& from, const std::string& to) {
    std::error_code code;
    fs::rename(from, to, code);
    if (code) throw std::runtime_error("Cannot restore " + to + " from " + from + ": " + code.message());
}

// The run's backup folder of a profile: the common folder of "before" and
// "prepared", "<profile>/Torvane/FusionOdbExport/InstallBackups/<id>".
std::string BackupFolderOf(const JournalProfile& profile, const std::string& id) {
    const std::string folder = fs::path(profile.BeforePath).parent_path().string();
    const std::string tail = kBackupsTail + id;
    // "<ms>-<pid>", as TransactionId makes it.
    const bool plainId = !id.empty() && id.find_first_not_of("0123456789-") == std::string::npos;
    // The folder is later deleted with all it holds, so a record is accepted only when its paths
    // have exactly this shape. With id 17-4,
    // "/p/Torvane/FusionOdbExport/InstallBackups/17-4/before" gives the profile folder "/p"; an id
    // of digits and dashes cannot add a path level.
    const bool shaped = plainId && folder.size() > tail.size() &&
                        folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0 &&
                        profile.BeforePath == folder + "/before" && profile.PreparedPath == folder + "/prepared";
    // The add-in of the same profile, and nothing else, is renamed.
    if (!shaped || profile.AddInPath !=
                       torvane::fusion::AddInFolder(Installation{"", folder.substr(0, folder.size() - tail.size())}))
        throw std::runtime_error("Unrecognized transaction record: " + profile.BeforePath);
    return folder;
}

// Decides from what is on disk, so a second call after a partial one goes on from there. When
// HadAddIn is set but "before" is missing, the old add-in was not moved aside or is already back,
// and nothing is renamed. A removal uses only the second rename.
void PutBack(const JournalProfile& profile, bool install) {
    if (install && Present(profile.AddInPath) && (profile.HadAddIn ? Present(profile.BeforePath) : true) &&
        !Present(profile.PreparedPath)) {
        // The add-in in place is the one this run placed.
        RenameBack(profile.AddInPath, profile.PreparedPath);
    }
    if (profile.HadAddIn && Present(profile.BeforePath) && !Present(profile.AddInPath))
        RenameBack(profile.BeforePath, profile.AddInPath);
}

}  // namespace

std::string JournalPath(const std::string& localAppData) {
    return torvane::bridge::JoinPath(localAppData, "FusionOdbExport/Transaction.pending");
}

bool WriteJournal(const std::string& localAppData, const std::string& id, bool install,
                  const std::vector<JournalProfile>& profiles) {
    std::string text = "Transaction=" + id + "\nMode=" + (install ? "install" : "removal") + "\n";
    for (const JournalProfile& profile : profiles) {
        for (const std::string* path :
             {&profile.AddInPath, &profile.BeforePath, &profile.PreparedPath, &profile.ExistingAncestor}) {
            // A tab separates fields and a line end separates records, so such a path would be
            // read back as other fields.
            if (path->find_first_of("\t\r\n") != std::string::npos) return false;
        }
        text += std::string("Profile=") + (profile.HadAddIn ? "1" : "0") + "\t" + profile.AddInPath + "\t" +
                profile.BeforePath + "\t" + profile.PreparedPath + "\t" + profile.ExistingAncestor + "\n";
    }
    const std::string path = JournalPath(localAppData);
    std::error_code code;
    fs::create_directories(fs::path(path).parent_path(), code);
    mivra::platform::RemoveStaleTemporaries(path);
    return mivra::platform::ReplaceFileContents(path, text.data(), text.size(), mivra::platform::TargetLink::Replace,
                                                nullptr, 0600) == mivra::platform::ReplaceResult::Replaced;
}

void RemoveJournal(const std::string& localAppData) {
    std::error_code code;
    fs::remove(JournalPath(localAppData), code);
}

void RecoverInterruptedTransaction(const std::string& localAppData, const std::string& logFolder, std::ostream& out) {
    const std::string path = JournalPath(localAppData);
    mivra::platform::RemoveStaleTemporaries(path);
    mivra::platform::RemoveStaleTemporaries(InventoryPath(localAppData));
    if (!Present(path)) return;
    std::ifstream in(path, std::ios::binary);
    std::string line, id;
    bool install = false;
    std::vector<JournalProfile> profiles;
    int read = 0;
    while (std::getline(in, line) && ++read <= 1000) {
        if (line.rfind("Transaction=", 0) == 0) {
            id = line.substr(12);
        } else if (line.rfind("Mode=", 0) == 0) {
            install = line.substr(5) == "install";
        } else if (line.rfind("Profile=", 0) == 0) {
            std::istringstream fields(line.substr(8));
            JournalProfile profile;
            std::string had;
            std::getline(fields, had, '\t');
            std::getline(fields, profile.AddInPath, '\t');
            std::getline(fields, profile.BeforePath, '\t');
            std::getline(fields, profile.PreparedPath, '\t');
            std::getline(fields, profile.ExistingAncestor, '\t');
            profile.HadAddIn = had == "1";
            profiles.push_back(profile);
        }
    }
    // Every profile is checked before the first rename, so one unrecognized path throws while all
    // add-ins are still where they were found.
    std::vector<std::string> folders;
    for (const JournalProfile& profile : profiles) folders.push_back(BackupFolderOf(profile, id));
    for (auto profile = profiles.rbegin(); profile != profiles.rend(); ++profile) PutBack(*profile, install);
    // Reached only when each PutBack returned; a failed rename throws earlier and leaves the
    // backup folders, which may still hold an old add-in.
    for (const std::string& folder : folders) {
        std::error_code code;
        fs::remove_all(folder, code);
        // The folders above it, when the killed run made them.
        fs::path above = fs::path(folder).parent_path();
        // Removing a folder that is not empty fails and ends the climb, so InstallBackups,
        // FusionOdbExport and Torvane go only while nothing else is in them.
        for (int level = 0; level < 3 && fs::remove(above, code); ++level) above = above.parent_path();
    }
    for (const JournalProfile& profile : profiles) {
        const std::string& keep = profile.ExistingAncestor;
        std::error_code code;
        // With the ancestor "/u/a" and the add-in "/u/a/b/c/x", this removes "/u/a/b/c", then
        // "/u/a/b", and stops at "/u/a". The added "/" keeps a sibling such as "/u/ab" from
        // matching, and an empty ancestor removes nothing.
        for (fs::path above = fs::path(profile.AddInPath).parent_path();
             !keep.empty() && above.string().size() > keep.size() && above.string().rfind(keep + "/", 0) == 0 &&
             fs::remove(above, code);
             above = above.parent_path()) {
        }
    }
    RemoveJournal(localAppData);
    out << "Interrupted transaction " << id << " rolled back.\n" << std::flush;
    WriteSetupLog(logFolder, "Interrupted transaction " + id + " rolled back");
}

}  // namespace fusion_setup
