/*
 * Starts real children from private copies of system programs and checks how they are listed,
 * matched to a program file and ended. CopyProgram puts a program into the fixture's folder, Start
 * launches it and records its pid in children_, and TearDown kills and reaps whatever is still
 * recorded. A test that has reaped its child itself therefore has to clear children_. Programs are
 * told apart by file identity, and processes by pid together with start time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessInventory.h"

extern char** environ;

namespace process_inventory_test {

namespace fs = std::filesystem;
using namespace mivra::platform;

// A private folder with copies of system programs under names of our own, so
// that the processes started from them are found by their copy only.
class ProcessInventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so it needs a mutable string.
        std::string pattern = (fs::temp_directory_path() / "inventory-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override {
        // SIGKILL also ends a child that ignores SIGTERM, and the wait leaves no zombie. A pid
        // that was already reaped must not be in this list, since the kernel may have given it to
        // another process.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string CopyProgram(const std::string& from, const std::string& name) {
        fs::path to = folder_ / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // Owner rights are enough for children of the same user; the test with another user has to
        // widen them.
        fs::permissions(to, fs::perms::owner_all);
        return to.string();
    }

    // Starts a program with stdin from `inputFd` (or /dev/null when -1).
    pid_t Start(const std::vector<std::string>& arguments, int inputFd = -1) {
        // The pointers lead into `arguments`, which outlives the spawn, and the null pointer ends
        // the list.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (inputFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        pid_t pid = -1;
        // posix_spawn does not search PATH, so the first argument must be the path of the program
        // file.
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        // A failed spawn must not be recorded: kill with pid -1 in TearDown would reach every
        // process this user may signal.
        if (rc == 0) children_.push_back(pid);
        // The child's image is the program once exec has happened.
        for (int i = 0; i < 200; ++i) {
            // Polls for up to 200 times 5 ms, about a second, and returns the pid even if the
            // program was not seen by then.
            std::optional<ProcessInfo> info = ReadProcess(static_cast<std::uint32_t>(pid));
            if (info && info->executablePath == argv[0]) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pid;
    }

    static std::vector<std::uint32_t> Pids(const std::vector<ProcessInfo>& processes) {
        std::vector<std::uint32_t> pids;
        for (const ProcessInfo& process : processes) pids.push_back(process.pid);
        return pids;
    }

    fs::path folder_;
    std::vector<pid_t> children_;
};

TEST_F(ProcessInventoryTest, InventoryHoldsTheCallingProcessWithItsOwnIdentity) {
    std::vector<ProcessInfo> all = ListProcesses();
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));
    auto self = std::find_if(all.begin(), all.end(),
                             [](const ProcessInfo& p) { return p.pid == static_cast<std::uint32_t>(getpid()); });
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->parentPid, static_cast<std::uint32_t>(getppid()));
    EXPECT_EQ(self->uid, static_cast<std::uint32_t>(geteuid()));
    EXPECT_EQ(self->executablePath, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(self->executable, FileIdentityOf("/proc/self/exe"));
    EXPECT_FALSE(self->executableDeleted);
}

TEST_F(ProcessInventoryTest, ChildIsFoundByFileIdentityAndStartTime) {
    std::string program = CopyProgram("/bin/sleep", "inventory-sleeper");
    std::string otherName = (folder_ / "another-name").string();
    // A hard link is a second name for the same file, so both names have one identity.
    ASSERT_EQ(link(program.c_str(), otherName.c_str()), 0);

    pid_t pid = Start({program, "30"});
    std::optional<ProcessInfo> self = ReadProcess(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(self);

    std::vector<ProcessInfo> found = ProcessesRunning(program);
    ASSERT_EQ(Pids(found), std::vector<std::uint32_t>{static_cast<std::uint32_t>(pid)});
    const ProcessInfo& child = found[0];
    EXPECT_EQ(child.parentPid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(child.executable, FileIdentityOf(program));
    EXPECT_EQ(child.ExecutableName(), "inventory-sleeper");
    EXPECT_EQ(child.commandName, "inventory-sleep");  // the kernel keeps 15 bytes
    EXPECT_GE(child.startTime, self->startTime);
    EXPECT_TRUE(IsStillRunning(child));

    // Another link to the same file names the same program.
    EXPECT_EQ(Pids(ProcessesRunning(otherName)), Pids(found));
    // A copy with equal bytes is another program.
    EXPECT_TRUE(ProcessesRunning(CopyProgram("/bin/sleep", "inventory-copy")).empty());

    // The same pid with another start time is another process.
    ProcessInfo reused = child;
    reused.startTime += 1;
    EXPECT_FALSE(IsStillRunning(reused));
}

TEST_F(ProcessInventoryTest, ReplacedRunningProgramIsStillFoundAndEnded) {
    std::string program = CopyProgram("/bin/sleep", "inventory-replaced");
    pid_t pid = Start({program, "30"});
    // Taken before the rename, because afterwards the path leads to another file.
    std::optional<FileIdentity> before = FileIdentityOf(program);

    // An update writes the new program beside it and renames it over the old.
    std::string fresh = CopyProgram("/bin/sleep", "inventory-replaced.new");
    // The child keeps running from the old file, which no longer has a name. The lookup by path
    // must still find it, though its identity differs from that of the file now at the path.
    fs::rename(fresh, program);
    ASSERT_NE(FileIdentityOf(program), before);

    std::vector<ProcessInfo> found = ProcessesRunning(program);
    ASSERT_EQ(Pids(found), std::vector<std::uint32_t>{static_cast<std::uint32_t>(pid)});
    EXPECT_TRUE(found[0].executableDeleted);
    // Linux adds " (deleted)" to the link of such a process; the reported path comes without it.
    EXPECT_EQ(found[0].executablePath, program);
    EXPECT_EQ(found[0].executable, before);

    EndResult result = EndProcessesRunning(program, 2000);
    EXPECT_EQ(result.ended, 1);
    // The child is a zombie until the wait below, so a zombie must not count as remaining, and
    // reaping is left to the parent.
    EXPECT_TRUE(result.remaining.empty());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    children_.clear();
    ASSERT_TRUE(WIFSIGNALED(status));
    // Death by SIGTERM shows that the request was enough and no kill was needed.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(ProcessInventoryTest, ProcessThatIgnoresTheRequestIsKilledAfterTheTimeOut) {
    std::string shell = CopyProgram("/bin/sh", "inventory-stubborn");
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // The shell ignores SIGTERM, says so, and waits on a pipe that nobody
    // writes to.
    fs::path ready = folder_ / "ready";
    // "$0" is the argument after the script, the path of the ready file. The trap is set before
    // that file is made, so once it exists SIGTERM is already ignored. `read` is built into the
    // shell, so the process keeps running the copied program.
    pid_t pid = Start({shell, "-c", "trap '' TERM; : >\"$0\"; read line", ready.string()}, input[0]);
    // The write end stays open until the shell is gone, so `read` blocks instead of meeting end of
    // file.
    close(input[0]);
    for (int i = 0; i < 400 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(ready));

    EndResult result = EndProcessesRunning(shell, 200);
    EXPECT_EQ(result.ended, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    children_.clear();
    close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ProcessInventoryTest, ProcessOfAnotherUserIsFoundButNotEnded) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    // mkdtemp makes the folder for its owner only; the other user must be able to enter it to run
    // the copy.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    std::string program = CopyProgram("/bin/sleep", "inventory-foreign");
    fs::permissions(program, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // setpriv changes the ids and then becomes the program under the same pid. Start waits only
    // for setpriv to appear, so the loop below waits for the copy itself.
    pid_t pid = Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program, "30"});
    std::vector<ProcessInfo> found;
    for (int i = 0; i < 400 && found.empty(); ++i) {
        found = ProcessesRunning(program);
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing found and the child already gone means that the program could not be run. This wait
    // has reaped the child, so its pid is dropped before skipping.
    if (found.empty() && waitpid(pid, nullptr, WNOHANG) == pid) {
        children_.clear();
        GTEST_SKIP() << "the other user cannot run a program from " << folder_;
    }
    ASSERT_EQ(Pids(found), std::vector<std::uint32_t>{static_cast<std::uint32_t>(pid)});
    EXPECT_EQ(found[0].uid, 65534u);
    EndResult result = EndProcessesRunning(program, 100);
    // Root could signal this process, so a count of 0 shows that its owner is compared, not that
    // the signal was refused.
    EXPECT_EQ(result.ended, 0);
    EXPECT_EQ(Pids(result.remaining), Pids(found));
    EXPECT_TRUE(IsStillRunning(found[0]));
}

TEST_F(ProcessInventoryTest, NothingRunningAndNoFileEndNothing) {
    std::string program = CopyProgram("/bin/sleep", "inventory-idle");
    EXPECT_TRUE(ProcessesRunning(program).empty());
    EndResult result = EndProcessesRunning(program, 100);
    EXPECT_EQ(result.ended, 0);
    EXPECT_TRUE(result.remaining.empty());
    EXPECT_TRUE(ProcessesRunning((folder_ / "missing").string()).empty());
    // An empty path, like a missing file, gives an empty list rather than an error.
    EXPECT_TRUE(ProcessesRunning("").empty());
    EXPECT_FALSE(ReadProcess(0));
}

// The names list reads a process's executable path and short name as the
// full inventory does: for this process and for children started from a
// short name, a name past the kernel's 15 bytes, a file whose own name ends
// in " (deleted)" and a program replaced while it runs.
TEST_F(ProcessInventoryTest, NamesListReadsEachProcessAsTheInventoryDoes) {
    // The order matters to the last checks: index 0 is this process, 1 to 3 are the names in the
    // loop, and 4 is the replaced program.
    std::vector<std::uint32_t> pids = {static_cast<std::uint32_t>(getpid())};
    for (const char* name : {"inv-short", "inventory-with-a-long-name", "inventory (deleted)"})
        pids.push_back(static_cast<std::uint32_t>(Start({CopyProgram("/bin/sleep", name), "30"})));
    const std::string replaced = CopyProgram("/bin/sleep", "inventory-renewed");
    pids.push_back(static_cast<std::uint32_t>(Start({replaced, "30"})));
    fs::rename(CopyProgram("/bin/sleep", "inventory-renewed.new"), replaced);

    // Taken once, after all children are started and the rename is done; they sleep for 30
    // seconds, so the later single reads should see them unchanged.
    const std::vector<ProcessName> names = ListProcessNames();
    ASSERT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const ProcessName& a, const ProcessName& b) { return a.pid < b.pid; }));
    for (std::uint32_t pid : pids) {
        SCOPED_TRACE("pid " + std::to_string(pid));
        const std::optional<ProcessInfo> full = ReadProcess(pid);
        ASSERT_TRUE(full);
        auto named = std::find_if(names.begin(), names.end(), [&](const ProcessName& p) { return p.pid == pid; });
        ASSERT_NE(named, names.end());
        EXPECT_EQ(named->executablePath, full->executablePath);
        EXPECT_EQ(named->ExecutableName(), full->ExecutableName());
        EXPECT_EQ(named->commandName, full->commandName);
    }
    // Dereferencing without a check relies on the loop above, which ends the test if a pid is not
    // in the list.
    const auto child = [&](size_t index) {
        return *std::find_if(names.begin(), names.end(), [&](const ProcessName& p) { return p.pid == pids[index]; });
    };
    EXPECT_EQ(child(2).commandName, "inventory-with-");
    // Here the suffix is part of the file's real name and must stay, while for the replaced
    // program in the next check it must be taken off.
    EXPECT_EQ(child(3).ExecutableName(), "inventory (deleted)");
    EXPECT_EQ(child(4).executablePath, replaced);
}

}  // namespace process_inventory_test
