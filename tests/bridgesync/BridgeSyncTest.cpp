// Mivra started offscreen from a private program folder that carries the
// KiCad, Altium and Fusion packages, with fixture installations of those
// tools: at start-up it synchronises every bridge in the fixed order, logs
// each with its outcome, installs what is missing and points every target
// settings file at itself; a design tool's hand-off program then reaches it
// through those settings.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridgecommon/BfmManifest.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/Registry.h"
#include "tests/app/MivraProcess.h"
#include "tests/bridges/AltiumFixtures.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistrySetValue;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;
using mivra::test::WriteFileInFolders;

namespace bridge_sync_test {

enum class Packages { Left, Copied };

// A private copy of the program's folder as built, so that whatever the
// program writes beside itself stays in the test's folder: the program
// hard-linked (its own path is the copy's), its settings files, tool tables
// and data folders copied, its bridge packages ("Lonvexes") copied or left
// out; the build's own folders are not part of it.
void MakeProgramFolder(const fs::path& folder, Packages packages = Packages::Left) {
    const fs::path built = fs::path(MIVRA_PROGRAM_PATH).parent_path();
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
        const fs::path& from = entry.path();
        const fs::path to = folder / from.filename();
        std::error_code error;
        if (from == fs::path(MIVRA_PROGRAM_PATH)) {
            fs::create_hard_link(from, to, error);
            if (error) fs::copy_file(from, to);
        } else if (entry.is_regular_file()) {
            fs::copy_file(from, to);
        } else if (entry.is_directory() && !fs::exists(from / "CMakeFiles") && from.filename() != "CMakeFiles" &&
                   !from.filename().string().ends_with("_autogen") &&
                   (from.filename() != "Lonvexes" || packages == Packages::Copied)) {
            fs::copy(from, to, fs::copy_options::recursive);
        }
    }
}

void CopyStandIn(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(SETUP_STANDIN_PATH, to);
    fs::permissions(to, fs::perms(0755));
}

void WriteManifests(const fs::path& package, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest((package / folder).string(), message)) << message;
    }
}

std::string Utf16FileText(const fs::path& file) {
    return mivra::test::RunCommand("iconv -f UTF-16LE -t UTF-8 '" + file.string() + "' | tr -d '\\r'").output;
}

