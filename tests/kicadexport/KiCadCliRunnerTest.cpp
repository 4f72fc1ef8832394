#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "exporters/kicad/KiCadCliRunner.h"
#include "tests/kicadexport/KiCadTestTools.h"

namespace kicadclirunner_test {

using namespace kicadexport_test;
using namespace kicad_export;
namespace fs = std::filesystem;

class KiCadCliRunnerFixture : public ::testing::Test {
protected:
    // The board lies in a folder with a space in its name, so an unquoted or split argument would
    // show up in the log. The output folder is made, but not the ZIP.
    void SetUp() override {
        board_ = environment_.root() / "my boards" / "demo.kicad_pcb";
        mivra::test::WriteFileInFolders(board_, "(kicad_pcb)");
        archive_ = environment_.root() / "job.zip";
        mivra::test::WriteFileBytes(archive_, "PK\3\4 archive");
        environment_.SetVariable("KICAD_CLI_STANDIN_ZIP", archive_.string());
        environment_.SetVariable("KICAD_CLI_STANDIN_LOG", (environment_.root() / "cli.log").string());
        fs::create_directories(environment_.root() / "out");
    }
    std::string Log() { return mivra::test::ReadFileBytes(environment_.root() / "cli.log"); }

    mivra::test::TestEnvironment environment_;
    fs::path board_;
    fs::path archive_;
    fs::path zip_ = environment_.root() / "out" / "demo.zip";
};

TEST_F(KiCadCliRunnerFixture, RunsTheFixedExportCommandInTheBoardFolder) {
    mivra::test::WriteFileBytes(zip_, "stale");
    // A read-only archive from an earlier export must be replaced like any other.
    chmod(zip_.c_str(), 0444);
    const CliResult result = RunKiCadCli(KiCadCliStandinPath(), board_.string(), zip_.string());
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Output, "Loading board\nExporting ODB++\n");
    EXPECT_EQ(mivra::test::ReadFileBytes(zip_), "PK\3\4 archive");
    // The log has one argument per line and then the working folder, so this fixes the order of
    // the options as well as their values.
    EXPECT_EQ(Log(), "pcb\nexport\nodb\n--compression\nzip\n--units\nmm\n--precision\n6\n-o\n" + zip_.string() + "\n" +
                         board_.string() + "\ncwd=" + board_.parent_path().string() + "\n");
}

TEST_F(KiCadCliRunnerFixture, FailuresComeBackWithCodeAndOutput) {
    struct Case {
        const char* scenario;
        uint32_t exitCode;
        bool zipWritten;
    };
    // 139 is 128 + 11, the shell's form for a process ended by SIGSEGV. The "nozip" row returns 0
    // without an archive, so a caller cannot take the exit code alone as success.
    const Case cases[] = {{"fail", 3, false}, {"segv", 139, false}, {"nozip", 0, false}, {"empty", 0, true}};
    for (const Case& c : cases) {
        environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", c.scenario);
        const CliResult result = RunKiCadCli(KiCadCliStandinPath(), board_.string(), zip_.string());
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.scenario;
        EXPECT_EQ(fs::exists(zip_), c.zipWritten) << c.scenario;
    }
    // A large output keeps its end, which the failure message shows.
    environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", "fail");
    environment_.SetVariable("KICAD_CLI_STANDIN_OUTPUT_BYTES", "10000000");
    const CliResult result = RunKiCadCli(KiCadCliStandinPath(), board_.string(), zip_.string());
    // Of the 10,000,000 bytes only the last kCliOutputKeptBytes are held, and OutputTail cuts
    // these to 1,800 characters, which equal bytes here because the text is ASCII.
    EXPECT_EQ(result.Output.size(), kCliOutputKeptBytes);
    const std::string tail = OutputTail(result.Output);
    EXPECT_EQ(tail.size(), 1800u);
    EXPECT_EQ(tail.substr(tail.size() - 13), "END-OF-OUTPUT");
}

TEST_F(KiCadCliRunnerFixture, RunnerFailuresGiveThePartsTexts) {
    // A folder with something in it takes the ZIP's place, which a plain file removal cannot
    // clear.
    fs::create_directories(zip_ / "held");
    EXPECT_THROW(
        {
            try {
                RunKiCadCli(KiCadCliStandinPath(), board_.string(), zip_.string());
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "The existing ODB++ ZIP cannot be overwritten; close any program using it");
                // The inner catch checks the text, and rethrowing lets EXPECT_THROW check the
                // type; without it the assertion would see no exception.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(Log(), "") << "kicad-cli must not start";
    // The obstacle has to go, or the next call would stop at it before trying to start the
    // program.
    fs::remove_all(zip_);
    try {
        RunKiCadCli((environment_.root() / "no-such-cli").string(), board_.string(), zip_.string());
        ADD_FAILURE() << "a missing program started";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to start kicad-cli");
    }
}

TEST(KiCadCliText, TailAndDecodingKeepCharacters) {
    EXPECT_EQ(OutputTail(std::string(1800, 'a')), std::string(1800, 'a'));
    EXPECT_EQ(OutputTail("b" + std::string(1800, 'a')), std::string(1800, 'a'));
    // Characters, not bytes: 1,800 euro signs are 5,400 bytes.
    std::string euros;
    // 1,801 signs make 5,403 bytes; dropping one character removes three bytes, hence substr(3).
    for (int i = 0; i < 1801; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(OutputTail(euros), euros.substr(3));
    // The lone 0xFF becomes one replacement character, and the cut-off sequence at the end becomes
    // two, one for each of its bytes.
    EXPECT_EQ(Utf8ToWide("ok \xFF x \xE2\x82"), "ok \xEF\xBF\xBD x \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToWide(""), "");
}

TEST(KiCadCliText, ExpandAndNormalizePathIsLexical) {
    mivra::test::TestEnvironment environment;
    environment.SetVariable("BOARDS_HOME", "/home/u");
    struct Case {
        const char* text;
        bool ok;
        const char* result;
    };
    // Backslashes become slashes, and ".." cancels the part before it. At the root there is
    // nothing to cancel, so "/../a" gives "/a", whereas in "a/../../b" the second ".." stays. An
    // unset variable keeps its percent signs. None of these paths has to exist.
    const Case cases[] = {
        {"", false, ""},
        {"%BOARDS_HOME%\\Boards\\..\\Out", true, "/home/u/Out"},
        {"/a//b/./c/", true, "/a/b/c"},
        {"%NOT_SET_ANYWHERE%/x", true, "%NOT_SET_ANYWHERE%/x"},
        {"/../a", true, "/a"},
        {"a/../../b", true, "../b"},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_EQ(ExpandAndNormalizePath(c.text, result), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(result, c.result) << c.text;
        }
    }
}

}  // namespace kicadclirunner_test
