// Design-tool requests reach the real Mivra: a request datagram on its
// bridge mailslot (sent by socat) and the command line of a second start
// both end in the ODB++ import of the running window, with the request's
// clearance on every imported item.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/MivraProcess.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_request_test {

namespace fs = std::filesystem;
using mivra::test::LogListener;
using mivra::test::MivraProcess;

std::string Installed() {
    return "MIVRA_PROGRAM_FILES_DIR=" + fs::path(MIVRA_PROGRAM_PATH).parent_path().string();
}

// The bridge mailslot of the one running Mivra of the test's runtime folder.
std::optional<fs::path> BridgeMailslot(const mivra::test::TestEnvironment& env) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(env.runtimeDir() / "mailslots", error))
        if (entry.path().filename().string().rfind("Torvane.ODBpp.", 0) == 0) return entry.path();
    return std::nullopt;
}

TEST(BridgeRequest, ADatagramFromSocatImportsTheCorpusJobWithItsClearance) {
    std::optional<fs::path> job = mivra::test::CorpusPath("odbpp/stage-test-ok");
    if (!job) GTEST_SKIP() << "the ODB++ corpus is not there";
    if (mivra::test::RunCommand("command -v socat >/dev/null 2>&1").exitCode != 0)
        GTEST_SKIP() << "socat is not installed";
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({}, {Installed(), "MIVRA_AUTOCLOSE_MS=120000"});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    std::optional<fs::path> slot = BridgeMailslot(env);
    ASSERT_TRUE(slot) << "no bridge mailslot in " << env.runtimeDir();

    const std::string request = "-open-odbpp:" + job->string() + " -space:0.2mm";
    const auto sent = mivra::test::Clock::now();
    ASSERT_EQ(mivra::test::RunCommand("printf '%s' '" + request + "' | socat -u - UNIX-SENDTO:'" + slot->string() + "'")
                  .exitCode,
              0);
    ASSERT_TRUE(
        log.WaitFor("Bridge import: '" + job->string() + "', clearance 0.007874 in\r\n", std::chrono::seconds(10)))
        << log.Text();
    const auto taken = mivra::test::Clock::now();
    ASSERT_TRUE(log.WaitFor("Bridge import of '" + job->string() + "': ", std::chrono::seconds(60))) << log.Text();
    const auto imported = mivra::test::Clock::now();
    const std::string text = log.Text();
    const size_t at = text.find("Bridge import of '" + job->string() + "': ");
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(" layers, clearance 0.2000 to 0.2000 mm"), std::string::npos) << line;
    EXPECT_EQ(line.find(": 0 items"), std::string::npos) << line;
    using std::chrono::milliseconds;
    const auto takenMs = std::chrono::duration_cast<milliseconds>(taken - sent).count();
    const auto importedMs = std::chrono::duration_cast<milliseconds>(imported - sent).count();
    std::printf("bridge-request taken after %lld ms, imported after %lld ms\n", static_cast<long long>(takenMs),
                static_cast<long long>(importedMs));
    // The window polls its mailslot once a second, so a request is taken
    // within 2 s (here it takes about 0.1 s; the poll itself is checked
    // against a virtual clock by the timer loop's own test).
    EXPECT_LT(takenMs, 2000);

    mivra.Signal(SIGTERM);
    EXPECT_EQ(mivra.WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(*slot)) << "the mailslot outlived its window";
}

TEST(BridgeRequest, ASecondStartHandsItsRequestToTheRunningWindow) {
    mivra::test::TestEnvironment env;
    const fs::path job = env.root() / "bridge job";
    mivra::test::WriteFixtureJob(job);
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess first({}, {Installed(), "MIVRA_AUTOCLOSE_MS=120000"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();

    MivraProcess second({"-bridge:KiCad", "-bridge-version:0.3.3", "-open-odbpp:" + job.string(), "-space:8mil"},
                        {Installed()});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(std::chrono::seconds(60)), 0);
    ASSERT_TRUE(log.WaitFor("Bridge import of '" + job.string() + "': ", std::chrono::seconds(30))) << log.Text();
    EXPECT_TRUE(mivra::test::InOrder(log.Text(), {"KiCad v0.3.3 Lonvex\r\n\r\nImport ODB++ Archive: bridge job\r\n",
                                                  "Bridge import: '" + job.string() + "', clearance 0.008000 in\r\n",
                                                  "Bridge import of '" + job.string() + "': "}));
    const std::string text = log.Text();
    EXPECT_NE(text.find(" layers, clearance 0.2032 to 0.2032 mm\r\n"), std::string::npos) << text;
    // The second start hands over its (empty) open request beside the bridge
    // request; the window may take that file after the import is reported.
    const fs::path work = env.dataHome() / "Mivra VRKE" / "All Users";
    const auto handOverFiles = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(work))
            if (entry.path().extension() == ".opn") files.push_back(entry.path());
        return files;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handOverFiles().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const fs::path& left : handOverFiles()) ADD_FAILURE() << left << " was left behind";
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
}

// The log counts the items each request's import added, not the table's;
// a job with a layer cut short names that layer in the import's notes (the
// notes box's text reaches the log offscreen); a half-written archive adds
// nothing.
TEST(BridgeRequest, EachImportCountsItsOwnItemsAndNamesLayersNotReadWhole) {
    if (!mivra::test::HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess first({}, {Installed(), "MIVRA_AUTOCLOSE_MS=120000"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    auto request = [&](const fs::path& input) {
        MivraProcess second({"-bridge:KiCad", "-bridge-version:0.3.3", "-open-odbpp:" + input.string()}, {Installed()});
        EXPECT_TRUE(second.started());
        EXPECT_EQ(second.WaitForExit(std::chrono::seconds(60)), 0);
        EXPECT_TRUE(log.WaitFor("Bridge import of '" + input.string() + "': ", std::chrono::seconds(60))) << log.Text();
        return mivra::test::BridgeImportedItems(log.Text(), input.string());
    };
    const fs::path job = env.root() / "whole job";
    mivra::test::WriteFixtureJob(job);
    const int whole = request(job);
    EXPECT_GT(whole, 0);

    const fs::path cut = env.root() / "cut job";
    mivra::test::WriteFixtureJob(cut);
    mivra::test::WriteText(cut / "steps" / "pcb" / "layers" / "top_layer" / "features",
                           "UNITS=MM\n$0 r100\nL 0 0 1 1 0 P 0\nL 0 0 2");
    EXPECT_EQ(request(cut), whole);
    EXPECT_NE(log.Text().find("layer 'top_layer' not read whole: the file ends inside its record at input line 4: "
                              "cut short"),
              std::string::npos)
        << log.Text();

    const fs::path zip = env.root() / "half.zip";
    ASSERT_EQ(
        mivra::test::RunCommand("cd " + mivra::test::Quoted(env.root()) + " && zip -qr whole.zip 'whole job' && " +
                                "head -c $(( $(stat -c %s whole.zip) / 2 )) whole.zip > half.zip")
            .exitCode,
        0);
    EXPECT_EQ(request(zip), 0);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
}

}  // namespace bridge_request_test
