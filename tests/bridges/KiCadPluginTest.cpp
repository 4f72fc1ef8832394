/*
 * Runs the KiCad plug-in's install, refresh and removal against a throwaway tree and checks the
 * files, their times and the balloons shown to the user. The fixture builds a package and three
 * KiCad releases under the test environment's root and points the code there through environment
 * variables and a program folder override. Most tests install first, then change the package, the
 * settings or the installed folder and call the code again, so what they check is the step from
 * one state to the next. The balloon sink and the program folder outlive a single test, so the
 * fixture's destructor puts both back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadPlugin.h"
#include "app/bridges/KiCadTargetSettings.h"
#include "app/core/PathParts.h"
#include "bridgecommon/BfmManifest.h"
#include "platform/FileTime.h"
#include "tests/bridges/RunningProgram.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::ReadFileBytes;

namespace kicad_plugin_test {

// The result of the read is not checked; time starts at 0 so that the return value is defined
// whatever the read does.
uint64_t FileTimeOf(const fs::path& path) {
    uint64_t time = 0;
    mivra::platform::ReadLastWriteTime(path.string(), time);
    return time;
}

// A program folder with the KiCad package (the shipped plugin.json, a
// stand-in exporter and three icons, with their manifest), and KiCad 10.0,
// 9.0 and 8.0 in the Program Files folder.
struct KiCadPluginFixture : ::testing::Test {
    // The members below are initialised in the order they are declared, each from one above it, so
    // env must stay first and program before package.
    mivra::test::TestEnvironment env;
    fs::path program = env.root() / "program";
    fs::path package = program / "Lonvexes" / "KiCad";
    // Only the path is set here. The folder is not made by the fixture, which lets a test take its
    // absence as proof that nothing was installed.
    fs::path documents = env.dataHome() / "kicad";

    KiCadPluginFixture() {
        env.SetVariable("MIVRA_PROGRAM_FILES_DIR", (env.root() / "programs").string());
        // This folder is never made, so the prefix search finds no KiCad there and the releases
        // below are the ones the tests see.
        env.SetVariable("MIVRA_KICAD_PREFIXES", (env.root() / "none").string());
        for (const char* release : {"10.0", "9.0", "8.0"}) {
            mivra::test::WriteFileInFolders(env.root() / "programs/KiCad" / release / "bin/pcbnew", "");
        }
        // copy_file makes no parent folders, so the package folder has to exist before the first
        // file goes in.
        fs::create_directories(package);
        fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "../../data/Lonvexes/KiCad/plugin.json", package / "plugin.json");
        mivra::test::WriteFileBytes(package / "KiCadOdbExport", "#!/bin/sh\n");
        // Each icon holds its own name, so two icons swapped during a copy would show up in a
        // comparison of bytes.
        for (const char* icon : {"icon.png", "icon-150.png", "icon-200.png"}) {
            mivra::test::WriteFileBytes(package / icon, std::string("png ") + icon);
        }
        // The manifest is written from the package folder, so it comes after the last of the five
        // files. A test that changes a package file has to call this again.
        WriteManifest();
        SetProgramFolderForTesting(program.string());
    }
    ~KiCadPluginFixture() override {
        // The sinks set by the tests hold references to vectors local to the test body. Those are
        // gone by now, so a sink left in place would write to dead memory at the next balloon.
        SetProgramFolderForTesting("");
        torvane::bridge::SetBridgeBalloonSink({});
    }

    // ASSERT_TRUE returns from the function it stands in, which must therefore return void; it
    // could not be used directly in the constructor. A failure ends this function only, and the
    // constructor goes on.
    void WriteManifest() {
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest(package.string(), message)) << message;
    }
    // Builds the path without looking at the disk, so it also serves for folders that are not
    // there yet or are already removed.
    fs::path Installed(const char* release) { return documents / release / "plugins" / "org.torvane.kicad-lon-vex"; }
    // Reading through jq checks two things at once: that the manifest is still valid JSON, and
    // what the text is once its escapes are decoded. jq ends its output with a line break, so the
    // expected texts end with one too.
    std::string FirstActionDescription(const fs::path& manifest) {
        const mivra::test::CommandResult run =
            mivra::test::RunCommand("jq -r '.actions[0].description' '" + manifest.string() + "' 2>&1");
        // With 2>&1 in the command, the parser's own message lands in the output and appears in
        // the failed comparison.
        return run.exitCode == 0 ? run.output : "invalid: " + run.output;
    }
};

// The balloons are compared as ordered lists, with the text for KiCad 10.0 ahead of the one for
// 9.0.
const std::string kKiCad10FirstStart =
    "KiCad Lonvex: KiCad 10.0: KiCad must be started once before the KiCad API setting can be configured "
    "automatically.";
const std::string kKiCad9Step =
    "KiCad Lonvex: KiCad 9.0 runs the plug-in only with its API server on. In KiCad, switch on Preferences \u203A "
    "Plugins \u203A \"Enable KiCad API\".";

TEST_F(KiCadPluginFixture, InstallsIntoReleasesThatRunIpcPluginsAtPackageTimes) {
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    EXPECT_FALSE(fs::exists(documents / "8.0"));
    for (const char* release : {"10.0", "9.0"}) {
        int files = 0;
        // The loop compares whatever was installed with the package file of the same name. A file
        // that was left out would go unnoticed here, which is why the files are counted as well.
        for (const fs::directory_entry& entry : fs::directory_iterator(Installed(release))) {
            const fs::path source = package / entry.path().filename();
            EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(source)) << entry.path();
            EXPECT_EQ(FileTimeOf(entry.path()), FileTimeOf(source)) << entry.path();
            ++files;
        }
        EXPECT_EQ(files, 5) << release;
    }
    // Nothing changed: nothing is copied again.
    const uint64_t before = FileTimeOf(Installed("10.0"));
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    // A folder's write time moves when an entry in it is made, renamed or removed, so an equal
    // time shows that no file was put in place a second time.
    EXPECT_EQ(FileTimeOf(Installed("10.0")), before);
}

// A package without one of its files is refused before anything is
// touched, and the warning names the file that is missing.
TEST_F(KiCadPluginFixture, IncompletePackageNamesTheMissingFileAndTouchesNothing) {
    std::vector<std::string> balloons;
    torvane::bridge::SetBridgeBalloonSink([&balloons](int, int, const std::string& text) { balloons.push_back(text); });
    for (const char* name : {"KiCadOdbExport", "plugin.json", "icon.png", "icon-150.png", "icon-200.png"}) {
        SCOPED_TRACE(name);
        const fs::path aside = env.root() / "aside";
        // A rename keeps the file's bytes and time, so the package matches its manifest again once
        // the file is moved back, and each pass starts from a complete package.
        fs::rename(package / name, aside);
        balloons.clear();
        EXPECT_FALSE(torvane::kicad::InstallIfNeeded());
        EXPECT_FALSE(fs::exists(documents));
        // Comparing the whole list also checks the number: one balloon for the package, not one
        // for each release.
        EXPECT_EQ(balloons, std::vector<std::string>({"KiCad Lonvex package is incomplete: " + std::string(name) +
                                                      " is missing from " + package.string() + "."}));
        fs::rename(aside, package / name);
    }
    balloons.clear();
    // With the package whole again the same call succeeds. No KiCad settings exist in this tree,
    // so both releases still report their own next step.
    EXPECT_TRUE(torvane::kicad::InstallIfNeeded());
    EXPECT_EQ(balloons, std::vector<std::string>({kKiCad10FirstStart, kKiCad9Step})) << "no warning about the package";
}

// Each release that cannot run the plug-in yet says what the user must do,
// on every set-up, until its own settings say that the server is on: KiCad
// 9 (whose server Mivra leaves to the user) where to switch it on; KiCad 10
// to start KiCad once, to restart it, or why its settings could not be read;
// the plug-in counts as installed all the same.  KiCad 8 (no plug-in) and a
// release whose server is on say nothing; Mivra never writes KiCad 9's file.
TEST_F(KiCadPluginFixture, EachReleaseIsToldWhatItStillNeeds) {
    struct Balloon {
        int icon;
        std::string text;
    };
    std::vector<Balloon> balloons;
    torvane::bridge::SetBridgeBalloonSink([&balloons](int icon, int, const std::string& text) {
        balloons.push_back({icon, text});
    });
    const fs::path common9 = env.root() / "config" / "kicad" / "9.0" / "kicad_common.json";
    const fs::path common10 = env.root() / "config" / "kicad" / "10.0" / "kicad_common.json";
    const std::string on = "{\"api\": {\"enable_server\": true}}";
    const std::string off = "{\"api\": {\"enable_server\": false}}";
    const std::string unreadable10 =
        "KiCad Lonvex: KiCad 10.0: the plug-in is installed, but the API server could not be switched on: The "
        "KiCad configuration file contains malformed JSON. In KiCad, switch on Preferences \u203A Plugins \u203A "
        "\"Enable KiCad API\".";
    const std::string restart10 =
        "KiCad Lonvex: KiCad 10.0: Close and restart KiCad to enable the KiCad API automatically.";
    struct Case {
        const char* what;
        std::string settings9;   // empty: no file
        std::string settings10;  // empty: no file
        bool kicadRunning;
        std::vector<std::string> told;
    };
    // The cases share one tree and run in order: the first installs the plug-in, the others find
    // it there. In the fifth, KiCad 10 is off and not running, so its server is switched on at
    // once and only KiCad 9 has something to tell. A missing key and malformed JSON in KiCad 9's
    // file both lead to the same step as a server that is off.
    const Case cases[] = {
        {"fresh install", "", "", false, {kKiCad10FirstStart, kKiCad9Step}},
        {"plug-in current", "", "", false, {kKiCad10FirstStart, kKiCad9Step}},
        {"9 on, 10 malformed", on, "{\"api\": {\"enable_server\": true},}", false, {unreadable10}},
        {"9 off, 10 off while KiCad runs", off, off, true, {restart10, kKiCad9Step}},
        {"9 without the key, 10 switched on now", "{\"api\": {}}", off, false, {kKiCad9Step}},
        {"9 malformed, 10 on", "{\"api\": {\"enable_server\": true},}", on, false, {kKiCad9Step}},
        {"both on", on, on, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [file, settings] : {std::pair{common9, c.settings9}, std::pair{common10, c.settings10}}) {
            // Removing a file that does not exist is no error, so the first case needs no special
            // handling.
            if (settings.empty())
                fs::remove(file);
            else
                mivra::test::WriteFileInFolders(file, settings);
        }
        // Declared inside the loop so that the running program belongs to one case and the next
        // starts without it.
        std::unique_ptr<bridge_test::RunningProgram> kicad;
        if (c.kicadRunning) {
            kicad = std::make_unique<bridge_test::RunningProgram>(env.root() / "bin" / "pcbnew");
            ASSERT_TRUE(kicad->running());
        }
        // Cleared just before the call, so the list holds this case's balloons alone.
        balloons.clear();
        ASSERT_TRUE(torvane::kicad::InstallIfNeeded()) << "the plug-in is installed";
        std::vector<std::string> told;
        for (const Balloon& balloon : balloons) {
            told.push_back(balloon.text);
            EXPECT_EQ(balloon.icon, torvane::bridge::kBalloonWarningIcon);
        }
        EXPECT_EQ(told, c.told);
        if (!c.settings9.empty()) {
            EXPECT_EQ(ReadFileBytes(common9), c.settings9);
        }
    }
    EXPECT_NE(ReadFileBytes(common10), off) << "KiCad 10's server was switched on";
    // With 9.0 and 10.0 gone only 8.0 is left, and the install then returns false without a
    // balloon.
    fs::remove_all(env.root() / "programs/KiCad/9.0");
    fs::remove_all(env.root() / "programs/KiCad/10.0");
    balloons.clear();
    EXPECT_FALSE(torvane::kicad::InstallIfNeeded()) << "KiCad 8 runs no plug-in";
    // The message is evaluated only when the check fails, that is when the list has an element, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(balloons.empty()) << balloons.front().text;
}

TEST_F(KiCadPluginFixture, DescriptionFollowsTheTargetSettings) {
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    const fs::path manifest = Installed("10.0") / "plugin.json";
    const uint64_t packageTime = FileTimeOf(manifest);
    torvane::bridge::TBridgeTargetSettings settings;
    settings.Enabled = true;
    settings.ProgramName = "Mivra";
    // The target has to be a file that exists for its name to appear in the description; the
    // package's exporter serves as one.
    settings.ExecutablePath = (package / "KiCadOdbExport").string();
    torvane::kicad::RefreshPluginDescriptions(settings);
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex -> Mivra\n");
    EXPECT_EQ(FirstActionDescription(Installed("9.0") / "plugin.json"), "Export PCB through KiCad Lonvex -> Mivra\n");
    EXPECT_EQ(FileTimeOf(manifest), packageTime) << "the package time stays";

    // Quotes, backslashes (also at the end) and control characters survive
    // two refreshes as JSON text.
    settings.ProgramName = "Mi\"v\\ra\t\\";
    // The second refresh has to find the end of a text the first one wrote with escapes in it.
    // Taking an escaped quote for the closing one, or the last backslash for an escape of the
    // closing quote, would damage the manifest at this point.
    torvane::kicad::RefreshPluginDescriptions(settings);
    torvane::kicad::RefreshPluginDescriptions(settings);
    // After decoding, the name is Mi"v\ra, a tab and one backslash; the final line break comes
    // from jq.
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex -> Mi\"v\\ra\t\\\n");

    // Enabled and the name stay set, so the missing executable alone is what removes the arrow and
    // the name.
    settings.ExecutablePath = (env.root() / "missing").string();
    torvane::kicad::RefreshPluginDescriptions(settings);
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex\n");
    // Five entries after four refreshes mean that no temporary file was left beside the manifest.
    EXPECT_EQ(std::distance(fs::directory_iterator(Installed("10.0")), fs::directory_iterator()), 5);
}

// A refreshed manifest keeps the package time, so a later package's
// manifest is installed over it.
TEST_F(KiCadPluginFixture, NewerPackageManifestReplacesARefreshedOne) {
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    torvane::bridge::TBridgeTargetSettings settings;
    settings.Enabled = true;
    settings.ProgramName = "Mivra";
    settings.ExecutablePath = (package / "KiCadOdbExport").string();
    torvane::kicad::RefreshPluginDescriptions(settings);

    std::string newer = ReadFileBytes(package / "plugin.json");
    // 14 is the length of the searched text with both its quotes: 12 characters for the name and 2
    // for the quotes. The quotes keep the match to a value that is exactly this name.
    newer.replace(newer.find("\"KiCad Lonvex\""), 14, "\"KiCad Lonvex 2\"");
    mivra::test::WriteFileBytes(package / "plugin.json", newer);
    // The time is set explicitly, past that of a file from the fixture's setup, so that being
    // newer does not depend on how fast the test runs.
    ASSERT_TRUE(mivra::platform::SetLastWriteTime((package / "plugin.json").string(),
                                                  FileTimeOf(package / "icon.png") + 20000000));
    WriteManifest();
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    // Equal bytes also show that the description written by the refresh is gone along with the old
    // manifest.
    EXPECT_EQ(ReadFileBytes(Installed("10.0") / "plugin.json"), newer);
}

TEST_F(KiCadPluginFixture, UninstallLeavesLinkedFoldersOutside) {
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    const fs::path sentinel = env.root() / "sentinel";
    mivra::test::WriteFileInFolders(sentinel / "keep.txt", "keep");
    // The removal meets a link to a folder, a link to a file, nested folders and a read-only file.
    // Following either link would delete or empty keep.txt, which the checks below read back.
    fs::create_directory_symlink(sentinel, Installed("10.0") / "linked");
    fs::create_symlink(sentinel / "keep.txt", Installed("9.0") / "linked.txt");
    fs::create_directories(Installed("9.0") / "sub" / "deeper");
    mivra::test::WriteFileBytes(Installed("9.0") / "sub" / "deeper" / "f", "x");
    fs::permissions(Installed("9.0") / "icon.png", fs::perms::owner_read);

    EXPECT_TRUE(torvane::kicad::Uninstall());
    EXPECT_FALSE(fs::exists(Installed("10.0")));
    EXPECT_FALSE(fs::exists(Installed("9.0")));
    EXPECT_EQ(ReadFileBytes(sentinel / "keep.txt"), "keep");

    // A link in the plug-in folder's own place is removed, its target stays.
    fs::create_directory_symlink(sentinel, Installed("10.0"));
    // The link could be made because the first removal left the plugins folder standing; making a
    // link creates no parent folders.
    EXPECT_TRUE(torvane::kicad::Uninstall());
    // symlink_status looks at the link itself and does not follow it, so even a link left with no
    // target would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Installed("10.0"))));
    EXPECT_EQ(ReadFileBytes(sentinel / "keep.txt"), "keep");
}

TEST_F(KiCadPluginFixture, UninstallNeedsAReleaseThatRunsPlugins) {
    // Having nothing to remove counts as success. False is kept for the case below, where no
    // installed release can run the plug-in.
    EXPECT_TRUE(torvane::kicad::Uninstall()) << "no plug-in folder yet";
    fs::remove_all(env.root() / "programs/KiCad/10.0");
    fs::remove_all(env.root() / "programs/KiCad/9.0");
    EXPECT_FALSE(torvane::kicad::Uninstall()) << "KiCad 8.0 only";
}

TEST(KiCadPlugin, EscapeAndDescription) {
    EXPECT_EQ(torvane::kicad::EscapeJsonText("a\"b\\c\x01\xC3\xA9"), "a\\\"b\\\\c\\u0001\xC3\xA9");
    torvane::bridge::TBridgeTargetSettings settings;
    settings.ProgramName = "Mivra";
    // The name shows only when the settings are enabled and the last argument is true.
    // ExecutablePath is left unset in these calls, so the function goes by that argument and does
    // not look for the file itself.
    EXPECT_EQ(torvane::kicad::BuildPluginDescription("KiCad", settings, true), "Export PCB through KiCad Lonvex");
    settings.Enabled = true;
    EXPECT_EQ(torvane::kicad::BuildPluginDescription("KiCad", settings, true),
              "Export PCB through KiCad Lonvex -> Mivra");
    EXPECT_EQ(torvane::kicad::BuildPluginDescription("KiCad", settings, false), "Export PCB through KiCad Lonvex");
}

}  // namespace kicad_plugin_test

namespace kicad_plugin_test {

// The settings file in UTF-16LE (read back through iconv), and the installed
// plug-ins' descriptions following it; a refused write changes neither.
TEST_F(KiCadPluginFixture, TargetSettingsFileRefreshesTheDescriptions) {
    ASSERT_TRUE(torvane::kicad::InstallIfNeeded());
    const fs::path manifest = Installed("10.0") / "plugin.json";
    torvane::bridge::TBridgeTargetSettings settings;
    settings.Enabled = true;
    settings.ProgramName = "Mivra";
    settings.ExecutablePath = (package / "KiCadOdbExport").string();
    // The quotes and percent signs have to reach the file exactly as they stand here, without
    // escaping.
    settings.Arguments = "-open-odbpp:\"%ODBPP_ZIP%\"";
    settings.MailslotName = "Torvane.ODBpp.42";
    settings.ExportDirectory = "/tmp/export";
    std::string error;
    ASSERT_TRUE(torvane::kicad::WriteTargetSettingsFile(settings, error)) << error;
    const fs::path file = env.dataHome() / "KiCadOdbExport" / "settings.ini";
    EXPECT_EQ(torvane::kicad::TargetSettingsPath(), file.string());
    // Naming the byte order makes iconv keep the byte order mark, which is why the expected text
    // starts with EF BB BF. tr drops the carriage returns, so only line feeds are compared.
    const mivra::test::CommandResult text =
        mivra::test::RunCommand("iconv -f UTF-16LE -t UTF-8 '" + file.string() + "' | tr -d '\\r'");
    // The same path is expected under two keys, ExecutablePath and Executable.
    EXPECT_EQ(text.output, "\xEF\xBB\xBF[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" +
                               settings.ExecutablePath + "\nExecutable=" + settings.ExecutablePath +
                               "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=Torvane.ODBpp.42\n\n[Export]\n"
                               "Directory=/tmp/export\n");
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex -> Mivra\n");

    const std::string before = ReadFileBytes(file);
    // A line break inside a value would start a new line in the settings file, so the write is
    // refused. The name is changed as well, so that a description refreshed in spite of the
    // refusal would show it.
    settings.Arguments = "a\nb";
    settings.ProgramName = "Other";
    EXPECT_FALSE(torvane::kicad::WriteTargetSettingsFile(settings, error));
    EXPECT_EQ(error, "KiCad Bridge settings cannot contain line breaks.");
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex -> Mivra\n");

    // Default settings are valid to write and name no target, so the descriptions go back to the
    // plain text.
    ASSERT_TRUE(torvane::kicad::WriteTargetSettingsFile(torvane::bridge::TBridgeTargetSettings{}, error)) << error;
    EXPECT_EQ(FirstActionDescription(manifest), "Export PCB through KiCad Lonvex\n");
}

}  // namespace kicad_plugin_test
