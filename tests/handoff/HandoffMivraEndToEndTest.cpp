// End to end: each build of the hand-off program delivers a real ODB++ job
// (the shared corpus) to the real Mivra, running offscreen with the test's
// folders, and Mivra imports it; and, with no Mivra running, the hand-off
// starts Mivra with the request, which imports it at its start.  The cases
// that tell what a hand-off learns of Mivra's answer hand over a small job
// of one signal layer, so that its many imports stay short.  What Mivra did
// is read from its debug log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>

#include "HandoffRun.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/ProcessInventory.h"
#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace handoff_mivra_end_to_end_test {

namespace fs = std::filesystem;

struct Build {
    const char* name;
    const char* program;
    const char* dataFolder;
    bool takesFolder;
};

const Build kBuilds[] = {
    {"CADSTAR", MIVRA_HANDOFF_CADSTAR_PROGRAM, "Torvane/CadstarOdbExport", true},
    {"Fusion", MIVRA_HANDOFF_FUSION_PROGRAM, "FusionOdbExport", false},
    {"OrCAD", MIVRA_HANDOFF_ORCAD_PROGRAM, "OrcadOdbExport", false},
};

// The Mivra processes that run with this test's runtime folder (and no
// other test's).
std::vector<mivra::platform::ProcessInfo> MivraOf(const fs::path& runtime) {
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime.string();
    std::vector<mivra::platform::ProcessInfo> found;
    for (const mivra::platform::ProcessInfo& process : mivra::platform::ProcessesRunning(MIVRA_PROGRAM_PATH)) {
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
        for (std::string entry; std::getline(in, entry, '\0');)
            if (entry == marker) found.push_back(process);
    }
    return found;
}

std::vector<std::string> CommandLineOf(uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    return words;
}

class HandoffMivraEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path small = kicadexport_test::FixtureOdbJobParent(env_.root()) / "odb";
        std::optional<fs::path> corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
        realJob_ = corpus.has_value();
        job_ = realJob_ ? fs::canonical(*corpus) : small;
        // The archive builds hand over an archive: the job packed into the
        // test's folder (never into the project).
        archive_ = env_.root() / "exports" / "stage-test-ok.tgz";
        smallArchive_ = env_.root() / "exports" / "small.tgz";
        fs::create_directories(archive_.parent_path());
        ASSERT_EQ(handoff_run::Run({"tar", "czf", archive_.string(), "-C", job_.parent_path().string(), "odb"}), 0);
        ASSERT_EQ(handoff_run::Run({"tar", "czf", smallArchive_.string(), "-C", small.parent_path().string(), "odb"}),
                  0);
        // One archive a build, so that each import is told apart in the log.
        for (const Build& build : kBuilds)
            if (!build.takesFolder) fs::copy_file(archive_, InputOf(build));
        env_.SetVariable("DISPLAY", "");
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        ASSERT_TRUE(log_.Open());
    }

    void WriteTarget(const Build& build, const std::string& mailslot, bool enabled = true) {
        torvane::bridge::TBridgeTargetSettings settings;
        settings.Enabled = enabled;
        settings.ProgramName = "Mivra";
        settings.ExecutablePath = MIVRA_PROGRAM_PATH;
        settings.Arguments = "-open-odbpp:\"%ODBPP%\"";
        settings.MailslotName = mailslot;
        std::string error;
        ASSERT_TRUE(torvane::bridge::WriteBridgeTargetSettings(
            (env_.dataHome() / build.dataFolder / "BridgeTarget.ini").string(), settings, error))
            << error;
    }

    std::string InputOf(const Build& build) const {
        if (build.takesFolder) return job_.string();
        return (archive_.parent_path() / (std::string(build.name) + "-job.tgz")).string();
    }

    fs::path SettingsOf(const Build& build) const { return env_.dataHome() / build.dataFolder / "BridgeTarget.ini"; }

    // What a failed hand-off tells of itself: its own log, which names why
    // it failed, and the end of Mivra's log (the whole log is longer than a
    // test report keeps).
    std::string HandoffReport(const Build& build) const {
        const std::string handoffLog =
            mivra::test::ReadFileBytes(env_.root() / "state" / build.dataFolder / "Logs" / "handoff.log");
        const std::string mivraLog = log_.Text();
        constexpr size_t kTail = 6000;
        return "hand-off log:\n" + handoffLog.substr(handoffLog.size() > kTail ? handoffLog.size() - kTail : 0) +
               "\nend of Mivra's log:\n" + mivraLog.substr(mivraLog.size() > kTail ? mivraLog.size() - kTail : 0);
    }

    // A copy of the small job's archive under the name, in the test's folder.
    std::string ArchiveNamed(const std::string& name) const {
        const fs::path path = archive_.parent_path() / name;
        fs::copy_file(smallArchive_, path, fs::copy_options::overwrite_existing);
        return path.string();
    }

    // Lets the started Mivra run as the test's other Mivra processes do.
    void LetTheHandoffStartMivra() {
        env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
        env_.SetVariable("MIVRA_PROGRAM_FILES_DIR", fs::path(MIVRA_PROGRAM_PATH).parent_path().string());
        // The started Mivra ends by itself at the latest after two minutes.
        env_.SetVariable("MIVRA_AUTOCLOSE_MS", "120000");
    }

    // How many times a Mivra of this test opened its main window.
    size_t WindowsOpened() const {
        const std::string text = log_.Text();
        size_t count = 0;
        for (size_t at = 0; (at = text.find("Main window opened\r\n", at)) != std::string::npos; ++at) ++count;
        return count;
    }

    // Ends the Mivra processes that the hand-offs started, and waits until
    // each has let go of its files (its instance lock among them).  A killed
    // process's main thread can be a zombie while its other threads still
    // exit, holding the files they share: it has let go of them once no
    // thread of it but a zombie main thread is left.
    void EndStartedMivra() {
        std::vector<uint32_t> ended;
        for (const mivra::platform::ProcessInfo& process : MivraOf(env_.runtimeDir()))
            if (mivra::platform::IsStillRunning(process) && kill(static_cast<pid_t>(process.pid), SIGKILL) == 0)
                ended.push_back(process.pid);
        const auto gone = [](uint32_t pid) {
            const fs::path folder = "/proc/" + std::to_string(pid);
            std::ifstream in(folder / "stat");
            std::string stat;
            std::getline(in, stat);
            const size_t name = stat.rfind(") ");
            if (name == std::string::npos) return true;
            if (stat.compare(name + 2, 1, "Z") != 0) return false;
            std::error_code error;
            size_t threads = 0;
            for (fs::directory_iterator it(folder / "task", error), end; !error && it != end; it.increment(error))
                ++threads;
            return threads <= 1;
        };
        // A loaded machine may take a while to take down a sanitized
        // process's memory, which comes before its files are let go.
        for (uint32_t pid : ended) {
            for (int i = 0; i < 6000 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(gone(pid)) << "Mivra " << pid << " still runs a minute after it was killed";
        }
    }

    mivra::test::TestEnvironment env_;
    mivra::test::LogListener log_;
    // The corpus job when it is present, else the small job.
    fs::path job_;
    bool realJob_ = false;
    fs::path archive_;
    fs::path smallArchive_;
};

TEST_F(HandoffMivraEndToEnd, EachBuildHandsARealJobToTheRunningMivra) {
    if (!realJob_) GTEST_SKIP() << "the ODB++ corpus (../shared/corpus/odbpp) is absent";
    mivra::test::MivraProcess mivra({}, {});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();
    const std::string mailslot = mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(60));
    ASSERT_FALSE(mailslot.empty()) << "Mivra opened no bridge mailslot with its main window";

    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        WriteTarget(build, mailslot);
        // Handed over; no display for the clipboard.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(handoff_run::Run({build.program, InputOf(build)}), 1);
        ASSERT_TRUE(log_.WaitFor("Bridge import of '" + InputOf(build) + "'", std::chrono::seconds(180)))
            << log_.Text();
        std::cout << build.name << " imported after "
                  << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
                  << " s\n";
        EXPECT_GT(mivra::test::BridgeImportedItems(log_.Text(), InputOf(build)), 0) << log_.Text();
        EXPECT_TRUE(mivra::test::BoardArrived(log_.Text(), env_.root() / "arrived", mivra::test::JobLayerDigest(job_)));
    }
    EXPECT_TRUE(mivra.Running()) << "one instance took every request";
}

