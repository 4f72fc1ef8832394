#include <gtest/gtest.h>
#include <unistd.h>

#include "app/bridges/CadstarConnection.h"
#include "app/bridges/InstallerServices.h"
#include "platform/Mailslot.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"

namespace cadstar_connection_test {

using namespace installer_fixtures;
using namespace torvane::cadstar;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistrySetValue;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;

struct CadstarMachine {
    explicit CadstarMachine(InstallerFixture& fixture, const std::string& setup = SETUP_STANDIN_PATH)
        : fixture(fixture) {
        package = fixture.programFolder() / "Lonvexes" / "CADSTAR";
        CopyProgram(setup, package / "install" / "CadstarExportSetup");
        // Only the path is worked out here; the folder is not created.
        data = fixture.root() / "data" / "Torvane" / "CadstarOdbExport";
    }
    // Builds the line fixture.Runs() is expected to hold for one action, its fields joined by
    // bars. HostStatus gives "CadstarExportSetup|<package
    // folder>|-Action|HostStatus|-AllInstances".
    std::string Run(const char* action) const {
        return "CadstarExportSetup|" + package.string() + "|-Action|" + action + "|-AllInstances";
    }
    InstallerFixture& fixture;
    fs::path package, data;
};

// Writes the two steps by which COM finds a program: the name Cadstar.Application leads to a class
// id, and the class id to its LocalServer32 path. Both go into the 32-bit view.
void RegisterCadstar(const std::string& classId, const std::string& server) {
    RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Cadstar.Application\\CLSID",
                     RegistryView::Registry32, "", RegistryText(classId));
    RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + classId + "\\LocalServer32",
                     RegistryView::Registry32, "", RegistryText(server));
}

TEST(CadstarConnection, HostIsTheRegisteredDeseditOnly) {
    InstallerFixture fixture;
    fs::path desedit = fixture.root() / "CADSTAR 2024" / "Programs" / "desedit.exe";
    WriteFile(desedit, "");
    struct Case {
        std::string classId, server;
        bool detected;
    };
    // The path may be quoted or bare and the class id in lower case. Refused are an argument after
    // the path, a class id that differs in its last digit (AB6 for AB5), a desedit.exe that was
    // never written to disk, and a folder in place of the program.
    const Case cases[] = {
        {kCadstarClassId, "\"" + desedit.string() + "\"", true},
        {"{8be487b1-319f-11d0-b92f-0020afc12ab5}", desedit.string(), true},
        {kCadstarClassId, "\"" + desedit.string() + "\" /Automation", false},
        {"{8BE487B1-319F-11D0-B92F-0020AFC12AB6}", desedit.string(), false},
        {kCadstarClassId, (fixture.root() / "desedit.exe").string(), false},
        {kCadstarClassId, (fixture.root() / "CADSTAR 2024" / "Programs").string(), false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case registered, so that each result rests on its own entries.
        mivra::platform::RegistryDeleteTree(RegistryRoot::LocalMachine, "SOFTWARE");
        RegisterCadstar(c.classId, c.server);
        EXPECT_EQ(DetectHost(), c.detected) << c.classId << " " << c.server;
    }
    // In the 64-bit view only: not registered for CADSTAR.
    mivra::platform::RegistryDeleteTree(RegistryRoot::LocalMachine, "SOFTWARE");
    RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Cadstar.Application\\CLSID",
                     RegistryView::Registry64, "", RegistryText(kCadstarClassId));
    EXPECT_FALSE(DetectHost());
}

TEST(CadstarConnection, StatusTenThenInstallWritesTheTargetFileNamingTheLiveMailslot) {
    InstallerFixture fixture;
    CadstarMachine machine(fixture);
    const std::string installed = (machine.data / "Installed.ini").string();
    // An entry is the action, its exit code and optionally something to do. Status 10 leads on to
    // HostInstall, which exits with 0 and writes Enabled=1 under [Bridge] in Installed.ini;
    // without that line UpdateTargetSettings would write nothing.
    fixture.Script({{"HostStatus", "10"}, {"HostInstall", "0", "write-ini", installed, "Bridge", "Enabled", "1"}});
    // The process id keeps the name apart from that of another test process running at the same
    // time.
    const std::string name = "Torvane.ODBpp." + std::to_string(getpid());
    mivra::platform::MailslotServer mailslot;
    ASSERT_TRUE(mailslot.Create(name, 32767));
    torvane::bridge::SetCurrentBridgeMailslotName(name);

    ASSERT_TRUE(InstallIfNeeded());
    ASSERT_TRUE(UpdateTargetSettings());
    // The name is held outside this test, so it is cleared again before later tests in the same
    // process can pick it up.
    torvane::bridge::SetCurrentBridgeMailslotName("");
    // Exactly two runs, in this order: UpdateTargetSettings does not start the setup program.
    EXPECT_EQ(fixture.Runs(), std::vector<std::string>({machine.Run("HostStatus"), machine.Run("HostInstall")}));
    EXPECT_TRUE(fixture.balloons().empty());

    torvane::bridge::TBridgeTargetSettings settings;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings((machine.data / "BridgeTarget.ini").string(), settings));
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(settings.ProgramName, "Mivra");
    EXPECT_EQ(settings.ExecutablePath, torvane::bridge::BridgeProgramPath());
    EXPECT_EQ(settings.Arguments, "-open-odbpp:\"%ODBPP%\"");
    EXPECT_EQ(settings.MailslotName, name);
    // The name reaches the running mailslot.
    ASSERT_TRUE(mivra::platform::MailslotWrite(settings.MailslotName, "ping", 4));
    auto message = mailslot.Read(1000);
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->begin(), message->end()), "ping");
}

