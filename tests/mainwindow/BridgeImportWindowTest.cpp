// The bridge requests in the main window as shipped, offscreen: the timer
// imports the pending request once, with the request's clearance on every
// imported item, through the folder or the archive import; a request whose
// input is gone shows its message and is cleared; a later start's
// hand-over message makes its file's job the pending request.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ProgramClosing.h"
#include "app/core/SingleInstance.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "platform/Mailslot.h"
#include "tests/core/LogCapture.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"

namespace bridge_import_window_test {

namespace fs = std::filesystem;
using mivra::test::PrivateProgram;

struct BridgeWindow {
    PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    std::vector<std::string> errors;

    BridgeWindow() {
        SetProgramClosing(false);
        ResetPendingBridgeForTesting();
        std::ofstream(program.settingsFile(), std::ios::binary) << "[SettingsVRKE]\r\nDefDrillLayer=0\r\n";
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        ImportDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ImportDialogs().showWarning = ImportDialogs().showError;
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~BridgeWindow() {
        if (window) window->close();
        window.reset();
        ResetPendingBridgeForTesting();
        ResetProjectDialogs();
        ResetImportDialogs();
        SetProgramClosing(false);
    }
    fs::path Job(const char* name) {
        fs::path job = program.env.root() / name;
        mivra::test::WriteFixtureJob(job);
        return job;
    }
};

// The main timer runs until the pending request is taken (5 s at most).
bool TimerImports() {
    return QTest::qWaitFor([] { return !PendingBridge().pending; }, 5000);
}

constexpr double kClearanceInches = 0.2 * 0.03937007874015748;

void ExpectEveryItemHasTheClearance(double inches) {
    ASSERT_GT(ObjectCount, 0);
    for (int i = 0; i < ObjectCount; ++i) {
        ASSERT_NE(ObjectTable[i]->Layer(), nullptr) << i;
        EXPECT_DOUBLE_EQ(ObjectTable[i]->Layer()->DesignClearance, inches) << i;
    }
}

TEST(BridgeImportWindow, TheTimerImportsTheRequestOnceWithItsClearance) {
    BridgeWindow w;
    mivra::test::LogCapture log;
    const fs::path job = w.Job("board job");
    const int steps = UndoStepCount();
    ASSERT_TRUE(HandOffExternalCommandLine(
        ("-bridge:KiCad -bridge-version:0.3.3 -open-odbpp:\"" + job.string() + "\" -space:0.2mm").c_str(), false));
    ASSERT_TRUE(TimerImports());
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
    ExpectEveryItemHasTheClearance(kClearanceInches);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_FALSE(PendingBridge().pending);
    EXPECT_EQ(PendingBridge().clearanceInches, 0);
    EXPECT_TRUE(
        log.Contains("KiCad v0.3.3 Lonvex\r\n\r\nImport ODB++ Archive: board job\r\n\r\n"
                     "PCB Design Rules \xE2\x80\x94 Min. Clearance: 0.200 mm ( 7.9 mil )\r\n"))
        << log.Text();
    const int items = ObjectCount;
    QTest::qWait(200);
    EXPECT_EQ(ObjectCount, items) << "imported twice";
}

// "UseOrigin" on: a design tool's job lands with its origin on the
// configured origin, less the tool allowance, as the layer import puts any
// layer; off: elsewhere (where the import fits it on the desk).
TEST(BridgeImportWindow, UseOriginPutsTheJobsOriginOnTheConfiguredOrigin) {
    double placed[2][2] = {};
    for (const bool useOrigin : {false, true}) {
        SCOPED_TRACE(useOrigin ? "UseOrigin on" : "UseOrigin off");
        BridgeWindow w;
        ProgramMainSettings().useOrigin = useOrigin;
        ProgramMainSettings().originXInch = 1.5;
        ProgramMainSettings().originYInch = 1.25;
        const fs::path job = w.Job("origin job");
        ASSERT_TRUE(HandOffExternalCommandLine(
            ("-bridge:KiCad -bridge-version:0.3.3 -open-odbpp:\"" + job.string() + "\"").c_str(), false));
        ASSERT_TRUE(TimerImports());
        for (const std::string& error : w.errors) ADD_FAILURE() << error;
        ASSERT_GT(ObjectCount, 0);
        const BoardViewState& view = w.window->View();
        const double tool = JobInsulationWidth().Inch();
        int compared = 0;
        for (int i = 0; i < ObjectCount; ++i) {
            const CNCVector* copper = ObjectTable[i]->Layer() ? ObjectTable[i]->Layer()->CopperLayer() : nullptr;
            if (!copper) continue;
            ++compared;
            placed[useOrigin][0] = (ObjectTable[i]->x + copper->OriginX) / view.dotsPerInch;
            placed[useOrigin][1] = view.deskHeightIn - (ObjectTable[i]->y + copper->OriginY) / view.dotsPerInch;
            if (!useOrigin) continue;
            EXPECT_NEAR(placed[1][0], 1.5 - tool, 1e-3) << i;
            EXPECT_NEAR(placed[1][1], 1.25 + tool, 1e-3) << i;
        }
        EXPECT_GT(compared, 0);
        ProgramMainSettings().useOrigin = false;
    }
    EXPECT_GT(std::hypot(placed[1][0] - placed[0][0], placed[1][1] - placed[0][1]), 0.1)
        << "off, the job is not put on the origin";
}

// A sender's reply slot: Mivra's answers there, one message at a time.
struct SenderSlot {
    std::string name;
    mivra::platform::MailslotServer slot;
    explicit SenderSlot(int number) : name("Torvane.ODBpp.Reply." + std::to_string(number)) {
        EXPECT_TRUE(slot.Create(name, 4096));
    }
    std::vector<std::string> Answers() {
        std::vector<std::string> answers;
        while (auto message = slot.Read(0)) answers.emplace_back(message->begin(), message->end());
        return answers;
    }
};

// Requests that arrive before a tick wait in their order and are each
// imported in turn with their own clearance; each sender learns at once
// that Mivra has its request, and after its import what it brought in (its
// items and layers, as the object table holds them) or why nothing came in:
// a missing input, an archive that is no archive.
TEST(BridgeImportWindow, RequestsBeforeATickAreEachImportedInTurnAndAnsweredAfterwards) {
    BridgeWindow w;
    const fs::path job = w.Job("folder job");
    const fs::path archive = w.program.env.root() / "second.tgz";
    ASSERT_EQ(mivra::test::RunCommand("tar -czf '" + archive.string() + "' -C '" + job.string() + "' .").exitCode, 0);
    const fs::path damaged = w.program.env.root() / "damaged.zip";
    mivra::test::WriteFileBytes(damaged, "PK\3\4 random bytes, no archive");
    SenderSlot missing(21), broken(22), plain(23), cleared(24);
    auto hand = [](const std::string& words, const SenderSlot& sender) {
        return HandOffExternalCommandLine((words + " -reply:" + sender.name).c_str(), false);
    };
    ASSERT_TRUE(hand("-open-odbpp:/no/such/first.zip -space:1mm", missing));
    ASSERT_TRUE(hand("-open-odbpp:\"" + damaged.string() + "\"", broken));
    ASSERT_TRUE(hand("-import-odbpp:\"" + archive.string() + "\"", plain));
    ASSERT_TRUE(hand("-space:0.2mm -open-odbpp:\"" + job.string() + "\"", cleared));
    EXPECT_EQ(PendingBridge().waiting.size(), 3u);
    for (SenderSlot* sender : {&missing, &broken, &plain, &cleared})
        EXPECT_EQ(sender->Answers(), std::vector<std::string>{"received"}) << sender->name;

    // One import a tick: after the first, the others still wait.
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingBridge().waiting.size() == 2; }, 5000));
    EXPECT_EQ(ObjectCount, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return !PendingBridge().pending && PendingBridge().waiting.empty(); }, 15000));
    EXPECT_EQ(missing.Answers(), std::vector<std::string>{
                                     "refused: The ODB++ input file or folder does not exist or cannot be accessed."});
    const std::vector<std::string> brokenAnswers = broken.Answers();
    ASSERT_EQ(brokenAnswers.size(), 1u);
    EXPECT_EQ(brokenAnswers[0].rfind("refused: The ODB++ import failed: ", 0), 0u) << brokenAnswers[0];

    // The last two imports: the archive's items first, without a clearance,
    // then the folder's, with its own.
    ASSERT_GT(ObjectCount, 0);
    ASSERT_EQ(ObjectCount % 2, 0) << "both requests hold the same job";
    const int each = ObjectCount / 2;
    auto layersOf = [](int from, int count) {
        std::set<const CNCObject*> layers;
        for (int i = from; i < from + count; ++i) layers.insert(ObjectTable[i]->Layer());
        return static_cast<int>(layers.size());
    };
    for (int i = 0; i < ObjectCount; ++i)
        EXPECT_DOUBLE_EQ(ObjectTable[i]->Layer()->DesignClearance, i < each ? 0 : kClearanceInches) << i;
    EXPECT_EQ(plain.Answers(), std::vector<std::string>{"imported: " + std::to_string(each) + " items, " +
                                                        std::to_string(layersOf(0, each)) + " layers"});
    EXPECT_EQ(cleared.Answers(), std::vector<std::string>{"imported: " + std::to_string(each) + " items, " +
                                                          std::to_string(layersOf(each, each)) + " layers"});
    // The operator sees what went wrong, once the senders have their answers.
    ASSERT_EQ(w.errors.size(), 2u);
    EXPECT_EQ(w.errors[0], "Lonvex: The ODB++ input file or folder does not exist or cannot be accessed.");
}