// The hand-off's exit code says what Mivra did: 1 (delivered; no clipboard
// offscreen) exactly when Mivra imports the job, 3 when Mivra refuses it, 5
// when no target is configured or it is disabled, whatever bytes the path
// holds.
TEST_F(HandoffMivraEndToEnd, EachBuildLearnsWhetherTheRunningMivraImportsItsJob) {
    // Imports under the sanitizers are slow; a request waits for the one
    // before it.
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "170000");
    // A Mivra that a hand-off would start is a second start of the same one.
    LetTheHandoffStartMivra();
    // This one runs until the test ends, however long the imports take on a
    // loaded machine: it does not close itself as the started ones do.
    mivra::test::MivraProcess mivra({}, {}, {"MIVRA_AUTOCLOSE_MS"});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();
    const std::string mailslot = mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(60));
    ASSERT_FALSE(mailslot.empty()) << "Mivra opened no bridge mailslot with its main window";
    enum class Settings { Running, StaleSlot, Missing, Disabled };
    struct Case {
        const char* label;
        const char* name;
        Settings settings;
        int exitCode;
        bool imported;
    } cases[] = {
        {"Latin-1 byte", "caf\xE9.tgz", Settings::Running, 1, true},
        {"0x81", "caf\x81.tgz", Settings::Running, 1, true},
        {"no target", "no-target.tgz", Settings::Missing, 5, false},
        {"target disabled", "disabled.tgz", Settings::Disabled, 5, false},
        // Mivra takes no archive of another kind.
        {"Mivra refusing the request", "job.rar", Settings::Running, 3, false},
        // The settings name an ended instance's slot: the hand-off starts
        // Mivra, whose second start passes the request to the running
        // window, which answers.
        {"second start", "second-start.tgz", Settings::StaleSlot, 1, true},
    };
    std::vector<std::string> notImported;
    for (const Build& build : kBuilds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.label);
            const std::string path = ArchiveNamed(std::string(build.name) + "-" + c.name);
            fs::remove(SettingsOf(build));
            if (c.settings != Settings::Missing)
                WriteTarget(build, c.settings == Settings::StaleSlot ? "Torvane.ODBpp.4000000" : mailslot,
                            c.settings != Settings::Disabled);
            const int code = handoff_run::Run({build.program, path}, 180000);
            EXPECT_EQ(code, c.exitCode);
            int items = 0;
            if (c.imported) {
                EXPECT_TRUE(log_.WaitFor("Bridge import of '" + path + "'", std::chrono::seconds(180))) << log_.Text();
                items = mivra::test::BridgeImportedItems(log_.Text(), path);
                EXPECT_GT(items, 0) << log_.Text();
            } else {
                notImported.push_back(path);
            }
            std::cout << build.name << " | " << c.label << " | exit " << code << " | imported items " << items << "\n";
        }
    }
    // The requests that were not delivered never reach an import, however
    // long Mivra runs after them.
    log_.Drain();
    const std::string text = log_.Text();
    for (const std::string& path : notImported)
        EXPECT_EQ(text.find("Bridge import of '" + path + "'"), std::string::npos) << path;
    // Mivra told its user of each refusal, and each hand-off that warns
    // named Mivra's reason.
    const std::string reason = "The ODB++ input must be an existing folder or a .zip, .tar, or .tgz archive.";
    EXPECT_NE(text.find("The design tool's request was refused: " + reason), std::string::npos) << text;
    const std::string boxes = mivra::test::ReadFileBytes(env_.root() / "boxes.log");
    for (const char* title : {"CADSTAR Lonvex", "Fusion Lonvex"})
        EXPECT_NE(
            boxes.find(std::string("warning\t") + title + "\tNot delivered: Mivra did not import the job: " + reason),
            std::string::npos)
            << boxes;
    EXPECT_TRUE(mivra.Running()) << "Mivra " << mivra.EndText() << "; its log ends:\n"
                                 << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    // A second start that found no running window stays as the one Mivra
    // (and may wait on a box): none outlives the test.
    EndStartedMivra();
}

