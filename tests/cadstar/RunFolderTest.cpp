/*
 * Checks the guard files, journals and locks of an export run by their exact bytes on disk and by
 * exact error texts. CommitRun writes a native guard and a JSON guard into the data folder and a
 * copy of the JSON one into the run folder, then returns a journal that remembers the last text
 * written. Update and CompleteRun go ahead while the guard still holds that text; otherwise they
 * throw and leave it alone. The lock tests cover two processes as well as two lock objects within
 * one process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/RunFolder.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace run_folder_test {

namespace fs = std::filesystem;
using cadstar_test_support::ErrorOf;
using cadstar_test_support::ReadWhole;

class RunFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = cadstar::DataFolder();
        fs::create_directories(fs::path(data_) / "Runs");
    }

    // As a member it is constructed before SetUp runs, so DataFolder() is asked for with the
    // test's environment already in place.
    mivra::test::TestEnvironment env_;
    std::string data_;
};

TEST_F(RunFolderTest, RunIdentityIsCheckedBeforeAnyFile) {
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    struct Row {
        std::string id;
        const char* result;
    };
    // The first four rows break the form: lower case, 31 characters, 33 characters, and a path
    // that climbs out of the folder. The last is well formed and gets the other message, which
    // shows that the form is judged before the disk is looked at.
    const Row rows[] = {
        {"0123456789abcdef0123456789abcdef", "Invalid run identity"},
        {id.substr(1), "Invalid run identity"},
        {id + "0", "Invalid run identity"},
        {"../../../0123456789ABCDEF01234567", "Invalid run identity"},
        {id, "Missing run directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(ErrorOf([&] { cadstar::RunDirectory(row.id); }), row.result);
    }
    fs::create_directory(fs::path(data_) / "Runs" / id);
    EXPECT_EQ(cadstar::RunDirectory(id), (fs::path(data_) / "Runs" / id).string());
    // A plain file with a valid identity as its name must still count as missing, so existence
    // alone is not enough.
    std::ofstream(fs::path(data_) / "Runs" / "FEDCBA9876543210FEDCBA9876543210") << "a file";
    EXPECT_EQ(ErrorOf([&] { cadstar::RunDirectory("FEDCBA9876543210FEDCBA9876543210"); }), "Missing run directory");
}

TEST_F(RunFolderTest, GuardTextsAreByteExact) {
    // A folder six elements below the root, written with backslashes as the
    // Windows form of the path is.
    const std::string folder = "C:\\Users\\u1\\AppData\\Local\\Torvane\\CadstarOdbExport";
    // Each backslash of the path is doubled in the JSON, while the forward slashes in the next
    // case stay as they are.
    EXPECT_EQ(cadstar::BuildGuardText(folder, 4242, 0),
              "{\"NativeRuntime\":\"0.1.1\",\"Run\":\"C:\\\\Users\\\\u1\\\\AppData\\\\Local\\\\Torvane\\\\"
              "CadstarOdbExport\",\"WorkerPid\":4242,\"InspectorPid\":0}");
    // 4294967295 is the largest unsigned 32-bit value; formatting it as signed would print -1.
    EXPECT_EQ(cadstar::BuildGuardText("/home/u/Runs/X", 1, 4294967295u),
              "{\"NativeRuntime\":\"0.1.1\",\"Run\":\"/home/u/Runs/X\",\"WorkerPid\":1,\"InspectorPid\":4294967295}");
    // A non-ASCII letter, a quote and a tab are all refused with one message; the quote and the
    // tab are not escaped into the JSON.
    for (const char* bad : {"/home/j\xC3\xB6rg/Runs", "/home/a\"b", "/home/a\tb"}) {
        EXPECT_EQ(ErrorOf([bad] { cadstar::BuildGuardText(bad, 1, 0); }),
                  "A writable PCB and staging with ASCII paths are required");
    }
    // Every line ends in CR LF, the last one included, so a change of line ending breaks the
    // match.
    EXPECT_EQ(cadstar::BuildNativeGuardText("0123456789ABCDEF0123456789ABCDEF"),
              "[NativeOperation]\r\nFormat=1\r\nRun=0123456789ABCDEF0123456789ABCDEF\r\nVersion=0.1.1\r\n");
}

TEST_F(RunFolderTest, JournalRefusesAHandEditAndKeepsIt) {
    const fs::path journal = fs::path(data_) / "pending-operation.json";
    cadstar::PublishFile(journal.string(), "old");
    // The second argument is the text the caller believes is in the file, and the third replaces
    // it only if that belief holds. Here the file says "old" and not "other", so nothing is
    // written.
    EXPECT_EQ(ErrorOf([&] { cadstar::ReplaceJournal(journal.string(), "other", "new"); }),
              "Concurrent journal change; preserve recovery evidence");
    EXPECT_EQ(ReadWhole(journal), "old");
    cadstar::ReplaceJournal(journal.string(), "old", "new");
    EXPECT_EQ(ReadWhole(journal), "new");
}

TEST_F(RunFolderTest, RunIsCommittedUpdatedAndCompleted) {
    const std::string id = cadstar::NewRunId();
    cadstar::GuardJournal journal = cadstar::CommitRun(data_, id, 100);
    const fs::path run = cadstar::RunDirectory(id);
    const fs::path guard = fs::path(data_) / "pending-operation.json";
    const fs::path native = fs::path(data_) / "pending-operation.native.ini";
    EXPECT_EQ(ReadWhole(native), cadstar::BuildNativeGuardText(id));
    EXPECT_EQ(ReadWhole(guard), cadstar::BuildGuardText(run.string(), 100, 0));
    EXPECT_EQ(ReadWhole(run / "guard-state.txt"), ReadWhole(guard));

    // The second update succeeds only if the journal took the text of the first as its new
    // expected content; comparing with the committed text, which has process id 100, would fail.
    journal.Update(4242, 0);
    journal.Update(4242, 4343);
    EXPECT_EQ(ReadWhole(guard), cadstar::BuildGuardText(run.string(), 4242, 4343));
    EXPECT_EQ(ReadWhole(run / "guard-state.txt"), ReadWhole(guard));

    // Someone else's edit stops the journal and the completion, and stays.
    std::ofstream(guard, std::ios::binary | std::ios::trunc) << "edited";
    EXPECT_EQ(ErrorOf([&] { journal.Update(1, 2); }), "Concurrent journal change; preserve recovery evidence");
    // The native guard is still there afterwards, so the JSON guard has to be compared before
    // either file is removed.
    EXPECT_EQ(ErrorOf([&] { cadstar::CompleteRun(data_, journal); }), "Concurrent pending guard change");
    EXPECT_EQ(ReadWhole(guard), "edited");
    EXPECT_TRUE(fs::exists(native));

    // Putting the same bytes back is enough to go on: the check is on content, not on who wrote
    // the file or when.
    std::ofstream(guard, std::ios::binary | std::ios::trunc) << journal.LastText();
    cadstar::CompleteRun(data_, journal);
    EXPECT_FALSE(fs::exists(guard));
    EXPECT_FALSE(fs::exists(native));
    EXPECT_TRUE(fs::exists(run / "guard-state.txt"));  // run folders keep their evidence
}

TEST_F(RunFolderTest, RunFolderPathOutsideAsciiWritesNoGuard) {
    // A data folder whose path holds a non-ASCII letter.
    const std::string data = (env_.root() / "j\xC3\xB6rg").string();
    fs::create_directories(fs::path(data) / "Runs");
    // The refusal comes from the guard text, which holds the run folder's path. Neither guard may
    // be left behind, or a run that never started would look pending.
    EXPECT_EQ(ErrorOf([&] { cadstar::CommitRun(data, cadstar::NewRunId(), 1); }),
              "A writable PCB and staging with ASCII paths are required");
    EXPECT_FALSE(fs::exists(fs::path(data) / "pending-operation.native.ini"));
    EXPECT_FALSE(fs::exists(fs::path(data) / "pending-operation.json"));
}

// Two runs at once: the first holds operation.lock in another process; the
// second is refused with the supervisor's text, and goes ahead once the first
// process is gone (killed, so it released nothing itself).
TEST_F(RunFolderTest, SecondRunIsRefusedWhileTheFirstHoldsTheLock) {
    // The pipe carries one byte from the child once it has locked and committed, so the parent
    // waits for exactly that moment and needs no sleep.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        close(ready[0]);
        // Declared outside the try block so that the lock outlives it and is still held during
        // pause().
        cadstar::FileLock lock;
        char verdict = '0';
        try {
            cadstar::TakeOperationLock(lock, data_, "Another Bridge operation is active");
            cadstar::CommitRun(data_, cadstar::NewRunId(), static_cast<std::uint32_t>(getpid()));
            verdict = '1';
        } catch (...) {
        }
        // _exit runs no destructors or exit handlers, so the child does not tear down the fixture
        // it inherited through fork.
        if (write(ready[1], &verdict, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes read return 0;
    // otherwise the read would block forever.
    close(ready[1]);
    char verdict = 0;
    ASSERT_EQ(read(ready[0], &verdict, 1), 1);
    close(ready[0]);
    ASSERT_EQ(verdict, '1');

    cadstar::FileLock second;
    EXPECT_EQ(ErrorOf([&] { cadstar::TakeOperationLock(second, data_, "Another Bridge operation is active"); }),
              "Another Bridge operation is active");
    EXPECT_FALSE(second.IsHeld());
    // The single folder is the one the child committed; the refused attempt added none.
    const auto runs = std::distance(fs::directory_iterator(fs::path(data_) / "Runs"), fs::directory_iterator());
    EXPECT_EQ(runs, 1);

    kill(first, SIGKILL);
    // kill returns before the process is necessarily gone. Without this wait the next attempt
    // could still find the lock held.
    waitpid(first, nullptr, 0);
    EXPECT_EQ(ErrorOf([&] { cadstar::TakeOperationLock(second, data_, "Another Bridge operation is active"); }),
              "passed");
    EXPECT_TRUE(second.IsHeld());
    // The killed run left its guards: the next export must see them.
    EXPECT_TRUE(fs::exists(fs::path(data_) / "pending-operation.json"));
    // Releasing leaves an empty operation.lock behind, so the presence of that file does not mean
    // an operation is active.
    second.Release();
    EXPECT_TRUE(fs::exists(fs::path(data_) / "operation.lock"));
    EXPECT_EQ(fs::file_size(fs::path(data_) / "operation.lock"), 0u);
}

TEST_F(RunFolderTest, WorkerLockIsHeldOnce) {
    const std::string id = cadstar::NewRunId();
    cadstar::CommitRun(data_, id, 1);
    const std::string lockPath = (fs::path(cadstar::RunDirectory(id)) / "worker.lock").string();
    // Both lock objects live in this process, so the lock must exclude a second holder here too,
    // not just one in another process.
    cadstar::FileLock worker;
    ASSERT_TRUE(worker.Take(lockPath));
    cadstar::FileLock recovery;
    EXPECT_FALSE(recovery.Take(lockPath));
    worker.Release();
    EXPECT_TRUE(recovery.Take(lockPath));
}

}  // namespace run_folder_test
