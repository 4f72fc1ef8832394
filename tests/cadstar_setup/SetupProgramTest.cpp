// The set-up program as built, run as Mivra runs it, against fixture CADSTAR
// installations: every outcome's exit code, report and effect on the
// registry, the marker, the package and the backups.

#include <signal.h>

#include <chrono>
#include <random>
#include <tuple>

#include "exporters/cadstar/RunFolder.h"
#include "platform/FileTime.h"
#include "setup/cadstar/Receipt.h"
#include "tests/support/KillSweep.h"
#include "tests/support/SetupVersionBlock.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

// The exit codes the tests rely on: 0 for done or current, 10 for not installed, 20 and 21 for an
// install or removal left to the operator, 1 for a failure.
struct SetupRun {
    int exitCode;
    std::string report;  // the -Report file, or "" without one
    std::string window;  // what the report window showed (its log)
};

// Each test starts the real program as a separate process and then compares what is on disk. Run
// and RunNoReport collect a run's output, while Backups, Text and Marker read the state it left.
class SetupProgramTest : public CadstarHostFixture {
protected:
    // Both logs turn what the operator would see, the report window and the message boxes, into
    // files a test can read.
    SetupProgramTest() {
        env_.SetVariable("MIVRA_CADSTAR_REPORT_LOG", (Root() / "report-window.log").string());
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (Root() / "messages.log").string());
    }

    // Runs the program with the words; the report goes to a fresh file.
    // `prefix` goes before the program (variables for it alone).
    SetupRun Run(const std::vector<std::string>& words, const std::string& program = SetupProgram(),
                 const std::string& prefix = "") {
        // Removed before the start, so an empty window text means that this run showed none.
        fs::remove(Root() / "report-window.log");
        // A new number for each run, because the program fails a run whose report file already
        // exists.
        const fs::path report = Root() / ("report-" + std::to_string(++runs_) + ".txt");
        // The quotes keep paths with spaces, such as "CADSTAR 2024", in one word. The prefix stays
        // unquoted so that the shell reads it as part of the command.
        std::string command = prefix + "'" + program + "'";
        for (const std::string& word : words) command += " '" + word + "'";
        command += " -Report '" + report.string() + "' 2>&1";
        mivra::test::CommandResult result = mivra::test::RunCommand(command);
        SetupRun run{result.exitCode, ReadWhole(report), ReadWhole(Root() / "report-window.log")};
        // With MIVRA_SCREENSHOT_DIR set, every report is kept there for a
        // reader ("cadstar-setup-reports.txt").
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"); folder && *folder) {
            // Opened for appending, since the runs of many tests collect in the one file.
            std::ofstream keep(fs::path(folder) / "cadstar-setup-reports.txt", std::ios::app | std::ios::binary);
            keep << "== " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ":";
            for (const std::string& word : words) keep << " " << word;
            keep << " -> exit " << run.exitCode << "\n" << run.report;
        }
        return run;
    }

    // What a killed run may leave and one more run must have settled: the
    // native stage folders, temporary files, backups begun without their
    // record of what they hold.
    std::vector<std::string> LeftoversOfKilledRuns() {
        // The data folder must exist here, or the iterator throws. The sweeps call this after a
        // completed run, which has created it.
        std::vector<std::string> leftovers;
        for (const auto& entry : fs::recursive_directory_iterator(DataFolder())) {
            const std::string name = entry.path().filename().string();
            // The length is tested first because substr would be given a wrapped-round position
            // for a name shorter than four characters.
            if (name.rfind("prepare-native-", 0) == 0 || (name.size() > 4 && name.substr(name.size() - 4) == ".tmp"))
                leftovers.push_back(entry.path().string());
        }
        const fs::path backups = DataFolder() / "InstallBackups";
        if (fs::exists(backups)) {
            for (const auto& backup : fs::directory_iterator(backups)) {
                // prepared.txt marks a backup as complete enough to roll back from. A folder
                // without it is of no use to a later run.
                if (!fs::exists(backup.path() / "prepared.txt")) leftovers.push_back(backup.path().string());
            }
        }
        // Registry files are replaced too, so a kill during a registry write may leave a temporary
        // file outside the data folder.
        for (const std::string& temporary : mivra::test::TemporariesBelow(Root() / "registry"))
            leftovers.push_back(temporary);
        return leftovers;
    }

    // The command line Run gives, for a run killed from outside.
    std::string Command(const std::vector<std::string>& words) {
        std::string command = "'" + SetupProgram() + "'";
        for (const std::string& word : words) command += " '" + word + "'";
        return command + " -Report '" + (Root() / "report-killed.txt").string() + "'";
    }

    // The same without -Report.
    SetupRun RunNoReport(const std::vector<std::string>& words) {
        // Without -Report the window log is the only place the text can be read from, so the
        // report member stays empty.
        fs::remove(Root() / "report-window.log");
        std::string command = "'" + SetupProgram() + "'";
        for (const std::string& word : words) command += " '" + word + "'";
        mivra::test::CommandResult result = mivra::test::RunCommand(command + " 2>&1");
        return {result.exitCode, "", ReadWhole(Root() / "report-window.log")};
    }

    // The program is run from its staged place because it finds its package from there: install
    // and release lie side by side.
    static std::string SetupProgram() { return std::string(CADSTAR_SETUP_STAGE) + "/install/CadstarExportSetup"; }

    // Oldest first, so back() is the backup of the latest run. Every folder must hold its
    // prepared.txt, otherwise reading the time throws.
    std::vector<fs::path> Backups() const {
        std::vector<fs::path> found;
        if (!fs::exists(DataFolder() / "InstallBackups")) return found;
        for (const auto& entry : fs::directory_iterator(DataFolder() / "InstallBackups")) found.push_back(entry.path());
        // Ordered by the time of the record and not by folder name, whose order is not relied on.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return fs::last_write_time(a / "prepared.txt") < fs::last_write_time(b / "prepared.txt");
        });
        return found;
    }

    static std::string Text(const std::string& key, const std::string& name) {
        const cadstar::ValueSnapshot values = cadstar::SnapshotKey(key, true);
        auto found = values.find(cadstar::FromUtf8(name));
        return found == values.end() ? "<none>" : cadstar::RegistryString(found->second);
    }

    // Compared as whole text, because the program accepts its marker only in an exact form, line
    // ends included.
    std::string Marker() const {
        return fs::exists(DataFolder() / "Installed.ini") ? ReadWhole(DataFolder() / "Installed.ini") : "<none>";
    }

    int runs_ = 0;
};

