/*
 * Checks the file that tells an export program how to start Mivra, together with the folder
 * helpers around it. A record is written through WriteBridgeTargetSettings and then judged twice:
 * by its raw bytes, against golden files or text decoded with iconv, and by what
 * ReadBridgeTargetSettings makes of it. The failure tests look at the error text and also at the
 * disk, since a refused write must leave it as it was. Paths come from a TestEnvironment root in
 * all but the last test, so that object has to be built first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/bridges/BridgeExportDirectory.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "bridgecommon/DirectoryTree.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_target_settings_test {

namespace fs = std::filesystem;
using mivra::test::CommandResult;
using mivra::test::ReadFileBytes;
using mivra::test::RunCommand;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;
using mivra::test::WriteFileBytes;
using torvane::bridge::ReadBridgeTargetSettings;
using torvane::bridge::TBridgeTargetSettings;
using torvane::bridge::WriteBridgeTargetSettings;

// The record the other tests start from. Its values also stand in BridgeTarget-enabled.ini and in
// the literal text of the UTF-16 test, so a change here has to be made in those places too. Tests
// that need a different record alter their own copy.
TBridgeTargetSettings EnabledKiCadSettings() {
    TBridgeTargetSettings settings;
    settings.Enabled = true;
    settings.ProgramName = "Mivra";
    settings.ExecutablePath = "/opt/mivra/Mivra";
    settings.Arguments = "-bridge:KiCad -open-odbpp:\"%ODBPP%\"";
    settings.MailslotName = "Torvane.ODBpp.4242";
    settings.ExportDirectory = "/home/user/data/Export_Lon_Vex";
    return settings;
}

// The shell's "command -v" exits with 0 only when it finds the program. Tests that need iconv to
// make or decode a file ask here first and skip themselves without it.
bool HaveIconv() {
    return RunCommand("command -v iconv >/dev/null 2>&1").exitCode == 0;
}

TEST(BridgeTargetSettings, WritesTheFileAsTheGoldenFilesShowAndReadsItBack) {
    TestEnvironment env;
    fs::path file = env.root() / "local" / "FusionOdbExport" / "deeper" / "BridgeTarget.ini";
    // Starts non-empty so that the check for "" below proves a successful write clears the text,
    // not merely that it leaves it alone.
    std::string error = "stale";
    ASSERT_TRUE(WriteBridgeTargetSettings(file.string(), EnabledKiCadSettings(), error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(TestDataPath("bridges/BridgeTarget-enabled.ini")));

    TBridgeTargetSettings read;
    ASSERT_TRUE(ReadBridgeTargetSettings(file.string(), read));
    EXPECT_TRUE(read.Enabled);
    EXPECT_EQ(read.ProgramName, "Mivra");
    EXPECT_EQ(read.ExecutablePath, "/opt/mivra/Mivra");
    // The reader strips only quotes around the whole value.
    EXPECT_EQ(read.Arguments, "-bridge:KiCad -open-odbpp:\"%ODBPP%\"");
    EXPECT_EQ(read.MailslotName, "Torvane.ODBpp.4242");
    EXPECT_EQ(read.ExportDirectory, "/home/user/data/Export_Lon_Vex");

    // A disabled record rewrites every key in place.
    ASSERT_TRUE(WriteBridgeTargetSettings(file.string(), TBridgeTargetSettings{}, error));
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(TestDataPath("bridges/BridgeTarget-disabled.ini")));
}

TEST(BridgeTargetSettings, ReadersFallBackToTheOlderSectionAndToExecutable) {
    TestEnvironment env;
    fs::path file = env.root() / "BridgeTarget.ini";
    // The newer section is there but holds no keys, so Enabled has to come from [Target]. The 7
    // shows that a number other than 1 also counts as enabled, and with no ExecutablePath key the
    // path is taken from Executable.
    WriteFileBytes(file, "[AfterExport]\r\n[Target]\r\nEnabled=7\r\nExecutable=/usr/bin/mivra\r\n");
    TBridgeTargetSettings read;
    ASSERT_TRUE(ReadBridgeTargetSettings(file.string(), read));
    EXPECT_TRUE(read.Enabled);
    EXPECT_EQ(read.ExecutablePath, "/usr/bin/mivra");
    // Neither known section is present, so the read fails. The record still holds Enabled=true
    // from the read above, which makes the last check prove that a failed read resets it.
    WriteFileBytes(file, "[Other]\r\nEnabled=1\r\n");
    EXPECT_FALSE(ReadBridgeTargetSettings(file.string(), read));
    EXPECT_FALSE(read.Enabled);
}

TEST(BridgeTargetSettings, RefusesBadRecordsAndUnmakeableFoldersWritingNothing) {
    TestEnvironment env;
    WriteFileBytes(env.root() / "plainfile", "x");
    struct Case {
        const char* what;
        std::string path;
        // A plain function pointer, so the lambdas in the table can capture nothing; whatever a
        // case needs must be written inside its own lambda.
        void (*spoil)(TBridgeTargetSettings&);
        const char* error;
    };
    // The first four cases are refused for their content or empty path, the last only when its
    // folder cannot be made, hence the different error text. The paths lie in separate folders, so
    // a folder left by one case cannot be blamed on another.
    const Case cases[] = {
        {"line feed in Arguments", (env.root() / "a" / "BridgeTarget.ini").string(),
         [](TBridgeTargetSettings& s) { s.Arguments += "\n[Evil]"; }, "Invalid Bridge target settings."},
        {"carriage return in the folder", (env.root() / "b" / "BridgeTarget.ini").string(),
         [](TBridgeTargetSettings& s) { s.ExportDirectory += "\r"; }, "Invalid Bridge target settings."},
        {"line feed in the mailslot name", (env.root() / "c" / "BridgeTarget.ini").string(),
         [](TBridgeTargetSettings& s) { s.MailslotName = "\n"; }, "Invalid Bridge target settings."},
        {"empty path", "", [](TBridgeTargetSettings&) {}, "Invalid Bridge target settings."},
        {"parent is a file", (env.root() / "plainfile" / "sub" / "BridgeTarget.ini").string(),
         [](TBridgeTargetSettings&) {}, "Cannot create the Bridge settings directory."},
    };
    for (const Case& c : cases) {
        TBridgeTargetSettings settings = EnabledKiCadSettings();
        c.spoil(settings);
        std::string error;
        EXPECT_FALSE(WriteBridgeTargetSettings(c.path, settings, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A missing parent folder shows that the record is checked before any folder is made. The
        // empty path has no parent to look for.
        if (!c.path.empty()) {
            EXPECT_FALSE(fs::exists(fs::path(c.path).parent_path())) << c.what;
        }
    }
    EXPECT_EQ(ReadFileBytes(env.root() / "plainfile"), "x");
}

TEST(BridgeTargetSettings, AFileThatCannotBeReplacedIsReportedAndKept) {
    TestEnvironment env;
    // A folder in the file's place cannot be replaced by a file.
    fs::path file = env.root() / "BridgeTarget.ini";
    fs::create_directories(file);
    std::string error;
    EXPECT_FALSE(WriteBridgeTargetSettings(file.string(), EnabledKiCadSettings(), error));
    // The parent folder exists and the record is good, so the failure comes at the last stage,
    // which has its own error text.
    EXPECT_EQ(error, "Cannot write the Bridge target settings.");
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(BridgeTargetSettings, AUtf16FileKeepsItsEncodingAndItsForeignSection) {
    if (!HaveIconv()) GTEST_SKIP() << "iconv is not installed";
    TestEnvironment env;
    fs::path file = env.root() / "BridgeTarget.ini";
    fs::path text = env.root() / "foreign.txt";
    WriteFileBytes(
        text, "[Keep]\r\nOwner=J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC\r\n; a note\r\n[AfterExport]\r\nEnabled=0\r\n");
    // The octal bytes 377 376 are FF FE, the UTF-16LE byte order mark. They are written separately
    // because iconv adds no mark when the byte order is named in the target encoding.
    ASSERT_EQ(RunCommand("printf '\\377\\376' > '" + file.string() + "' && iconv -f UTF-8 -t UTF-16LE '" +
                         text.string() + "' >> '" + file.string() + "'")
                  .exitCode,
              0);
    TBridgeTargetSettings settings = EnabledKiCadSettings();
    settings.ExportDirectory = "/tmp/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC/Export_Lon_Vex";
    std::string error;
    ASSERT_TRUE(WriteBridgeTargetSettings(file.string(), settings, error)) << error;

    std::string bytes = ReadFileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Output starts at the third byte, which skips the two-byte mark; otherwise it would be
    // decoded as a character in front of [Keep].
    CommandResult decoded = RunCommand("tail -c +3 '" + file.string() + "' | iconv -f UTF-16LE -t UTF-8");
    ASSERT_EQ(decoded.exitCode, 0);
    // The foreign section and its note come back unchanged, and Enabled goes from 0 to 1 where it
    // stood. The keys that were lacking follow it inside [AfterExport], and [Export] is added at
    // the end. The program path is written under both ExecutablePath and Executable.
    EXPECT_EQ(decoded.output,
              "[Keep]\r\nOwner=J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC\r\n; a note\r\n[AfterExport]\r\nEnabled=1\r\n"
              "ProgramName=Mivra\r\nExecutablePath=/opt/mivra/Mivra\r\nExecutable=/opt/mivra/Mivra\r\n"
              "Arguments=-bridge:KiCad -open-odbpp:\"%ODBPP%\"\r\nMailslotName=Torvane.ODBpp.4242\r\n"
              "[Export]\r\nDirectory=/tmp/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC/Export_Lon_Vex\r\n");
}

TEST(BridgeTargetSettings, ALongNonAsciiExportFolderArrivesUnaltered) {
    if (!HaveIconv()) GTEST_SKIP() << "iconv is not installed";
    TestEnvironment env;
    // The start is 13 bytes, as the u-umlaut takes two in UTF-8. Each round adds 11, so 17 rounds
    // give 13 + 187 = 200 bytes and the loop stops; with Export_Lon_Vex the first case is 214
    // bytes long.
    std::string folder = "/tmp/j\xC3\xBCrgen/";
    while (folder.size() < 200) folder += "abcdefghij/";
    struct Case {
        const char* what;
        std::string directory;
        const char* encoding;  // what the new file is made in
    };
    // The u-umlaut exists in Windows-1252, so the first file can stay in one byte per letter. The
    // Japanese character in the second does not, which forces UTF-16. The encoding name serves as
    // the case's folder name and as iconv's source encoding as well.
    const Case cases[] = {
        {"ANSI letters", folder + "Export_Lon_Vex", "WINDOWS-1252"},
        {"letters beyond ANSI", folder + "\xE6\x97\xA5/Export_Lon_Vex", "UTF-16"},
    };
    for (const Case& c : cases) {
        fs::path file = env.root() / c.encoding / "BridgeTarget.ini";
        TBridgeTargetSettings settings = EnabledKiCadSettings();
        settings.ExportDirectory = c.directory;
        std::string error;
        ASSERT_TRUE(WriteBridgeTargetSettings(file.string(), settings, error)) << c.what;
        CommandResult decoded = RunCommand(std::string("iconv -f ") + c.encoding + " -t UTF-8 '" + file.string() +
                                           "' | grep '^Directory='");
        // The carriage return is still there because grep splits lines at the line feed only, so
        // the CRLF ending is checked along with the value.
        EXPECT_EQ(decoded.output, "Directory=" + c.directory + "\r\n") << c.what;
        TBridgeTargetSettings read;
        ASSERT_TRUE(ReadBridgeTargetSettings(file.string(), read)) << c.what;
        EXPECT_EQ(read.ExportDirectory, c.directory) << c.what;
    }
}

TEST(EnsureDirectoryTree, MakesEveryMissingFolderAndRefusesWhatIsInTheWay) {
    TestEnvironment env;
    fs::path deep = env.root() / "A" / "B" / "C";
    EXPECT_TRUE(EnsureDirectoryTree(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(EnsureDirectoryTree(deep.string() + "/"));
    EXPECT_TRUE(EnsureDirectoryTree(deep.string()));  // exists already

    WriteFileBytes(env.root() / "file", "x");
    EXPECT_FALSE(EnsureDirectoryTree((env.root() / "file").string()));
    EXPECT_FALSE(EnsureDirectoryTree((env.root() / "file" / "sub").string()));
    // A link to nothing blocks the way like a file does. The check after it makes sure the missing
    // target was not created through the link.
    fs::create_symlink(env.root() / "nowhere", env.root() / "dangling");
    EXPECT_FALSE(EnsureDirectoryTree((env.root() / "dangling" / "sub").string()));
    EXPECT_FALSE(fs::exists(env.root() / "nowhere"));
    // A link to a real folder is followed, so D turns up under A.
    fs::create_directory_symlink(env.root() / "A", env.root() / "link");
    EXPECT_TRUE(EnsureDirectoryTree((env.root() / "link" / "D").string()));
    EXPECT_TRUE(fs::is_directory(env.root() / "A" / "D"));
    EXPECT_FALSE(EnsureDirectoryTree(""));

    // Depth is no matter of the stack.
    std::string path = (env.root() / "deep").string();
    // Adds 400 levels but only 800 bytes to the path.
    for (int i = 0; i < 400; ++i) path += "/d";
    EXPECT_TRUE(EnsureDirectoryTree(path));
}

TEST(BridgeExportDirectory, IsTheExportFolderOfTheWorkFolderAndExists) {
    std::string folder = BridgeExportDirectory();
    // Stops here on an empty result, before the path is taken apart and looked up.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).filename(), "Export_Lon_Vex");
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace bridge_target_settings_test