std::string ValueOf(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(BridgeSync, StartUpSetsUpEveryFoundBridgeInOrder) {
    mivra::test::TestEnvironment env;
    const fs::path program = env.root() / "program";
    MakeProgramFolder(program);
    const fs::path lonvexes = program / "Lonvexes";

    // KiCad 10.0, registered, never started yet: its API file is absent.
    const fs::path kicad = lonvexes / "KiCad";
    fs::create_directories(kicad);
    fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "../../data/Lonvexes/KiCad/plugin.json", kicad / "plugin.json");
    for (const char* name : {"KiCadOdbExport", "icon.png", "icon-150.png", "icon-200.png"})
        mivra::test::WriteFileBytes(kicad / name, name);
    WriteManifests(kicad, {"."});
    WriteFileInFolders(env.root() / "KiCad10/bin/pcbnew", "");
    ASSERT_TRUE(RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\KiCad\\KiCad 10.0", RegistryView::Registry64,
                                 "Install_Dir", RegistryText((env.root() / "KiCad10").string())));
    env.SetVariable("MIVRA_KICAD_PREFIXES", (env.root() / "none").string());

    // Altium Designer: one installation; its bridge program is the stand-in.
    altium_fixtures::WriteAltiumPackage(program, SETUP_STANDIN_PATH);
    altium_fixtures::AddAltiumInstallation(env.root(), "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");

    // Autodesk Fusion in the deployment folder; the set-up is the stand-in.
    const fs::path fusion = lonvexes / "Fusion";
    CopyStandIn(fusion / "FusionExportSetup");
    for (const char* name : {"Torvane_FusionOdbExport.py", "Torvane_FusionOdbExport.manifest", "archive_validation.py",
                             "stackup_compat.py", "save_policy.py", "fusion_spacing.py"})
        WriteFileInFolders(fusion / "AddIn" / name, name);
    for (const char* icon : {"16x16.png", "32x32.png", "64x64.png"})
        WriteFileInFolders(fusion / "AddIn/resources/lon_vex" / icon, icon);
    WriteFileInFolders(fusion / "Bin/FusionExportHelper.exe", "helper");
    WriteManifests(fusion, {"AddIn", "AddIn/resources/lon_vex", "Bin"});
    const fs::path deployed = env.dataHome() / "Autodesk/webdeploy/production/abc";
    WriteFileInFolders(deployed / "Fusion360.exe", "");
    WriteFileInFolders(deployed / "API/Python/packages/adsk/core.py", "");
    WriteFileInFolders(deployed / "API/Python/packages/adsk/electron.py", "");
    fs::create_directories(deployed / "Applications/Electron/LibEagle");

    const fs::path runs = env.root() / "standin.log";
    const fs::path script = env.root() / "standin.script";
    mivra::test::WriteFileBytes(script, "--status\t10\n--install\t0\n--update\t0\n/install\t0\n");
    env.SetVariable("MIVRA_STANDIN_LOG", runs.string());
    env.SetVariable("MIVRA_STANDIN_SCRIPT", script.string());

    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra({}, {"MIVRA_PROGRAM_FILES_DIR=" + program.string(), "MIVRA_AUTOCLOSE_MS=120000"},
                                    {}, (program / "Mivra").string());
    ASSERT_TRUE(mivra.started());
    // The slot exists from before the synchronisation until the program ends.
    const std::string liveSlot = mivra::test::WaitForBridgeMailslot(env.runtimeDir(), std::chrono::seconds(60));
    EXPECT_EQ(liveSlot, "Torvane.ODBpp." + std::to_string(mivra.pid()));
    ASSERT_TRUE(log.WaitFor("Bridges: ")) << log.Text();
    EXPECT_TRUE(mivra::test::InOrder(
        log.Text(), {"KiCad Bridge: ", " ms Installed\r\n", "Altium Bridge: ", " ms Installed\r\n",
                     "EasyEDA Bridge: ", " ms None\r\n", "OrCAD Bridge: ", " ms None\r\n",
                     "Fusion Bridge: ", " ms Installed\r\n", "CADSTAR Bridge: ", " ms None\r\n",
                     "DipTrace Bridge: ", " ms None\r\n", "PADS Bridge: ", " ms None\r\n", "Bridges: "}));

    // The plug-in is in KiCad 10.0's plug-in folder, the add-in set-up and
    // the Altium bridge program ran with their verbs.
    const fs::path plugin = env.dataHome() / "kicad/10.0/plugins/org.torvane.kicad-lon-vex";
    EXPECT_TRUE(fs::exists(plugin / "plugin.json"));
    const std::string ran = mivra::test::ReadFileBytes(runs);
    EXPECT_TRUE(mivra::test::InOrder(ran, {"AltiumOdbExport|", "|--status|--quiet", "AltiumOdbExport|", "|--install|",
                                           "FusionExportSetup|" + fusion.string() + "|/install\n"}))
        << ran;

    // Every target settings file names the program, its argument template
    // and the export folder.
    const std::string exe = (program / "Mivra").string();
    const std::string kicadText = Utf16FileText(env.dataHome() / "KiCadOdbExport/settings.ini");
    const std::string altiumText = Utf16FileText(env.dataHome() / "AltiumOdbExport/settings.ini");
    torvane::bridge::TBridgeTargetSettings fusionSettings;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(
        (env.dataHome() / "FusionOdbExport/BridgeTarget.ini").string(), fusionSettings));
    for (const std::string* text : {&kicadText, &altiumText}) {
        EXPECT_EQ(ValueOf(*text, "Enabled"), "1") << *text;
        EXPECT_EQ(ValueOf(*text, "ProgramName"), "Mivra");
        EXPECT_EQ(ValueOf(*text, "ExecutablePath"), exe);
        EXPECT_EQ(ValueOf(*text, "Arguments"), "-open-odbpp:\"%ODBPP_ZIP%\"");
        EXPECT_NE(ValueOf(*text, "Directory").find("Export_Lon_Vex"), std::string::npos) << *text;
    }
    EXPECT_TRUE(fusionSettings.Enabled);
    EXPECT_EQ(fusionSettings.ExecutablePath, exe);
    EXPECT_EQ(fusionSettings.Arguments, "-open-odbpp:\"%ODBPP%\"");
    const mivra::test::CommandResult description =
        mivra::test::RunCommand("jq -r '.actions[0].description' '" + (plugin / "plugin.json").string() + "'");
    EXPECT_EQ(description.output, "Export PCB through KiCad Lonvex -> Mivra\n");

    // Every target settings file names the mailslot of the process that runs.
    EXPECT_EQ(ValueOf(kicadText, "MailslotName"), liveSlot);
    EXPECT_EQ(ValueOf(altiumText, "MailslotName"), liveSlot);
    EXPECT_EQ(fusionSettings.MailslotName, liveSlot);

    // Fusion's shipped hand-off program reads the file the synchronisation
    // wrote and hands an exported job over.  The program file it names now
    // only notes that it was started, so the job can only arrive in the
    // running Mivra through its mailslot.
    const fs::path exported = env.root() / "export";
    mivra::test::WriteFixtureJob(exported / "odb");
    const fs::path archive = exported / "board.tgz";
    ASSERT_EQ(mivra::test::RunCommand("tar czf '" + archive.string() + "' -C '" + exported.string() + "' odb").exitCode,
              0);
    const fs::path started = env.root() / "started-instead";
    fs::remove(program / "Mivra");
    mivra::test::WriteFileBytes(program / "Mivra", "#!/bin/sh\ntouch '" + started.string() + "'\n");
    fs::permissions(program / "Mivra", fs::perms(0755));
    env.SetVariable("DISPLAY", "");
    env.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env.root() / "boxes.log").string());
    const mivra::test::CommandResult handOff = mivra::test::RunCommand("'" + std::string(MIVRA_HANDOFF_FUSION_PROGRAM) +
                                                                       "' '" + archive.string() + "' 0.2mm 2>&1");
    // 0 or 1: handed over (1: the clipboard failed, as it does without a display).
    EXPECT_TRUE(handOff.exitCode == 0 || handOff.exitCode == 1)
        << handOff.exitCode << "\n"
        << handOff.output << mivra::test::ReadFileBytes(env.root() / "boxes.log");
    ASSERT_TRUE(log.WaitFor("Bridge import of '" + archive.string() + "': ", std::chrono::seconds(120))) << log.Text();
    EXPECT_GT(mivra::test::BridgeImportedItems(log.Text(), archive.string()), 0) << log.Text();
    EXPECT_NE(log.Text().find(" layers, clearance 0.2000 to 0.2000 mm"), std::string::npos) << log.Text();
    EXPECT_FALSE(fs::exists(started)) << "the hand-off started the program instead of using the mailslot";

    mivra.Signal(SIGTERM);
    EXPECT_EQ(mivra.WaitForExit(), 0);
}

