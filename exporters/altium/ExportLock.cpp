// The export lock: one export at a time uses the temporary folder, from
// "--prepare" to the end of "--finalize".

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "exporters/altium/AltiumExport.h"
#include "platform/AtomicFileWrite.h"
#include "platform/ProcessInventory.h"
#include "platform/StaleTemporaries.h"

namespace fs = std::filesystem;

namespace altium_export {

namespace {

// The lock file beside the temporary folder (the preparation empties the
// folder itself).
std::string LockPath(const std::string& tempFolder) {
    return (fs::path(tempFolder).parent_path() / "export.lock").string();
}

// Serialises the look at the lock and its change between helper processes;
// the system drops the hold when the process ends.
class LockGuard {
public:
    // Only the taking of the lock makes the guard file: where there is none,
    // no lock was ever taken.
    LockGuard(const std::string& lockPath, bool create) {
        fd_ = open((lockPath + ".guard").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LockGuard() {
        if (fd_ >= 0) close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lock record: "<pid> <start time>" of the Altium process, the board,
// the run and "Prepare=<pid> <start time>" of the preparation's own process,
// a line each, written whole by the preparation; each finalization of the
// run appends "Finalize=<pid> <start time>" of its own process and a
// "Target=" line per archive it may write.
constexpr std::string_view kPrepareKey = "Prepare=";
constexpr std::string_view kFinalizeKey = "Finalize=";
constexpr std::string_view kTargetKey = "Target=";

struct Holder {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    std::string board;
    std::string run;
    // The helper processes of the export's first and last step; one whose
    // record is cut has pid 0.
    std::optional<mivra::platform::ProcessInfo> preparer;
    std::optional<mivra::platform::ProcessInfo> finalizer;
    std::vector<std::string> targets;
};

// The Altium process this helper runs for: the script starts every mode of
// one export from it.
Holder ThisExporter() {
    auto parent = mivra::platform::ReadProcess(static_cast<uint32_t>(getppid()));
    // A parent outside this process's view gives a lock that the next
    // export may take over at once: the ready record still guards the
    // finalization.
    if (!parent) return Holder{};
    Holder holder;
    holder.pid = parent->pid;
    holder.startTime = parent->startTime;
    return holder;
}

std::string IdentityText(uint32_t pid, uint64_t startTime) {
    return std::to_string(pid) + " " + std::to_string(startTime);
}

// "<pid> <start time>"; pid 0 when the text is not that.
mivra::platform::ProcessInfo ParseIdentity(const std::string& text) {
    mivra::platform::ProcessInfo process;
    std::istringstream identity(text);
    if (!(identity >> process.pid >> process.startTime)) process = {};
    return process;
}

bool Ended(const std::optional<mivra::platform::ProcessInfo>& helper) {
    return helper && (helper->pid == 0 || !mivra::platform::IsStillRunning(*helper));
}

// The holder the lock file names; absent when there is no readable lock.
std::optional<Holder> ReadHolder(const std::string& lockPath) {
    struct stat st {};
    if (lstat(lockPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    if (!ReadWholeFile(lockPath, bytes, 64 * 1024)) return std::nullopt;
    std::istringstream in(bytes);
    Holder holder;
    in >> holder.pid >> holder.startTime;
    in.ignore(1);
    std::getline(in, holder.board);
    std::getline(in, holder.run);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(kPrepareKey)) {
            holder.preparer = ParseIdentity(line.substr(kPrepareKey.size()));
        } else if (line.starts_with(kFinalizeKey)) {
            holder.finalizer = ParseIdentity(line.substr(kFinalizeKey.size()));
        } else if (line.starts_with(kTargetKey)) {
            holder.targets.push_back(line.substr(kTargetKey.size()));
        }
    }
    return holder;
}

bool SameExporter(const Holder& a, const Holder& b) {
    return a.pid == b.pid && a.startTime == b.startTime;
}

// The native output complete for so long that the export's finalization,
// started right after it, should have claimed the lock long since: one that
// was killed before it could.
bool NativeOutputLeftAlone(const std::string& tempFolder) {
    const std::string archive = NativeArchiveOf(tempFolder);
    struct stat st {};
    if (stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return std::time(nullptr) - st.st_mtime >= kFinalizeStartGraceSeconds && HasZipEndRecord(archive);
}

// A lock whose export cannot go on: its Altium process has ended (or the
// record is unreadable), its preparation ended before it wrote the ready
// record of the run, its finalization, the export's last step, ended
// without giving the lock back, or none claimed the output it was to take.
bool Abandoned(const Holder& holder, const std::string& tempFolder) {
    if (holder.pid == 0) return true;
    mivra::platform::ProcessInfo process;
    process.pid = holder.pid;
    process.startTime = holder.startTime;
    if (!mivra::platform::IsStillRunning(process)) return true;
    if (Ended(holder.preparer)) {
        ReadyRecord ready;
        if (!ReadReadyRecord(tempFolder, ready) || ready.run != holder.run) return true;
        if (!holder.finalizer) return NativeOutputLeftAlone(tempFolder);
    }
    return Ended(holder.finalizer);
}

// Removes what a killed finalization of the lock's export left beside the
// archives it was writing (and a killed write of the lock itself).
void SettleInterruptedExport(const std::string& lockPath, const std::optional<Holder>& current) {
    std::vector<std::string> removed = mivra::platform::RemoveStaleTemporaries(lockPath);
    if (current) {
        for (const std::string& target : current->targets) {
            std::vector<std::string> more = mivra::platform::RemoveStaleTemporaries(target);
            removed.insert(removed.end(), more.begin(), more.end());
        }
    }
    std::string paths;
    for (const std::string& path : removed) paths += (paths.empty() ? "" : " ") + path;
    if (!removed.empty())
        LogStage("Interrupted export settled",
                 "Board=" + (current ? current->board : std::string()) + " Removed=" + paths);
}

}  // namespace

ExportLockResult TakeExportLock(const std::string& tempFolder, const std::string& sourcePcb, const std::string& run,
                                std::string& holder) {
    holder.clear();
    const std::string path = LockPath(tempFolder);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    LockGuard guard(path, true);
    const Holder me = ThisExporter();
    if (!guard.held()) return ExportLockResult::Failed;
    const std::optional<Holder> current = ReadHolder(path);
    // The same Altium process runs one export at a time: its earlier road
    // ended without a finalization.
    if (current && !SameExporter(*current, me) && !Abandoned(*current, tempFolder)) {
        holder = current->board;
        return ExportLockResult::Busy;
    }
    SettleInterruptedExport(path, current);
    const auto preparer = mivra::platform::ReadProcess(static_cast<uint32_t>(getpid()));
    const std::string record = IdentityText(me.pid, me.startTime) + "\n" + PreparedBoardPath(sourcePcb) + "\n" + run +
                               "\n" + std::string(kPrepareKey) +
                               IdentityText(preparer ? preparer->pid : 0, preparer ? preparer->startTime : 0) + "\n";
    if (mivra::platform::ReplaceFileContents(path, record.data(), record.size(), mivra::platform::TargetLink::Replace,
                                             nullptr, 0600) != mivra::platform::ReplaceResult::Replaced)
        return ExportLockResult::Failed;
    return ExportLockResult::Taken;
}

ExportLockHolder ClaimExportLockForFinalize(const std::string& tempFolder, const std::string& run,
                                            const std::vector<std::string>& targets) {
    const std::string path = LockPath(tempFolder);
    LockGuard guard(path, false);
    const std::optional<Holder> current = guard.held() ? ReadHolder(path) : std::nullopt;
    if (!current) return ExportLockHolder::NotThisRun;
    if (!SameExporter(*current, ThisExporter()))
        return Abandoned(*current, tempFolder) ? ExportLockHolder::NotThisRun : ExportLockHolder::OtherExport;
    if (run.empty() || current->run != run) return ExportLockHolder::NotThisRun;
    // Appended in one write, so that the record never names a finalization
    // without its archives.  Without it a kill of this finalization keeps
    // other Altium processes out until this one ends; the export goes on.
    const auto me = mivra::platform::ReadProcess(static_cast<uint32_t>(getpid()));
    std::string lines = std::string(kFinalizeKey) + IdentityText(me ? me->pid : 0, me ? me->startTime : 0) + "\n";
    for (const std::string& target : targets) lines += std::string(kTargetKey) + target + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    const bool recorded = fd >= 0 && WriteAll(fd, lines);
    if (fd >= 0) close(fd);
    if (!recorded) LogStage("Finalize lock record failed", "Lock=" + path);
    return ExportLockHolder::ThisExport;
}

void ReleaseExportLock(const std::string& tempFolder, const std::string& sourcePcb) {
    const std::string path = LockPath(tempFolder);
    LockGuard guard(path, false);
    if (!guard.held()) return;
    const std::optional<Holder> current = ReadHolder(path);
    if (current && SameExporter(*current, ThisExporter()) && current->board == PreparedBoardPath(sourcePcb))
        unlink(path.c_str());
}

}  // namespace altium_export