// With no Mivra running, each build starts it with the request and is told
// that the job is delivered only once the started Mivra imports it, and not
// delivered when the started Mivra refuses it.
TEST_F(HandoffMivraEndToEnd, EachBuildThatStartsMivraLearnsThatItImportsTheJob) {
    LetTheHandoffStartMivra();
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "170000");
    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        WriteTarget(build, "Torvane.ODBpp.4000000");
        const std::string refused = ArchiveNamed(std::string(build.name) + "-started.rar");
        const size_t windowsBefore = WindowsOpened();
        const int refusedCode = handoff_run::Run({build.program, refused}, 180000);
        EXPECT_EQ(refusedCode, 3);
        // The started Mivra opens its window all the same, and is ended then.
        for (int i = 0; i < 9000 && WindowsOpened() == windowsBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EndStartedMivra();
        EXPECT_EQ(log_.Text().find("Bridge import of '" + refused + "'"), std::string::npos);
        std::cout << build.name << " | Mivra not running, request refused | exit " << refusedCode
                  << " | imported items 0\n";
    }
    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        // The settings name the mailslot of an instance that has ended.
        WriteTarget(build, "Torvane.ODBpp.4000000");
        const std::string path = ArchiveNamed(std::string(build.name) + "-started.tgz");
        const int code = handoff_run::Run({build.program, path}, 180000);
        EXPECT_EQ(code, 1) << HandoffReport(build);
        const bool imported = code == 1 && log_.WaitFor("Bridge import of '" + path + "'", std::chrono::seconds(180));
        const int items = mivra::test::BridgeImportedItems(log_.Text(), path);
        EndStartedMivra();
        EXPECT_TRUE(imported) << HandoffReport(build);
        EXPECT_GT(items, 0);
        std::cout << build.name << " | Mivra not running | exit " << code << " | imported items " << items << "\n";
    }
}

TEST_F(HandoffMivraEndToEnd, WithoutMivraRunningTheHandoffStartsItWithTheRequest) {
    const Build& build = kBuilds[1];
    // The settings name the mailslot of an instance that has ended.
    WriteTarget(build, "Torvane.ODBpp.4000000");
    env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
    env_.SetVariable("MIVRA_PROGRAM_FILES_DIR", fs::path(MIVRA_PROGRAM_PATH).parent_path().string());
    // The started Mivra ends by itself at the latest after two minutes.
    env_.SetVariable("MIVRA_AUTOCLOSE_MS", "120000");
    // Delivered: the started Mivra answered once its import ran.
    const pid_t handoff = handoff_run::Start({build.program, InputOf(build), "0.2mm"});
    EXPECT_EQ(handoff_run::Wait(handoff, 180000), 1);
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();

    std::vector<mivra::platform::ProcessInfo> started = MivraOf(env_.runtimeDir());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(CommandLineOf(started[0].pid),
              (std::vector<std::string>{MIVRA_PROGRAM_PATH, "-bridge:Fusion", "-bridge-version:0.1.8",
                                        "-open-odbpp:" + InputOf(build), "-space:0.2mm",
                                        "-reply:Torvane.ODBpp.Reply." + std::to_string(handoff)}));

    bool takesRequests = !mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(60)).empty();
    bool imported =
        takesRequests && log_.WaitFor("Bridge import of '" + InputOf(build) + "'", std::chrono::seconds(120));
    std::string text = log_.Text();
    for (const mivra::platform::ProcessInfo& process : MivraOf(env_.runtimeDir()))
        if (mivra::platform::IsStillRunning(process)) kill(static_cast<pid_t>(process.pid), SIGKILL);
    ASSERT_TRUE(takesRequests) << "Mivra was started with the request but opened no bridge mailslot\n" << text;
    ASSERT_TRUE(imported) << text;
    EXPECT_GT(mivra::test::BridgeImportedItems(text, InputOf(build)), 0) << text;
    EXPECT_TRUE(mivra::test::BoardArrived(text, env_.root() / "arrived", mivra::test::JobLayerDigest(job_)));
}

}  // namespace handoff_mivra_end_to_end_test
