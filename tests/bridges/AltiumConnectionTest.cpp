/*
 * Checks how Altium installations are found and how the bridge's setup program is run for them,
 * down to the message the user gets. Each test that touches the system first makes an
 * InstallerFixture, then fills in registry entries, folders and a package whose program answers
 * with scripted exit codes. Detection joins an uninstall entry, a program file, a profile folder
 * and a user registry key through one GUID. The records it gives drive the removal runs, while
 * installing begins with a status run that picks the next verb. The fixture's list of runs shows
 * what was started and with which arguments, and its balloons show which failures were reported.
 */
#include <gtest/gtest.h>

#include "app/bridges/AltiumConnection.h"
#include "app/bridges/SetupRuns.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"

namespace altium_connection_test {

using namespace installer_fixtures;
using namespace torvane::altium;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistrySetValue;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;

const std::string kGuid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

void AddUninstallEntry(RegistryView view, const std::string& key, const std::string& displayName,
                       const std::string& guid, const std::string& location, const std::string& icon = "") {
    std::string path = kUninstall + "\\" + key;
    RegistrySetValue(RegistryRoot::LocalMachine, path, view, "DisplayName", RegistryText(displayName));
    RegistrySetValue(RegistryRoot::LocalMachine, path, view, "DisplayVersion", RegistryText("24.1.2.15"));
    RegistrySetValue(RegistryRoot::LocalMachine, path, view, "UninstallString",
                     RegistryText("\"C:\\x\\uninstall.exe\" -UniqueID:\"" + guid + "\""));
    RegistrySetValue(RegistryRoot::LocalMachine, path, view, "InstallLocation", RegistryText(location));
    if (!icon.empty()) RegistrySetValue(RegistryRoot::LocalMachine, path, view, "DisplayIcon", RegistryText(icon));
}

// An installation with its program file, profile folder and HKCU branch.
void AddInstallation(InstallerFixture& fixture, const std::string& guid) {
    fs::path location = fixture.root() / ("Altium" + guid);
    WriteFile(location / "X2.exe", "");
    AddUninstallEntry(RegistryView::Registry32, "Altium " + guid, "Altium Designer 24.1.2", guid, location.string());
    fs::create_directories(fixture.root() / "config" / "Altium" / ("AD24 " + guid));
    mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\AD24 " + guid);
}

// A complete package with the stand-in as its bridge program.
fs::path MakePackage(InstallerFixture& fixture, const std::string& program = SETUP_STANDIN_PATH) {
    // The seven files besides the program only have to exist, so one letter is enough for each.
    // InstallIfNeeded wants them present before it starts anything.
    fs::path package = fixture.programFolder() / "Lonvexes" / "AltiumDesigner";
    for (const char* file :
         {"Script/AltiumOdbExport.PrjScr", "Script/AltiumOdbExport.pas", "Script/Altium_ODBpp_WaitForm.pas",
          "Script/Altium_ODBpp_WaitForm.dfm", "Runtime/Bridge.OutJob", "Assets/odbpp-toolbar-legacy.bmp",
          "Assets/odbpp-toolbar-activebar.png"})
        WriteFile(package / file, "x");
    CopyProgram(program, package / "AltiumOdbExport");
    return package;
}

TEST(AltiumConnection, OneGuidInTwoViewsGivesOneUsableInstallation) {
    InstallerFixture fixture;
    fs::path location = fixture.root() / "AD24";
    WriteFile(location / "X2.exe", "");
    std::string lower = kGuid;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    AddUninstallEntry(RegistryView::Registry32, "Altium Designer", "Altium Designer 24.1.2", kGuid, location.string(),
                      "\"" + (location / "X2.exe").string() + "\",0");
    // The same GUID in lower case and in the other view must merge with the first entry. The
    // record keeps the 32-bit view and that entry's upper-case spelling, as the checks on
    // Is64BitView and InstanceGuid show.
    AddUninstallEntry(RegistryView::Registry64, "AD-64", "ALTIUM DESIGNER 24.1.2", lower, location.string());
    // Entries that never become records.
    AddUninstallEntry(RegistryView::Registry64, "Viewer", "Altium Designer Viewer", "{" + kGuid.substr(1), "/x");
    AddUninstallEntry(RegistryView::Registry64, "Dot", "Altium Designer 24.", "{" + kGuid.substr(1), "/x");
    // The display name is acceptable, but without an UninstallString there is no GUID to identify
    // the instance.
    RegistrySetValue(RegistryRoot::LocalMachine, kUninstall + "\\NoMarker", RegistryView::Registry64, "DisplayName",
                     RegistryText("Altium Designer"));
    fs::create_directories(fixture.root() / "config" / "Altium" / ("Altium Designer " + lower));
    mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\ALTIUM DESIGNER " + kGuid);

    std::vector<InstalledAltiumVersion> list = DetectInstallations();
    ASSERT_EQ(list.size(), 1u);
    const InstalledAltiumVersion& record = list[0];
    EXPECT_FALSE(record.Is64BitView);
    EXPECT_EQ(record.InstanceGuid, kGuid);
    EXPECT_EQ(record.Error, "");
    EXPECT_EQ(record.ExecutablePath, (location / "X2.exe").string());
    EXPECT_EQ(record.Major * 10000 + record.Minor * 100 + record.Build, 240102);
    std::string folder = (fixture.root() / "config" / "Altium" / ("Altium Designer " + lower)).string();
    EXPECT_EQ(record.ProfileFolder, folder);
    EXPECT_EQ(record.RcsPath, folder + "/DXP.RCS");
    // The key is spelt like the profile folder, with the GUID in lower case, and not like the
    // registry key made above in capitals. Registry names ignore case, so both spellings reach the
    // same key.
    EXPECT_EQ(record.GlobalProjectsKey, "Software\\Altium\\Altium Designer " + lower +
                                            "\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects");
}

TEST(AltiumConnection, UnservableInstallationsCarryTheirReason) {
    InstallerFixture fixture;
    const std::string twoProfiles = "{11111111-2222-3333-4444-555555555555}";
    const std::string noProgram = "{66666666-7777-8888-9999-AAAAAAAAAAAA}";
    AddInstallation(fixture, twoProfiles);
    // A second folder ending in the same GUID makes the profile ambiguous. Detection then picks
    // neither: the record stays in the list with its error, and the profile folder and the RCS
    // path are empty.
    fs::create_directories(fixture.root() / "config" / "Altium" / ("Other " + twoProfiles));
    AddUninstallEntry(RegistryView::Registry32, "NoProgram", "Altium Designer", noProgram, "");
    std::vector<InstalledAltiumVersion> list = DetectInstallations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Error, "Missing or ambiguous profile/registry instance for " + twoProfiles);
    EXPECT_EQ(list[0].ProfileFolder, "");
    EXPECT_EQ(list[0].RcsPath, "");
    // An empty install location is never looked up in the current folder.
    EXPECT_EQ(list[1].Error, "Verified X2.exe/dxp.exe not found for this instance.");
    std::string error;
    // A record with an error is refused with that same error, before "/x" could matter as a
    // program path.
    EXPECT_FALSE(RunBridgeInstallerForProfiles(list[1], "/x", "--uninstall", 0, error));
    EXPECT_EQ(error, "Verified X2.exe/dxp.exe not found for this instance.");
}

