// The state directory's files: the log line format and cap, the quoting of
// worker arguments through the Windows splitter, the run folders, the guard
// life cycle and the recovery's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "bridgecommon/BridgeLog.h"
#include "platform/CommandLine.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padsexport_test {

// The tm fields count years from 1900 and months from 0, so 126 and 2 give 2026-03. The stamp is
// 22 characters with its trailing blank, an offset the checks below use to skip it.
TEST(PadsState, LogLinesStampAndCap) {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(bridge_util::LogStamp(t), "[2026-03-07 09:05:07] ");

    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    pads_export::WriteBridgeLog("first");
    const fs::path log = env.root() / "state/Logs/bridge.log";
    const std::string first = ReadText(log);
    // Stamp, "first" and CRLF make 29 bytes. The assertion stops the test before substr(22) could
    // throw on a shorter text.
    ASSERT_EQ(first.size(), 22u + 5 + 2);
    EXPECT_EQ(first.substr(22), "first\r\n");

    // The line of a run goes to the run's log too, with the same stamp.
    const std::string run = pads_export::CreateRunFolder();
    // No SetCurrentRun call is needed, because CreateRunFolder makes the new folder the current
    // run.
    pads_export::WriteBridgeLog("second");
    EXPECT_EQ(ReadText(fs::path(run) / "bridge.log").substr(22), "second\r\n");

    // 1048570 bytes and a 10-byte line: the file starts anew.
    mivra::test::WriteFileBytes(log, std::string(1048570, 'x'));
    pads_export::SetCurrentRun("");
    pads_export::WriteBridgeLog("");  // 22 + 2 bytes
    // 1048570 + 24 = 1048594 is above the cap of 1048576, so the old contents go and only the new
    // line remains.
    EXPECT_EQ(fs::file_size(log), 24u);
    // A line of exactly the remaining room is appended.
    mivra::test::WriteFileBytes(log, std::string(1048576 - 24, 'x'));
    pads_export::WriteBridgeLog("");
    // 1048552 + 24 is exactly the cap, which is still allowed.
    EXPECT_EQ(fs::file_size(log), 1048576u);
}

TEST(PadsState, QuotedWordsSplitBack) {
    const struct {
        std::string word, quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"dir\\", "\"dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(pads_export::QuoteArgument(c.word), c.quoted);
        // A program name goes first because Windows splits the first word by other rules, without
        // backslash escapes.
        const std::vector<std::string> words =
            mivra::platform::SplitWindowsCommandLine("program " + pads_export::QuoteArgument(c.word));
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[1], c.word);
    }
}

