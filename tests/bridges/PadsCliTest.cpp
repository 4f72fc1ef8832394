// The PADS bridge as Mivra runs it, through bridge_installer_cli placed in
// the fixture's program folder (so that its package folder is the
// fixture's): the first install of the eight items with their digests
// checked against sha256sum and the records decoded by iconv, the status,
// the lock held by another process, the removal after PADS was updated, and
// kill sweeps over the install, update and removal commits.

#include <gtest/gtest.h>

#include <iostream>

#include "app/bridges/PadsBridge.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/NamedMutex.h"
#include "tests/bridges/KillSweep.h"
#include "tests/bridges/PadsFixture.h"

namespace pads_cli_test {

namespace fs = std::filesystem;
using installer_fixtures::DecodeUtf16Ini;
using installer_fixtures::ReadFile;
using installer_fixtures::ReferenceDigest;

class PadsCli : public pads_fixture::PadsFixture {
public:
    // The cli acts for the Mivra beside it (a stand-in file: the target
    // settings only name it).
    PadsCli() {
        installer_fixtures::CopyProgram(BRIDGE_INSTALLER_CLI_PATH, cli());
        installer_fixtures::WriteFile(programFolder() / "Mivra", "");
    }
    fs::path cli() const { return programFolder() / "bridge_installer_cli"; }
    installer_fixtures::CommandRun Cli(const std::string& verb) const {
        return installer_fixtures::RunCommand(installer_fixtures::Quoted(cli()) + " pads " + verb + " 2>&1");
    }
};

TEST(PadsOperation, InstallStatusAndRemovalThroughTheCli) {
    PadsCli fixture;
    installer_fixtures::CommandRun run = fixture.Cli("install");
    ASSERT_EQ(run.code, 0) << run.output;
    std::string expected = pads_fixture::kScripts;
    expected.insert(expected.find("[Other]"), "Script#1=" + fixture.item(1).string() + "\r\n");
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), expected);
    EXPECT_FALSE(fs::exists(fixture.user() / "install-pending.ini"));

    std::map<std::string, std::string> record = DecodeUtf16Ini(fixture.item(6));
    EXPECT_EQ(ReadFile(fixture.item(6)).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(record["Owner"], torvane::pads::kOwnerText);
    EXPECT_EQ(std::string(torvane::pads::kOwnerText).size(), 18u);
    EXPECT_EQ(record["Revision"], "1");
    EXPECT_EQ(record["Root"], fixture.user().string());
    EXPECT_EQ(record["Startup"], fixture.scriptsIni().string());
    EXPECT_EQ(record["Scheme"], fixture.item(5).string());
    for (int n = 0; n < 6; ++n) EXPECT_EQ(record["File" + std::to_string(n)], ReferenceDigest(fixture.item(n))) << n;

    ASSERT_EQ(fixture.Backups().size(), 1u);
    std::map<std::string, std::string> receipt = DecodeUtf16Ini(fixture.Backups()[0] / "receipt.ini");
    EXPECT_EQ(receipt["Operation"], "Install");
    EXPECT_EQ(receipt["Result"], "Complete");
    for (int n = 0; n < torvane::pads::kItemCount; ++n) {
        std::string number = std::to_string(n);
        EXPECT_EQ(receipt["Path" + number], fixture.item(n).string()) << n;
        EXPECT_EQ(receipt["Before" + number], n == 7 ? ReferenceDigest(fixture.Backups()[0] / "original-7") : "") << n;
        EXPECT_EQ(receipt["After" + number], ReferenceDigest(fixture.item(n))) << n;
    }
    EXPECT_EQ(ReadFile(fixture.Backups()[0] / "original-7"), pads_fixture::kScripts);

    torvane::bridge::TBridgeTargetSettings settings;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::pads::TargetSettingsPath(), settings));
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(settings.Arguments, "-open-odbpp:\"%ODBPP%\"");
    EXPECT_EQ(settings.ExecutablePath, (fixture.cli().parent_path() / "Mivra").string())
        << "Mivra, never the installer";

    run = fixture.Cli("status");
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find("current: yes"), std::string::npos) << run.output;

    // PADS updated to another build: installing is refused, the removal
    // still takes the bridge and its start-up entry away.
    fixture.SetBuild(9497);
    run = fixture.Cli("install");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("PADS Lonvex: The tested PADS Pro Essentials 2604 Update 1 installation was not "
                              "found. Other editions are not yet supported."),
              std::string::npos)
        << run.output;
    run = fixture.Cli("remove");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), pads_fixture::kScripts);
    for (int n : {0, 1, 2, 3, 5}) EXPECT_FALSE(fs::exists(fixture.item(n))) << n;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::pads::TargetSettingsPath(), settings));
    EXPECT_FALSE(settings.Enabled);
}

