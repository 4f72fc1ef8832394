// New files get exactly the mode their creator asks for less the umask,
// while other threads replace files and open mailslots: nothing the program
// does changes the umask, even for a moment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFileWrite.h"
#include "platform/Mailslot.h"
#include "platform/ProcessUmask.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::ReplaceFileContents;
using mivra::platform::ReplaceResult;
using mivra::platform::TargetLink;

constexpr mode_t kTestMask = 022;

// Sets the umask for the test and puts the old one back.
struct TestUmask {
    mode_t saved;
    explicit TestUmask(mode_t mask) : saved(umask(mask)) {}
    ~TestUmask() { umask(saved); }
};

// Every file in the folder whose permission bits are not `mode`, with its
// bits.
std::vector<std::string> FilesNotOfMode(const fs::path& folder, mode_t mode) {
    std::vector<std::string> wrong;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) == 0 && (info.st_mode & 07777) != mode) {
            char octal[16];
            std::snprintf(octal, sizeof octal, " %04o", static_cast<unsigned>(info.st_mode & 07777));
            wrong.push_back(entry.path().filename().string() + octal);
        }
    }
    return wrong;
}

// Two threads replace files with new ones, one opens and closes a mailslot,
// one creates files with open(O_CREAT, 0666); for three seconds.  Before,
// the replacements set the umask to 0 for a moment (a created file came out
// 0666) and two of them could leave it at 0.
TEST(FileModeThreads, FilesMadeWhileOthersReplaceFilesGetTheUmasksMode) {
    mivra::test::TestEnvironment env;
    const TestUmask mask(kTestMask);
    const fs::path replaced = env.root() / "replaced", created = env.root() / "created";
    fs::create_directories(replaced);
    fs::create_directories(created);
    std::atomic<bool> stop{false};
    std::atomic<long> replacements{0}, creations{0};
    auto replacer = [&](int thread) {
        for (long n = 0; !stop; ++n) {
            const std::string path = (replaced / (std::to_string(thread) + "-" + std::to_string(n))).string();
            if (ReplaceFileContents(path, "x", 1, TargetLink::Replace) == ReplaceResult::Replaced) ++replacements;
        }
    };
    auto slotter = [&] {
        while (!stop) {
            mivra::platform::MailslotServer server;
            server.Create("file-mode-test", 512, 0);
        }
    };
    auto creator = [&] {
        for (long n = 0; !stop; ++n) {
            const int fd = open((created / std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
                ++creations;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(replacer, 1);
    threads.emplace_back(replacer, 2);
    threads.emplace_back(slotter);
    threads.emplace_back(creator);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (std::thread& thread : threads) thread.join();

    EXPECT_GT(replacements.load(), 100);
    EXPECT_GT(creations.load(), 100);
    EXPECT_EQ(FilesNotOfMode(created, 0666 & ~kTestMask), std::vector<std::string>{});
    EXPECT_EQ(FilesNotOfMode(replaced, 0666 & ~kTestMask), std::vector<std::string>{});
    EXPECT_EQ(mivra::platform::ProcessUmask(), kTestMask);
    const mode_t after = umask(kTestMask);
    EXPECT_EQ(after, kTestMask) << "the umask was changed";
    std::printf("%ld replacements, %ld files created\n", replacements.load(), creations.load());
}

// Whatever the umask, only the user may send to a mailslot: the socket
// file has no bits for group or others.
TEST(FileModeThreads, AMailslotIsTheUsersOnlyWhateverTheUmask) {
    mivra::test::TestEnvironment env;
    for (mode_t given : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        const TestUmask mask(given);
        mivra::platform::MailslotServer server;
        ASSERT_TRUE(server.Create("file-mode-test", 512, 0)) << given;
        struct stat info {};
        ASSERT_EQ(lstat(mivra::platform::MailslotPath("file-mode-test").c_str(), &info), 0) << given;
        EXPECT_TRUE(S_ISSOCK(info.st_mode)) << given;
        EXPECT_EQ(info.st_mode & 0777, 0600 & ~given) << given;
        EXPECT_EQ(mivra::platform::ProcessUmask(), given);
    }
}

}  // namespace
