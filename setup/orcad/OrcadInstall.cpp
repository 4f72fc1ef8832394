/*
 * Installs, updates or removes the connection in one pass through Execute. It reads both start-up
 * files, works out their new bytes in memory, saves the present state to a new backup folder, and
 * only then changes the installed files. A failure before that last stage just returns. A later
 * failure of an install puts the runtime files and the install record back from RollbackRecords
 * held in memory, while the start-up files are handled as a pair by writeStartupFiles. A removal
 * does not roll back deletions; it lists what is still there in Leftover.
 */
#include "setup/orcad/OrcadInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/DirectoryTree.h"
#include "platform/KillStep.h"
#include "platform/LastError.h"
#include "platform/StaleTemporaries.h"
#include "setup/orcad/ManagedBlock.h"

namespace orcad_setup {

namespace {

namespace fs = std::filesystem;
using mivra::platform::KillStep;

// The per-user loader that an OrCAD X set-up may leave; it is replaced by
// the managed block.
constexpr const char16_t* kLoaderTemplateLines[] = {u"; Per-user OrCAD X loader template.",
                                                     u"(load \"/opt/cadence/share/pcb/orcadx_loader.il\")"};

// The state of one file before the run changes it. Existed decides the way back: false means that
// the file is deleted, true that Bytes and LastWrite are written again.
struct RollbackRecord {
    std::string Path;
    bool Existed = false;
    std::string Bytes;
    uint64_t LastWrite = 0;
};

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Expects a path with a '/'; without one, the whole path comes back.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole text must match, with one kind of line end throughout and one after the last line. A
// loader with any line added or edited is therefore kept as the user's own text.
bool IsLoaderTemplate(const std::u16string& text) {
    for (const char16_t* end : {u"\r\n", u"\n"}) {
        std::u16string form;
        for (const char16_t* line : kLoaderTemplateLines) form += std::u16string(line) + end;
        if (text == form) return true;
    }
    return false;
}

bool BackupBefore(const TextFile& file, const std::string& path, const std::string& backup, std::string& error) {
    if (!file.Exists) return true;
    // Saves the bytes as read, not the decoded text, so the copy does not depend on the encoding
    // or on edits made to Text. The copy of orcadx.ilinit is named orcadx.ilinit.before.
    return WriteFileAtomically(Join(backup, path.substr(path.find_last_of('/') + 1) + ".before"), file.BytesOnDisk,
                               error);
}

bool InstallRuntimeFile(const std::string& source, const std::string& target, std::string& error) {
    errno = 0;
    const bool folder = EnsureDirectoryTree(FolderOf(target));
    // The number in the message concerns only making the folder; it is 0 when the folder was there
    // and the copy failed.
    const uint32_t folderError = folder ? 0 : mivra::platform::LastErrorFromErrno(errno);
    std::string ignored;
    if (folder && bridge_files::InstallFileLocked(source, target, ignored)) return true;
    error = "Cannot copy " + source + " to " + target + ". Error " + std::to_string(folderError);
    return false;
}

// Goes through all records even when one cannot be put back, because the error already being
// reported is the one that matters to the caller. Records of files that the run had not reached
// yet are handled too: the same bytes are written again, or an absent file is unlinked without
// effect.
void RollbackRuntimeFiles(const std::vector<RollbackRecord>& records) {
    for (const RollbackRecord& record : records) {
        std::string ignored;
        if (!record.Existed) {
            ::unlink(record.Path.c_str());
        } else {
            WriteFileAtomically(record.Path, record.Bytes, ignored, record.LastWrite);
        }
    }
}

// The record of a runtime target about to change, and its copy in the backup.
bool SaveRuntimeTarget(const std::string& target, const std::string& backupCopy, RollbackRecord& record,
                       std::string& error) {
    record.Path = target;
    // No file to save is a success; Existed stays false, so a rollback deletes whatever the
    // install puts there.
    if (!IsRegularFile(target)) return true;
    record.Existed = true;
    if (!bridge_files::LastWriteTime(target, record.LastWrite)) {
        error = "Cannot read the last-write time: " + target;
        return false;
    }
    return ReadAllBytes(target, record.Bytes, error) && WriteFileAtomically(backupCopy, record.Bytes, error);
}

bool MakeBackupFolder(const std::string& dataFolder, std::string& backup, std::string& error) {
    const std::string backups = Join(dataFolder, "Backups");
    errno = 0;
    if (!EnsureDirectoryTree(backups)) {
        error = "Cannot create Bridge backup directory. Error " +
                std::to_string(mivra::platform::LastErrorFromErrno(errno));
        return false;
    }
    // Two runs within one millisecond would name the same folder: the later
    // one takes the next millisecond's name.
    int made = -1;
    for (int attempt = 0; attempt < 5 && made != 0; ++attempt) {
        if (attempt > 0) ::usleep(1000);
        backup = Join(backups, Timestamp());
        // mkdir fails with EEXIST when the name is taken, so success means that the folder belongs
        // to this run alone. Another error ends the attempts at once, since a new name would not
        // help.
        made = ::mkdir(backup.c_str(), 0700);
        if (made != 0 && errno != EEXIST) break;
    }
    if (made != 0) {
        error = "Cannot create Bridge backup directory. Error " +
                std::to_string(mivra::platform::LastErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool EncodeForWrite(const TextFile& file, const std::string& path, std::string& bytes, std::string& error) {
    if (EncodeText(file, bytes)) return true;
    error = "Cannot represent the Bridge path in the encoding of " + path;
    return false;
}

void RemoveLeftover(const std::string& path, bool folder, std::vector<std::string>& leftover) {
    std::error_code code;
    if (folder) {
        fs::remove_all(path, code);
    } else {
        fs::remove(path, code);
    }
    // Judged by what is left and not by the error code, so a path that was absent from the start
    // is no leftover, while a link with no target is one.
    if (fs::exists(fs::symlink_status(path, code))) leftover.push_back(path);
}

// The temporary files that a run ended by a kill left beside the files this
// program replaces: the start-up files, the runtime files, the install
// record and the copies in every backup folder.
void RemoveKilledRunTemporaries(const Layout& layout) {
    std::vector<std::string> targets = {layout.SkillStartup, layout.TclStartup,
                                        Join(layout.DataFolder, "install-state.ini")};
    std::vector<std::string> folders = {layout.DataFolder};
    std::error_code code;
    // Without a Backups folder the iterator reports an error through code and the loop body does
    // not run.
    for (fs::directory_iterator walk(Join(layout.DataFolder, "Backups"), code), end; !code && walk != end;
         walk.increment(code)) {
        // Links are passed over, so the clean-up does not follow one out of the Backups folder.
        if (walk->is_directory(code) && !walk->is_symlink(code)) {
            folders.push_back(walk->path().string());
            for (const std::string& path : {layout.SkillStartup, layout.TclStartup})
                targets.push_back(Join(walk->path().string(), path.substr(path.find_last_of('/') + 1) + ".before"));
        }
    }
    // A backup folder holds runtime files under the same relative names as the data folder, so one
    // list serves both.
    for (const std::string& folder : folders)
        for (const char* target : kRuntimeTargets) targets.push_back(Join(folder, target));
    for (const std::string& target : targets) mivra::platform::RemoveStaleTemporaries(target);
}

}  // namespace

Layout MakeLayout(const Options& options) {
    return Layout{Join(options.LocalAppData, "OrcadOdbExport"), Join(options.HomeFolder, "pcbenv/orcadx.ilinit"),
                  Join(options.HomeFolder, "cdssetup/canvas/resources/unison/customMenus.tcl")};
}

bool PlanRuntimeFiles(const std::string& packageFolder, std::vector<RuntimeFile>& files, std::string& error) {
    files.clear();
    for (const char* target : kRuntimeTargets) files.push_back(RuntimeFile{Join(packageFolder, target), target});
    // Execute calls this before it makes the backup folder, so an incomplete package ends an
    // install early.
    for (const RuntimeFile& file : files) {
        if (!IsRegularFile(file.Source)) {
            error = "Package file is missing: " + file.Source;
            return false;
        }
    }
    return true;
}

std::string Timestamp() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Milliseconds are cut off,
    // not rounded: 45999999 ns gives "045".
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u-%03u", unsigned(local.tm_year + 1900),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour), unsigned(local.tm_min),
                  unsigned(local.tm_sec), unsigned(now.tv_nsec / 1000000));
    return text;
}

ExecuteResult Execute(const Options& options, bool remove) {
    ExecuteResult result;
    std::string& error = result.Error;
    const Layout layout = MakeLayout(options);
    RemoveKilledRunTemporaries(layout);
    TextFile skill;
    TextFile tcl;
    if (!ReadTextFile(layout.SkillStartup, skill, error) || !ReadTextFile(layout.TclStartup, tcl, error)) return result;

    std::vector<RuntimeFile> runtime;
    if (!remove) {
        if (!PlanRuntimeFiles(options.PackageFolder, runtime, error)) return result;
        // Emptying the text makes ApplyManagedBlock write the block alone. BytesOnDisk still holds
        // the template, so the backup keeps it and the comparison in writeStartupFiles sees a
        // change.
        if (IsLoaderTemplate(skill.Text)) skill.Text.clear();
        TextFile packagedMenu;
        const std::string packagedMenuPath = Join(options.PackageFolder, "Tcl/orcad_odbpp_menu.tcl");
        if (!ReadTextFile(packagedMenuPath, packagedMenu, error)) return result;
        // This start-up file is a plain copy of the packaged menu. The block sources that same
        // menu from the data folder, so keeping the copy as well would run it twice.
        if (tcl.Text == packagedMenu.Text) tcl.Text.clear();
    }

    std::u16string skillBlock;
    std::u16string tclBlock;
    if (!SkillBlock(layout.DataFolder, skill.LineEnd, skillBlock) || !TclBlock(layout.DataFolder, tcl.LineEnd, tclBlock)) {
        error = "Cannot represent the Bridge path in a start-up file: " + layout.DataFolder;
        return result;
    }
    if (!ApplyManagedBlock(skill, kSkillBegin, kSkillEnd, skillBlock, remove, error) ||
        !ApplyManagedBlock(tcl, kTclBegin, kTclEnd, tclBlock, remove, error)) {
        return result;
    }
    // Both texts are encoded before the backup folder is made, so a path that one file's encoding
    // cannot hold stops the run with both start-up files untouched.
    std::string skillBytes;
    std::string tclBytes;
    if (!EncodeForWrite(skill, layout.SkillStartup, skillBytes, error) ||
        !EncodeForWrite(tcl, layout.TclStartup, tclBytes, error)) {
        return result;
    }

    std::string backup;
    if (!MakeBackupFolder(layout.DataFolder, backup, error) ||
        !BackupBefore(skill, layout.SkillStartup, backup, error) || !BackupBefore(tcl, layout.TclStartup, backup, error)) {
        return result;
    }

    std::vector<RollbackRecord> records;
    // On a removal the list is empty, so neither copies nor records are made here. A runtime file
    // that is to be kept gets none either.
    for (const RuntimeFile& file : runtime) {
        const std::string target = Join(layout.DataFolder, file.Target);
        const int decision = bridge_files::NeedsUpdate(file.Source, target, error);
        if (decision == bridge_files::kUndecided) return result;
        if (decision == bridge_files::kKeep) continue;
        RollbackRecord record;
        if (!SaveRuntimeTarget(target, Join(backup, file.Target), record, error)) return result;
        records.push_back(record);
    }

    // Up to here nothing outside the backup folder has changed.  An install
    // puts the runtime files in place before the start-up files name them, a
    // removal takes the start-up entries out before the files they load, so
    // that a run ended at any point leaves start-up files that load only
    // what is there.
    auto writeStartupFiles = [&] {
        KillStep();
        // Equal bytes are not written, so a repeated install that yields the same text leaves the
        // file alone.
        if (skillBytes != skill.BytesOnDisk && !WriteFileAtomically(layout.SkillStartup, skillBytes, error))
            return false;
        KillStep();
        if (tclBytes != tcl.BytesOnDisk && !WriteFileAtomically(layout.TclStartup, tclBytes, error)) {
            // The first file may already name the bridge; it is put back so that the pair does not
            // end up half changed.
            RestoreTextFile(skill, layout.SkillStartup);
            return false;
        }
        return true;
    };

    if (remove) {
        if (!writeStartupFiles()) return result;
        // A deletion that fails does not stop the removal or clear Ok; the path goes to Leftover.
        // The Backups folder is not in either list, so the copies made by this run remain.
        for (const char* folder : {"Skill", "Tcl", "Bin"}) {
            KillStep();
            RemoveLeftover(Join(layout.DataFolder, folder), true, result.Leftover);
        }
        for (const char* file : {"OrcadExportHelper", "install-state.ini"}) {
            KillStep();
            RemoveLeftover(Join(layout.DataFolder, file), false, result.Leftover);
        }
        result.Ok = true;
        return result;
    }

    const std::string state = Join(layout.DataFolder, "install-state.ini");
    // An install that changes no runtime file and finds a record leaves it as it is, so its
    // Installed time stays that of the last real change.
    if (!records.empty() || !IsRegularFile(state)) {
        // Written before the runtime files, so that a run ended among them
        // leaves a record that the next run rewrites; it goes back with them
        // on a failure.
        RollbackRecord stateBefore;
        stateBefore.Path = state;
        std::string unread;
        stateBefore.Existed = IsRegularFile(state) && bridge_files::LastWriteTime(state, stateBefore.LastWrite) &&
                              ReadAllBytes(state, stateBefore.Bytes, unread);
        KillStep();
        const std::string text =
            std::string("[Installation]\r\nVersion=") + kSetupVersion + "\r\nInstalled=" + Timestamp() + "\r\n";
        // No rollback is needed here, because no runtime or start-up file has been changed yet.
        // The old record joins the list only after the write succeeded.
        if (!WriteFileAtomically(state, text, error)) return result;
        records.push_back(stateBefore);
    }
    for (const RuntimeFile& file : runtime) {
        KillStep();
        if (!InstallRuntimeFile(file.Source, Join(layout.DataFolder, file.Target), error)) {
            // Puts back the files already replaced in this loop and the install record; the
            // start-up files have not been touched.
            RollbackRuntimeFiles(records);
            return result;
        }
    }
    if (!writeStartupFiles()) {
        // By now the start-up files no longer carry this run's changes, so the runtime files can
        // go back without leaving a new entry that loads a missing file.
        RollbackRuntimeFiles(records);
        return result;
    }
    result.Ok = true;
    return result;
}

}  // namespace orcad_setup
