/*
 * Exercises opening, reading, writing and closing through file handles, and the whole-file calls
 * built for single-step use, against real files in a temporary folder. Contention is real as well:
 * a second process takes a lock on the file, and the tests check whether an open waits, gives up
 * or succeeds. Log output is captured where the message is part of the expected result. Two test
 * hooks, for the retry time and for a failing replacement, change state outside the test object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/FileHandles.h"
#include "app/core/ProgramClock.h"
#include "app/core/TrackedHeap.h"
#include "platform/AtomicFileWrite.h"
#include "platform/ProcessStart.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace fs = std::filesystem;
using mivra::test::LogCapture;
using mivra::test::TestEnvironment;

// Starts `flock -x FILE sleep SECONDS` and waits until it holds the file.
void HoldFileInOtherProcess(const fs::path& file, const char* seconds) {
    // The file must exist beforehand: the probe below opens only existing files, so a missing one
    // would look as if it were held. A failed assertion here ends only this helper, not the
    // calling test.
    ASSERT_TRUE(mivra::platform::StartDetachedProgram({"flock", "-x", file.string(), "sleep", seconds}));
    // Up to 400 probes with 5 ms between them give the other process about two seconds to start
    // and take the lock.
    for (int i = 0; i < 400; ++i) {
        // Share mode 0 asks for sole use of the file, so the open fails as soon as the other
        // process has it.
        FileHandle probe = Utf8CreateFile(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, -1);
        if (probe == INVALID_HANDLE_VALUE) return;
        // The probe has to be closed before the pause, since its own sole use could keep the other
        // process from getting the lock.
        CloseFileHandle(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the other process did not take the file";
}

TEST(FileHandles, MissingFileFailsForReadingAndIsCreatedForWriting) {
    TestEnvironment env;
    LogCapture log;
    std::string path = (env.root() / "missing.txt").string();
    EXPECT_EQ(OpenFileHandle(path.c_str(), kOpenRead), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.Contains("File not found: '" + path + "'\r\n"));
    FileHandle handle = OpenFileHandle(path.c_str(), kOpenWrite);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteFileHandle(handle, "abc", 3), 3);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(ReadFileBytes(path), "abc");
    // The file exists by now, so this refusal comes from the attribute value, as the logged
    // message confirms.
    EXPECT_EQ(OpenFileHandle(path.c_str(), 0x0003), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.Contains("Invalid attibutes '" + path + "'\r\n"));
}

TEST(FileHandles, InvalidHandleIsAcceptedEverywhere) {
    char buffer[4];
    EXPECT_EQ(ReadFileHandle(INVALID_HANDLE_VALUE, buffer, 4), -1);
    EXPECT_EQ(WriteFileHandle(INVALID_HANDLE_VALUE, buffer, 4), -1);
    EXPECT_EQ(SeekFileHandle(INVALID_HANDLE_VALUE, 0, kSeekEnd), -1);
    // Closing reports success where the other calls return -1, so cleanup code may close a handle
    // that never opened.
    EXPECT_EQ(CloseFileHandle(INVALID_HANDLE_VALUE), 0);
}

TEST(FileHandles, FileHeldByAnotherProcessIsRetriedThenRefused) {
    TestEnvironment env;
    LogCapture log;
    fs::path file = env.root() / "held.txt";
    WriteFileBytes(file, "x");
    // The 5 second hold is far longer than the shortened retry, so the file cannot come free while
    // the open is still trying.
    HoldFileInOtherProcess(file, "5");
    SetOpenRetryUnitsForTesting(150);  // 0.3 s instead of 4.9 s
    uint32_t start = GetTicks2ms();
    EXPECT_EQ(OpenFileHandle(file.c_str(), kOpenRead), INVALID_HANDLE_VALUE);
    // Unsigned subtraction gives the right distance even if the tick counter wraps between the two
    // readings. Ticks are 2 ms, so 150 of them are the 0.3 s set above.
    uint32_t waited = GetTicks2ms() - start;
    // Clears the override for the tests that follow; with 0.3 s left in place, the 0.4 s hold in
    // the next test would outlast the retry.
    SetOpenRetryUnitsForTesting(0);
    EXPECT_GE(waited, 150u);
    // One message for the whole wait, not one for each attempt.
    EXPECT_EQ(log.Count("Can't open file '" + file.string() + "'\r\n"), 1u);
    EXPECT_FALSE(log.Contains("File not found"));
}

TEST(FileHandles, FileReleasedDuringTheRetryOpens) {
    TestEnvironment env;
    fs::path file = env.root() / "briefly.txt";
    WriteFileBytes(file, "data");
    // Released after 0.4 s, well inside the normal retry time, so the open below must succeed
    // without help from the caller.
    HoldFileInOtherProcess(file, "0.4");
    FileHandle handle = OpenFileHandle(file.c_str(), kOpenRead);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    // Eight bytes are asked for and the file has four; the result is the number actually read.
    EXPECT_EQ(ReadFileHandle(handle, buffer, sizeof buffer), 4);
    CloseFileHandle(handle);
}

TEST(FileHandles, WholeFileRoundTripAndKnownNamesIgnoreCase) {
    TestEnvironment env;
    std::string path = "file://" + (env.root() / "Whole.TXT").string();
    EXPECT_EQ(WriteWholeFileStatus(path.c_str(), "hello", 5), 0);
    std::string lower = (env.root() / "whole.txt").string();
    char* block = nullptr;
    int size = -1;
    // The lower-case name has to find Whole.TXT. The string comparison below also relies on a
    // terminator behind the five bytes, which the reported size does not count.
    ASSERT_TRUE(ReadWholeFile(lower.c_str(), &block, &size));
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(block, "hello");
    // The block belongs to the caller and is released through TrackedFree.
    TrackedFree(&block);
    EXPECT_TRUE(WriteWholeFile(lower.c_str(), "", 0));
    EXPECT_EQ(ReadFileBytes(env.root() / "Whole.TXT"), "");
    // On a file system that ignores case the lower-case name exists too, but as the same file.
    // Only a second, separate file is an error.
    EXPECT_FALSE(fs::exists(env.root() / "whole.txt") &&
                 !fs::equivalent(env.root() / "whole.txt", env.root() / "Whole.TXT"));
    // A failed read must reset both outputs, so the size of 5 left from the earlier read may not
    // survive.
    EXPECT_FALSE(ReadWholeFile((env.root() / "none").c_str(), &block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0);
}

TEST(FileHandles, FailedWholeFileWriteKeepsThePreviousFile) {
    TestEnvironment env;
    fs::path folder = env.root() / "keep";
    fs::create_directory(folder);
    fs::path file = folder / "project.MVJ";
    WriteFileBytes(file, "previous contents");
    // The write breaks off after 4 of 28 bytes. Status 2 reports that, and the old contents must
    // still be there in full.
    mivra::platform::FailReplacementAfterBytesForTesting(4);
    EXPECT_EQ(WriteWholeFileStatus(file.c_str(), "new contents that do not fit", 28), 2);
    EXPECT_EQ(ReadFileBytes(file), "previous contents");
    fs::path fresh = folder / "fresh.txt";
    mivra::platform::FailReplacementAfterBytesForTesting(1);
    EXPECT_EQ(WriteWholeFileStatus(fresh.c_str(), "abc", 3), 2);
    EXPECT_FALSE(fs::exists(fresh));
    // Only project.MVJ may remain; a leftover partial file from either failed write would raise
    // the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Status 1 stands for a target that could not be created at all, as opposed to 2 for a write
    // that failed on the way.
    EXPECT_EQ(WriteWholeFileStatus((folder / "no/such/dir/x").c_str(), "abc", 3), 1);
}

TEST(FileHandles, WholeFileWriteRefusesATargetHeldElsewhere) {
    TestEnvironment env;
    LogCapture log;
    fs::path file = env.root() / "busy.txt";
    WriteFileBytes(file, "old");
    HoldFileInOtherProcess(file, "5");
    EXPECT_EQ(WriteWholeFileStatus(file.c_str(), "new", 3), 1);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_TRUE(log.Contains("Can't create file '" + file.string() + "'\r\n"));
}

TEST(FileHandles, WholeFileWriteKeepsALinkAndWritesItsTarget) {
    TestEnvironment env;
    fs::path real = env.root() / "real.ini";
    fs::path link = env.root() / "link.ini";
    WriteFileBytes(real, "a");
    fs::create_symlink(real, link);
    // Replacing the file under the link's own name would turn the link into a plain file and leave
    // real.ini unchanged, so the write has to go to the link's target.
    EXPECT_TRUE(WriteWholeFile(link.c_str(), "b", 1));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "b");
}

}  // namespace