TEST(PadsState, RunFoldersAndTheGuardLifeCycle) {
    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    const std::string run = pads_export::CreateRunFolder();
    const std::string name = fs::path(run).filename().string();
    // Two braces, 32 hex digits and four hyphens. The version digit opens the third group: brace
    // at 0, eight digits, hyphen at 9, four digits, hyphen at 14, so it stands at 15.
    ASSERT_EQ(name.size(), 38u);
    EXPECT_EQ(name.front(), '{');
    EXPECT_EQ(name[15], '4') << "a version 4 GUID";
    EXPECT_NE(pads_export::CreateRunFolder(), run);
    EXPECT_TRUE(pads_export::IsOwnedRun(run));
    // The path is resolved before it is judged, so a detour through .. that ends at the run is
    // still accepted.
    EXPECT_TRUE(pads_export::IsOwnedRun(run + "/../" + name));
    EXPECT_FALSE(pads_export::IsOwnedRun((env.root() / "state").string()));
    EXPECT_FALSE(pads_export::IsOwnedRun(run + "/missing"));

    // Needed because the second CreateRunFolder call above made its own folder current.
    pads_export::SetCurrentRun(run);
    pads_export::CreatePendingGuard();
    EXPECT_EQ(ReadText(env.root() / "state/pending.txt"), run);
    try {
        pads_export::CreatePendingGuard();
        ADD_FAILURE() << "a second guard";
    } catch (const pads_export::BridgeError& e) {
        EXPECT_STREQ(e.what(), "Cannot create native operation guard; no native action started.");
    }
    // Completion takes the pending guard away and leaves its text in the run folder, so a later
    // operation can create a guard again.
    pads_export::CompletePendingGuard();
    EXPECT_FALSE(fs::exists(env.root() / "state/pending.txt"));
    EXPECT_EQ(ReadText(fs::path(run) / "completed-guard.txt"), run);

    pads_export::SetCurrentRun((env.root() / "elsewhere").string());
    // The folder exists by the time the guard is asked for, so the refusal comes from its place
    // outside the runs and not from its absence.
    fs::create_directories(env.root() / "elsewhere");
    EXPECT_THROW(pads_export::CreatePendingGuard(), pads_export::BridgeError);
    EXPECT_FALSE(fs::exists(env.root() / "state/pending.txt"));

    // Evidence replaces the file whole: a reader that opened the old one
    // still reads it all, and no temporary file stays behind.
    pads_export::WriteEvidence(run + "/ready.txt", "abc");
    // Opened but not yet read: had the second write changed the file in place, this reader would
    // see "x".
    std::ifstream earlyReader(fs::path(run) / "ready.txt", std::ios::binary);
    pads_export::WriteEvidence(run + "/ready.txt", "x");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlyReader), {}), "abc");
    EXPECT_EQ(ReadText(fs::path(run) / "ready.txt"), "x");
    EXPECT_EQ(fs::status(fs::path(run) / "ready.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A folder of the target's name makes the replacement fail, so the loop below also covers the
    // temporary file of a failed write.
    fs::create_directory(fs::path(run) / "taken.txt");
    EXPECT_THROW(pads_export::WriteEvidence(run + "/taken.txt", "x"), pads_export::BridgeError);
    for (const auto& entry : fs::directory_iterator(run))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    try {
        pads_export::WriteEvidence(run + "/no/such/file", "x");
        ADD_FAILURE();
    } catch (const pads_export::BridgeError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write evidence: " + run + "/no/such/file");
    }
}

TEST(PadsState, OneHandOffDecisionPerRun) {
    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    const std::string run = pads_export::CreateRunFolder();
    EXPECT_TRUE(pads_export::ClaimRunDecision(run, "handoff"));
    EXPECT_FALSE(pads_export::ClaimRunDecision(run, "cancel")) << "the launcher comes second";
    // Repeating the winning decision also returns false: true means that this very call took the
    // decision, so a caller acts on it once.
    EXPECT_FALSE(pads_export::ClaimRunDecision(run, "handoff"));
    EXPECT_EQ(ReadText(fs::path(run) / "decision.txt"), "handoff");
    EXPECT_FALSE(pads_export::ClaimRunDecision(run + "/missing", "cancel"));
}

TEST(PadsState, RecoveryReviewsOnlyAGuardOfAnOwnedRun) {
    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    const fs::path guard = env.root() / "state/pending.txt";
    const std::string run = pads_export::CreateRunFolder();
    // CreateRunFolder made the run current; clearing it shows that the recovery finds the run
    // through the guard's text alone.
    pads_export::SetCurrentRun("");

    // No guard: nothing done, nothing logged.
    pads_export::RecoverPendingGuard();
    EXPECT_FALSE(fs::exists(env.root() / "state/Logs/bridge.log"));

    const std::string outside = "Pending guard points outside owned runs.";
    // Three refused texts: a trailing newline is not trimmed, the .. leads out of Runs, and the
    // last names a folder that does not exist. The guard stays in place after each.
    for (const std::string& named : {run + "\n", (env.root() / "state/Runs/../x").string(), run + "/gone"}) {
        mivra::test::WriteFileBytes(guard, named);
        try {
            pads_export::RecoverPendingGuard();
            ADD_FAILURE() << named;
        } catch (const pads_export::BridgeError& e) {
            EXPECT_EQ(e.what(), outside) << named;
        }
        EXPECT_TRUE(fs::exists(guard));
    }

    mivra::test::WriteFileBytes(guard, run);
    // The file is empty, so its mere presence blocks the recovery. It is removed again so that the
    // next refusal can only come from the running exporter.
    mivra::test::WriteFileBytes(fs::path(run) / "gui-settings-pending.txt", "");
    EXPECT_THROW(pads_export::RecoverPendingGuard(), pads_export::BridgeError);
    fs::remove(fs::path(run) / "gui-settings-pending.txt");

    // A native exporter still running (any letter case) blocks the review.
    const fs::path native = env.root() / "bin" / "ODB4EXP.EXE";
    fs::create_directories(native.parent_path());
    fs::copy_file("/bin/sleep", native);
    {
        kicadexport_test::StandinProcess sleeper({native.string(), "30"}, (env.root() / "sleep.out").string());
        ASSERT_TRUE(WaitUntil([] { return !pads_export::NoNativeExporterRunning(); }, 10000));
        try {
            pads_export::RecoverPendingGuard();
            ADD_FAILURE();
        } catch (const pads_export::BridgeError& e) {
            EXPECT_STREQ(e.what(), "Close Layout and wait for all native exporters before reviewed recovery.");
        }
        EXPECT_TRUE(fs::exists(guard));
    }
    pads_export::RecoverPendingGuard();
    EXPECT_FALSE(fs::exists(guard));
    // A reviewed guard ends under another name than completed-guard.txt, so the run folder shows
    // which way it was closed.
    EXPECT_EQ(ReadText(fs::path(run) / "reviewed-guard.txt"), run);
    EXPECT_NE(ReadText(env.root() / "state/Logs/bridge.log").find("RECOVERED closed-editor guard; output retained."),
              std::string::npos);
}

}  // namespace padsexport_test
