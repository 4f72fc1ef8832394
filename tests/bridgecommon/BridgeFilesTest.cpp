/*
 * Checks how files are installed from a package folder whose BFM_*.ini manifest records a
 * last-write time and a SHA-256 digest for each file. ReadManifestEntry looks up the source's
 * time, NeedsUpdate compares it with the target's time, and InstallFileLocked acts on such a
 * decision and copies the file. The tests build their folders below the root of their own
 * TestEnvironment, with manifests written by hand, by WriteManifest or by the program at
 * BFM_MAKE_PATH. File times are 100-ns counts set explicitly, because the outcomes hang on
 * differences of a few steps. Two tests also fork: one to watch a folder for events, one to make a
 * copy fail half-way.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridgecommon/BfmManifest.h"
#include "bridgecommon/BridgeFiles.h"
#include "platform/FileTime.h"
#include "platform/ProcessStart.h"
#include "platform/Sha256.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_files_test {

namespace fs = std::filesystem;
using namespace bridge_files;
using mivra::platform::ReadLastWriteTime;
using mivra::platform::SetLastWriteTime;

// 2023-11-14 22:13:20 UTC plus an odd 100-ns step.
constexpr uint64_t kPackTime = 0x01DA1747A7A5A001ULL;

void WriteFile(const fs::path& path, const std::string& bytes, uint64_t time = 0) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement. That has to happen
    // before the time is set, since a later write would replace it with the current time.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (time) SetLastWriteTime(path.string(), time);
}

// A file that cannot be opened reads as an empty string, which lets FolderWatch poll a log that
// its child has not created yet.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t TimeOf(const fs::path& path) {
    uint64_t time = 0;
    ReadLastWriteTime(path.string(), time);
    return time;
}

std::string Digest(const std::string& bytes) {
    return mivra::platform::Sha256Hex(bytes);
}

std::string Entry(const std::string& name, uint64_t time, const std::string& digest) {
    return name + "=" + FormatManifestValue(time, digest) + "\n";
}

// Names of files in a folder (to see that nothing was left behind).
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted before lists are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BridgeFiles, ManifestLookUpTable) {
    mivra::test::TestEnvironment env;
    const std::string bytes = "packaged bytes\n";
    const std::string digest = Digest(bytes);
    std::string lowerDigest = digest;
    for (char& c : lowerDigest) c = static_cast<char>(std::tolower(c));
    std::string lowerTime = FormatManifestValue(0x01da1747a7a5a001ULL, digest);
    // Only the first 17 characters are lowered. The 64 digest digits at the end stay as they were,
    // so the case can fail on the time alone.
    for (int i = 0; i < 17; ++i) lowerTime[i] = static_cast<char>(std::tolower(lowerTime[i]));

    struct Case {
        const char* what;
        std::string folder;    // below the test root
        std::string manifest;  // "" for none
        bool second;           // a second BFM_*.ini
        bool ok;
        uint64_t time;
        bool trusted;
    };
    // Later than the recorded time by 1000 steps, or 0.1 ms, so the time returned shows whether it
    // came from the manifest or from the file itself.
    const uint64_t own = kPackTime + 1000;
    // A complete value has 82 characters: one digest digit less makes 81 and one more makes 83,
    // and both are refused. Without a manifest the file's own time is used, but below a LonVexes
    // folder it is reported as not trusted. A recorded time of zero fails the call although the
    // entry itself is trusted.
    const Case cases[] = {
        {"valid entry", "a", "[Files]\n" + Entry("tool.bin", kPackTime, digest), false, true, kPackTime, true},
        {"key in other case", "b", "[files]\n" + Entry("TOOL.BIN", kPackTime, digest), false, true, kPackTime, true},
        {"lower-case time", "c", "[Files]\ntool.bin=" + lowerTime + "\n", false, false, 0, false},
        {"lower-case digest", "d", "[Files]\n" + Entry("tool.bin", kPackTime, lowerDigest), false, false, 0, false},
        {"81 characters", "e", "[Files]\n" + Entry("tool.bin", kPackTime, digest.substr(1)), false, false, 0, false},
        {"83 characters", "f", "[Files]\n" + Entry("tool.bin", kPackTime, digest + "0"), false, false, 0, false},
        {"entry of another file", "g", "[Files]\n" + Entry("other.bin", kPackTime, digest), false, false, 0, false},
        {"two manifests", "h", "[Files]\n" + Entry("tool.bin", kPackTime, digest), true, false, 0, false},
        {"recorded time zero", "i", "[Files]\n" + Entry("tool.bin", 0, digest), false, false, 0, true},
        {"no manifest outside a package folder", "j", "", false, true, own, true},
        {"no manifest in a package folder", "x/LonVexes/Tool", "", false, true, own, false},
    };
    for (const Case& c : cases) {
        fs::path folder = env.root() / c.folder;
        WriteFile(folder / "tool.bin", bytes, own);
        if (!c.manifest.empty()) WriteFile(folder / "BFM_Tool.ini", c.manifest);
        // The second manifest is spelled in another letter case. It must still count as a
        // manifest, otherwise the lookup would see only one and succeed.
        if (c.second) WriteFile(folder / "bfm_Other.INI", c.manifest);
        fs::create_directories(folder / "BFM_folder.ini");  // a folder never counts
        uint64_t time = 0;
        bool trusted = false;
        EXPECT_EQ(ReadManifestEntry((folder / "tool.bin").string(), time, trusted), c.ok) << c.what;
        // After a plain refusal the two outputs are not checked. They matter on success and for
        // the zero time, which fails with trusted set.
        if (c.ok || c.trusted) {
            EXPECT_EQ(time, c.time) << c.what;
            EXPECT_EQ(trusted, c.trusted) << c.what;
        }
    }
    uint64_t time = 0;
    bool trusted = false;
    // Neither a folder nor a missing file has an entry, even where, as in folder "a", a valid
    // manifest lies beside the missing name.
    EXPECT_FALSE(ReadManifestEntry((env.root() / "a").string(), time, trusted));
    EXPECT_FALSE(ReadManifestEntry((env.root() / "a" / "missing").string(), time, trusted));
}

TEST(BridgeFiles, DecisionsAndTheirMessages) {
    mivra::test::TestEnvironment env;
    fs::path package = env.root() / "package";
    // The file's own time is 5 steps before the recorded one. Judged by its own time it would be
    // older than the target "older" at kPackTime - 1, and that target would be kept instead of
    // updated.
    WriteFile(package / "tool.bin", "new", kPackTime - 5);
    WriteFile(package / "BFM_package.ini", "[Files]\n" + Entry("tool.bin", kPackTime, Digest("new")));
    // A source in a package folder without a manifest, so its time is not trusted. It may fill a
    // missing target but must not replace an existing older one.
    fs::path untrusted = env.root() / "Lonvexes" / "tool.bin";
    WriteFile(untrusted, "x", kPackTime);
    fs::path targets = env.root() / "targets";
    WriteFile(targets / "same", "old", kPackTime);
    WriteFile(targets / "older", "old", kPackTime - 1);
    WriteFile(targets / "newer", "old", kPackTime + 1);
    fs::create_directories(targets / "folder");
    // The link leads to a file that would be updated if named directly. The undecided result shows
    // that links are not followed.
    fs::create_symlink(targets / "older", targets / "link");
    const std::string source = (package / "tool.bin").string();

    struct Case {
        std::string source, target;
        int decision;
        std::string message;
    };
    // Only a strictly older target is updated: an equal time and one step newer are both kept.
    // Whatever is undecided leaves the target alone and says why.
    const Case cases[] = {
        {source, (targets / "missing").string(), kInstall, ""},
        {source, (targets / "same").string(), kKeep, ""},
        {source, (targets / "older").string(), kUpdate, ""},
        {source, (targets / "newer").string(), kKeep, ""},
        {source, (targets / "folder").string(), kUndecided,
         "Cannot establish target last-write time; file preserved: " + (targets / "folder").string()},
        {source, (targets / "link").string(), kUndecided,
         "Cannot establish target last-write time; file preserved: " + (targets / "link").string()},
        {untrusted.string(), (targets / "missing").string(), kInstall, ""},
        {untrusted.string(), (targets / "older").string(), kUndecided,
         "Original bundled timestamp metadata unavailable; target preserved: " + (targets / "older").string()},
        {(package / "none").string(), (targets / "missing").string(), kUndecided,
         "Cannot establish source last-write time: " + (package / "none").string()},
    };
    for (const Case& c : cases) {
        // Starting from old text shows that the message is cleared when there is nothing to
        // report.
        std::string message = "stale";
        EXPECT_EQ(NeedsUpdate(c.source, c.target, message), c.decision) << c.target;
        EXPECT_EQ(message, c.message) << c.target;
    }
}

// Watches a folder with inotifywait until Stop(); the events it saw.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder, const fs::path& log) : log_(log) {
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Both output streams go to the log, so the ready line, the events and any error text
            // can be read from one place.
            dup2(out, 1);
            dup2(out, 2);
            execlp("inotifywait", "inotifywait", "-m", folder.c_str(), static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit keeps the forked child from
            // running on into the tests or their clean-up.
            _exit(127);
        }
        // Events before the watch is in place would be missed, so the constructor waits for the
        // ready line, at most 500 times 10 ms or about 5 seconds.
        for (int i = 0; i < 500 && ReadFile(log).find("Watches established") == std::string::npos; ++i) {
            int status = 0;
            // The child has already ended and been reaped here. Setting pid_ to -1 keeps Stop()
            // from signalling or waiting for it again, and ready_ stays false.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ready_ = ReadFile(log).find("Watches established") != std::string::npos;
    }
    ~FolderWatch() { Stop(); }
    bool ready() const { return ready_; }
    std::string Stop() {
        // Makes a second call harmless, such as the one from the destructor. The test also matters
        // because kill with -1 would signal every process it may reach.
        if (pid_ > 0) {
            // Gives events that have just happened time to reach the log before the watcher is
            // ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::string text = ReadFile(log_);
        size_t established = text.find("Watches established.\n");
        // 21 is the length of the ready line with its newline, so only the events remain. If that
        // line never came, the whole log is returned, which shows the error.
        return established == std::string::npos ? text : text.substr(established + 21);
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(BridgeFiles, BfmMakePackageInstallsWithTheRecordedTimeAndASecondCallOpensNothing) {
    mivra::test::TestEnvironment env;
    fs::path package = env.root() / "Lonvexes" / "Tool";
    WriteFile(package / "helper", std::string(70000, 'h'), kPackTime);
    fs::permissions(package / "helper", fs::perms(0755));
    WriteFile(package / "script.tcl", "puts hi\n", kPackTime + 7);
    mivra::test::CommandResult made =
        mivra::test::RunCommand(std::string(BFM_MAKE_PATH) + " '" + package.string() + "'");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(made.output, "manifest " + (package / "BFM_Tool.ini").string() + "\n");
    // Copying the package around changes file times; the manifest keeps them.
    SetLastWriteTime((package / "helper").string(), kPackTime + 999999);

    fs::path installed = env.root() / "installed";
    fs::create_directories(installed);
    std::string message = "stale";
    // The source's own time is now 999999 steps, about 0.1 s, past the recorded one. The target
    // must get the time from the manifest.
    ASSERT_TRUE(InstallFileLocked((package / "helper").string(), (installed / "helper").string(), message)) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadFile(installed / "helper"), std::string(70000, 'h'));
    // A new target takes the permissions of its source, here the execute bits.
    EXPECT_EQ(fs::status(installed / "helper").permissions(), fs::perms(0755));
    // stat(1) shows the recorded time, not the time of the copy.
    timespec recorded = mivra::platform::TimespecFromFileTime(kPackTime);
    char expected[64];
    // stat prints nine decimals with %.9Y, so the nanoseconds are padded with zeros to nine
    // digits.
    snprintf(expected, sizeof expected, "%lld.%09ld\n", static_cast<long long>(recorded.tv_sec), recorded.tv_nsec);
    EXPECT_EQ(mivra::test::RunCommand("stat -c %.9Y '" + (installed / "helper").string() + "'").output, expected);
    // No temporary or lock file may remain beside the target.
    EXPECT_EQ(Listing(installed), std::vector<std::string>({"helper"}));

    // The log lies outside the watched folder, otherwise writing it would itself cause events.
    FolderWatch watch(installed, env.root() / "inotify.log");
    if (!watch.ready()) GTEST_SKIP() << "inotifywait is not available";
    // The target now carries the recorded time, so the decision is to keep it. That can be made
    // from file times alone, without opening a file in the folder.
    EXPECT_TRUE(InstallFileLocked((package / "helper").string(), (installed / "helper").string(), message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(watch.Stop(), "");  // no open, no access, no change in the folder
}

TEST(BridgeFiles, AFlippedByteIsNeverInstalled) {
    mivra::test::TestEnvironment env;
    fs::path package = env.root() / "Lonvexes";
    WriteFile(package / "tool.bin", "abcdef", kPackTime);
    std::string message;
    ASSERT_TRUE(WriteManifest(package.string(), message)) << message;
    // The changed file has the same length and the same time as before, so only the digest can
    // reveal the difference.
    WriteFile(package / "tool.bin", "abcdeF", kPackTime);
    fs::path target = env.root() / "tool.bin";
    EXPECT_FALSE(InstallFileLocked((package / "tool.bin").string(), target.string(), message));
    // A digest that does not match is reported like a source whose time cannot be read, and the
    // install stops before a target is created.
    EXPECT_EQ(message, "Cannot establish source last-write time: " + (package / "tool.bin").string());
    EXPECT_FALSE(fs::exists(target));
}

TEST(BridgeFiles, UpdatesReplaceOlderTargetsWholeAndKeepLockedOnes) {
    mivra::test::TestEnvironment env;
    fs::path package = env.root() / "Lonvexes";
    WriteFile(package / "tool.bin", "short", kPackTime);
    std::string message;
    ASSERT_TRUE(WriteManifest(package.string(), message)) << message;
    fs::path folder = env.root() / "installed";
    fs::path target = folder / "tool.bin";
    // The old contents are longer than the new ones, so an overwrite that did not shorten the file
    // would leave a visible tail.
    WriteFile(target, "a much longer old file", kPackTime - 1);
    fs::permissions(target, fs::perms(0640));

    int held = open(target.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file description, so this one conflicts with a separate
    // open even in the same process. The install must report that and return; if it waited for the
    // lock, the test would hang.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_FALSE(InstallFileLocked((package / "tool.bin").string(), target.string(), message));
    EXPECT_EQ(message, "Cannot lock target: " + target.string());
    // Closing the only descriptor releases the lock, so the next attempt can go through.
    close(held);
    EXPECT_EQ(ReadFile(target), "a much longer old file");

    ASSERT_TRUE(InstallFileLocked((package / "tool.bin").string(), target.string(), message)) << message;
    EXPECT_EQ(ReadFile(target), "short");
    EXPECT_EQ(TimeOf(target), kPackTime);
    // An update keeps the target's own permissions, unlike a first install, which takes those of
    // the source.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(Listing(folder), std::vector<std::string>({"tool.bin"}));
    // A user's later edit is kept.
    WriteFile(target, "edited", kPackTime + 1);
    // Keeping a newer target counts as success, so the call returns true though nothing is copied.
    EXPECT_TRUE(InstallFileLocked((package / "tool.bin").string(), target.string(), message));
    EXPECT_EQ(ReadFile(target), "edited");
}

TEST(BridgeFiles, AnUpdateThatFailsHalfWayLeavesTheOldBytesAndTime) {
    mivra::test::TestEnvironment env;
    fs::path package = env.root() / "Lonvexes";
    WriteFile(package / "tool.bin", std::string(300000, 'n'), kPackTime);
    std::string message;
    ASSERT_TRUE(WriteManifest(package.string(), message)) << message;
    fs::path folder = env.root() / "installed";
    fs::path target = folder / "tool.bin";
    const std::string old = "old contents";
    WriteFile(target, old, kPackTime - 100);

    // The child may write at most 100,000 bytes per file: the copy fails
    // half-way through, with EFBIG rather than the signal.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot normally be raised again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write return an error, so
        // the code that restores the target gets to run.
        signal(SIGXFSZ, SIG_IGN);
        // The new file needs 300,000 bytes and fails, while the 12 old bytes stay far below the
        // limit and can still be written back.
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string childMessage;
        bool ok = InstallFileLocked((package / "tool.bin").string(), target.string(), childMessage);
        (void)!write(report[1], childMessage.data(), childMessage.size());
        // The exit status carries the result to the parent, and _exit skips the destructors of
        // objects copied by the fork.
        _exit(ok ? 0 : 1);
    }
    // The parent has to close its own write end. Otherwise the read loop would never see the end
    // of the pipe and would wait for ever.
    close(report[1]);
    std::string childMessage;
    char buffer[512];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) childMessage.append(buffer, got);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Separates a normal exit from an end by a signal, for which the exit status would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(childMessage, "Update failed; original restored: " + target.string());
    EXPECT_EQ(ReadFile(target), old);
    // The old time has to come back with the old bytes. At 100 steps before the recorded time the
    // target still counts as older, so a later call can try the update again.
    EXPECT_EQ(TimeOf(target), kPackTime - 100);
    EXPECT_EQ(Listing(folder), std::vector<std::string>({"tool.bin"}));
}

TEST(BridgeFiles, BfmMakeRefusesWhatAReaderCouldNotFindAgain) {
    mivra::test::TestEnvironment env;
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string error;
    };
    // In an ini line the first '=' ends the key, so "a=b" would be read back as "a". Lookup
    // ignores letter case, so two names that differ only in case would share one key. With two
    // manifests a lookup is refused altogether.
    const Case cases[] = {
        {"a name with '='", {"a=b"}, "error The file name cannot be a manifest key: "},
        {"names equal but for case", {"Tool.bin", "tool.BIN"}, "error Two file names differ only in letter case: "},
        {"two manifests", {"BFM_a.ini", "BFM_b.ini"}, "error The folder holds more than one BFM_*.ini manifest: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path folder = env.root() / ("p" + std::to_string(n++));
        for (const std::string& name : c.files) WriteFile(folder / name, "x", kPackTime);
        auto before = Listing(folder);
        mivra::test::CommandResult made =
            mivra::test::RunCommand(std::string(BFM_MAKE_PATH) + " '" + folder.string() + "'");
        EXPECT_EQ(made.exitCode, 1) << c.what;
        // Searching backwards from position 0 tests for a prefix. What follows the colon is not
        // compared.
        EXPECT_EQ(made.output.rfind(c.error, 0), 0u) << c.what << ": " << made.output;
        // A refusal must leave the folder as it was, without a new or half-written manifest.
        EXPECT_EQ(Listing(folder), before) << c.what;
    }
}

}  // namespace bridge_files_test
