// Two exports that meet in the one temporary folder: a second Altium cannot
// prepare while an export runs, a finalization whose output was prepared for
// another board (or by another run) hands nothing to Mivra, and a killed
// finalization is settled by the next preparation.  The program runs as it
// ships; a second Altium process is played by a shell that starts the
// helper.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporters/altium/AltiumExport.h"
#include "platform/ProcessInventory.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/altium/OtherAltium.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/KillSweep.h"
#include "tests/support/TestEnvironment.h"

namespace altium_interleaved_export_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::ReadyValue;
using altium_test_files::Write;

enum class Altium { First, Second };

// A status that says the helper was killed.
constexpr int kKilled = -1;

class AltiumInterleavedExports : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        env_.SetVariable("DISPLAY", "");
        data_ = env_.dataHome() / "AltiumOdbExport";
        Write(data_ / "Runtime" / "Bridge.OutJob", Read(mivra::test::TestDataPath("altium/Bridge.OutJob")));
        boardA_ = env_.root() / "designs" / "BoardA.PcbDoc";
        boardB_ = env_.root() / "designs" / "BoardB.PcbDoc";
        Write(boardA_, "board A");
        Write(boardB_, "board B");
        Write(env_.root() / "deps.txt", "");
        Write(env_.root() / "layers.txt", "PlotKey=PlotTopLayerPlot\nLayerName=Top Layer\n");
        std::string temp, error;
        ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
        temp_ = temp;
        mailslot_ = mivra_.MailslotName();
        ASSERT_TRUE(mivra_.Open());
        const fs::path mivra = env_.root() / "programs" / "Mivra";
        fs::create_directories(mivra.parent_path());
        fs::copy_file(MIVRA_ARGV_RECORDER, mivra);
        std::string settings = "\xFF\xFE";
        for (char c : "[AfterExport]\r\nEnabled=1\r\nExecutablePath=" + mivra.string() +
                          "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot_ + "\r\n")
            settings += std::string{c, '\0'};
        Write(data_ / "settings.ini", settings);
        // Started once the environment above is in place: its helpers see it.
        other_ = std::make_unique<altium_test_files::OtherAltium>();
        ASSERT_GT(other_->pid(), 0);
    }

    // "--prepare" started by this process, or by another one (a shell that
    // stays while the helper runs) as a second Altium would.
    int Prepare(const fs::path& board, bool otherAltium = false) {
        std::vector<std::string> words{ALTIUM_ODB_EXPORT_PROGRAM, "--prepare", board.string(),
                                       (env_.root() / "deps.txt").string(), (env_.root() / "layers.txt").string()};
        if (otherAltium) words.insert(words.begin(), {"/bin/bash", "-c", "\"$0\" \"$@\"; exit $?"});
        return handoff_run::Run(words);
    }

    // Altium's output job writes the archive of the prepared project.
    void AltiumWritesOutput(const std::string& content) {
        Write(temp_ / "Project Outputs for Bridge" / "ODB" / "Bridge.zip",
              content + std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }

    int Finalize(const fs::path& board) {
        return handoff_run::Run({ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", board.string()});
    }

    // The archive of the board's last export in the export folder (empty when
    // there is none).
    fs::path ArchiveOf(const fs::path& board) {
        const std::vector<fs::path> found = mivra::test::ExportArchivesOf(data_ / "ODBpp", board.stem().string());
        fs::path newest;
        for (const fs::path& path : found)
            if (newest.empty() || fs::last_write_time(path) > fs::last_write_time(newest)) newest = path;
        return newest;
    }

    std::string Request(const fs::path& board) {
        return "-bridge:\"AltiumDesigner\" -bridge-version:\"0.2.3\" -open-odbpp:\"" + ArchiveOf(board).string() + "\"";
    }

    std::string DeliveredBox(const fs::path& board) {
        return "information\tAltium Lonvex\tODB++ export delivered.\\n\\nBoard: " + board.string() +
               "\\n\\nMivra imported the job: 3 items, 3 layers.\n";
    }

    std::string Boxes() { return Read(env_.root() / "boxes.log"); }
    // The boxes but those that tell a delivery (the requests Mivra took show
    // those).
    std::string RefusalBoxes() {
        std::istringstream lines(Boxes());
        std::string refusals;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("information\t", 0) != 0) refusals += line + "\n";
        return refusals;
    }

    std::vector<std::string> PrepareWords(const fs::path& board) {
        return {ALTIUM_ODB_EXPORT_PROGRAM, "--prepare", board.string(), (env_.root() / "deps.txt").string(),
                (env_.root() / "layers.txt").string()};
    }

    // The helper started by one of the two Altium processes (the first is
    // this process); with a kill step it is killed there (kKilled).
    int RunHelper(Altium altium, std::vector<std::string> words, int killStep = 0) {
        if (killStep > 0) words.insert(words.begin(), {"/usr/bin/env", "MIVRA_KILL_STEP=" + std::to_string(killStep)});
        if (altium == Altium::First) return handoff_run::Run(words);
        const int status = other_->Run(words);
        return status == 128 + SIGKILL ? kKilled : status;
    }

    // After a finalization of the board: its own output under its name
    // reached Mivra when it succeeded, else nothing.
    void ExpectDelivery(const fs::path& board, int status) {
        if (status != 0) {
            EXPECT_EQ(Received(50), "<nothing>") << "nothing of " << board << " reaches Mivra";
            return;
        }
        const std::string output = "output of " + board.string();
        EXPECT_EQ(Received(5000), Request(board));
        EXPECT_EQ(Read(ArchiveOf(board)).substr(0, output.size()), output);
    }

    // No export has run: no lock, temporary project, exports, boxes or
    // requests.
    void ForgetExports() {
        fs::remove_all(temp_.parent_path());
        fs::remove_all(data_ / "ODBpp");
        fs::remove(env_.root() / "boxes.log");
        while (Received(0) != "<nothing>") {
        }
    }

    // The next request the running Mivra took.
    std::string Received(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (mivra_.Requests().size() <= seen_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> requests = mivra_.Requests();
        return requests.size() > seen_ ? requests[seen_++] : std::string("<nothing>");
    }

    mivra::test::TestEnvironment env_;
    mivra::test::AnsweringMivra mivra_{"received|imported: 3 items, 3 layers"};
    size_t seen_ = 0;
    std::unique_ptr<altium_test_files::OtherAltium> other_;
    fs::path data_, boardA_, boardB_, temp_;
    std::string mailslot_;
};

TEST_F(AltiumInterleavedExports, AnotherAltiumCannotPrepareWhileAnExportRuns) {
    ASSERT_EQ(Prepare(boardA_), 0);
    EXPECT_EQ(Prepare(boardB_, true), 11);
    EXPECT_EQ(ReadyValue(temp_, "Board"), boardA_.string()) << "the running export's project stays";
    EXPECT_EQ(LogLines(data_ / "Logs" / "bridge.log").back(),
              "Stage: Prepare refused | Another export is running: " + boardA_.string());

    AltiumWritesOutput("output of A");
    EXPECT_EQ(Finalize(boardA_), 0);
    EXPECT_EQ(Received(5000), Request(boardA_));
    EXPECT_EQ(Read(ArchiveOf(boardA_)).substr(0, 11), "output of A");
    EXPECT_EQ(Boxes(), DeliveredBox(boardA_));

    // The finalization gave the lock back: the other Altium's export starts.
    EXPECT_EQ(Prepare(boardB_, true), 0);
    EXPECT_EQ(ReadyValue(temp_, "Board"), boardB_.string());
}

TEST_F(AltiumInterleavedExports, OutputPreparedForAnotherBoardIsNeverHandedOver) {
    // The second preparation of the same Altium replaces the first one's
    // project: board B's output is what Altium writes.
    ASSERT_EQ(Prepare(boardA_), 0);
    ASSERT_EQ(Prepare(boardB_), 0);
    AltiumWritesOutput("output of B");

    EXPECT_EQ(Finalize(boardA_), 4);
    EXPECT_EQ(Received(500), "<nothing>");
    EXPECT_TRUE(ArchiveOf(boardA_).empty());
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record")) << "no Mivra was started";
    EXPECT_EQ(Boxes(), "error\tAltium Lonvex\tThe ODB++ output was not made for this board.\\n\\nBoard: " +
                           boardA_.string() + "\\nOutput made for: " + boardB_.string() +
                           "\\n\\nNothing was handed over. Export the board again.\n");

    EXPECT_EQ(Finalize(boardB_), 0);
    EXPECT_EQ(Received(5000), Request(boardB_));
    EXPECT_EQ(Read(ArchiveOf(boardB_)).substr(0, 11), "output of B");
}

TEST_F(AltiumInterleavedExports, OnlyALockWhoseExportCanGoOnKeepsOthersOut) {
    const auto me = mivra::platform::ReadProcess(static_cast<uint32_t>(getpid()));
    ASSERT_TRUE(me.has_value());
    const std::string identity = std::to_string(me->pid) + " " + std::to_string(me->startTime);
    const std::string live = identity + "\n/old/Old.PcbDoc\n0123\n";
    struct Case {
        const char* name;
        std::string record;
        int ageSeconds;
        int status;
    } cases[] = {
        {"running export", live, 0, 11},
        {"Altium process gone", "999999999 1\n/old/Old.PcbDoc\n0123\n", 0, 0},
        {"unreadable record", "garbage", 0, 0},
        {"older than 600 s, its Altium still running", live, 3600, 11},
        {"record of the earlier form", identity + "\n/old/Old.PcbDoc\n", 0, 11},
        {"its finalization running", live + "Finalize=" + identity + "\nTarget=/out/Old.zip\n", 0, 11},
        {"its finalization ended", live + "Finalize=999999999 1\nTarget=/out/Old.zip\n", 0, 0},
        {"its finalization's record cut", live + "Finalize=99", 0, 0},
        {"its preparation running", live + "Prepare=" + identity + "\n", 0, 11},
        {"its preparation ended before its ready record", live + "Prepare=999999999 1\n", 0, 0},
    };
    const fs::path lock = temp_.parent_path() / "export.lock";
    // The export prepared, its finalization killed before it claimed the
    // lock: none keeps the next export out once the native output has lain
    // complete beyond the grace, while Altium writes it or just wrote it the
    // export still runs.
    struct Output {
        const char* name;
        std::string bytes;  // empty: none yet
        int ageSeconds;
        int status;
    } outputs[] = {
        {"output not written yet", "", 0, 11},
        {"output being written", "PK partial", altium_export::kFinalizeStartGraceSeconds + 5, 11},
        {"output complete just now", "PK" + std::string("PK\x05\x06", 4) + std::string(18, '\0'), 0, 11},
        {"output complete beyond the grace", "PK" + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
         altium_export::kFinalizeStartGraceSeconds + 5, 0},
    };
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        altium_test_files::WritePreparedProject(temp_, env_.root() / "designs" / "Old.PcbDoc", "0123");
        Write(lock, live + "Prepare=999999999 1\n");
        const fs::path native = altium_export::NativeArchiveOf(temp_.string());
        if (!o.bytes.empty()) {
            Write(native, o.bytes);
            fs::last_write_time(native, fs::last_write_time(native) - std::chrono::seconds(o.ageSeconds));
        }
        EXPECT_EQ(Prepare(boardB_, true), o.status);
        fs::remove_all(temp_);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(lock, c.record);
        fs::last_write_time(lock, fs::last_write_time(lock) - std::chrono::seconds(c.ageSeconds));
        EXPECT_EQ(Prepare(boardB_, true), c.status);
        if (c.status == 0) {
            EXPECT_EQ(ReadyValue(temp_, "Board"), boardB_.string());
            EXPECT_NE(Read(lock), c.record) << "the lock names the new export";
        } else {
            EXPECT_EQ(Read(lock), c.record);
        }
        fs::remove_all(temp_);
    }
}

namespace {

enum class Action { Prepare, WriteOutput, Finalize, AgeLock };

struct Step {
    Action action;
    Altium altium;
    fs::path board;
    int status = 0;
    // Killed at each of its steps in turn (MIVRA_KILL_STEP).
    bool killed = false;
};

struct DeliveryCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> boxes;
};

// The box of a refused finalization as the message log records it.
std::string ErrorBox(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "error\tAltium Lonvex\t" + escaped + "\n";
}

std::string NotMadeForBox(const fs::path& board, const fs::path& madeFor) {
    return ErrorBox("The ODB++ output was not made for this board.\n\nBoard: " + board.string() +
                    "\nOutput made for: " + madeFor.string() + "\n\nNothing was handed over. Export the board again.");
}

std::string OtherExportBox(const fs::path& board) {
    return ErrorBox("Another ODB++ export is using the temporary folder.\n\nBoard: " + board.string() +
                    "\n\nNothing was handed over. Export the board again.");
}

}  // namespace

