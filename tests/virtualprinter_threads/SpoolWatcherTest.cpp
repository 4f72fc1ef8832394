// The spool watcher: a job placed in the spool folder as the backend places
// it becomes a queued page within half a second; in CNC mode it waits;
// jobs that waited are taken oldest first; temporaries that killed writers
// or a killed watcher left are removed, one at work is not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"
#include "app/virtualprinter/SpoolWatcher.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A page whose ink is `inkRows` rows tall.
std::string SmallStream(int inkRows = 20) {
    constexpr int kWidth = 64, kHeight = 80, kStride = 8;
    std::vector<uint8_t> bits(kStride * kHeight, 0);
    for (int y = 10; y < 10 + inkRows; ++y) bits[y * kStride + 2] = bits[y * kStride + 3] = 0xFF;
    std::string stream, error;
    EncodeSpoolStream(bits.data(), kWidth, kHeight, kStride, 1000, stream, error);
    return stream;
}

// Places the job as the backend does.
void PlaceJob(const fs::path& folder, int inkRows = 20) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    SpoolFileWriter writer(fd, getuid(), getgid());
    std::string error;
    const std::string stream = SmallStream(inkRows);
    EXPECT_TRUE(writer.Open(stream.size(), error) && writer.Write(stream.data(), stream.size()) &&
                writer.Publish(error))
        << error;
    close(fd);
}

bool WaitForPages(int count, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (SpoolJobCount() < count && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return SpoolJobCount() >= count;
}

struct RunningWatcher {
    mivra::test::TestEnvironment env;
    fs::path folder = env.root() / "spool";
    RunningWatcher() {
        fs::create_directories(folder);
        SetSpoolWatcherCncMode(false);
        EXPECT_TRUE(StartSpoolWatcher(folder.string()));
    }
    ~RunningWatcher() {
        SetSpoolWatcherCncMode(false);
        StopSpoolWatcher();
    }
};

TEST(SpoolWatcher, APlacedJobIsAPageWithinHalfASecondAndItsFileGoes) {
    RunningWatcher w;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the watcher idles between polls
    for (int job = 1; job <= 2; ++job) {
        const auto placed = Clock::now();
        PlaceJob(w.folder);
        ASSERT_TRUE(WaitForPages(job, std::chrono::milliseconds(2000))) << job;
        EXPECT_LT(Clock::now() - placed, std::chrono::milliseconds(500)) << job;
        // The claimed copy is deleted after decoding.
        const auto end = Clock::now() + std::chrono::milliseconds(1000);
        while (!fs::is_empty(w.folder) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(fs::is_empty(w.folder)) << job;
    }
    SpoolPage page;
    ASSERT_TRUE(TakeNextSpoolJob(page));
    EXPECT_EQ(page.ResolutionX, 1000);
    EXPECT_TRUE(StopSpoolWatcher());
    EXPECT_EQ(SpoolJobCount(), 0) << "the stop frees the list with its pages";
}

TEST(SpoolWatcher, AJobWaitsWhileInCncMode) {
    RunningWatcher w;
    SetSpoolWatcherCncMode(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PlaceJob(w.folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(SpoolJobCount(), 0);
    EXPECT_TRUE(fs::exists(w.folder / SpoolJobFileName(1)));
    SetSpoolWatcherCncMode(false);
    EXPECT_TRUE(WaitForPages(1, std::chrono::milliseconds(2000)));
}

// Twelve jobs wait (past "Mivra.9", where the names' text order and their
// numbers' order part); each page is taller than the one before, and the
// pages arrive in that order.
TEST(SpoolWatcher, JobsThatWaitedAreTakenOldestFirst) {
    RunningWatcher w;
    SetSpoolWatcherCncMode(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    constexpr int kJobs = 12;
    for (int job = 1; job <= kJobs; ++job) PlaceJob(w.folder, 2 * job);
    SetSpoolWatcherCncMode(false);
    ASSERT_TRUE(WaitForPages(kJobs, std::chrono::milliseconds(10000)));
    int lastHeight = 0;
    for (int job = 1; job <= kJobs; ++job) {
        SpoolPage page;
        ASSERT_TRUE(TakeNextSpoolJob(page));
        EXPECT_GT(page.Height, lastHeight) << "page " << job;
        lastHeight = page.Height;
    }
}

// Before, a temporary whose process was killed stayed for ever.
TEST(SpoolWatcher, TemporariesOfKilledProcessesGoAndOneAtWorkStays) {
    RunningWatcher w;
    const char* stale[] = {".Mivra.4242.0", ".Mivra.17.99", "~mivratemp~1A2B.tmp"};
    for (const char* name : stale) {
        const int fd = open((w.folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "#StartJob", 9), 9);
        close(fd);
    }
    const int atWork = open((w.folder / ".Mivra.1.0").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(atWork, 0);
    ASSERT_EQ(flock(atWork, LOCK_EX), 0);
    const auto end = Clock::now() + std::chrono::milliseconds(3000);
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(w.folder)) names.push_back(entry.path().filename().string());
        return names;
    };
    while (left().size() > 1 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(left(), std::vector<std::string>{".Mivra.1.0"});
    close(atWork);
}

}  // namespace