TEST(AltiumConnection, TextRules) {
    // Case is ignored, and Develop or Agile may stand before the number. The number must be set
    // off by a space and consist of digit groups joined by single dots, so "24.", "24..1" and a
    // bare space at the end are all refused.
    const std::pair<const char*, bool> names[] = {
        {"Altium Designer", true},           {"altium designer 24.1.2", true}, {"Altium Designer Develop 25", true},
        {"Altium Designer Agile 1.2", true}, {"Altium Designer 24.", false},   {"Altium Designer24", false},
        {"Altium Designer Viewer", false},   {"Altium Designer 24..1", false}, {"Altium Designer ", false},
    };
    for (const auto& [name, accepted] : names) EXPECT_EQ(IsAltiumDesignerDisplayName(name), accepted) << name;
    struct Version {
        const char* text;
        int32_t major, minor, build;
    };
    for (const Version& v : {Version{"24", 24, 0, 0}, Version{"", 0, 0, 0}, Version{"24.1.2.15", 24, 1, 2},
                             Version{" -3.x", -3, 0, 0}, Version{"7.8.", 7, 8, 0}}) {
        // The outputs start at 9, a value none of the cases expects, so a part that ParseVersion
        // leaves unset shows up. Parts that are missing or not numeric must become 0: " -3.x"
        // gives -3, 0, 0.
        int32_t major = 9, minor = 9, build = 9;
        ParseVersion(v.text, major, minor, build);
        EXPECT_EQ(std::vector<int32_t>({major, minor, build}), std::vector<int32_t>({v.major, v.minor, v.build}))
            << v.text;
    }
    EXPECT_EQ(ExtractUniqueIdGuid("u.exe -UniqueID:\"{AB}\" -x"), "{AB}");
    // The marker is matched with its exact case, unlike the display names and the GUIDs
    // themselves.
    EXPECT_EQ(ExtractUniqueIdGuid("u.exe -uniqueid:\"{AB}\""), "");
    // Quotes and the icon index after the comma are both taken off; the space inside the quoted
    // path must survive.
    EXPECT_EQ(IconExecutablePath("\"C:\\a b\\X2.exe\",0"), "C:\\a b\\X2.exe");
    EXPECT_EQ(IconExecutablePath("C:\\X2.exe,3"), "C:\\X2.exe");
    EXPECT_TRUE(IsExactInstanceGuid(kGuid));
    EXPECT_FALSE(IsExactInstanceGuid("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G}"));
    // Dropping the opening brace and adding a closing one keeps the length at 38, so this text can
    // only be refused for its form and not for its size.
    EXPECT_FALSE(IsExactInstanceGuid(kGuid.substr(1) + "}"));
}

