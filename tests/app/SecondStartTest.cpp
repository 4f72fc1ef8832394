// A second start hands its file to the running Mivra; the first start of a
// user copies the shipped settings files; a program folder holding
// Setup.exe refuses to run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/MivraProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::InOrder;
using mivra::test::LogListener;
using mivra::test::MivraProcess;

const fs::path kProgramFolder = fs::path(MIVRA_PROGRAM_PATH).parent_path();

// Treats the program as installed for everyone, so that its settings and
// work folder are the test's private per-user folder.
std::string Installed(const fs::path& programFolder = kProgramFolder) {
    return "MIVRA_PROGRAM_FILES_DIR=" + programFolder.string();
}

fs::path UserFolder(const mivra::test::TestEnvironment& env) {
    return env.dataHome() / "Mivra VRKE" / "All Users";
}

TEST(SecondStart, HandsItsFileToTheRunningWindowAndEnds) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    // Blanks and quotes in the name must survive the whole way.
    std::string board = (env.root() / "data" / "second \"board\".MVJ").string();
    std::ofstream(board) << "x";

    MivraProcess first({}, {Installed(), "MIVRA_AUTOCLOSE_MS=60000"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();

    // The second start hands over and ends on its own; how fast is a matter
    // for a benchmark, so the bound only tells an end from a hang.
    MivraProcess second({"open=" + board}, {Installed()});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(std::chrono::seconds(60)), 0);

    ASSERT_TRUE(log.WaitFor("Hand-over file '", std::chrono::seconds(10))) << log.Text();
    fs::path work = UserFolder(env);
    EXPECT_TRUE(InOrder(log.Text(), {"Message 3233: to the front\r\n", "Message 3234: hand-over ",
                                     "Hand-over file '" + work.string() + "/~"}));
    EXPECT_NE(log.Text().find(".opn': '" + board + "'\r\n"), std::string::npos) << log.Text();
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().extension(), ".opn") << entry.path() << " was left behind";
    EXPECT_TRUE(first.Running());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(SecondStart, FirstStartCopiesTheShippedSettingsOnce) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess first({}, {Installed(), "MIVRA_AUTOCLOSE_MS=300"});
    ASSERT_TRUE(first.started());
    EXPECT_EQ(first.WaitForExit(), 0);
    log.Drain();
    fs::path user = UserFolder(env);
    EXPECT_TRUE(InOrder(
        log.Text(), {"[Copy]\n",
                     "Copying '" + (kProgramFolder / "Mivra.INI").string() + "' to '" + (user / "Mivra.INI").string() +
                         "' ... OK\r\n",
                     "[/Copy]\n", "INI path: \"" + (user / "Mivra.INI").string() + "\"\n", "Main window opened\r\n"}));
    for (const char* name :
         {"Mivra.INI", "ToolTable.tbl", "InsulationToolTable2.tbl", "RuboutToolTable.tbl", "RuboutToolTable2.tbl"})
        EXPECT_TRUE(fs::exists(user / name)) << name;

    size_t firstRun = log.Text().size();
    MivraProcess second({}, {Installed(), "MIVRA_AUTOCLOSE_MS=300"});
    EXPECT_EQ(second.WaitForExit(), 0);
    log.Drain();
    std::string again = log.Text().substr(firstRun);
    EXPECT_EQ(again.find("[Copy]"), std::string::npos);
    EXPECT_EQ(again.find("Copying '"), std::string::npos);
    EXPECT_NE(again.find("Main window opened\r\n"), std::string::npos);
}

TEST(SecondStart, SetupProgramBesideMivraRefusesToRun) {
    mivra::test::TestEnvironment env;
    fs::path folder = env.root() / "uninstalled";
    fs::create_directories(folder);
    fs::copy_file(MIVRA_PROGRAM_PATH, folder / "Mivra");
    std::ofstream(folder / "Setup.exe") << "installer";
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({}, {Installed(folder), "MIVRA_AUTOCLOSE_MS=300"}, {}, (folder / "Mivra").string());
    ASSERT_TRUE(mivra.started());
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    EXPECT_TRUE(InOrder(
        log.Text(), {"Utilities started\r\n", "Mivra->FATAL ERROR: Please, install Mivra by starting Setup.exe!\r\n",
                     "Utilities stopped\r\n", "Mivra Memory Report\r\n"}));
    EXPECT_EQ(log.Text().find("Main window opened"), std::string::npos);
}

}  // namespace