TEST(BridgeImportWindow, AMissingInputShowsItsMessageAndIsCleared) {
    BridgeWindow w;
    ASSERT_TRUE(HandOffExternalCommandLine("-open-odbpp:/no/such/board.zip", false));
    const std::string handOver = BridgeRequestFileName(PendingBridge().lastHandOffTick);
    mivra::test::WriteFileBytes(handOver, std::string("/no/such/board.zip") + '\0');
    ASSERT_TRUE(TimerImports());
    EXPECT_EQ(w.errors,
              std::vector<std::string>{"Lonvex: The ODB++ input file or folder does not exist or cannot be accessed."});
    EXPECT_FALSE(PendingBridge().pending);
    EXPECT_FALSE(fs::exists(handOver));
    EXPECT_EQ(ObjectCount, 0);
}

TEST(BridgeImportWindow, AHandOverMessageMakesItsFileThePendingRequest) {
    BridgeWindow w;
    const fs::path job = w.Job("handed over");
    const uint32_t tick = 0xC0FFEE;
    const std::string handOver = BridgeRequestFileName(tick);
    mivra::test::WriteFileBytes(handOver, job.string() + '\0');
    WriteBridgeRequest(tick, torvane::TExternalCommandLine::Parse("-space:8mil -open-odbpp:\"" + job.string() + "\""));
    EXPECT_EQ(SendToMainWindow(UM_OPEN_BRIDGE_HANDOFF, 0, tick), 1);
    EXPECT_TRUE(PendingBridge().pending);
    ASSERT_TRUE(TimerImports());
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
    ExpectEveryItemHasTheClearance(0.2032 * 0.03937007874015748);
    EXPECT_FALSE(fs::exists(handOver));
}

}  // namespace bridge_import_window_test