TEST(AltiumConnection, InstallChoosesTheVerbFromTheStatusAndReadsTheExitCodes) {
    struct Case {
        int status, second;
        bool result;
        const char* verb;
    };
    // Status 0 leads to --update, while 10 and 20 lead to --install. The second exit code is then
    // read by verb: 30 is accepted after an update but counts as a failure after an install.
    const Case cases[] = {
        {0, 0, true, "--update"},   {0, 30, true, "--update"},    {10, 30, false, "--install"},
        {20, 0, true, "--install"}, {10, 40, false, "--install"}, {0, 2, false, "--update"},
    };
    // A new fixture for each case keeps the list of runs to that case's own two.
    for (const Case& c : cases) {
        InstallerFixture fixture;
        fs::path package = MakePackage(fixture);
        fixture.Script({{"--status", std::to_string(c.status)},
                        {"--install", std::to_string(c.second)},
                        {"--update", std::to_string(c.second)}});
        EXPECT_EQ(InstallIfNeeded(), c.result) << c.status << " " << c.second;
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        // Each entry is the program's name, its working folder and its arguments, joined by bars.
        // The whole list is compared, so a third run, a swapped order or a status run given
        // --package would fail the test.
        EXPECT_EQ(fixture.Runs(),
                  std::vector<std::string>({
                      std::string("AltiumOdbExport|") + cwd + "|--status|--quiet",
                      std::string("AltiumOdbExport|") + cwd + "|" + c.verb + "|--quiet|--package|" + package.string(),
                  }));
    }
}

