#include "app/virtualprinter/SpoolWatcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/FileSystem.h"
#include "app/core/ProgramClock.h"
#include "app/core/ProgramClosing.h"
#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "platform/Thread.h"

namespace {

struct Watcher {
    std::string folder;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::mutex lock;
    std::condition_variable wake;
    mivra::platform::Thread thread;
};

constexpr int kPollMs = 100;
constexpr int kCncModePauseMs = 500;

std::atomic<bool> cncModeActive{false};
std::unique_ptr<Watcher> running;  // GUI thread only
std::mutex folderLock;
std::string watchedFolder;

// Sleeps ms, or less when a stop is asked for.
void Pause(Watcher& w, int ms) {
    std::unique_lock<std::mutex> hold(w.lock);
    w.wake.wait_for(hold, std::chrono::milliseconds(ms), [&] { return w.stop.load(); });
}

// Claims the oldest job waiting in the folder: locked, then renamed to the
// claimed copy, so that no reader of the folder ever sees the copy unlocked
// while this process works on it.  The descriptor holds the lock until it is
// closed; -1 when no job waits or it cannot be claimed now.
int ClaimOldestJob(const std::string& folder, const char* claimedName) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const SpoolFolderReading reading = ReadSpoolFolder(fd);
    int job = -1;
    if (!reading.oldestJob.empty()) {
        job = openat(fd, reading.oldestJob.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A job this user cannot read would stand first for ever.
        if (job < 0 && errno == EACCES) unlinkat(fd, reading.oldestJob.c_str(), 0);
        // A writer still holds the lock of a job it has just linked in.
        if (job >= 0 &&
            (flock(job, LOCK_EX | LOCK_NB) != 0 || renameat(fd, reading.oldestJob.c_str(), fd, claimedName) != 0)) {
            close(job);
            job = -1;
        }
    }
    close(fd);
    return job;
}

void SpoolWatcherThread(Watcher& w) {
    char claimed[64];
    std::snprintf(claimed, sizeof claimed, "~mivratemp~%X.tmp", GetTicks2ms());
    const std::string claimedPath = w.folder + "/" + claimed;
    while (!IsProgramClosing()) {
        Pause(w, 1);
        if (w.stop) break;
        if (cncModeActive) {
            Pause(w, kCncModePauseMs);
            continue;
        }
        if (const int job = ClaimOldestJob(w.folder, claimed); job >= 0) {
            // The backend links whole files in, so no writer is still busy.
            DecodeSpoolFile(claimedPath.c_str());
            RemoveFile(claimedPath.c_str());
            close(job);
        } else {
            // A job must show within half a second.
            Pause(w, kPollMs);
        }
    }
    w.ended = true;
}

}  // namespace

bool StartSpoolWatcher(const std::string& folder) {
    if (running) return true;
    auto w = std::make_unique<Watcher>();
    if (folder.empty()) {
        std::string error;
        const int fd = OpenSpoolFolder(getuid(), getgid(), error);
        if (fd < 0) return false;
        close(fd);
        w->folder = SpoolFolderPath(getuid());
    } else {
        w->folder = folder;
    }
    CreateSpoolList();
    Watcher* raw = w.get();
    if (!w->thread.Start([raw] { SpoolWatcherThread(*raw); })) {
        FreeSpoolList();
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(folderLock);
        watchedFolder = w->folder;
    }
    running = std::move(w);
    return true;
}

bool StopSpoolWatcher() {
    if (!running) return true;
    {
        std::lock_guard<std::mutex> hold(running->lock);
        running->stop = true;
    }
    running->wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSpoolWatcherStopMs);
    while (!running->ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ended = running->ended;
    if (ended) {
        running->thread.Join();
        running.reset();
    } else {
        // A decoder stuck on a file: the thread is let go with its record.
        running.release();
    }
    FreeSpoolList();
    std::lock_guard<std::mutex> hold(folderLock);
    watchedFolder.clear();
    return ended;
}

void SetSpoolWatcherCncMode(bool cncMode) {
    cncModeActive = cncMode;
}

std::string SpoolWatcherFolder() {
    std::lock_guard<std::mutex> hold(folderLock);
    return watchedFolder;
}