TEST_F(SetupProgramTest, InstallStatusRemoveAndReinstallOverTwoInstances) {
    const CadstarHost com = ComHost();
    const CadstarHost second = UninstallHost();
    // The raw bytes of the registry file, so that the removal can be held to restoring it exactly
    // and not merely to deleting the bridge's values.
    const std::string pristine = ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json");

    // 10 is an answer and not a failure: the query worked and found something to install.
    SetupRun status = Run({"-Action", "HostStatus", "-AllInstances"});
    EXPECT_EQ(status.exitCode, 10) << status.report;
    EXPECT_EQ(status.report, "Manager: 0.1.1\r\nExecutable: " + com.executable +
                                 "\r\nVersion: 2021.0.0.0\r\nProfile: HKCU\\" + com.profile +
                                 "\r\nStatus: 10\r\nExecutable: " + second.executable +
                                 "\r\nVersion: 2024.1.0.0\r\nProfile: HKCU\\" + second.profile + "\r\nStatus: 10\r\n");
    EXPECT_FALSE(fs::exists(DataFolder())) << "a status query changes nothing";

    SetupRun install = Run({"-Action", "HostInstall", "-AllInstances"});
    ASSERT_EQ(install.exitCode, 0) << install.report << install.window;
    EXPECT_EQ(install.window, "") << "no window after a successful install";
    const std::string exporter = (Installed() / "build/Release/CadstarOdbExport").string();
    // Slot 1 already holds the Notepad tool in both profiles, so the bridge takes slot 2 and
    // leaves the first entry as it was.
    for (const CadstarHost& host : {com, second}) {
        EXPECT_EQ(Text(host.profile, "Item2Menu"), "O++ - Lonvex");
        EXPECT_EQ(Text(host.profile, "Item2User"), exporter);
        EXPECT_EQ(Text(host.profile, "Item2Args"), "");
        EXPECT_EQ(Text(host.profile, "Item2InitDir"), Installed().string());
        EXPECT_EQ(Text(host.profile, "Item1Menu"), "Notepad");
    }
    EXPECT_EQ(Marker(), "[Bridge]\r\nEnabled=1\r\n");
    // The installed files carry the package time the manifest records (the
    // staged files' own times), not the time of the copy.
    for (const char* name : {"CadstarOdbExport", "CadstarExportHandoff"}) {
        const fs::path staged = fs::path(CADSTAR_SETUP_STAGE) / "release/0.1.1-x86/build/Release" / name;
        EXPECT_EQ(ReadWhole(Installed() / "build/Release" / name), ReadWhole(staged));
        std::uint64_t installedTime = 0, stagedTime = 0;
        ASSERT_TRUE(mivra::platform::ReadLastWriteTime((Installed() / "build/Release" / name).string(), installedTime));
        ASSERT_TRUE(mivra::platform::ReadLastWriteTime(staged.string(), stagedTime));
        EXPECT_EQ(installedTime, stagedTime) << name;
    }
    // One backup per instance, so that each profile can be rolled back by itself.
    std::vector<fs::path> backups = Backups();
    ASSERT_EQ(backups.size(), 2u);
    // The five writes are the five values of Item2. The toolbar is not written, and the record
    // says that placing the button is left to be done in CADSTAR.
    for (const fs::path& backup : backups)
        EXPECT_EQ(ReadWhole(backup / "success.txt"), "PASS\r\nWrites=5\r\nToolbar=NATIVE_TOOLBAR_PLACEMENT_REQUIRED\r\n");
    EXPECT_NE(install.report.find("PASS: 2021.0.0.0; NATIVE_TOOLBAR_PLACEMENT_REQUIRED\r\n"), std::string::npos);
    EXPECT_NE(install.report.find("PASS: 2024.1.0.0; NATIVE_TOOLBAR_PLACEMENT_REQUIRED\r\n"), std::string::npos);
    // Kept for the reinstall at the end, which has to arrive at the same bytes.
    const std::string installedRegistry = ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json");

    EXPECT_EQ(Run({"-Action", "HostStatus", "-AllInstances"}).exitCode, 0);
    EXPECT_EQ(Run({"-Action", "HostStatus", "-HostExecutable", second.executable}).exitCode, 0);
    // Registry entries current, but the marker off or in a form of its own.
    const std::string marker = Marker();
    // The second text is the enabled marker without its last line end. Both must give 10, since
    // correct registry entries alone do not make an installation current.
    for (const std::string& other : {std::string("[Bridge]\r\nEnabled=0\r\n"), std::string("[Bridge]\r\nEnabled=1")}) {
        WriteBytes(DataFolder() / "Installed.ini", other);
        EXPECT_EQ(Run({"-Action", "HostStatus", "-AllInstances"}).exitCode, 10);
    }
    // The removal below is to start from a properly installed state.
    WriteBytes(DataFolder() / "Installed.ini", marker);

    SetupRun remove = Run({"-Action", "HostRemove", "-AllInstances"});
    // A successful removal exits with 10, the same code a status query then gives, so a caller
    // must not read every non-zero code as a failure.
    ASSERT_EQ(remove.exitCode, 10) << remove.report;
    EXPECT_EQ(ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json"), pristine);
    // The marker is rewritten as disabled and not deleted.
    EXPECT_EQ(Marker(), "[Bridge]\r\nEnabled=0\r\n");
    EXPECT_TRUE(fs::exists(exporter)) << "a removal keeps the package";
    EXPECT_EQ(Run({"-Action", "HostStatus", "-AllInstances"}).exitCode, 10);

    // "Install" is accepted as well as "HostInstall" and has the same effect.
    SetupRun again = Run({"-Action", "Install", "-AllInstances"});
    ASSERT_EQ(again.exitCode, 0) << again.report;
    // Byte equality with the first install also shows that the removal left no trace that could
    // steer the second one.
    EXPECT_EQ(ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json"), installedRegistry);
    EXPECT_EQ(Marker(), "[Bridge]\r\nEnabled=1\r\n");
    EXPECT_EQ(Run({"-Action", "HostStatus", "-AllInstances"}).exitCode, 0);
}

TEST_F(SetupProgramTest, RemovalFromOneOfTwoProfilesKeepsTheMarkerAndItsFile) {
    const CadstarHost com = ComHost();
    const CadstarHost second = UninstallHost();
    ASSERT_EQ(Run({"-Action", "HostInstall", "-AllInstances"}).exitCode, 0);
    SetupRun remove = Run({"-Action", "HostRemove", "-HostExecutable", com.executable});
    ASSERT_EQ(remove.exitCode, 10) << remove.report;
    // The marker belongs to all instances together, so it stays on while the second profile still
    // has its entry.
    EXPECT_EQ(Marker(), "[Bridge]\r\nEnabled=1\r\n");
    EXPECT_EQ(Text(com.profile, "Item2User"), "<none>");
    EXPECT_NE(Text(second.profile, "Item2User"), "<none>");
    // No backup may contain a replaced marker: the install found none to replace, and this removal
    // leaves the marker alone.
    for (const fs::path& backup : Backups()) EXPECT_FALSE(fs::exists(backup / "marker-before-replacement.ini"));
}

TEST_F(SetupProgramTest, ACatalogMismatchRefusesBeforeAnythingChanges) {
    ComHost();
    // The program and its package copied, one byte of the exporter changed.
    const fs::path stage = Root() / "Lonvexes" / "CADSTAR";
    // The copy keeps the layout the program expects, with install beside release, so it uses the
    // altered package and not the staged one.
    fs::create_directories(stage / "install");
    // A link where the temporary folder shares the build's file system, a
    // copy where it does not (a /tmp on tmpfs).
    std::error_code linkError;
    fs::create_hard_link(SetupProgram(), stage / "install" / "CadstarExportSetup", linkError);
    if (linkError) fs::copy_file(SetupProgram(), stage / "install" / "CadstarExportSetup");
    fs::copy(fs::path(CADSTAR_SETUP_STAGE) / "release", stage / "release", fs::copy_options::recursive);
    const fs::path exporter = stage / "release/0.1.1-x86/build/Release/CadstarOdbExport";
    std::string bytes = ReadWhole(exporter);
    // One bit in the middle is flipped. The size stays the same, so the digest has to catch it.
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(exporter, bytes);
    const auto before = MachineState();
    // All four actions check the package first, the read-only ones and the removal included.
    for (const char* action : {"HostInstall", "HostStatus", "Plan", "HostRemove"}) {
        SetupRun run = Run({"-Action", action, "-AllInstances"}, (stage / "install" / "CadstarExportSetup").string());
        EXPECT_EQ(run.exitCode, 1) << action;
        // FAILED follows directly on the Manager line: the run stops before it reports a single
        // instance.
        EXPECT_EQ(run.report,
                  "Manager: 0.1.1\r\nFAILED: Package hash/size verification failed\r\nCompleted earlier instances are "
                  "retained; remaining instances were not modified.\r\n")
            << action;
    }
    EXPECT_EQ(MachineState(), before);
    EXPECT_FALSE(fs::exists(DataFolder()));
    // An extra file is refused as well; an extra manifest is not.
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(exporter, bytes);
    // Writing the file gave it a new time. The staged time is put back, because the package
    // manifest records it.
    fs::last_write_time(exporter, fs::last_write_time(fs::path(CADSTAR_SETUP_STAGE) /
                                                      "release/0.1.1-x86/build/Release/CadstarOdbExport"));
    WriteBytes(stage / "release/0.1.1-x86/BFM_extra.ini", "[Files]\r\n");
    // 10 and not 1 shows that verification passed and the query went on to its normal answer.
    EXPECT_EQ(Run({"-Action", "HostStatus", "-AllInstances"}, (stage / "install" / "CadstarExportSetup").string())
                  .exitCode,
              10);
    // A text file counts as content, unlike the BFM_*.ini manifest just added.
    WriteBytes(stage / "release/0.1.1-x86/notes.txt", "x");
    SetupRun extra = Run({"-Action", "HostStatus", "-AllInstances"}, (stage / "install" / "CadstarExportSetup").string());
    EXPECT_NE(extra.report.find("FAILED: Unexpected package content; no merge/overwrite allowed"), std::string::npos);
}

// A failure injected at each step of the transaction, install and removal:
// the registry and the data folder come back byte for byte.
TEST_F(SetupProgramTest, AFailureAtEachCommitStepRollsBackToTheIdenticalState) {
    // With a single instance the actions need no -HostExecutable or -AllInstances.
    const CadstarHost host = ComHost();
    // The package published and the marker written by an earlier install and
    // removal, so that only the transaction's own changes are in play.
    ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
    ASSERT_EQ(Run({"-Action", "HostRemove"}).exitCode, 10);
    struct Step {
        const char* action;
        const char* fault;
    };
    // "write-3" fails at the third registry write, the other names at a later stage of the
    // transaction. Together they cover a partly written registry, a fully written one and a
    // changed marker.
    const Step steps[] = {{"HostInstall", "write-1"}, {"HostInstall", "write-3"}, {"HostInstall", "write-5"},
                          {"HostInstall", "after-commit"}, {"HostInstall", "marker"},  {"HostInstall", "verify"},
                          {"HostInstall", "success"},     {"HostRemove", "write-2"},   {"HostRemove", "verify"}};
    for (const Step& step : steps) {
        // An install step starts from the removed state, which each rolled-back install leaves in
        // place. A removal needs an installed bridge first.
        if (std::string(step.action) == "HostRemove") {
            env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", "none");
            ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
        }
        // Taken after the preparing install, so that only the run with the fault is measured.
        const auto before = MachineState();
        const std::size_t backupsBefore = Backups().size();
        env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", step.fault);
        SetupRun run = Run({"-Action", step.action});
        // Switched off at once, because the variable would also reach the next preparing install.
        env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", "none");
        EXPECT_EQ(run.exitCode, 1) << step.fault;
        // The failed run does add a backup, checked below by count, so this state has to be one
        // that backups do not enter.
        EXPECT_EQ(MachineState(), before) << step.action << " " << step.fault;
        const std::vector<fs::path> backups = Backups();
        ASSERT_EQ(backups.size(), backupsBefore + 1) << step.fault;
        const std::string expected = std::string("Injected failure at ") + step.fault;
        const std::string failure = ReadWhole(backups.back() / "failure.txt");
        // rfind with position 0 matches only at the start, so the injected reason must come first
        // in the record.
        EXPECT_EQ(failure.rfind(expected, 0), 0u) << failure;
        EXPECT_NE(failure.find("; rollback PASS"), std::string::npos) << failure;
        // The report quotes failure.txt word for word and adds the backup path, which the operator
        // needs for a manual rollback.
        EXPECT_NE(run.report.find("FAILED: " + failure + "; backup: " + backups.back().string()), std::string::npos)
            << run.report;
        EXPECT_NE(run.window.find("FAILED: "), std::string::npos) << "the window shows a failure";
    }
    (void)host;
}

// Killed in the middle of the commit, after the backup was recorded: the
// registry holds part of the change; the explicit rollback puts back what the
// records say, and a second rollback finds nothing more to do.
TEST_F(SetupProgramTest, AKilledInstallIsRolledBackFromItsRecords) {
    ComHost();
    // With ":kill" the process dies at that point instead of raising an error, so none of its own
    // rollback runs. "write-3" leaves a part of the change, "success" all of it without the final
    // record.
    for (const char* fault : {"write-3:kill", "success:kill"}) {
        const auto before = MachineState();
        env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", fault);
        SetupRun killed = Run({"-Action", "HostInstall"});
        env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", "none");
        // The shell reports a child killed by signal 9 as 128 + 9 = 137.
        EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << fault << killed.report;
        const fs::path backup = Backups().back();
        // prepared.txt without success.txt or failure.txt is the sign of an operation that never
        // reached its end.
        EXPECT_TRUE(fs::exists(backup / "prepared.txt"));
        EXPECT_FALSE(fs::exists(backup / "success.txt") || fs::exists(backup / "failure.txt"));
        EXPECT_NE(MachineState(), before) << fault;

        // The rollback is given the backup's full path. It does not pick one by itself.
        SetupRun rollback = Run({"-Action", "Rollback", "-Rollback", backup.string()});
        EXPECT_EQ(rollback.exitCode, 0) << rollback.report;
        EXPECT_EQ(rollback.report, "Manager: 0.1.1\r\nRollback PASS; runtime packages/exports retained.\r\n");
        auto after = MachineState();
        // The package published before the kill stays, as every rollback
        // leaves it.
        std::erase_if(after, [](const auto& entry) { return entry.first.find("Packages") != std::string::npos; });
        // The second round starts with the package the first one published, so its entries are
        // left out on both sides of the comparison.
        auto expected = before;
        std::erase_if(expected, [](const auto& entry) { return entry.first.find("Packages") != std::string::npos; });
        EXPECT_EQ(after, expected) << fault;
        // The registry already holds the earlier values by now, and that must count as success,
        // not as a foreign change.
        EXPECT_EQ(Run({"-Action", "Rollback", "-Rollback", backup.string()}).exitCode, 0);
        auto again = MachineState();
        std::erase_if(again, [](const auto& entry) { return entry.first.find("Packages") != std::string::npos; });
        EXPECT_EQ(again, expected) << fault << ": a second rollback changes nothing";
        // Only the .txt files are counted, otherwise the .sha256 companions would be counted with
        // them.
        int records = 0;
        for (const auto& entry : fs::directory_iterator(backup))
            records += entry.path().filename().string().rfind("rollback-", 0) == 0 &&
                       entry.path().extension() == ".txt";
        EXPECT_EQ(records, 2) << "each rollback leaves its record";
    }
}

// Killed at every step of an install and of a removal (the package
// published, the backup recorded, each registry write, the marker, the
// records): the status names an interrupted operation's backup, and one more
// run of the same action rolls it back by itself, names the backup and ends
// in the state an uninterrupted run gives, with no staged folder, temporary
// file or empty backup left.
TEST_F(SetupProgramTest, AKillAtEveryStepIsFinishedByTheNextRun) {
    ComHost();
    // The whole hive is kept as one file, so writing its old bytes back resets the registry
    // completely.
    const fs::path hive = Root() / "registry" / "HKEY_CURRENT_USER.json";
    const std::string pristine = ReadWhole(hive);
    struct Sweep {
        const char* action;
        bool installedBefore;
        int exitCode;
    };
    for (const Sweep& sweep : {Sweep{"HostInstall", false, 0}, Sweep{"HostRemove", true, 10}}) {
        // Every step has to start from the same state, as the number of a step is meaningful only
        // along an identical run.
        auto reset = [&] {
            fs::remove_all(DataFolder());
            WriteBytes(hive, pristine);
            if (sweep.installedBefore) {
                ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
            }
        };
        // One undisturbed run first: it supplies the state that every interrupted and repeated run
        // is measured against.
        reset();
        const auto before = MachineState();
        ASSERT_EQ(Run({"-Action", sweep.action}).exitCode, sweep.exitCode);
        const auto after = MachineState();
        int step = 1;
        // The end is not known beforehand. The step rises until a run is no longer killed, which
        // means the program has fewer steps than that, and each earlier one has been covered.
        for (;; ++step) {
            reset();
            // The prefix goes before this one command only, so the runs that follow are not
            // killed.
            SetupRun killed = Run({"-Action", sweep.action}, SetupProgram(), mivra::test::KillStepPrefix(step));
            if (killed.exitCode != mivra::test::kKilledExitCode) {
                EXPECT_EQ(killed.exitCode, sweep.exitCode) << sweep.action << " step " << step << killed.report;
                EXPECT_EQ(MachineState(), after) << sweep.action;
                break;
            }
            // Used for the printed line below, to tell whether the kill left the old state, the
            // new one or something between.
            const auto left = MachineState();
            std::string interrupted;
            const fs::path backups = DataFolder() / "InstallBackups";
            // Before the first backup the folder does not exist and the iterator would throw, so
            // the loop goes over Root() instead. A backup that also has success.txt, such as that
            // of the preparing install, does not count as interrupted.
            for (const auto& backup : fs::directory_iterator(fs::exists(backups) ? backups : Root())) {
                if (fs::exists(backup.path() / "prepared.txt") && !fs::exists(backup.path() / "success.txt"))
                    interrupted = backup.path();
            }
            if (!interrupted.empty()) {
                // The query only names the backup. It must leave the repair to the next changing
                // run, which is expected below to report the rollback itself.
                SetupRun status = Run({"-Action", "HostStatus"});
                EXPECT_EQ(status.exitCode, 10);
                EXPECT_NE(status.report.find("Interrupted operation: " + interrupted + "\r\n"), std::string::npos)
                    << sweep.action << " step " << step << status.report;
            }
            // The same action again and not -Rollback: an interrupted operation has to be settled
            // without the operator's help.
            SetupRun again = Run({"-Action", sweep.action});
            EXPECT_EQ(again.exitCode, sweep.exitCode) << sweep.action << " step " << step << again.report;
            // A kill before the backup was recorded leaves nothing to roll back, so the message is
            // not expected then.
            if (!interrupted.empty()) {
                EXPECT_NE(again.report.find("Interrupted operation rolled back: " + interrupted + "\r\n"),
                          std::string::npos)
                    << again.report;
            }
            // The end state has to be the same wherever the kill fell, before, inside or after the
            // registry writes.
            EXPECT_EQ(MachineState(), after) << sweep.action << " killed at step " << step;
            EXPECT_EQ(LeftoversOfKilledRuns(), std::vector<std::string>()) << sweep.action << " killed at step " << step;
            std::cout << "CADSTAR " << sweep.action << ": killed at step " << step << ", left "
                      << (left == before ? "old" : left == after ? "new" : "between")
                      << (interrupted.empty() ? "" : ", interrupted backup") << ", next run: "
                      << (MachineState() == after ? "new" : "other") << "\n";
        }
        // The five registry writes alone are five steps, so a sweep that stopped at 5 or earlier
        // could not have passed through them all.
        EXPECT_GT(step, 5) << sweep.action << ": the sweep reached the registry writes";
    }
}

// The same commands killed at random moments of an undisturbed run's time,
// inside a write as well as between steps: one more run gives the state an
// undisturbed run gives, and leaves nothing of the killed one.
TEST_F(SetupProgramTest, AKillAtARandomMomentIsFinishedByTheNextRun) {
    ComHost();
    const fs::path hive = Root() / "registry" / "HKEY_CURRENT_USER.json";
    const std::string pristine = ReadWhole(hive);
    // The seed fixes the sequence of draws, but the moments scale with the measured time, so they
    // still differ between machines and runs.
    std::mt19937 draw(124);
    for (const auto& [action, installedBefore, exitCode] :
         {std::tuple{"HostInstall", false, 0}, std::tuple{"HostRemove", true, 10}}) {
        // The copy named installed gives the lambda an ordinary variable, as not every compiler
        // lets it capture a structured binding.
        auto reset = [&, installed = installedBefore] {
            fs::remove_all(DataFolder());
            WriteBytes(hive, pristine);
            if (installed) {
                ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
            }
        };
        reset();
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(Run({"-Action", action}).exitCode, exitCode);
        // Measured over the whole command, start of the process included, so some kills fall
        // before the program has changed anything.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto after = MachineState();
        std::uniform_real_distribution<double> moment(0.0, seconds);
        for (int kill = 0; kill < 15; ++kill) {
            reset();
            // The killed run may be quicker than the measured one and finish before its kill. The
            // next run then repeats a finished action and must still give the same code and state.
            const double at = moment(draw);
            mivra::test::RunKilledAfter(Command({"-Action", action}), at);
            // No fault variable and no step counting is involved here: recovery has to work from
            // what is on disk alone.
            const SetupRun again = Run({"-Action", action});
            EXPECT_EQ(again.exitCode, exitCode) << action << " killed at " << at << " s: " << again.report;
            EXPECT_EQ(MachineState(), after) << action << " killed at " << at << " s";
            EXPECT_EQ(LeftoversOfKilledRuns(), std::vector<std::string>()) << action << " killed at " << at << " s";
        }
    }
}

TEST_F(SetupProgramTest, TamperedOrForeignRecoveryRecordsAreRefused) {
    const CadstarHost host = ComHost();
    ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
    const fs::path backup = Backups().back();
    // Every record has a companion that sha256sum confirms.
    int companions = 0;
    for (const auto& entry : fs::directory_iterator(backup)) {
        if (entry.path().extension() != ".sha256") continue;
        ++companions;
        // Dropping the last extension leads from "Menu.after.bin.sha256" to "Menu.after.bin".
        fs::path record = entry.path();
        record.replace_extension();
        // Brings the output of sha256sum into the companion's form: the 64 digits alone, in upper
        // case and without a line end.
        mivra::test::CommandResult sum = mivra::test::RunCommand("sha256sum '" + record.string() + "' | cut -c1-64 | tr a-f A-F | tr -d '\\n'");
        EXPECT_EQ(sum.output, ReadWhole(entry.path())) << record;
    }
    // A record added to or dropped from a backup changes this number.
    EXPECT_EQ(companions, 8);

    struct Case {
        std::string directory;
        std::string failure;
    };
    // The copy lies beside the real backup, so its path is acceptable and only its content can be
    // refused. The original stays intact for the last part of the test.
    const fs::path copy = backup.parent_path() / "native11-COPY";
    fs::copy(backup, copy);
    std::string menuAfter = ReadWhole(copy / "Menu.after.bin");
    // One bit changes while the companion file stays as it was, so the stored digest no longer
    // fits.
    menuAfter[20] ^= 1;
    WriteBytes(copy / "Menu.after.bin", menuAfter);
    // The path must be absolute and name a folder directly in InstallBackups. A relative path, a
    // subfolder and an empty one are refused.
    const Case cases[] = {
        {copy.string(), "Recovery artifact hash mismatch"},
        {"InstallBackups/" + backup.filename().string(), "Recovery path must be an exact instance backup directory"},
        {(backup / "sub").string(), "Recovery path must be an exact instance backup directory"},
        {"", "Specify the exact -Rollback backup directory"},
    };
    for (const Case& c : cases) {
        SetupRun run = Run({"-Action", "Rollback", "-Rollback", c.directory});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.report.find("FAILED: " + c.failure + "\r\n"), std::string::npos) << run.report;
    }
    // A hand edit of the user tool after the install: the rollback keeps it.
    Set(host.profile, u"Item2Args", cadstar::MakeString("--mine"));
    // Taken after the hand edit. The rollback must refuse as a whole: restoring the other four
    // values around the edited one would already change this state.
    const auto edited = MachineState();
    SetupRun concurrent = Run({"-Action", "Rollback", "-Rollback", backup.string()});
    EXPECT_NE(concurrent.report.find("FAILED: Concurrent registry value preserved; manual recovery required"),
              std::string::npos);
    EXPECT_EQ(MachineState(), edited);
}

TEST_F(SetupProgramTest, CommandLineAndSelectionOutcomes) {
    mivra::test::ExpectSetupVersionBlock(SetupProgram(), "0.1.1", "CADSTAR Lonvex", "CADSTAR Lonvex Setup");
    const CadstarHost com = ComHost();
    const CadstarHost second = UninstallHost();
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string failure;  // "" for none
        bool window;
    };
    const std::string selection = "Select an exact -HostExecutable or -AllInstances; no first-match selection";
    // The last column says whether a window opens. Failed status queries open none, failed
    // installs and command-line errors do. Action names are case-sensitive, and with two instances
    // a selection is required. The path with "x/.." still names the second instance, so it is
    // compared in normalised form.
    const Case cases[] = {
        {{"-AllInstances", "-AllInstances"}, 1, "Duplicate AllInstances", true},
        {{"-Action"}, 1, "Missing installer argument value", true},
        {{"-Host", "x"}, 1, "Unknown installer argument", true},
        {{"-Action", "hostinstall"}, 1, "Unknown installer action", true},
        {{"-AllInstances", "-HostExecutable", com.executable}, 1,
         "Do not combine all-instance and explicit-host selection", true},
        {{"-Action", "HostInstall"}, 1, selection, true},
        {{"-Action", "HostStatus"}, 1, selection, false},
        {{"-Action", "HostStatus", "-HostExecutable", Root().string() + "/elsewhere/desedit.exe"}, 1, selection, false},
        {{"-Action", "Plan", "-HostExecutable", (Root() / "CADSTAR 2024/x/../Programs/desedit.exe").string()}, 0, "",
         false},
        // Unattended runs (Mivra's start) show no window whatever happens.
        {{"-Unattended", "-Action"}, 1, "", false},
        {{"-Unattended", "-Action", "HostInstall"}, 1, selection, false},
        {{"-Unattended"}, 1, "An unattended run needs an action", false},
        {{"-Unattended", "-Action", "Plan", "-HostExecutable", second.executable}, 0, "", false},
    };
    for (const Case& c : cases) {
        SetupRun run = Run(c.words);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.words[0] << run.report;
        // "-Unattended -Action" fails before the report path is known and may not open a window,
        // so there is no text to look for and the case leaves it empty.
        if (!c.failure.empty()) {
            // A command-line error comes before -Report is known: only the
            // window shows it.
            EXPECT_NE((run.report + run.window).find("FAILED: " + c.failure + "\r\n"), std::string::npos)
                << run.report;
        }
        EXPECT_EQ(!run.window.empty(), c.window) << c.words[0] << " " << c.failure;
    }
    EXPECT_FALSE(fs::exists(DataFolder())) << "nothing was changed";

    // The plan names only the selected instance.
    SetupRun plan = RunNoReport({"-Action", "Plan", "-HostExecutable", second.executable});
    EXPECT_EQ(plan.exitCode, 0);
    // The last line is added to the log when the window closes, so it also shows that the program
    // did not hang in it.
    EXPECT_EQ(plan.window, "Manager: 0.1.1\r\nExecutable: " + second.executable +
                               "\r\nVersion: 2024.1.0.0\r\nProfile: HKCU\\" + second.profile +
                               "\r\nToolbar: NATIVE_TOOLBAR_PLACEMENT_REQUIRED\r\nDestination: " + Installed().string() +
                               "\r\nRead-only plan; no files or profile values changed.\r\n=== report window closed ===\n");

    // No arguments: the question; Cancel changes nothing.
    SetupRun cancel = RunNoReport({});
    // No answer has been set yet, which counts as Cancel, and declining is not a failure.
    EXPECT_EQ(cancel.exitCode, 0);
    // The log separates the kind of box, its title and its text by tabs.
    EXPECT_NE(ReadWhole(Root() / "messages.log").find("question\tCADSTAR Lonvex\tManage the Bridge for all detected"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(DataFolder()));
    // Yes installs into every instance.
    env_.SetVariable("MIVRA_BRIDGE_MESSAGE_ANSWER", "Yes");
    // Two instances are present and no selection is given: the question itself covers all of them.
    EXPECT_EQ(RunNoReport({}).exitCode, 0);
    EXPECT_EQ(Marker(), "[Bridge]\r\nEnabled=1\r\n");

    // A report file that exists already: the action is done, the run fails.
    WriteBytes(Root() / "existing.txt", "mine");
    // Put together by hand because Run would choose a report name that is still free.
    mivra::test::CommandResult existing = mivra::test::RunCommand(
        "'" + SetupProgram() + "' -Action HostStatus -AllInstances -Report '" + (Root() / "existing.txt").string() + "'");
    EXPECT_EQ(existing.exitCode, 1);
    // The existing file keeps its content. Failing the run is the only way left to tell the caller
    // that no report was written.
    EXPECT_EQ(ReadWhole(Root() / "existing.txt"), "mine");
}

TEST_F(SetupProgramTest, AGuardOrALockStopsEveryChange) {
    const CadstarHost host = ComHost();
    // From here until the kill below, the guard finds a running CADSTAR.
    const pid_t pid = StartRunningCadstar();
    SetupRun busy = Run({"-Action", "HostInstall"});
    EXPECT_NE(busy.report.find("FAILED: Close CADSTAR and wait for its exporter; Mivra/Sarnel may remain open"),
              std::string::npos)
        << busy.report;
    EXPECT_EQ(Run({"-Action", "HostStatus"}).exitCode, 10) << "a status query may run beside CADSTAR";
    // waitpid collects the killed child, so that it is really gone before the next install is
    // tried.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // Another set-up run (or the exporter) holds the operation lock.
    fs::create_directories(DataFolder());
    // Held by the test process itself, on the same file the program locks.
    cadstar::FileLock lock;
    ASSERT_TRUE(lock.Take((DataFolder() / "operation.lock").string()));
    SetupRun locked = Run({"-Action", "HostInstall"});
    EXPECT_NE(locked.report.find("FAILED: Bridge operation active"), std::string::npos) << locked.report;
    // Released so that the next refusal can come only from the pending file.
    lock.Release();
    // An exporter operation pending recovery.
    WriteBytes(DataFolder() / "pending-operation.native.ini", "x");
    // The presence of the file is enough: its content here is no valid record, and the install
    // must still refuse.
    SetupRun pending = Run({"-Action", "HostInstall"});
    EXPECT_NE(pending.report.find("FAILED: Pending runtime recovery must finish before installation"),
              std::string::npos);
    // After three refused installs the user tool must not have been written by any of them.
    EXPECT_EQ(Text(host.profile, "Item2User"), "<none>");
}

// Outside a desktop session, or in another user's session, nothing runs.
TEST_F(SetupProgramTest, OnlyTheDesktopsOwnUserRunsIt) {
    ComHost();
    // Returns the exit code and the report as one string, so that a single comparison covers both.
    // The environment given applies to this command alone.
    auto failureWith = [&](const std::string& environment) {
        const fs::path report = Root() / "desktop-report.txt";
        // Each call uses the same name, and an existing report file would fail the run.
        fs::remove(report);
        mivra::test::CommandResult run = mivra::test::RunCommand(environment + " '" + SetupProgram() +
                                                                 "' -Action HostStatus -Report '" + report.string() + "'");
        return std::to_string(run.exitCode) + " " + ReadWhole(report);
    };
    const std::string tail = "\r\nCompleted earlier instances are retained; remaining instances were not modified.\r\n";
    // Both display variables are taken away, because either one could stand for a desktop session.
    EXPECT_EQ(failureWith("env -u DISPLAY -u WAYLAND_DISPLAY"),
              "1 Manager: 0.1.1\r\nFAILED: Run on the interactive CADSTAR desktop" + tail);
    // No display at all: the failure report goes to the error stream, no
    // window is tried.
    const mivra::test::CommandResult console = mivra::test::RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u MIVRA_CADSTAR_REPORT_LOG '" + SetupProgram() +
        "' -Action foo 2>&1");
    EXPECT_EQ(console.exitCode, 1);
    EXPECT_EQ(console.output, "FAILED: Unknown installer action" + tail);
    // A session folder of another user (as root: chown to nobody).
    const fs::path other = Root() / "other-runtime";
    fs::create_directories(other);
    // Giving a folder away needs root. Without that right only this last part is skipped, the
    // checks above have already run.
    if (chown(other.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user here";
    EXPECT_EQ(failureWith("env XDG_RUNTIME_DIR='" + other.string() + "'"),
              "1 Manager: 0.1.1\r\nFAILED: Run as the interactive CADSTAR user, not another administrator account" +
                  tail);
}

TEST_F(SetupProgramTest, APlanningRefusalPublishesThePackageAndShowsTheManualSteps) {
    const CadstarHost host = ComHost();
    // A foreign tool that carries the bridge's caption.
    SetUserTool(host.profile, 2, "O++ - Lonvex", "/opt/other/tool", "", "/opt/other");
    // The foreign tool is part of this state and must still be there, unchanged, after the refused
    // install.
    const std::string registry = ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json");
    SetupRun install = Run({"-Action", "HostInstall"});
    // 20 lies between success and failure: the package is in place, but the registration is left
    // to the operator.
    EXPECT_EQ(install.exitCode, 20);
    const std::string folder = Installed().string();
    // The steps name the published folder in full, so the operator can copy the values into the
    // CADSTAR dialog as they stand.
    const std::string expected =
        "Manager: 0.1.1\r\nExecutable: " + host.executable + "\r\nVersion: 2021.0.0.0\r\nProfile: HKCU\\" +
        host.profile +
        "\r\nAutomatic registration skipped: Unverified Bridge identity; manual review required\r\nRuntime prepared; "
        "not installed in CADSTAR. In Tools > User Tools > Add/Edit Tools on Menu use:\r\n\r\nMenu: O++ - "
        "Lonvex\r\nFilename: " +
        folder + "/build/Release/CadstarOdbExport\r\nArguments: empty\r\nInitial Directory: " + folder +
        "\r\n\r\nClose CADSTAR and retry Install / Update after native registration.\r\n";
    EXPECT_EQ(install.report, expected);
    EXPECT_EQ(install.window, expected + "=== report window closed ===\n");
    // The manual steps point into the package, so it has to exist even though the registration was
    // refused.
    EXPECT_TRUE(fs::exists(Installed() / "build/Release/CadstarExportHandoff"));
    EXPECT_EQ(ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json"), registry);
    // No marker is written, as the bridge is not registered and must not count as enabled.
    EXPECT_EQ(Marker(), "<none>");
    SetupRun remove = Run({"-Action", "HostRemove"});
    // The removal has a code of its own, 21, and likewise leaves the entry it cannot identify to
    // the operator.
    EXPECT_EQ(remove.exitCode, 21);
    EXPECT_NE(remove.report.find("Remove only O++ through CADSTAR User Tools / Customise."), std::string::npos);
}

}  // namespace cadstar_setup_test

namespace cadstar_setup_test {

// An installed package of an older release updated file by file: a failure
// at the second file puts the first back, bytes and time, so the user tool
// never points at a mix of two releases.
TEST_F(SetupProgramTest, AFailedPackageUpdatePutsBackEveryReplacedFile) {
    ComHost();
    ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
    // The user tool stays registered while both files turn into older ones, so the next install
    // has only the package to update.
    for (const char* name : {"CadstarOdbExport", "CadstarExportHandoff"}) {
        const fs::path file = Installed() / "build/Release" / name;
        WriteBytes(file, std::string("older release of ") + name);
        // The time is set after the write, which would otherwise leave the present time on the
        // file.
        mivra::test::RunCommand("touch -d '2020-01-02 03:04:05' '" + file.string() + "'");
    }
    const auto before = MachineState();
    // The fault name is "update-" followed by the file's path in the catalog. At this point the
    // exporter has already been replaced and has to be put back.
    env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", "update-build/Release/CadstarExportHandoff");
    SetupRun failed = Run({"-Action", "HostInstall"});
    env_.SetVariable("MIVRA_CADSTAR_SETUP_FAULT", "none");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.report.find("FAILED: Injected failure at update-build/Release/CadstarExportHandoff"),
              std::string::npos)
        << failed.report;
    // The old files are back, and nothing of the new release may remain beside them.
    EXPECT_EQ(MachineState(), before);
    EXPECT_EQ(Run({"-Action", "HostStatus"}).exitCode, 10) << "older files are not current";
    // The same command without the fault completes, so the failed attempt left nothing in its way.
    EXPECT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
    EXPECT_EQ(Run({"-Action", "HostStatus"}).exitCode, 0);
}

}  // namespace cadstar_setup_test

namespace cadstar_setup_test {

// The user placed the bridge's button last on the toolbar: the removal takes
// it off (the count lowered), and the next install puts back exactly what
// that removal captured, button included.
TEST_F(SetupProgramTest, AReinstallRestoresTheToolbarAnEarlierRemovalChanged) {
    const CadstarHost host = ComHost();
    ASSERT_EQ(Run({"-Action", "HostInstall"}).exitCode, 0);
    // Button 0 is Notepad's and button 1 the bridge's. With a count of 2 the bridge's button is
    // the last one, and so it can go by lowering the count alone.
    for (const auto& [x, label] : {std::pair{0, std::string("Notepad")}, std::pair{1, std::string("O++ - Lonvex")}}) {
        // The space belongs to the value name, as in "Button1 Label".
        const std::string button = "Button" + std::to_string(x) + " ";
        Set(host.toolbar, cadstar::FromUtf8(button + "ID"), cadstar::MakeNumber(40000 + x));
        Set(host.toolbar, cadstar::FromUtf8(button + "Display Flag"), cadstar::MakeNumber(1));
        Set(host.toolbar, cadstar::FromUtf8(button + "Width"), cadstar::MakeNumber(24));
        Set(host.toolbar, cadstar::FromUtf8(button + "Label"), cadstar::MakeString(label));
    }
    Set(host.toolbar, u"ButtonCount", cadstar::MakeNumber(2));
    // Includes both the menu entry and the placed button, the state the reinstall has to bring
    // back.
    const std::string placed = ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json");

    SetupRun remove = Run({"-Action", "HostRemove"});
    ASSERT_EQ(remove.exitCode, 10) << remove.report;
    EXPECT_NE(remove.report.find("PASS: 2021.0.0.0; REMOVED_LAST_BUTTON\r\n"), std::string::npos);
    // The count falls from 2 to 1, which leaves button 0 on the toolbar.
    EXPECT_EQ(cadstar::RegistryNumber(cadstar::SnapshotKey(host.toolbar, false).at(u"ButtonCount")), 1u);
    // Six writes: the five values of the menu entry and ButtonCount. The button's own values are
    // not among them.
    EXPECT_EQ(ReadWhole(Backups().back() / "success.txt"), "PASS\r\nWrites=6\r\nToolbar=REMOVED_LAST_BUTTON\r\n");

    SetupRun install = Run({"-Action", "HostInstall"});
    ASSERT_EQ(install.exitCode, 0) << install.report;
    // A first install writes no toolbar values, so these can come only from what the removal's
    // backup captured.
    EXPECT_EQ(ReadWhole(Root() / "registry" / "HKEY_CURRENT_USER.json"), placed);

    // Two removals that captured different states: no proof can be chosen.
    ASSERT_EQ(Run({"-Action", "HostRemove"}).exitCode, 10);
    const fs::path first = Backups().back();
    // A second removal record beside the first, under a name of the same kind, so that the install
    // takes both into account.
    fs::copy(first, first.parent_path() / "native11-OTHER");
    const cadstar::ValueSnapshot before = cadstar::ReadReceipt(ReadWhole(first / "Toolbar.before.bin"));
    cadstar::ValueSnapshot other = before;
    // The width was 24 in the real record. One differing value is enough to make the two disagree.
    other[u"Button0 Width"] = cadstar::MakeNumber(30);
    const fs::path copy = first.parent_path() / "native11-OTHER";
    WriteBytes(copy / "Toolbar.before.bin", cadstar::WriteReceipt(other));
    // The digest is renewed with the content. Otherwise the copy would be refused as altered and
    // the ambiguity would not be reached.
    WriteBytes(copy / "Toolbar.before.bin.sha256", mivra::platform::Sha256Hex(cadstar::WriteReceipt(other)));
    SetupRun ambiguous = Run({"-Action", "HostInstall"});
    // Neither record is preferred, not even the newer one. The registration is skipped with 20 and
    // left to the operator.
    EXPECT_EQ(ambiguous.exitCode, 20);
    EXPECT_NE(ambiguous.report.find("Automatic registration skipped: Ambiguous toolbar restoration proof"),
              std::string::npos)
        << ambiguous.report;
}

}  // namespace cadstar_setup_test