// The operation lock belongs to the session: held by this process, another
// process's operation is refused with nothing changed.
TEST(PadsOperation, SecondProcessIsRefusedByTheSessionLock) {
    PadsCli fixture;
    mivra::platform::NamedMutex held;
    ASSERT_EQ(held.Create(torvane::pads::kLockName), mivra::platform::NamedMutex::Result::Created);
    std::map<std::string, std::string> before = fixture.Tree();
    for (const char* verb : {"install", "remove"}) {
        installer_fixtures::CommandRun run = fixture.Cli(verb);
        EXPECT_EQ(run.code, 1) << verb;
        EXPECT_NE(run.output.find("balloon: PADS Lonvex: Another PADS Bridge installation is active."),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(fixture.Tree(), before);
    EXPECT_TRUE(fixture.Backups().empty());
    held.Release();
    EXPECT_EQ(fixture.Cli("install").code, 0);
}

// A run killed at any step leaves what the next run settles: after it the
// folders hold the state before or the state an undisturbed run makes, with
// no guard, temporary or staged file anywhere, the backup folders included.
TEST(PadsOperation, EveryKilledStepIsSettledByTheNextRun) {
    struct Case {
        const char* label;
        const char* verb;
        bool installFirst;
        bool newerPackage;
    };
    const Case cases[] = {{"first install", "install", false, false},
                          {"update", "install", true, true},
                          {"removal", "remove", true, false}};
    for (const Case& c : cases) {
        PadsCli fixture;
        if (c.installFirst) {
            ASSERT_EQ(fixture.Cli("install").code, 0) << c.label;
        }
        if (c.newerPackage) fixture.WritePackage(" 2", pads_fixture::kNewerPackageTime);
        std::vector<fs::path> roots = {fixture.user(), fs::path(fixture.paths.SessionToolbar).parent_path(),
                                       fixture.scriptsIni().parent_path()};
        std::string command = installer_fixtures::Quoted(fixture.cli()) + " pads " + c.verb + " 2>&1";
        std::string failure;
        std::vector<kill_sweep::Row> rows =
            kill_sweep::Sweep(roots, fixture.backupRoot(), fixture.root() / "steps.log", command, command, failure);
        ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
        ASSERT_GT(rows.size(), 10u) << c.label;
        bool committed = false;
        for (const kill_sweep::Row& row : rows) {
            std::cout << "PADS " << c.label << ": killed at " << row.step << " -> " << row.reached << "\n";
            EXPECT_TRUE(row.reached == "new") << c.label << ", killed at " << row.step << ": " << row.reached;
            committed = committed || row.step.find(" write ") != std::string::npos ||
                        row.step.find(" rename ") != std::string::npos;
        }
        EXPECT_TRUE(committed) << c.label << ": the sweep reached no commit step";
        rows =
            kill_sweep::RandomSweep(roots, fixture.backupRoot(), command, command, 30, unsigned(&c - cases), failure);
        ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
        for (const kill_sweep::Row& row : rows) {
            std::cout << "PADS " << c.label << ": killed at " << row.step << " -> " << row.reached << "\n";
            EXPECT_EQ(row.reached, "new") << c.label << ", killed at " << row.step;
        }
    }
}

}  // namespace pads_cli_test
