// The pending guard, its recovery against a running stand-in DipTrace, the
// process identity of the supported build and the editor window checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/PendingGuard.h"
#include "exporters/diptrace/ProcessIdentity.h"
#include "platform/ProcessInventory.h"
#include "tests/diptraceexport/DipTraceTestTools.h"

namespace diptrace_test {
namespace guard_test {

using diptrace_bridge::PendingGuard;

// Turns the outcome of a call into text, so that one comparison covers both the refusal and its
// exact wording. "accepted" means that nothing was thrown. An exception not derived from
// std::exception passes through and fails the test.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "accepted";
}

// These tests call the exporter's functions within the test process, so a refusal arrives as an
// exception and not as a message box. The guard, the run folders and the shared log still lie in
// the data folder.
class GuardTest : public ::testing::Test {
protected:
    fs::path DataFolder() { return diptrace_bridge::BridgeDataFolder(); }
    // The data folder is made first, because a test may call this before anything else has written
    // there. Each call gives a new run folder.
    fs::path MakeRun() {
        fs::create_directories(DataFolder());
        return diptrace_bridge::CreateRunFolder();
    }
    std::string SharedLog() { return ReadText(DataFolder() / "Logs" / "bridge.log"); }
    mivra::test::TestEnvironment environment_;
};

TEST_F(GuardTest, FileFormatAndParsing) {
    // The first line holds the process id and the start time, the second the run folder. Both
    // lines end with a plain line feed.
    EXPECT_EQ(diptrace_bridge::FormatPendingGuard({12, 3456, "/runs/{A}"}), "12 3456\n/runs/{A}\n");
    struct Case {
        std::string bytes;
        bool readable;
        PendingGuard guard;
    };
    // Extra blanks, a carriage return and a missing last line feed are accepted. A zero id, a zero
    // stamp, a first field that is no number or a missing run makes the guard unreadable. In "12
    // 3456xyz" the parser skips x and y where it would expect the line end, so the run is read as
    // "z" and the following line plays no part. 18446744073709551615 is the largest 64-bit stamp.
    const Case cases[] = {
        {"12 3456\n/r\n", true, {12, 3456, "/r"}},
        {"  12   3456\r\n/r\n", true, {12, 3456, "/r"}},
        {"12 18446744073709551615\n/r", true, {12, 18446744073709551615ULL, "/r"}},
        {"0 3456\n/r\n", false, {}},
        {"12 0\n/r\n", false, {}},
        {"12 3456\n", false, {}},
        {"12 3456", false, {}},
        {"x 3456\n/r\n", false, {}},
        {"12 3456xyz\n/r\n", true, {12, 3456, "z"}},  // at most two characters are skipped
    };
    for (const auto& c : cases) {
        PendingGuard guard;
        EXPECT_EQ(diptrace_bridge::ParsePendingGuard(c.bytes, guard), c.readable) << c.bytes;
        // For an unreadable guard the result alone counts; what the output then holds is not laid
        // down here.
        if (!c.readable) continue;
        EXPECT_EQ(guard.Pid, c.guard.Pid);
        EXPECT_EQ(guard.Stamp, c.guard.Stamp);
        EXPECT_EQ(guard.Run, c.guard.Run);
    }
}

// Takes one guard through its life: none, written, refused to a second writer, refused to a caller
// with other values, then cleared. The steps share one pending.txt, so their order matters.
TEST_F(GuardTest, LifecycleAndRefusals) {
    const fs::path run = MakeRun();
    EXPECT_TRUE(fs::is_directory(run / "native"));
    EXPECT_EQ(run.parent_path(), DataFolder() / "Runs");
    EXPECT_EQ(run.filename().string().size(), 38u);
    EXPECT_NO_THROW(diptrace_bridge::RefuseWhilePending());
    diptrace_bridge::WritePendingGuard({77, 88, run.string()});
    EXPECT_EQ(ReadText(DataFolder() / "pending.txt"), "77 88\n" + run.string() + "\n");
    EXPECT_EQ(MessageOf([] { diptrace_bridge::RefuseWhilePending(); }),
              "Pending operation requires reviewed recovery. Close the previous PCB Layout instance normally and run "
              "--recover; do not delete the guard.");
    // A second guard is refused even for the same run, so a pending guard is never overwritten.
    // The wording differs from that of RefuseWhilePending, and both are checked in full.
    EXPECT_EQ(MessageOf([&] {
                  diptrace_bridge::WritePendingGuard({1, 2, run.string()});
              }),
              "Pending operation requires reviewed recovery. Close the previously selected PCB Layout instance "
              "normally, then run this EXE with --recover. Do not delete its guard.");
    // The stamp is 89 where the file says 88. The guard is cleared only for a caller whose values
    // agree with the file, so one operation cannot clear the guard of another.
    EXPECT_EQ(MessageOf([&] {
                  diptrace_bridge::ClearPendingGuard({77, 89, run.string()}, "completed-guard.txt");
              }),
              "Pending guard changed; refusing to clear it.");
    // The run compares element by element with either separator.
    std::string other = run.string();
    // Turns every slash into a backslash and then puts the leading one back, so /tmp/run becomes
    // /tmp\run. The path stays absolute, but its text no longer equals the one in the guard.
    std::replace(other.begin(), other.end(), '/', '\\');
    other = "/" + other.substr(1);
    diptrace_bridge::ClearPendingGuard({77, 88, other}, "completed-guard.txt");
    EXPECT_FALSE(fs::exists(DataFolder() / "pending.txt"));
    // The completed guard keeps the run as it was first written, not in the caller's spelling with
    // backslashes.
    EXPECT_EQ(ReadText(run / "completed-guard.txt"), "77 88\n" + run.string() + "\n");
    // Either separator is accepted, but upper and lower case stay distinct.
    EXPECT_TRUE(diptrace_bridge::SameStoredPath("/a/b", "\\a\\b"));
    EXPECT_FALSE(diptrace_bridge::SameStoredPath("/a/b", "/a/B"));
    // A second run folder is new.
    EXPECT_NE(MakeRun(), run);
}

TEST_F(GuardTest, UnreadableGuardStaysForAPerson) {
    fs::create_directories(DataFolder());
    // A zero id, a zero stamp and a missing run are the unreadable forms tried here. Recovery
    // cannot tell which process they mean, so it throws and leaves the bytes as they were.
    for (const char* bytes : {"0 5\n/r\n", "5 0\n/r\n", "5 6\n"}) {
        WriteText(DataFolder() / "pending.txt", bytes);
        EXPECT_EQ(MessageOf([] { diptrace_bridge::RecoverPendingOperation(); }),
                  "Pending guard is unreadable; manual review is required.");
        EXPECT_EQ(ReadText(DataFolder() / "pending.txt"), bytes);
    }
}

TEST_F(GuardTest, RecoveryFollowsTheProcessStartTime) {
    fs::create_directories(DataFolder());
    // Having nothing to recover is not an error: it is logged and the call returns.
    diptrace_bridge::RecoverPendingOperation();
    EXPECT_NE(SharedLog().find("RECOVERY no pending operation."), std::string::npos);

    StandInDipTrace dipTrace(environment_);
    ASSERT_NE(dipTrace.pid(), 0u);
    const std::uint64_t stamp = diptrace_bridge::ProcessCreationTime(dipTrace.pid());
    // Both readings of the start time have to agree exactly, since recovery decides by equality
    // whether it sees the same process.
    ASSERT_EQ(stamp, mivra::platform::ReadProcess(dipTrace.pid())->startTime);

    // The same process still runs: refused, guard kept.
    const fs::path run = MakeRun();
    diptrace_bridge::WritePendingGuard({dipTrace.pid(), stamp, run.string()});
    EXPECT_EQ(MessageOf([] { diptrace_bridge::RecoverPendingOperation(); }),
              "The previously selected PCB Layout instance is still running. Close it normally before recovery.");
    EXPECT_TRUE(fs::exists(DataFolder() / "pending.txt"));

    // A running process with that id but another start time is another
    // process: recovered.
    fs::remove(DataFolder() / "pending.txt");
    // One more than the real stamp plays the case of a process id that was given to a new process
    // after the old one ended.
    diptrace_bridge::WritePendingGuard({dipTrace.pid(), stamp + 1, run.string()});
    diptrace_bridge::RecoverPendingOperation();
    EXPECT_TRUE(fs::exists(run / "recovered-guard.txt"));

    // After DipTrace has ended, its own guard is recovered too.
    fs::remove(run / "recovered-guard.txt");
    diptrace_bridge::WritePendingGuard({dipTrace.pid(), stamp, run.string()});
    // The stop has to come before the recovery. The guard names the true id and stamp, so while
    // DipTrace lives this same call is refused, as shown above.
    dipTrace.Stop();
    diptrace_bridge::RecoverPendingOperation();
    EXPECT_FALSE(fs::exists(DataFolder() / "pending.txt"));
    EXPECT_EQ(ReadText(run / "recovered-guard.txt"),
              diptrace_bridge::FormatPendingGuard({dipTrace.pid(), stamp, run.string()}));
    EXPECT_NE(SharedLog().find("RECOVERED closed process; retained output: " + run.string()), std::string::npos);
}

TEST_F(GuardTest, IdentityOfTheSupportedBuild) {
    StandInDipTrace supported(environment_);
    ASSERT_NE(supported.pid(), 0u);
    EXPECT_NO_THROW(diptrace_bridge::VerifyDipTraceProcess(supported.pid()));
    EXPECT_NE(SharedLog().find("DIPTRACE 5.3.5.1 x64 pid=" + std::to_string(supported.pid()) + " exe="),
              std::string::npos);
    // The other build is started after this line, so the list holds exactly one process here.
    EXPECT_EQ(diptrace_bridge::FindPcbProcesses(), std::vector<std::uint32_t>{supported.pid()});

    StandInDipTrace later(environment_, {}, {}, "toolhost_diptrace_later", "Later");
    EXPECT_EQ(MessageOf([&] { diptrace_bridge::VerifyDipTraceProcess(later.pid()); }),
              "This Bridge release supports DipTrace 5.3.5.1 only.");
    // The later build is still listed as a PCB process. The search goes by program, and the
    // version is judged afterwards by VerifyDipTraceProcess.
    EXPECT_EQ(diptrace_bridge::FindPcbProcesses().size(), 2u);
    // A process that is not Pcb.exe: this test program.
    EXPECT_EQ(MessageOf([] { diptrace_bridge::VerifyDipTraceProcess(static_cast<std::uint32_t>(getpid())); }),
              "The selected process is not DipTrace PCB Layout.");
    // The name is compared without regard to case but as a whole, so a longer name that begins
    // with Pcb.exe does not count.
    EXPECT_TRUE(diptrace_bridge::IsPcbProgramName("PCB.EXE"));
    EXPECT_FALSE(diptrace_bridge::IsPcbProgramName("Pcb.exe.bak"));
}

TEST_F(GuardTest, EditorWindowAndActiveDocument) {
    {
        // The hidden editor window must not count as a second one: the search still returns the
        // visible window with its title.
        StandInDipTrace dipTrace(environment_, {"hidden-editor"});
        EXPECT_EQ(diptrace_bridge::FindPcbEditor(dipTrace.pid()).text, dipTrace.title());
        EXPECT_EQ(diptrace_bridge::CheckActiveDocument(dipTrace.pid()), dipTrace.title());
        EXPECT_NE(SharedLog().find("DOCUMENT " + dipTrace.board().string() + " (no Save or reload performed)"),
                  std::string::npos);
        // The same call succeeded a few lines above, so the write permission of the board file is
        // the one thing that has changed.
        chmod(dipTrace.board().c_str(), 0444);
        EXPECT_EQ(MessageOf([&] { diptrace_bridge::CheckActiveDocument(dipTrace.pid()); }),
                  "Read-only PCB: no export started.");
    }
    StandInDipTrace two(environment_, {"second-editor"}, {}, "toolhost_diptrace", "Two");
    EXPECT_EQ(MessageOf([&] { diptrace_bridge::FindPcbEditor(two.pid()); }),
              "More than one PCB window in the selected process.");
    EXPECT_EQ(MessageOf([] { diptrace_bridge::FindPcbEditor(static_cast<std::uint32_t>(getpid())); }),
              "No visible DipTrace PCB editor in the selected process.");

    struct Case {
        const char* caption;
        const char* message;
    };
    // A null message marks a caption that is accepted. The second caption has a closing bracket,
    // but it stands before the opening one, so no path follows. The relative path and the missing
    // file are accepted because this step just takes the path out of the caption; it does not look
    // at the disk.
    const Case cases[] = {
        {"DipTrace PCB Layout - Untitled", "Save the new PCB under a name before using the Bridge."},
        {"DipTrace ] - [", "Save the new PCB under a name before using the Bridge."},
        {"DipTrace - [relative/board.dip]", nullptr},
        {"DipTrace - [/no/such/board.dip]", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = MessageOf([&] { diptrace_bridge::CaptionDocumentPath(c.caption); });
        EXPECT_EQ(path, c.message ? c.message : "accepted") << c.caption;
    }
    // The path runs to the last closing bracket, so brackets within the file name are kept and the
    // text after it is dropped. With no closing bracket, the rest of the caption is the path.
    EXPECT_EQ(diptrace_bridge::CaptionDocumentPath("A - [/x/[y].dip] (changed)"), "/x/[y].dip");
    EXPECT_EQ(diptrace_bridge::CaptionDocumentPath("A - [/x/open"), "/x/open");
}

}  // namespace guard_test
}  // namespace diptrace_test