// Mivra as built, in its own folder (a copy in the test's folder, where it
// keeps its settings), with a KiCad 9 found in its prefix: the start-up asks
// its kicad-cli off the start path, and the plug-in is installed, from the
// package that the build placed beside the program, once the answer is there.
TEST(BridgeSync, BuiltProgramInstallsKiCadFromItsOwnPackage) {
    mivra::test::TestEnvironment env;
    const fs::path program = env.root() / "program";
    MakeProgramFolder(program, Packages::Copied);
    const fs::file_time_type copied = fs::last_write_time(program / "Mivra.INI");
    const fs::path prefix = env.root() / "kicad9";
    WriteFileInFolders(prefix / "bin/pcbnew", "");
    mivra::test::WriteFileBytes(prefix / "bin/kicad-cli", "#!/bin/sh\n[ \"$1\" = version ] && echo 9.0.2\n");
    fs::permissions(prefix / "bin/kicad-cli", fs::perms::owner_all);
    env.SetVariable("MIVRA_KICAD_PREFIXES", prefix.string());

    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra(
        {}, {"MIVRA_PROGRAM_FILES_DIR=" + (env.root() / "programs").string(), "MIVRA_AUTOCLOSE_MS=120000"}, {},
        (program / "Mivra").string());
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Bridges: ")) << log.Text();
    ASSERT_TRUE(log.WaitFor("KiCad Bridge: ", std::chrono::seconds(60))) << log.Text();
    ASSERT_TRUE(log.WaitFor(" ms Installed\r\n", std::chrono::seconds(60))) << log.Text();
    log.Drain();
    EXPECT_TRUE(mivra::test::InOrder(log.Text(), {"KiCad Bridge: put off until its detection has ended",
                                                  "Bridges: ", "KiCad Bridge: ", " ms Installed\r\n"}))
        << log.Text();
    EXPECT_EQ(log.Text().find("package is incomplete"), std::string::npos) << log.Text();
    const fs::path plugin = env.dataHome() / "kicad/9.0/plugins/org.torvane.kicad-lon-vex";
    EXPECT_EQ(mivra::test::ReadFileBytes(plugin / "KiCadOdbExport"),
              mivra::test::ReadFileBytes(program / "Lonvexes/KiCad/KiCadOdbExport"));
    mivra.Signal(SIGTERM);
    EXPECT_EQ(mivra.WaitForExit(), 0);
    // Not installed for everyone, the program kept its settings beside
    // itself: in the copy.
    EXPECT_NE(fs::last_write_time(program / "Mivra.INI"), copied);
}

}  // namespace bridge_sync_test
