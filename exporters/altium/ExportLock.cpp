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

struct Holder {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    std::string board;
    time_t written = 0;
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
    holder.written = st.st_mtime;
    return holder;
}

bool SameExporter(const Holder& a, const Holder& b) {
    return a.pid == b.pid && a.startTime == b.startTime;
}

// A lock whose export cannot go on: its Altium process has ended (or the
// record is unreadable), or it is older than any export takes.
bool Abandoned(const Holder& holder) {
    if (holder.pid == 0) return true;
    mivra::platform::ProcessInfo process;
    process.pid = holder.pid;
    process.startTime = holder.startTime;
    if (!mivra::platform::IsStillRunning(process)) return true;
    return time(nullptr) - holder.written > kExportLockMaxAgeSeconds;
}

}  // namespace

ExportLockResult TakeExportLock(const std::string& tempFolder, const std::string& sourcePcb, std::string& holder) {
    holder.clear();
    const std::string path = LockPath(tempFolder);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    LockGuard guard(path, true);
    const Holder me = ThisExporter();
    if (!guard.held()) return ExportLockResult::Failed;
    if (const std::optional<Holder> current = ReadHolder(path)) {
        // The same Altium process runs one export at a time: its earlier
        // road ended without a finalization.
        if (!SameExporter(*current, me) && !Abandoned(*current)) {
            holder = current->board;
            return ExportLockResult::Busy;
        }
    }
    const std::string record = std::to_string(me.pid) + " " + std::to_string(me.startTime) + "\n" + sourcePcb + "\n";
    if (mivra::platform::ReplaceFileContents(path, record.data(), record.size(), mivra::platform::TargetLink::Replace,
                                             nullptr, 0600) != mivra::platform::ReplaceResult::Replaced)
        return ExportLockResult::Failed;
    return ExportLockResult::Taken;
}

bool ExportLockHeldByOther(const std::string& tempFolder) {
    const std::string path = LockPath(tempFolder);
    LockGuard guard(path, false);
    const std::optional<Holder> current = guard.held() ? ReadHolder(path) : std::nullopt;
    if (!current) return false;
    const Holder me = ThisExporter();
    return !SameExporter(*current, me) && !Abandoned(*current);
}

void ReleaseExportLock(const std::string& tempFolder) {
    const std::string path = LockPath(tempFolder);
    LockGuard guard(path, false);
    if (!guard.held()) return;
    const std::optional<Holder> current = ReadHolder(path);
    const Holder me = ThisExporter();
    if (current && SameExporter(*current, me)) unlink(path.c_str());
}

}  // namespace altium_export