TEST(CadstarConnection, EveryFailureShowsItsTextAndWritesNoTargetFile) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> script;
        bool policy;
        bool result;
        std::vector<std::string> runs;  // actions run
        std::string balloon;            // "" for none
    };
    const std::string unverified =
        "CADSTAR Lonvex: CADSTAR Bridge status could not be verified. Automatic installation was skipped; review the "
        "supported installation/profile in the CADSTAR manager.";
    // Status 0 means there is nothing to do and counts as success, while 10 asks for an install.
    // Status 5 ends in the "could not be verified" balloon without an install being tried. An
    // install that exits with 20 fails silently, one with 7 shows a balloon. Without the policy
    // the program is not run at all, not even for its status.
    const Case cases[] = {
        {"install fails with 20",
         {{"HostStatus", "10"}, {"HostInstall", "20"}},
         true,
         false,
         {"HostStatus", "HostInstall"},
         ""},
        {"status 5", {{"HostStatus", "5"}}, true, false, {"HostStatus"}, unverified},
        {"install ends with 7",
         {{"HostStatus", "10"}, {"HostInstall", "7"}},
         true,
         false,
         {"HostStatus", "HostInstall"},
         "CADSTAR Lonvex: CADSTAR operation was not completed. No successful install/removal is reported."},
        {"already installed", {{"HostStatus", "0"}}, true, true, {"HostStatus"}, ""},
        {"no policy", {{"HostStatus", "0"}}, false, false, {}, "policy"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the runs and balloons of one from being counted in the
        // next.
        InstallerFixture fixture;
        CadstarMachine machine(fixture, c.policy ? SETUP_STANDIN_PATH : SETUP_STANDIN_NOPOLICY_PATH);
        fixture.Script(c.script);
        EXPECT_EQ(InstallIfNeeded(), c.result) << c.what;
        std::vector<std::string> expected;
        for (const std::string& action : c.runs) expected.push_back(machine.Run(action.c_str()));
        EXPECT_EQ(fixture.Runs(), expected) << c.what;
        // "policy" is only a marker. The real text ends with the path of the setup program, which
        // is not known until the machine has been built.
        std::string balloon = c.balloon == "policy"
                                  ? "CADSTAR Lonvex: " + std::string(torvane::bridge::kTimestampPolicyText) +
                                        (machine.package / "install" / "CadstarExportSetup").string()
                                  : c.balloon;
        EXPECT_EQ(fixture.balloons(), balloon.empty() ? std::vector<std::string>() : std::vector<std::string>{balloon})
            << c.what;
        // Installed.ini was never enabled: nothing is written.
        EXPECT_FALSE(UpdateTargetSettings()) << c.what;
        EXPECT_FALSE(fs::exists(machine.data / "BridgeTarget.ini")) << c.what;
    }
    // No CadstarMachine this time, so the package folder is not filled and the balloon about the
    // missing package is the one expected.
    InstallerFixture fixture;
    EXPECT_FALSE(InstallIfNeeded());
    EXPECT_EQ(fixture.balloons(), std::vector<std::string>({"CADSTAR Lonvex: The private CADSTAR installer package is "
                                                            "missing from Lonvexes\\CADSTAR."}));
}

TEST(CadstarConnection, RemovalCountsOnlyExitTen) {
    struct Case {
        const char* code;
        bool result;
        bool balloon;
    };
    // For HostRemove, 10 is the success code, and 0 is not. Codes 0 and 21 fail without a word,
    // whereas 4 fails with a balloon; only the number of balloons is compared, not their text.
    for (const Case& c :
         {Case{"10", true, false}, Case{"21", false, false}, Case{"0", false, false}, Case{"4", false, true}}) {
        InstallerFixture fixture;
        CadstarMachine machine(fixture, SETUP_STANDIN_NOPOLICY_PATH);  // removal needs no policy
        fixture.Script({{"HostRemove", c.code}});
        EXPECT_EQ(Uninstall(), c.result) << c.code;
        EXPECT_EQ(fixture.Runs(), std::vector<std::string>({machine.Run("HostRemove")}));
        EXPECT_EQ(fixture.balloons().size(), c.balloon ? 1u : 0u) << c.code;
    }
}

TEST(CadstarConnection, InstalledIniEnabledMeansExactlyOne) {
    InstallerFixture fixture;
    fs::path ini = fixture.root() / "Installed.ini";
    // The value is read as a leading number and must come to 1: "01" and "1x" do, while "2", "-1"
    // and an empty value do not. Section and key names match in either case, and spaces around the
    // key and value are ignored. Enabled=1 in another section does not count.
    const std::pair<const char*, bool> cases[] = {
        {"[Bridge]\nEnabled=1\n", true},  {"[bridge]\r\nenabled = 1 \r\n", true}, {"[Bridge]\nEnabled=2\n", false},
        {"[Bridge]\nEnabled=01\n", true}, {"[Bridge]\nEnabled=1x\n", true},       {"[Bridge]\nEnabled=-1\n", false},
        {"[Bridge]\nEnabled=\n", false},  {"[Other]\nEnabled=1\n", false},        {"", false},
    };
    for (const auto& [text, enabled] : cases) {
        WriteFile(ini, text);
        EXPECT_EQ(ReadBridgeEnabled(ini.string()), enabled) << text;
    }
    // A missing file reads as not enabled, the same as an empty one.
    EXPECT_FALSE(ReadBridgeEnabled((fixture.root() / "missing.ini").string()));
}

}  // namespace cadstar_connection_test
