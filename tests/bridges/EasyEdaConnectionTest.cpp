/*
 * Runs the EasyEDA bridge's installer, detection, package staging and install log inside a
 * temporary folder tree. The installer tests build an InstallerFixture and then an EasyEdaMachine
 * on it, which lays out the program and the package and hooks the package revealer.
 * InstallIfNeeded then installs the receiver, stages the extension package and has it shown, in
 * that order. The tests read the outcome from the files, the log, the balloons and the paths
 * shown. The receiver is a separate process found through receiver.pid, so a machine stops it when
 * it goes out of scope.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/bridges/EasyEdaConnection.h"
#include "bridgecommon/BfmManifest.h"
#include "platform/ProcessInventory.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/support/PortHeldByOtherUser.h"

namespace easyeda_connection_test {

using namespace installer_fixtures;
using namespace torvane::easyeda;

// Write time given to the packaged files. Tests expect it on the installed receiver and add to it
// to make a file newer.
constexpr uint64_t kPackTime = 0x01DA1747A7A5A001ULL;

// EasyEDA Pro at its Linux place, the package with the receiver stand-in and
// an extension package, and a file manager that records what it was shown.
struct EasyEdaMachine {
    // The manifest is written only after both package files are in place; a test that later
    // changes the receiver's time calls Manifest again.
    explicit EasyEdaMachine(InstallerFixture& fixture) : fixture(fixture) {
        fixture.env().SetVariable("MIVRA_PROGRAM_FILES_DIR", (fixture.root() / "opt").string());
        fixture.env().SetVariable("ProgramW6432", "");
        // An empty file is enough to be detected. A folder of the same name is not, as
        // DetectionGivesOneRecordPerProgram checks.
        WriteFile(fixture.root() / "opt" / "easyeda-pro" / "easyeda-pro", "");
        package = fixture.programFolder() / "Lonvexes" / "EasyEDA";
        CopyProgram(EASYEDA_RECEIVER_STANDIN_PATH, package / "EasyEdaOdbExport");
        mivra::platform::SetLastWriteTime((package / "EasyEdaOdbExport").string(), kPackTime);
        WriteFile(package / "lonvex-bridge.eext", "extension package", kPackTime);
        Manifest();
        data = fixture.root() / "data" / "EasyEdaOdbExport";
        // The hook keeps a pointer to this machine, so the machine must not be copied or moved
        // while it is set. Returning true tells the installer that the package was shown.
        SetPackageRevealer([this](const std::string& path) {
            shown.push_back(path);
            return true;
        });
    }
    // The hook is cleared because it would otherwise outlive the machine it points to, also when a
    // test has put its own revealer in place.
    ~EasyEdaMachine() {
        SetPackageRevealer(nullptr);
        StopServer();
    }
    // A function of its own because ASSERT_TRUE returns from the function it stands in, which a
    // constructor does not allow. On failure only Manifest is left; the constructor goes on with
    // the failure recorded.
    void Manifest() {
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest(package.string(), message)) << message;
    }
    // Gives 0 while receiver.pid is missing or still empty, since pid then keeps its starting
    // value.
    pid_t ServerPid() const {
        long pid = 0;
        std::ifstream(data / "receiver.pid") >> pid;
        return static_cast<pid_t>(pid);
    }
    // Polls for up to 3000 * 10 ms, about 30 s. Passing the pid of an earlier receiver as other
    // keeps a leftover pid file from counting as the new one.
    bool WaitForServer(pid_t other = 0) const {
        for (int i = 0; i < 3000; ++i) {
            pid_t pid = ServerPid();
            // Signal 0 delivers nothing and only asks whether the process exists.
            if (pid > 0 && pid != other && kill(pid, 0) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void StopServer() {
        // The test for pid > 0 matters: kill with 0 would signal the whole process group of the
        // test program itself.
        if (pid_t pid = ServerPid(); pid > 0) kill(pid, SIGKILL);
        // Without this a later ServerPid would name a dead process. A file that is not there is no
        // error for fs::remove.
        fs::remove(data / "receiver.pid");
    }
    std::string Log() const { return ReadFile(data / "Logs" / "install.log"); }

    // Borrowed, so the fixture must be declared before the machine and outlive it.
    InstallerFixture& fixture;
    // The installer reads from package and writes the receiver, the staged package, the pid file
    // and the logs below data.
    fs::path package, data;
    // Filled only by the constructor's revealer; it stops growing once a test sets another one.
    std::vector<std::string> shown;
};

TEST(EasyEdaConnection, FirstRunInstallsAndStagesSecondRunFindsBothCurrent) {
    InstallerFixture fixture;
    EasyEdaMachine machine(fixture);
    ASSERT_TRUE(InstallIfNeeded()) << machine.Log();
    fs::path installed = machine.data / "EasyEdaOdbExport";
    fs::path staged = machine.data / "Packages" / "lonvex-bridge.eext";
    uint64_t time = 0;
    ASSERT_TRUE(mivra::platform::ReadLastWriteTime(installed.string(), time));
    // The installed copy carries the write time of the packaged one, not the time of the
    // installation.
    EXPECT_EQ(time, kPackTime);
    EXPECT_EQ(ReadFile(staged), "extension package");
    EXPECT_EQ(machine.shown, std::vector<std::string>({staged.string()}));
    EXPECT_TRUE(machine.WaitForServer());
    auto run = mivra::platform::RegistryKey::Open(mivra::platform::RegistryRoot::CurrentUser,
                                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->QueryText("EasyEdaOdbExport"), "\"" + installed.string() + "\" --server");
    std::string log = machine.Log();
    EXPECT_NE(
        log.find("Detected EasyEDA Pro: version= exe=" + (fixture.root() / "opt/easyeda-pro/easyeda-pro").string()),
        std::string::npos);
    EXPECT_NE(
        log.find("InstallIfNeeded: new package staged for manual Extension Manager import=" + staged.string() + "\r\n"),
        std::string::npos);

    // Forgets the runs of the first pass, so that Runs() below speaks of the second pass alone.
    fixture.ClearRuns();
    ASSERT_TRUE(InstallIfNeeded());
    EXPECT_TRUE(fixture.Runs().empty());  // the receiver is current: not run
    EXPECT_EQ(machine.shown.size(), 1u);  // no second window
    std::string again = machine.Log();
    std::string tail = "InstallIfNeeded: helper available and package already staged=" + staged.string() + "\r\n";
    // Both passes write to the same log, so its end is compared: this line must be the last one
    // written, not merely present.
    EXPECT_EQ(again.compare(again.size() - tail.size(), tail.size(), tail), 0) << again;
}

// Another user holds the receiver's port: the bridge is not set up, and the
// balloon and the install log name the port and that user.
TEST(EasyEdaConnection, APortHeldByAnotherUserIsNamedInTheBalloon) {
    if (geteuid() != 0) GTEST_SKIP() << "holding a port as another user needs root";
    // The port has to be taken before InstallIfNeeded looks at it, and stays taken until the test
    // ends.
    mivra::test::PortHeldByOtherUser held;
    ASSERT_TRUE(held.held());
    InstallerFixture fixture;
    // Points the bridge at the port that is held, so the number in the expected text is this one.
    fixture.env().SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(held.port()));
    EasyEdaMachine machine(fixture);
    EXPECT_FALSE(InstallIfNeeded());
    // Null when the user has no account entry. The text then reads "user uid 1234" for a user
    // 1234, and otherwise "user name (uid 1234)".
    const passwd* entry = getpwuid(mivra::test::PortHeldByOtherUser::kUser);
    const std::string uid = "uid " + std::to_string(mivra::test::PortHeldByOtherUser::kUser);
    const std::string text = "EasyEDA Lonvex: the receiver cannot start: port " + std::to_string(held.port()) +
                             " of 127.0.0.1 is held by user " +
                             (entry ? std::string(entry->pw_name) + " (" + uid + ")" : uid) +
                             ", which listens on it. Boards posted from EasyEDA Pro would reach that user.";
    EXPECT_EQ(fixture.balloons(), std::vector<std::string>{text});
    EXPECT_NE(machine.Log().find("InstallIfNeeded failed: " + text), std::string::npos) << machine.Log();
    EXPECT_TRUE(machine.shown.empty()) << "no package shown for a bridge that cannot receive";
}

TEST(EasyEdaConnection, AStubbornReceiverIsEndedAndReplaced) {
    // "1": it ignores the stop request and holds its program file;
    // "replaced": it only ignores the request, and its file was replaced
    // while it ran, so only the path it was started from names it.
    for (const char* kind : {"1", "replaced"}) {
        InstallerFixture fixture;
        EasyEdaMachine machine(fixture);
        // The receiver as an earlier install left it.
        fs::path installed = machine.data / "EasyEdaOdbExport";
        fs::create_directories(machine.data);
        std::string message;
        ASSERT_TRUE(SafeReplaceFile((machine.package / "EasyEdaOdbExport").string(), installed.string(), message))
            << message;
        // The old receiver is a direct child of the test, so that waitpid can later tell which
        // signal ended it.
        pid_t stubborn = fork();
        ASSERT_GE(stubborn, 0);
        if (stubborn == 0) {
            // Set in the child only: the receiver that InstallIfNeeded starts from the parent must
            // not become stubborn too.
            setenv("MIVRA_RECEIVER_STUBBORN", std::string(kind) == "1" ? "1" : "2", 1);
            // The full path is also passed as the program's own name, so the process can be
            // recognised by the path it was started from.
            execl(installed.c_str(), installed.c_str(), "--server", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and the buffered output
            // that the child copied from the parent.
            _exit(127);
        }
        // The process must be up before its file is swapped, or the new file would be the one
        // started.
        ASSERT_TRUE(machine.WaitForServer()) << kind;
        if (std::string(kind) == "replaced") {
            // Copied beside and then renamed: the running process keeps the old file, while the
            // path leads to a new one. Linux refuses to write into a program file that is being
            // executed.
            fs::copy_file(installed, installed.string() + ".new");
            // The copy would otherwise have the present time; with kPackTime it passes for the
            // earlier install.
            mivra::platform::SetLastWriteTime(installed.string() + ".new", kPackTime);
            fs::rename(installed.string() + ".new", installed);
        }
        // A newer receiver in the package.
        mivra::platform::SetLastWriteTime((machine.package / "EasyEdaOdbExport").string(), kPackTime + 10000000);
        // Written again so that the manifest is made from the package as InstallIfNeeded will find
        // it.
        machine.Manifest();

        ASSERT_TRUE(InstallIfNeeded()) << kind << machine.Log();
        // It is gone, ended by the request to end: the kill that follows
        // after 5 s was not needed.
        int status = 0;
        // WNOHANG makes waitpid return 0 for a process that still runs, so equality shows that it
        // had ended by the time InstallIfNeeded returned.
        ASSERT_EQ(waitpid(stubborn, &status, WNOHANG), stubborn) << kind;
        ASSERT_TRUE(WIFSIGNALED(status)) << kind;
        EXPECT_EQ(WTERMSIG(status), SIGTERM) << kind;
        uint64_t time = 0;
        ASSERT_TRUE(mivra::platform::ReadLastWriteTime(installed.string(), time));
        EXPECT_EQ(time, kPackTime + 10000000) << kind;
        EXPECT_NE(machine.Log().find("InstallIfNeeded: legacy helper stopped and replaced.\r\n"), std::string::npos)
            << kind;
        EXPECT_TRUE(machine.WaitForServer(stubborn)) << kind;
        // Exactly one: the old receiver is gone and the new one was not started twice.
        EXPECT_EQ(mivra::platform::ProcessesRunning(installed.string()).size(), 1u) << kind;
    }
}

// The steps share one machine and build on each other: the second attempt installs the receiver
// whose file the removal check at the end needs.
TEST(EasyEdaConnection, FailuresAreLoggedAndLeaveNothingHalfInstalled) {
    InstallerFixture fixture;
    EasyEdaMachine machine(fixture);
    fs::path installed = machine.data / "EasyEdaOdbExport";
    // The install verb fails in both attempts.
    fixture.Script({{"--install", "1"}});
    EXPECT_FALSE(InstallIfNeeded());
    std::string log = machine.Log();
    EXPECT_NE(log.find("InstallIfNeeded failed: helper install exit code=1\r\n"), std::string::npos);
    // Staging comes after the receiver's install, so a failed install must not even create the
    // folder.
    EXPECT_FALSE(fs::exists(machine.data / "Packages"));
    EXPECT_TRUE(machine.shown.empty());

    // No file manager takes the package.
    fixture.Script({});
    // Takes the place of the machine's recorder. The script is empty by now, so the install itself
    // succeeds and only the showing fails.
    SetPackageRevealer([](const std::string&) { return false; });
    EXPECT_FALSE(InstallIfNeeded());
    EXPECT_NE(machine.Log().find("InstallIfNeeded failed: Explorer could not select package="), std::string::npos);
    machine.StopServer();

    // The receiver missing from the package.
    fs::remove(machine.package / "EasyEdaOdbExport");
    EXPECT_FALSE(InstallIfNeeded());
    EXPECT_NE(machine.Log().find("InstallIfNeeded failed: EasyEDA Lonvex package is incomplete: EasyEdaOdbExport is "
                                 "missing from " +
                                 machine.package.string() + "."),
              std::string::npos);
    // Removal is left to the user: false, and every file stays.
    auto before = fs::file_size(installed);
    EXPECT_FALSE(UninstallAll());
    // fs::file_size throws for a missing file, so this also shows that the receiver is still
    // there.
    EXPECT_EQ(fs::file_size(installed), before);
    EXPECT_NE(machine.Log().find("Uninstall result: ManualImportRequired."), std::string::npos);
}

// A receiver that is not installed, and a package the file manager cannot
// show, reach the user with the reason: the install's exit code and the
// receiver's last words, a receiver that cannot start; the install log
// keeps the line it always had.
TEST(EasyEdaConnection, AFailedInstallReachesTheBalloonWithItsReason) {
    struct Case {
        const char* what;
        // Each row holds the argument it answers, the exit code and, after "say", the receiver's
        // words. With no rows the receiver installs normally.
        std::vector<std::vector<std::string>> script;
        bool executable;  // the packaged receiver
        bool shown;       // the file manager takes the package
        // Empty stands for the file manager's message, which contains the staged path and can be
        // built only once the case has its fixture.
        std::string balloon;
        std::string logged;
    };
    const std::string notInstalled = "EasyEDA Lonvex: the receiver was not installed: ";
    // A receiver that cannot start has no exit code of its own; the log then shows 4294967295,
    // which is -1 read as an unsigned 32-bit number, while the balloon gives the system's error
    // instead.
    const Case cases[] = {
        {"install fails with its words",
         {{"--install", "1", "say", "Cannot register helper startup."}},
         true,
         true,
         notInstalled + "EasyEdaOdbExport failed with exit code 1. Cannot register helper startup.",
         "helper install exit code=1"},
        {"install fails without words",
         {{"--install", "3"}},
         true,
         true,
         notInstalled + "EasyEdaOdbExport failed with exit code 3.",
         "helper install exit code=3"},
        {"cannot start",
         {},
         false,
         true,
         notInstalled + "Cannot start EasyEdaOdbExport. Windows error 5.",
         "helper install exit code=4294967295"},
        {"package not shown", {}, true, false, "", "Explorer could not select package="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerFixture fixture;
        EasyEdaMachine machine(fixture);
        fixture.Script(c.script);
        // Mode 0644 has no execute bit, and without one Linux refuses to run the file even for
        // root.
        if (!c.executable) fs::permissions(machine.package / "EasyEdaOdbExport", fs::perms(0644));
        if (!c.shown) SetPackageRevealer([](const std::string&) { return false; });
        EXPECT_FALSE(InstallIfNeeded());
        const std::string staged = (machine.data / "Packages" / "lonvex-bridge.eext").string();
        const std::string balloon = c.balloon.empty()
                                        ? "EasyEDA Lonvex: the file manager could not show the extension package " +
                                              staged + "; import it in EasyEDA Pro's Extension Manager."
                                        : c.balloon;
        // The whole list is compared, so a second balloon for the same failure would fail the case
        // too.
        EXPECT_EQ(fixture.balloons(), std::vector<std::string>{balloon});
        EXPECT_NE(machine.Log().find("InstallIfNeeded failed: " + c.logged), std::string::npos) << machine.Log();
        // An empty balloon marks the one case in which the receiver was installed and only the
        // showing failed, hence the package is staged.
        EXPECT_EQ(fs::exists(staged), c.balloon.empty()) << "staged only once the receiver is installed";
    }
}

TEST(EasyEdaConnection, DetectionGivesOneRecordPerProgram) {
    InstallerFixture fixture;
    EasyEdaMachine machine(fixture);
    using namespace mivra::platform;
    fs::path folder = fixture.root() / "opt" / "easyeda-pro";
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EasyEDA Pro";
    RegistrySetValue(RegistryRoot::CurrentUser, key, RegistryView::Default, "DisplayName", RegistryText("EasyEDA Pro"));
    RegistrySetValue(RegistryRoot::CurrentUser, key, RegistryView::Default, "InstallLocation",
                     RegistryText(folder.string()));
    // Quoted and followed by an icon index, unlike the plain folder above; both values and the
    // standard place lead to the same program and must give one record.
    RegistrySetValue(RegistryRoot::CurrentUser, key, RegistryView::Default, "DisplayIcon",
                     RegistryText("\"" + (folder / "easyeda-pro").string() + "\",0"));
    RegistrySetValue(RegistryRoot::LocalMachine, key, RegistryView::Registry64, "DisplayName",
                     RegistryText("easyeda pro"));  // other case: not considered
    RegistrySetValue(RegistryRoot::LocalMachine, key, RegistryView::Registry64, "DisplayIcon",
                     RegistryText((fixture.root() / "other" / "easyeda-pro").string()));
    // The program exists, so only the spelling of the name can keep this entry out.
    WriteFile(fixture.root() / "other" / "easyeda-pro", "");
    std::vector<TEasyEDADetectionInfo> list = DetectInstallations();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ExecutablePath, (folder / "easyeda-pro").string());
    EXPECT_EQ(list[0].InstallFolder, folder.string());
    EXPECT_EQ(list[0].UserDataFolder, (fixture.root() / "documents" / "EasyEDA-Pro").string());
    EXPECT_FALSE(list[0].ReceiverInstalled);
    fs::remove(folder / "easyeda-pro");
    // The path exists again, but as a folder: existence alone does not make it a program.
    fs::create_directories(folder / "easyeda-pro");
    EXPECT_TRUE(DetectInstallations().empty());
}

TEST(EasyEdaConnection, InstallLogStartsAfreshBeforeItPassesOneMebibyte) {
    InstallerFixture fixture;
    fs::path log = fixture.root() / "data" / "EasyEdaOdbExport" / "Logs" / "install.log";
    WriteInstallLog("first");
    size_t lineSize = fs::file_size(log);
    // Filled so that the next line of the same size ends exactly at the limit.
    WriteFile(log, std::string(kInstallLogLimitBytes - lineSize, 'x'));
    // The same text gives a line of the same size. If a line has 30 bytes, the filler has 30 less
    // than the limit, and a file that lands exactly on the limit is kept.
    WriteInstallLog("first");
    EXPECT_EQ(fs::file_size(log), kInstallLogLimitBytes);
    // The file is full, so this line starts a new one: the text begins with the bracket of a log
    // line and no longer with the filler.
    WriteInstallLog("second");
    std::string text = ReadFile(log);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.substr(text.size() - 8), "second\r\n");
    // An overlong line is cut to 8192 bytes, its prefix included; CR LF is added after the cut,
    // hence the 2.
    WriteInstallLog(std::string(9000, 'm'));
    text = ReadFile(log);
    size_t last = text.rfind('[');
    EXPECT_EQ(text.size() - last, 8192u + 2u);
}

TEST(EasyEdaConnection, PackageChoiceAndStaging) {
    InstallerFixture fixture;
    fs::path package = fixture.root() / "pkg";
    WriteFile(package / "build" / "dist" / "a.eext", "a", kPackTime);
    WriteFile(package / "dist" / "b.eext", "b", kPackTime + 100);
    // The folder build/dist goes before dist, although the package in dist has the later time.
    EXPECT_EQ(FindPackage(package.string()), (package / "build" / "dist" / "a.eext").string());
    WriteFile(package / "old.EEXT", "o", kPackTime);
    WriteFile(package / "new.eext", "n", kPackTime + 1);
    fs::create_directories(package / "folder.eext");
    // A package directly in the folder goes before both subfolders. Among those the later time
    // wins, here by 1, and a folder with the extension is not taken.
    EXPECT_EQ(FindPackage(package.string()), (package / "new.eext").string());
    std::string staged, error;
    ASSERT_TRUE(PreparePackage(package.string(), staged, error)) << error;
    EXPECT_EQ(staged, (fixture.root() / "data" / "EasyEdaOdbExport" / "Packages" / "new.eext").string());
    EXPECT_EQ(ReadFile(staged), "n");
    fs::remove_all(package);
    EXPECT_FALSE(PreparePackage(package.string(), staged, error));
    EXPECT_EQ(error, "No EasyEDA Bridge .eext package was found.");
}

}  // namespace easyeda_connection_test