namespace bridge_import_window_test {

// A Linux file name need not be UTF-8: a request naming an existing folder
// whose name holds a Latin-1 byte ("caf\xe9") or one Windows-1252 leaves
// unassigned (0x81) imports that folder as the bytes given, not re-read as
// Windows-1252 ("caf\xC3\xA9"); a path that exists under no reading is
// refused with a message the user sees.
TEST(BridgeImportWindow, APathIsTakenAsTheBytesGivenOrRefusedWithAMessage) {
    BridgeWindow w;
    for (const char* name : {"caf\xe9", "job\x81"}) {
        const fs::path job = w.Job(name);
        ASSERT_TRUE(fs::is_directory(job)) << name;
        const int before = ObjectCount;
        ASSERT_TRUE(HandOffExternalCommandLine(("-open-odbpp:" + job.string()).c_str(), false)) << name;
        EXPECT_EQ(PendingBridge().input, job.string());
        ASSERT_TRUE(TimerImports()) << name;
        for (const std::string& error : w.errors) ADD_FAILURE() << name << ": " << error;
        EXPECT_GT(ObjectCount, before) << name << ": the job was imported";
    }
    EXPECT_FALSE(fs::exists(w.program.env.root() / "caf\xC3\xA9"));
    struct Absent {
        std::string name;
        std::string shown;  // the path as the message names it
    };
    const std::string root = w.program.env.root().string();
    const Absent absent[] = {{"gon\xe9", root + "/gon\xC3\xA9"}, {"gone\x81.zip", root + "/gone\x81.zip"}};
    for (const Absent& a : absent) {
        w.errors.clear();
        const int before = ObjectCount;
        EXPECT_FALSE(HandOffExternalCommandLine(("-open-odbpp:" + root + "/" + a.name).c_str(), false));
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.errors.empty(); }, 5000)) << a.shown;
        EXPECT_EQ(w.errors, std::vector<std::string>{"Lonvex: The design tool's request was refused: The ODB++ input "
                                                     "does not exist: " +
                                                     a.shown});
        EXPECT_TRUE(PendingBridge().refusal.empty()) << "told once";
        EXPECT_EQ(ObjectCount, before);
    }
}

}  // namespace bridge_import_window_test