TEST_F(AltiumInterleavedExports, OnlyTheBoardsOwnOutputReachesMivra) {
    const fs::path inA = env_.root() / "a" / "Board.PcbDoc";
    const fs::path inB = env_.root() / "b" / "Board.PcbDoc";
    Write(inA, "board in a");
    Write(inB, "board in b");
    using enum Action;
    const Altium first = Altium::First, second = Altium::Second;
    const DeliveryCase cases[] = {
        {"same name in two folders, the later board's output",
         {{Prepare, first, inA},
          {Prepare, first, inB},
          {WriteOutput, first, inB},
          {Finalize, first, inA, 4},
          {Finalize, first, inB}},
         {NotMadeForBox(inA, inB)}},
        {"same name in two folders, the other board finalized first",
         {{Prepare, first, inA}, {WriteOutput, first, inA}, {Finalize, first, inB, 4}, {Finalize, first, inA}},
         {NotMadeForBox(inB, inA)}},
        {"a live lock older than 600 s",
         {{Prepare, first, boardA_},
          {AgeLock, first, {}},
          {Prepare, second, boardB_, 11},
          {WriteOutput, first, boardA_},
          {Finalize, second, boardB_, 4},
          {Finalize, first, boardA_},
          {Prepare, second, boardB_},
          {WriteOutput, second, boardB_},
          {Finalize, second, boardB_}},
         {OtherExportBox(boardB_)}},
        {"a killed finalize, then a new prepare in another Altium",
         {{Prepare, first, boardA_},
          {WriteOutput, first, boardA_},
          {Finalize, first, boardA_, kKilled, true},
          {Prepare, second, boardB_},
          {WriteOutput, second, boardB_},
          {Finalize, second, boardB_}},
         {}},
        {"a killed finalize, then a new prepare in the same Altium",
         {{Prepare, first, boardA_},
          {WriteOutput, first, boardA_},
          {Finalize, first, boardA_, kKilled, true},
          {Prepare, first, boardB_},
          {WriteOutput, first, boardB_},
          {Finalize, first, boardB_}},
         {}},
        {"a killed prepare, then a prepare in another Altium",
         {{Prepare, first, boardA_, kKilled, true},
          {Prepare, second, boardB_},
          {WriteOutput, second, boardB_},
          {Finalize, second, boardB_}},
         {}},
    };
    const fs::path exports = data_ / "ODBpp";
    const fs::path lockFolder = temp_.parent_path();
    bool temporaryLeft = false;
    for (const DeliveryCase& c : cases) {
        // A killed helper is swept over every step it can be killed at; the
        // sweep ends with the first run it outlives.
        const bool sweeps = std::any_of(c.steps.begin(), c.steps.end(), [](const Step& step) { return step.killed; });
        bool killedOnce = false;
        for (int kill = 1; kill <= (sweeps ? 16 : 1); ++kill) {
            SCOPED_TRACE(std::string(c.name) + ", kill step " + std::to_string(kill));
            ForgetExports();
            bool outlived = false;
            for (const Step& step : c.steps) {
                int status = 0;
                switch (step.action) {
                    case Prepare:
                        status = RunHelper(step.altium, PrepareWords(step.board), step.killed ? kill : 0);
                        break;
                    case WriteOutput:
                        AltiumWritesOutput("output of " + step.board.string());
                        break;
                    case AgeLock:
                        fs::last_write_time(lockFolder / "export.lock",
                                            fs::last_write_time(lockFolder / "export.lock") - std::chrono::hours(1));
                        break;
                    case Finalize:
                        status =
                            RunHelper(step.altium, {ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", step.board.string()},
                                      step.killed ? kill : 0);
                        break;
                }
                if (step.killed && status != kKilled) {
                    // Killed at no step any more: the helper ran whole and
                    // the sweep is over.
                    EXPECT_EQ(status, 0);
                    outlived = true;
                    break;
                }
                EXPECT_EQ(status, step.status) << step.board;
                if (status == kKilled) {
                    killedOnce = true;
                    temporaryLeft = temporaryLeft || !mivra::test::TemporariesBelow(exports).empty();
                }
                if (step.action == Finalize) ExpectDelivery(step.board, status);
            }
            if (outlived) break;
            std::string boxes;
            for (const std::string& box : c.boxes) boxes += box;
            EXPECT_EQ(RefusalBoxes(), boxes);
            EXPECT_EQ(Received(300), "<nothing>") << "nothing else reaches Mivra";
            EXPECT_EQ(mivra::test::TemporariesBelow(exports), std::vector<std::string>{});
            EXPECT_EQ(mivra::test::TemporariesBelow(lockFolder), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(lockFolder / "export.lock")) << "the last export gave the lock back";
        }
        if (sweeps) {
            EXPECT_TRUE(killedOnce) << c.name;
        }
    }
    EXPECT_TRUE(temporaryLeft) << "no killed finalization left the archive's temporary file";
}

// Random interleavings of the two Altium processes' steps over boards of
// one name in two folders and a third board, finalizations killed among
// them.  Whatever the order, what reaches Mivra is the output of the
// finalized board itself, every refusal has its box, and once each Altium
// has finished its export, either Altium exports again.
TEST_F(AltiumInterleavedExports, RandomInterleavingsNeverDeliverAnotherBoardsOutput) {
    const fs::path boards[] = {env_.root() / "a" / "Board.PcbDoc", env_.root() / "b" / "Board.PcbDoc", boardA_};
    for (const fs::path& board : boards) Write(board, "board at " + board.string());
    std::mt19937 random(20261219);
    for (int sequence = 0; sequence < 16; ++sequence) {
        ForgetExports();
        // The board each Altium's export is at, as its script knows it.
        std::optional<fs::path> exporting[2];
        std::string steps;
        size_t boxes = 0;
        auto finalize = [&](Altium altium, const fs::path& board, bool killed) {
            const int status =
                RunHelper(altium, {ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", board.string()}, killed ? 1 : 0);
            EXPECT_TRUE(status == 0 || status == 4 || (killed && status == kKilled)) << status;
            ExpectDelivery(board, status);
            std::vector<std::string> shown;
            std::istringstream lines(Boxes());
            for (std::string line; std::getline(lines, line);) shown.push_back(line);
            EXPECT_EQ(shown.size(), boxes + (status == 4 || status == 0 ? 1 : 0))
                << "a box for each refusal and for each delivery";
            if (status == 0 && !shown.empty()) {
                EXPECT_EQ(shown.back().rfind("information\tAltium Lonvex\tODB++ export delivered.", 0), 0u);
            }
            if (status == 4 && !shown.empty()) {
                EXPECT_EQ(shown.back().rfind("error\tAltium Lonvex\t", 0), 0u);
            }
            boxes = shown.size();
            // A finalization of the board ends that export, whatever came of it.
            const int index = altium == Altium::First ? 0 : 1;
            if (exporting[index] == board) exporting[index].reset();
        };
        for (int i = 0; i < 10; ++i) {
            const Altium altium = random() % 2 ? Altium::First : Altium::Second;
            const int index = altium == Altium::First ? 0 : 1;
            // An Altium mostly goes on with its own export (its output, its
            // finalization), or starts another one, or finalizes any board.
            const unsigned draw = random() % 10;
            const fs::path& any = boards[random() % 3];
            enum { Prepare, WriteOutput, Finalize, KilledFinalize } action;
            fs::path board = any;
            if (!exporting[index]) {
                action = draw < 7 ? Prepare : Finalize;
            } else if (draw < 3) {
                action = Prepare;
            } else {
                action = draw < 5 ? WriteOutput : draw < 8 ? Finalize : KilledFinalize;
                if (draw < 6 || draw == 8) board = *exporting[index];
            }
            steps += std::string(" ") + (index ? "2:" : "1:") + "PWFK"[action] + "(" +
                     board.parent_path().filename().string() + "/" + board.filename().string() + ")";
            SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + steps);
            if (action == Prepare) {
                const int status = RunHelper(altium, PrepareWords(board));
                EXPECT_TRUE(status == 0 || status == 11) << status;
                if (status == 0) exporting[index] = board;
            } else if (action == WriteOutput) {
                AltiumWritesOutput("output of " + board.string());
            } else {
                finalize(altium, board, action == KilledFinalize);
            }
        }
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + steps + ", then each Altium ends its export");
        for (Altium altium : {Altium::First, Altium::Second})
            if (const auto board = exporting[altium == Altium::First ? 0 : 1]) finalize(altium, *board, false);
        for (Altium altium : {Altium::Second, Altium::First}) {
            EXPECT_EQ(RunHelper(altium, PrepareWords(boardB_)), 0);
            AltiumWritesOutput("output of " + boardB_.string());
            EXPECT_EQ(RunHelper(altium, {ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", boardB_.string()}), 0);
            ExpectDelivery(boardB_, 0);
        }
        EXPECT_EQ(mivra::test::TemporariesBelow(data_ / "ODBpp"), std::vector<std::string>{});
    }
}

}  // namespace altium_interleaved_export_test
