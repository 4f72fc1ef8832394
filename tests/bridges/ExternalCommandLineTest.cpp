/*
 * Feeds whole command lines, ready-split words and single space values to the external
 * command-line parser and compares the results with tables. Whole lines depend on Windows quoting,
 * so the splitter is also tested alone and against QuoteJoinWindows, its inverse. The last test
 * changes the locale of the whole process and must put it back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/bridges/ExternalCommandLine.h"
#include "platform/CommandLine.h"
#include "tests/support/TestEnvironment.h"

namespace external_command_line_test {

namespace fs = std::filesystem;
using mivra::platform::QuoteJoinWindows;
using mivra::platform::SplitWindowsCommandLine;
using mivra::test::TestEnvironment;
using torvane::ParseSpaceValue;
using torvane::TExternalCommandLine;

// Errors are compared in full, so a change of wording in the parser has to be made here too.
const char* const kFolderError = "The ODB++ input must be an existing folder or a .zip, .tar, or .tgz archive.";
const char* const kSpaceError = "Invalid space value. Use a positive value followed by mm or mil.";

TEST(ExternalCommandLine, EveryRequestOfTheTableParsesAsTheRulesSay) {
    TestEnvironment env;
    std::string folder = (env.root() / "job folder").string();
    // A folder whose name ends like an archive must be accepted as well.
    std::string zipFolder = (env.root() / "odb.zip").string();
    std::string plainFolder = (env.root() / "plain").string();
    for (const std::string& f : {folder, zipFolder, plainFolder}) fs::create_directories(f);
    struct Case {
        std::string text;
        bool valid;
        const char* error;
        // 0 is no command, 1 open and 2 import. This and the later fields hold what was read
        // before the first error: with "-open-odbpp:a.zip -import-odbpp:b.zip" the record keeps 1
        // and a.zip.
        int kind = 0;
        std::string path = "";
        double spaceMm = 0;
        const char* name = "";
        const char* version = "";
    };
    // An archive is accepted by its extension in either case, even if it does not exist; any other
    // path must be an existing folder. Space is kept in millimetres: 8mil is 8 * 0.0254 = 0.2032.
    // The upper limit is inclusive, so 10mm passes, while 10.001mm and 400mil, which is 10.16 mm,
    // do not. A repeated option is reported as repeated even when its second value is empty.
    const Case cases[] = {
        {"-bridge:KiCad -bridge-version:0.3.3 -open-odbpp:C:\\Exports\\board.zip -space:0.2mm", true, "", 1,
         "C:\\Exports\\board.zip", 0.2, "KiCad", "0.3.3"},
        {"-OPEN-ODBPP:C:\\x.ZIP", true, "", 1, "C:\\x.ZIP"},
        {"-Import-ODBpp:C:\\x.Tgz", true, "", 2, "C:\\x.Tgz"},
        {"-open-odbpp:/nowhere/missing.tar", true, "", 1, "/nowhere/missing.tar"},
        {"-open-odbpp:\"" + folder + "\"", true, "", 1, folder},
        {"\"-import-odbpp:" + folder + "\" -space:8mil", true, "", 2, folder, 0.2032},
        {"-open-odbpp:" + zipFolder + " -space:0.2MM", true, "", 1, zipFolder, 0.2},
        {"-open-odbpp:" + plainFolder, true, "", 1, plainFolder},
        {"-open-odbpp:/nowhere/b.zip -space:10mm", true, "", 1, "/nowhere/b.zip", 10},
        {"-open-odbpp:/nowhere/missing", false, kFolderError, 1, "/nowhere/missing"},
        {"-open-odbpp:C:\\data.tar.gz", false, kFolderError, 1, "C:\\data.tar.gz"},
        {"-open-odbpp:", false, "The ODB++ input path is missing."},
        {"-open-odbpp:a.zip -import-odbpp:b.zip", false, "Only one ODB++ command may be supplied.", 1, "a.zip"},
        {"-space:1mm -space:2mm", false, "The space option was supplied more than once.", 0, "", 1},
        {"-space:0.2 -open-odbpp:a.zip", false, kSpaceError},
        {"-space:mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:0mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:-1mm -open-odbpp:a.zip", false, kSpaceError},
        {"\"-space:0.2 mm\" -open-odbpp:a.zip", false, kSpaceError},
        {"-space:0.2xmm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:0x1p3mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:1e999mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:nanmm -open-odbpp:a.zip", false, kSpaceError},
        // A clearance no board has is refused where it enters, however it is written.
        {"-space:1e308mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:10.001mm -open-odbpp:a.zip", false, kSpaceError},
        {"-space:400mil -open-odbpp:a.zip", false, kSpaceError},
        {"-bridge:KiCad -bridge:KiCad", false, "The bridge name was supplied more than once.", 0, "", 0, "KiCad"},
        {"-bridge:", false, "The bridge name is missing."},
        {"-bridge-version:", false, "The bridge version is missing."},
        {"-bridge-version:1 -bridge-version:", false, "The bridge version was supplied more than once.", 0, "", 0, "",
         "1"},
        {"-foo -open-odbpp:C:\\x.zip", false, "Unknown command-line option: -foo"},
        {"-open-odbpp:a.zip \"-fo\"\"o bar\"", false, "Unknown command-line option: -fo\"o", 1, "a.zip"},
        {"", false, "No external command was supplied."},
        {"   \t ", false, "No external command was supplied."},
        {"-bridge:KiCad", false, "An open-odbpp or import-odbpp command is required.", 0, "", 0, "KiCad"},
        {"-open-odbpp:\xFF.zip", false, "The Windows command line could not be parsed."},
    };
    for (const Case& c : cases) {
        TExternalCommandLine r = TExternalCommandLine::Parse(c.text);
        EXPECT_EQ(r.Valid, c.valid) << c.text;
        EXPECT_EQ(r.Error, c.error) << c.text;
        EXPECT_EQ(static_cast<int>(r.Kind), c.kind) << c.text;
        EXPECT_EQ(r.InputPath, c.path) << c.text;
        // The conversion from mil may be off in the last bits, so the comparison allows for
        // rounding.
        EXPECT_DOUBLE_EQ(r.SpaceMm, c.spaceMm) << c.text;
        EXPECT_EQ(r.BridgeName, c.name) << c.text;
        EXPECT_EQ(r.BridgeVersion, c.version) << c.text;
    }
    // Words that are already split need no quotes around the space, and the list has no program
    // name in front.
    const char* words[] = {"-open-odbpp:/a b/c.zip", "-bridge:Fusion"};
    TExternalCommandLine split = TExternalCommandLine::ParseArguments(2, words);
    EXPECT_TRUE(split.Valid);
    EXPECT_EQ(split.InputPath, "/a b/c.zip");
    EXPECT_EQ(TExternalCommandLine::ParseArguments(0, nullptr).Error, "No external command was supplied.");
}

TEST(ExternalCommandLine, SplitsByTheWindowsRules) {
    // The rules and examples of Microsoft's "Parsing C command-line
    // arguments"; the program name has no escapes.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Backslashes count as escapes only before a quote: three and a quote give one backslash and a
    // literal quote, four and a quote give two backslashes and open the quoting. A doubled quote
    // inside quotes gives one quote and ends the quoting, so c and d become words of their own.
    // Only space and tab separate words; a newline stays inside its word.
    const Case cases[] = {
        {"p \"a b c\" d e", {"p", "a b c", "d", "e"}},
        {"p \"ab\\\"c\" \"\\\\\" d", {"p", "ab\"c", "\\", "d"}},
        {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
        {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        {"p a\"b\"\" c d", {"p", "ab\"", "c", "d"}},
        {"\"C:\\Program Files\\x\\\" a", {"C:\\Program Files\\x\\", "a"}},
        {"p \"\" \"\"", {"p", "", ""}},
        {"p\ta\t\tb  ", {"p", "a", "b"}},
        {"p trail\\", {"p", "trail\\"}},
        {"p \"open", {"p", "open"}},
        {"p x\ny", {"p", "x\ny"}},
        {"p", {"p"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.words) << c.line;
}

TEST(ExternalCommandLine, QuoteJoinThenSplitGivesTheWordsBack) {
    // The fixed seed and the plain remainders below give the same words on every run, so a failure
    // can be repeated.
    std::mt19937 random(81);
    // The two bytes of the last character are drawn separately, so words need not be valid UTF-8.
    const std::string alphabet = std::string("ab \t\"\\:-\n\v.") + "\xC3\xA4";
    for (int round = 0; round < 2000; ++round) {
        // From 0 to 4 words of 0 to 8 bytes, so that empty lists and empty words, which need
        // quotes to survive, occur too.
        std::vector<std::string> words(random() % 5);
        for (std::string& word : words) {
            size_t length = random() % 9;
            for (size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
        }
        // The first word of a line is split without escapes, so a program name goes in front and
        // is dropped again below.
        std::vector<std::string> split = SplitWindowsCommandLine("Mivra.exe " + QuoteJoinWindows(words));
        split.erase(split.begin());
        ASSERT_EQ(split, words) << QuoteJoinWindows(words);
    }
}

TEST(ExternalCommandLine, TheClearanceIsReadWithoutTheLocaleOfTheApplication) {
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    {
        // The block ends the application's life before the environment is put back.
        int argc = 1;
        char name[] = "bridges_tests";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);  // takes the locale from the environment
        // With a decimal comma strtod stops at the point and gives 0; getting 0.5 means that the
        // German locale did not take effect.
        if (std::strtod("0.5", nullptr) == 0.5) {
            // GTEST_SKIP leaves the test at once, so the variable has to be restored here as well.
            if (saved)
                setenv("LC_ALL", savedValue.c_str(), 1);
            else
                unsetenv("LC_ALL");
            GTEST_SKIP() << "the German locale is not installed, so a comma locale cannot be shown";
        }
        double mm = 0;
        EXPECT_TRUE(ParseSpaceValue("0.2mm", mm));
        EXPECT_EQ(mm, 0.2);
        // The comma is refused even under a locale that would read it as a decimal sign.
        EXPECT_FALSE(ParseSpaceValue("0,2mm", mm));
        TExternalCommandLine r = TExternalCommandLine::Parse("-open-odbpp:a.zip -space:0.2mm");
        EXPECT_TRUE(r.Valid);
        EXPECT_EQ(r.SpaceMm, 0.2);
    }
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
    // Restoring the variable does not undo the locale already set in the process; later tests
    // would still read numbers with a comma.
    std::setlocale(LC_ALL, "C");
}

}  // namespace external_command_line_test