// At Mivra's start a status run that does not end is left going, the
// install is put off (never beside it), and the user is told.
TEST(AltiumConnection, AtStartUpASetupStillRunningIsLeftWithANote) {
    InstallerFixture fixture;
    MakePackage(fixture);
    // The status run sleeps one second longer than the start-up bound, so the wait has to give up
    // first. Its exit code 0 would otherwise have led to an update.
    fixture.Script({{"--status", "0", "sleep", std::to_string(torvane::bridge::kStartUpSetupBoundMs + 1000)}});
    {
        // The inner scope keeps the start-up bound to this one install call.
        const torvane::bridge::StartUpSetupBound bound;
        EXPECT_FALSE(InstallIfNeeded());
    }
    EXPECT_EQ(fixture.Runs().size(), 1u) << "the status run only";
    ASSERT_FALSE(fixture.balloons().empty());
    // rfind with position 0 can match only at the start of the text, so this tests the beginning
    // of the balloon and leaves its ending open.
    EXPECT_EQ(fixture.balloons().front().rfind("Altium Lonvex: Set-up still running at Mivra's start;", 0), 0u)
        << fixture.balloons().front();
    EXPECT_EQ(fixture.balloons().back().rfind("Altium Lonvex: Set-up put off:", 0), 0u) << fixture.balloons().back();
}

TEST(AltiumConnection, InstallingRunsNeedThePolicyAndTheWholePackage) {
    {
        InstallerFixture fixture;
        MakePackage(fixture, SETUP_STANDIN_NOPOLICY_PATH);
        EXPECT_FALSE(InstallIfNeeded());
        // The status query still runs; the install run is refused unstarted.
        ASSERT_EQ(fixture.Runs().size(), 1u);
        EXPECT_NE(fixture.Runs()[0].find("|--status|--quiet"), std::string::npos);
        std::string error;
        torvane::bridge::SetupRun run;
        std::string program = (fixture.programFolder() / "Lonvexes/AltiumDesigner/AltiumOdbExport").string();
        EXPECT_FALSE(RunBridgeInstaller(program, {"--update", "--quiet"}, run, error));
        EXPECT_EQ(error, std::string(torvane::bridge::kTimestampPolicyText) + program);
        // Tells a refusal before the start apart from a run that started and then failed.
        EXPECT_FALSE(run.started);
        // Removal does not ask for the policy, so a program that may not install can still be used
        // to uninstall.
        EXPECT_TRUE(RunBridgeInstaller(program, {"--uninstall", "--quiet"}, run, error));
    }
    {
        InstallerFixture fixture;
        fs::path package = MakePackage(fixture);
        // One missing asset is enough to stop everything: not even the status run is started.
        fs::remove(package / "Assets/odbpp-toolbar-activebar.png");
        EXPECT_FALSE(InstallIfNeeded());
        EXPECT_TRUE(fixture.Runs().empty());
    }
}

TEST(AltiumConnection, RemovalRunsOncePerInstallationAndFailsWhenOneFails) {
    InstallerFixture fixture;
    const std::string second = "{11111111-2222-3333-4444-555555555555}";
    AddInstallation(fixture, kGuid);
    AddInstallation(fixture, second);
    // Only the third place of the package holds the program.
    fs::path package = fixture.programFolder() / "Lonvexes" / "AltiumDesigner";
    CopyProgram(SETUP_STANDIN_PATH, package / "Runtime" / "AltiumOdbExport");
    // The entry with @ and a GUID answers the run for that profile only, and the plain one answers
    // the other. So the first removal ends with 0 and the second with 40, and Uninstall as a whole
    // gives false.
    fixture.Script({{"--uninstall@" + second, "40"}, {"--uninstall", "0"}});
    EXPECT_FALSE(Uninstall());
    std::vector<std::string> runs = fixture.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find("|--uninstall|--quiet|--profile|" + kGuid), std::string::npos);
    EXPECT_NE(runs[1].find("|--uninstall|--quiet|--profile|" + second), std::string::npos);
    std::string error;
    // Index 1 is the installation scripted to fail. Called directly, the function hands the reason
    // back through error.
    EXPECT_FALSE(UninstallInstance(DetectInstallations()[1], package.string(), error));
    EXPECT_EQ(error, "AltiumOdbExport failed with exit code 40.");
    fixture.Script({{"--uninstall", "0"}});
    EXPECT_TRUE(Uninstall());
    // With the uninstall entries gone no installation is detected, and Uninstall gives false for
    // having nothing to remove, although no run failed.
    mivra::platform::RegistryDeleteTree(RegistryRoot::LocalMachine, "SOFTWARE");
    EXPECT_FALSE(Uninstall());
}

