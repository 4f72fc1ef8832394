#include "app/virtualprinter/SpoolWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// The path of the oldest job waiting in the folder, empty when none waits.
std::string OldestWaitingJob(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    const std::vector<uint64_t> waiting = WaitingSpoolJobs(fd);
    close(fd);
    return waiting.empty() ? std::string() : folder + "/" + SpoolJobFileName(waiting.front());
}

void SpoolWatcherThread(Watcher& w) {
    char claimed[64];
    std::snprintf(claimed, sizeof claimed, "/~mivratemp~%X.tmp", GetTicks2ms());
    const std::string claimedPath = w.folder + claimed;
    while (!IsProgramClosing()) {
        Pause(w, 1);
        if (w.stop) break;
        if (cncModeActive) {
            Pause(w, kCncModePauseMs);
            continue;
        }
        const std::string watched = OldestWaitingJob(w.folder);
        if (!watched.empty()) {
            // The backend links whole files in, so no writer is still busy.
            RemoveFile(claimedPath.c_str());
            if (RenamePath(watched.c_str(), claimedPath.c_str())) {
                DecodeSpoolFile(claimedPath.c_str());
                RemoveFile(claimedPath.c_str());
            }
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
