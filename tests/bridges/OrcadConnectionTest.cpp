#include <gtest/gtest.h>
#include <unistd.h>

#include "app/bridges/OrcadConnection.h"
#include "app/bridges/SetupRuns.h"
#include "bridgecommon/BfmManifest.h"
#include "tests/bridges/InstallerFixtures.h"

namespace orcad_connection_test {

using namespace installer_fixtures;
using namespace torvane::orcad;

// One write time for every packaged file, so that adding to it later makes exactly one file newer
// than its installed copy.
constexpr uint64_t kPackTime = 0x01DA1747A7A5A001ULL;
// Paths relative to both the package and the installation. There is one in each folder that
// Manifests() covers, so removing any of them leaves a manifest listing an absent file.
const char* const kFiles[] = {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"};

// A machine with one Allegro below the Cadence root, and the OrCAD package
// whose set-up stand-in installs the three files and the two markers.
struct OrcadMachine {
    // The payload must be written before Manifests() runs, since the manifests describe the files
    // present at that moment.
    explicit OrcadMachine(InstallerFixture& fixture) : fixture(fixture) {
        fixture.env().SetVariable("MIVRA_CADENCE_ROOT", (fixture.root() / "cadence").string());
        fixture.env().SetVariable("MIVRA_BRD2ODB_ROOT", (fixture.root() / "siemens").string());
        fixture.env().SetVariable("CDSROOT", "");
        fixture.env().SetVariable("ALLEGRO_BRD2ODB", "");
        WriteFile(fixture.root() / "cadence" / "SPB_24.1" / "tools" / "bin" / "allegro", "");
        package = fixture.programFolder() / "Lonvexes" / "OrCAD";
        for (const char* file : kFiles) WriteFile(package / file, std::string("packaged ") + file, kPackTime);
        Manifests();
        // The set-up sits beside the three manifest folders, not in them, so a test can delete or
        // swap it without writing the manifests again.
        CopyProgram(SETUP_STANDIN_PATH, package / "OrcadExportSetup");
        installation = fixture.root() / "data" / "OrcadOdbExport";
        home = fixture.root() / "home";
    }
    // Call this again after changing a packaged file, or the manifest still describes the old one.
    // ASSERT_TRUE needs a void function and leaves only this one: the calling test goes on after a
    // failure here.
    void Manifests() {
        for (const char* folder : {"Skill", "Tcl", "Bin"}) {
            std::string message;
            ASSERT_TRUE(bridge_files::WriteManifest((package / folder).string(), message)) << message;
        }
    }
    // The set-up stand-in's "/install" and "/update" do what the real one does.
    void ScriptWorkingSetup(const std::string& code = "0") {
        // Each line reads verb, exit code, action, then the action's arguments. Both verbs get the
        // same three copies and two marker lines, so an update leaves the same layout as a first
        // install.
        std::vector<std::vector<std::string>> lines;
        for (const char* verb : {"/install", "/update"}) {
            for (const char* file : kFiles)
                lines.push_back({verb, code, "install", (package / file).string(), (installation / file).string()});
            lines.push_back({verb, code, "append", (home / "pcbenv/orcadx.ilinit").string(), "; BEGIN OrCAD Lonvex"});
            lines.push_back({verb, code, "append", (home / "cdssetup/canvas/resources/unison/customMenus.tcl").string(),
                             "# BEGIN OrCAD Lonvex"});
        }
        lines.push_back({"/uninstall", "0"});
        fixture.Script(lines);
    }
    InstallerFixture& fixture;
    fs::path package, installation, home;
};

// Three routes lead to two installations: CDSROOT and SPB_24.1 are the same folder and count once,
// under the CDSROOT spelling without its closing slash, and SPB_23 is the second.
TEST(OrcadConnection, DetectsEachAllegroOnceWithItsConverter) {
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    fs::path cadence = fixture.root() / "cadence";
    CopyProgram(SETUP_STANDIN_PATH, cadence / "SPB_23" / "tools" / "bin" / "allegro");  // has a version block
    // A folder without the program and a plain file among the version folders must both be passed
    // over.
    fs::create_directories(cadence / "Empty" / "tools" / "bin");
    WriteFile(cadence / "plain-file", "");
    // CDSROOT names the same installation through a link and a closing slash.
    fs::create_directory_symlink(cadence / "SPB_24.1", fixture.root() / "cds-link");
    fixture.env().SetVariable("CDSROOT", (fixture.root() / "cds-link").string() + "/");
    fixture.env().SetVariable("ALLEGRO_BRD2ODB", (fixture.root() / "no-converter-here").string());
    // Holds a converter, but the folder name does not fit brd2odb_*, so the one in brd2odb_2 must
    // be chosen.
    WriteFile(fixture.root() / "siemens" / "other_1" / "brd2odb", "");
    WriteFile(fixture.root() / "siemens" / "brd2odb_2" / "brd2odb", "");

    std::vector<InstalledOrCADVersion> list = DetectInstallations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Executable, (fixture.root() / "cds-link").string() + "/tools/bin/allegro");
    EXPECT_EQ(list[0].InstallFolder, (fixture.root() / "cds-link").string());
    EXPECT_EQ(list[0].Version, "");
    EXPECT_EQ(list[1].Version, "0.1.8.0");
    for (const InstalledOrCADVersion& record : list) {
        EXPECT_TRUE(record.HasBrd2Odb);
        EXPECT_EQ(record.Brd2OdbPath, (fixture.root() / "siemens" / "brd2odb_2" / "brd2odb").string());
    }
    // An overlong CDSROOT is no use as a path, yet both installations are still found below the
    // Cadence root.
    fixture.env().SetVariable("CDSROOT", std::string(32768, 'x'));
    EXPECT_EQ(DetectInstallations().size(), 2u);
    fs::remove_all(cadence);
    EXPECT_TRUE(DetectInstallations().empty());
}

TEST(OrcadConnection, InstallsOnceThenUpdatesOnlyForANewerPackagedFile) {
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    machine.ScriptWorkingSetup();
    ASSERT_TRUE(InstallIfNeeded());
    ASSERT_EQ(fixture.Runs().size(), 1u);
    EXPECT_EQ(fixture.Runs()[0], "OrcadExportSetup|" + machine.package.string() + "|/install");
    EXPECT_TRUE(IsPackageInstalled());
    EXPECT_FALSE(PackageNeedsUpdate(machine.package.string()));

    fixture.ClearRuns();
    EXPECT_TRUE(InstallIfNeeded());
    EXPECT_TRUE(fixture.Runs().empty());  // current: nothing started

    // Later than kPackTime, which the installed copy was made from; the other two files keep their
    // time, so this one alone calls for the update.
    WriteFile(machine.package / "Tcl/orcad_odbpp_menu.tcl", "newer menu", kPackTime + 10000000);
    machine.Manifests();
    EXPECT_TRUE(PackageNeedsUpdate(machine.package.string()));
    ASSERT_TRUE(InstallIfNeeded());
    // Comparing the whole list proves a single run, and with /update, not /install.
    EXPECT_EQ(fixture.Runs(), std::vector<std::string>({"OrcadExportSetup|" + machine.package.string() + "|/update"}));
    EXPECT_EQ(ReadFile(machine.installation / "Tcl/orcad_odbpp_menu.tcl"), "newer menu");
}

TEST(OrcadConnection, SetupOutcomesAndTheirTexts) {
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    const std::string package = machine.package.string();
    struct Case {
        const char* code;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {"0", true, ""},
        {"3", false, "OrCAD X is currently running. Close OrCAD X and retry the Lonvex installation."},
        {"1", false, "OrCAD Lonvex Setup failed with exit code 1."},
        {"255", false, "OrCAD Lonvex Setup failed with exit code 255."},
    };
    for (const Case& c : cases) {
        fixture.Script({{"/install", c.code}});
        // Starts non-empty to show that a successful run clears the text.
        std::string error = "stale";
        EXPECT_EQ(RunInstall(package, error), c.ok) << c.code;
        EXPECT_EQ(error, c.ok ? "" : c.error) << c.code;
    }
    fixture.Script({{"/install", "3"}});
    EXPECT_FALSE(InstallIfNeeded());

    fixture.ClearRuns();
    // With no Allegro left, RunUpdate must refuse before it starts the set-up, hence the empty run
    // list.
    fs::remove_all(fixture.root() / "cadence");
    std::string error;
    EXPECT_FALSE(RunUpdate(package, error));
    EXPECT_EQ(error, "Supported OrCAD X / Allegro was not detected.");
    EXPECT_TRUE(fixture.Runs().empty());
    // Removal runs without any OrCAD detected.
    fixture.Script({{"/uninstall", "0"}});
    EXPECT_TRUE(Uninstall());
    EXPECT_EQ(fixture.Runs(), std::vector<std::string>({"OrcadExportSetup|" + package + "|/uninstall"}));

    fs::remove(machine.package / "OrcadExportSetup");
    EXPECT_FALSE(RunSetup(package, "/install", error));
    // For /install a missing set-up is reported through the timestamp policy text; /uninstall
    // skips that check and names the missing file instead.
    EXPECT_EQ(error, std::string(torvane::bridge::kTimestampPolicyText) + package + "/OrcadExportSetup");
    EXPECT_FALSE(RunSetup(package, "/uninstall", error));
    EXPECT_EQ(error, "OrCAD Lonvex package is incomplete: OrcadExportSetup is missing from " + package + ".");
    // Now the set-up exists but is the build without the policy, and /update is refused with the
    // same text as when it was absent.
    CopyProgram(SETUP_STANDIN_NOPOLICY_PATH, machine.package / "OrcadExportSetup");
    EXPECT_FALSE(RunSetup(package, "/update", error));
    EXPECT_EQ(error, std::string(torvane::bridge::kTimestampPolicyText) + package + "/OrcadExportSetup");
}

// The user learns why the connection was not set up: a package that lacks
// the set-up or a file of its payload runs nothing and names the file; a
// set-up that fails says so with its code and its own words.
TEST(OrcadConnection, IncompletePackageAndFailedSetupReachTheBalloon) {
    for (const std::string name :
         {"OrcadExportSetup", "Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"}) {
        SCOPED_TRACE(name);
        InstallerFixture fixture;
        OrcadMachine machine(fixture);
        machine.ScriptWorkingSetup();
        // Removed after the manifests were written, so they still list the payload file.
        fs::remove(machine.package / name);
        EXPECT_FALSE(InstallIfNeeded());
        EXPECT_TRUE(fixture.Runs().empty());
        EXPECT_EQ(fixture.balloons(), std::vector<std::string>{"OrCAD Lonvex package is incomplete: " + name +
                                                               " is missing from " + machine.package.string() + "."});
    }
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    // The words after "say" must appear in the balloon behind the exit code.
    fixture.Script({{"/install", "4", "say", "Operation failed: Cannot read: /home/u/cdssetup/customMenus.tcl"}});
    EXPECT_FALSE(InstallIfNeeded());
    EXPECT_EQ(fixture.balloons(),
              std::vector<std::string>{"OrCAD Lonvex: OrCAD Lonvex Setup failed with exit code 4. Operation failed: "
                                       "Cannot read: /home/u/cdssetup/customMenus.tcl"});
}

// Set up, but without Siemens' converter OrCAD cannot export: the user is
// told what to install, and where Mivra looked; with it, nothing is said.
TEST(OrcadConnection, AConnectionWithoutTheConverterSaysWhatItNeeds) {
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    machine.ScriptWorkingSetup();
    // A missing converter does not make the installation fail; it only adds the balloon.
    EXPECT_TRUE(InstallIfNeeded());
    const std::string missing =
        "OrCAD Lonvex: installed, but the ODB++ converter brd2odb was not found ($ALLEGRO_BRD2ODB, or " +
        (fixture.root() / "siemens").string() +
        "/brd2odb_*): install Siemens ODB++ Inside for Cadence Allegro; until then OrCAD cannot export ODB++.";
    EXPECT_EQ(fixture.balloons(), std::vector<std::string>{missing});
    WriteFile(fixture.root() / "siemens" / "brd2odb_2" / "brd2odb", "");
    EXPECT_TRUE(InstallIfNeeded());
    // The balloons were not cleared, so the same single entry means the second call added none.
    EXPECT_EQ(fixture.balloons(), std::vector<std::string>{missing}) << "nothing more once the converter is there";
}

TEST(OrcadConnection, AtStartUpASetupStillRunningIsLeftWithANote) {
    InstallerFixture fixture;
    OrcadMachine machine(fixture);
    // Sleeps one second past the bound and would then exit with 0, so the failure below comes from
    // the waiting time alone.
    fixture.Script({{"/install", "0", "sleep", std::to_string(torvane::bridge::kStartUpSetupBoundMs + 1000)}});
    {
        // The bound holds while this object lives, so the call has to stay inside the block.
        const torvane::bridge::StartUpSetupBound bound;
        EXPECT_FALSE(InstallIfNeeded());
    }
    ASSERT_EQ(fixture.balloons().size(), 1u);
    // rfind from position 0 tests for a prefix; the rest of the text is left open.
    EXPECT_EQ(fixture.balloons()[0].rfind("OrCAD Lonvex: Set-up still running at Mivra's start;", 0), 0u)
        << fixture.balloons()[0];
}

TEST(OrcadConnection, MarkersAreFoundInSmallFilesOnly) {
    InstallerFixture fixture;
    fs::path file = fixture.root() / "orcadx.ilinit";
    WriteFile(file, "x\n; BEGIN OrCAD Lonvex\n");
    EXPECT_TRUE(FileContainsText(file.string(), "; BEGIN OrCAD Lonvex"));
    std::string utf16;
    // Each character is followed by a zero byte, which is UTF-16LE for ASCII text; the FF FE
    // written in front is its byte order mark.
    for (char c : std::string("; BEGIN OrCAD Lonvex")) utf16 += std::string(1, c) + '\0';
    WriteFile(file, "\xFF\xFE" + utf16);
    EXPECT_TRUE(FileContainsText(file.string(), "; BEGIN OrCAD Lonvex")) << "a UTF-16LE start-up file";
    WriteFile(file, "\xFF\xFE; BEGIN OrCAD Lonvex");
    EXPECT_FALSE(FileContainsText(file.string(), "# BEGIN OrCAD Lonvex"));
    WriteFile(file, "; BEGIN OrCAD Lonvex");
    // One byte over 16 MiB. The marker still stands at the start, so only the size can make the
    // search fail; at exactly 16777216 bytes it succeeds again.
    fs::resize_file(file, 16777217);
    EXPECT_FALSE(FileContainsText(file.string(), "; BEGIN OrCAD Lonvex"));
    fs::resize_file(file, 16777216);
    EXPECT_TRUE(FileContainsText(file.string(), "; BEGIN OrCAD Lonvex"));
    // A folder in place of a file gives false, not an error.
    EXPECT_FALSE(FileContainsText(fixture.root().string(), "x"));
}

}  // namespace orcad_connection_test