// Every run the connection does not accept reaches the user with its
// reason: the exit code and the program's last words, a program that
// cannot start, a program missing from the package; an update while Altium
// runs (30) is no failure.
TEST(AltiumConnection, AFailedRunReachesTheBalloonWithItsReason) {
    enum class Step { Install, Remove, WriteSettings };
    // How the package's program is spoilt before the step.
    enum class Program { Working, NotExecutable, Missing };
    // A script row holds the argument to answer, the exit code and, optionally, "say" with the
    // words to print. The result and the balloons are listed apart because they can disagree: a
    // failed refresh after writing the settings still gives true but shows a balloon.
    struct Case {
        const char* what;
        Step step;
        Program program;
        std::vector<std::vector<std::string>> script;
        bool result;
        std::vector<std::string> balloons;
    };
    const std::string program = "AltiumOdbExport";
    // Removal messages name the installation by display name and GUID, since several can be
    // removed in one go.
    const std::string removal = "Altium Lonvex: not removed from Altium Designer 24.1.2 " + kGuid + ": ";
    // Where two rows answer the same argument, both lines are printed and the balloon must quote
    // only the last. Code 30 appears after both verbs on purpose: after --install it is reported
    // with its words, after --update it passes without a balloon. Windows error 5 is "access
    // denied", the code expected for a program file that may not be executed.
    const Case cases[] = {
        {"install fails with its words",
         Step::Install,
         Program::Working,
         {{"--status", "10"}, {"--install", "40", "say", "FAILED: DXP.RCS of the profile cannot be read."}},
         false,
         {"Altium Lonvex: AltiumOdbExport failed with exit code 40. FAILED: DXP.RCS of the profile cannot be read."}},
        {"update fails without words",
         Step::Install,
         Program::Working,
         {{"--status", "0"}, {"--update", "2"}},
         false,
         {"Altium Lonvex: AltiumOdbExport failed with exit code 2."}},
        {"the last of several lines",
         Step::Install,
         Program::Working,
         {{"--status", "0"},
          {"--update", "40", "say", "Altium Designer 24 / GUID: x"},
          {"--update", "40", "say", "FAILED: Altium started during preparation; aborting registration."}},
         false,
         {"Altium Lonvex: AltiumOdbExport failed with exit code 40. FAILED: Altium started during preparation; "
          "aborting registration."}},
        {"install refused while Altium runs",
         Step::Install,
         Program::Working,
         {{"--status", "10"}, {"--install", "30", "say", "Close all Altium instances before changing shared runtime."}},
         false,
         {"Altium Lonvex: AltiumOdbExport failed with exit code 30. Close all Altium instances before changing "
          "shared runtime."}},
        {"update while Altium runs",
         Step::Install,
         Program::Working,
         {{"--status", "0"}, {"--update", "30"}},
         true,
         {}},
        {"cannot start",
         Step::Install,
         Program::NotExecutable,
         {},
         false,
         {"Altium Lonvex: Cannot start AltiumOdbExport. Windows error 5."}},
        {"removal fails with its words",
         Step::Remove,
         Program::Working,
         {{"--uninstall", "40", "say", "FAILED: The Global Projects key cannot be written."}},
         false,
         {removal + "AltiumOdbExport failed with exit code 40. FAILED: The Global Projects key cannot be written."}},
        {"removal without the program",
         Step::Remove,
         Program::Missing,
         {},
         false,
         {removal + "AltiumOdbExport.exe was not found in the package."}},
        {"removal cannot start",
         Step::Remove,
         Program::NotExecutable,
         {},
         false,
         {removal + "Cannot start AltiumOdbExport. Windows error 5."}},
        {"refresh after the settings fails",
         Step::WriteSettings,
         Program::Working,
         {{"--update", "40", "say", "FAILED: Runtime deployment failed; profile unchanged."}},
         true,
         {"Altium Lonvex: settings written, but the bridge's refresh failed: AltiumOdbExport failed with exit code "
          "40. FAILED: Runtime deployment failed; profile unchanged."}},
        {"refresh while Altium runs", Step::WriteSettings, Program::Working, {{"--update", "30"}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerFixture fixture;
        // Needed by the removal cases: without a detected installation Uninstall would give false
        // before it reached the program.
        AddInstallation(fixture, kGuid);
        const fs::path package = MakePackage(fixture);
        fixture.Script(c.script);
        // Mode 0644 has no execute bit for anybody, so the start fails even when the tests run as
        // root.
        if (c.program == Program::NotExecutable) fs::permissions(package / program, fs::perms(0644));
        if (c.program == Program::Missing) fs::remove(package / program);
        std::string error;
        const bool result = c.step == Step::Install ? InstallIfNeeded()
                            : c.step == Step::Remove
                                ? Uninstall()
                                : WriteTargetSettingsFile(torvane::bridge::TBridgeTargetSettings{}, error);
        EXPECT_EQ(result, c.result) << error;
        // Compares the complete list, so a failure reported twice is caught, as is a balloon for a
        // run that should stay silent.
        EXPECT_EQ(fixture.balloons(), c.balloons);
    }
}

TEST(AltiumConnection, SettingsFileIsTheWholeUtf16FileAndFailuresKeepTheOldOne) {
    InstallerFixture fixture;
    MakePackage(fixture);
    std::string error;
    ASSERT_TRUE(WriteTargetSettingsFile(torvane::bridge::TBridgeTargetSettings{}, error)) << error;
    fs::path settings = fixture.root() / "data" / "AltiumOdbExport" / "settings.ini";
    EXPECT_EQ(TargetSettingsPath(), settings.string());
    // Compares the bytes with a stored file, which covers the encoding and the line ends as well
    // as the values.
    EXPECT_EQ(ReadFile(settings), ReadFile(mivra::test::TestDataPath("bridges/altium-settings-disabled.ini")));
    // A written file is followed by the quiet update run.
    ASSERT_EQ(fixture.Runs().size(), 1u);
    EXPECT_NE(fixture.Runs()[0].find("|--update|--quiet|--package|"), std::string::npos);

    struct Refusal {
        torvane::bridge::TBridgeTargetSettings settings;
        const char* message;
    };
    // The program path here exists but is a folder, and it must be refused in the same words as a
    // missing file.
    torvane::bridge::TBridgeTargetSettings enabledFolder{true, "Mivra", fixture.root().string(), "", "", ""};
    // Both the program path and the arguments are wrong; the expected message shows that the
    // program is checked before the line breaks.
    torvane::bridge::TBridgeTargetSettings bothWrong{true, "Mivra", "/missing", "a\nb", "", ""};
    // Line breaks are refused even while the after-export step is switched off, whereas the empty
    // program path is then no error.
    torvane::bridge::TBridgeTargetSettings lineFeed{false, "", "", "", "Torvane\n", ""};
    for (const Refusal& r : {Refusal{enabledFolder, "The configured after-export executable does not exist."},
                             Refusal{bothWrong, "The configured after-export executable does not exist."},
                             Refusal{lineFeed, "Altium Bridge settings cannot contain line breaks."}}) {
        EXPECT_FALSE(WriteTargetSettingsFile(r.settings, error));
        EXPECT_EQ(error, r.message);
    }
    // A settings path that cannot be replaced: the old file and no .tmp.
    fs::remove(settings);
    // A file cannot be renamed over a folder, whatever the user's rights, so the replacement also
    // fails when the tests run as root.
    fs::create_directories(settings / "keep");
    // These settings pass every check, with a program that exists, so the failure must come from
    // replacing the file.
    torvane::bridge::TBridgeTargetSettings enabled{
        true, "Mivra", SETUP_STANDIN_PATH, "-open-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.1", "/x"};
    EXPECT_FALSE(WriteTargetSettingsFile(enabled, error));
    EXPECT_EQ(error, "Cannot update the Altium Bridge settings file.");
    EXPECT_TRUE(fs::is_directory(settings / "keep"));
    EXPECT_FALSE(fs::exists(settings.string() + ".tmp"));
}

}  // namespace altium_connection_test
