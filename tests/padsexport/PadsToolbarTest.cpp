// Toolbar activation against the stand-in editor's top bar: the switch to
// "O++ Session" with its one verified click, and every end that sends no
// click (already active, user scheme, deferred, export pending, a second
// request, obscured item, open selector, another Layout build).
#include <gtest/gtest.h>

#include "exporters/pads/PadsEntry.h"
#include "platform/NamedMutex.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padsexport_test {

namespace {

class PadsToolbar : public ::testing::Test {
protected:
    void SetUp() override {
        design_ = env_.root() / "boards" / "Board.pcb";
        mivra::test::WriteFileInFolders(design_, "design");
        // The background case still expects "within 15 seconds" in its log line, so that text does
        // not follow this value.
        env_.SetVariable("MIVRA_TEST_PADS_TOOLBAR_WAIT_MS", "1500");
    }

    // Runs the activation as the entry does (quiet: refusals show no box);
    // the exit code, with the last log line and the stand-in's record kept.
    int Activate(std::map<std::string, std::string> scenario, const std::string& program = MIVRA_TOOLHOST) {
        fs::remove(env_.root() / "ui.txt");
        scenario["design"] = design_.string();
        scenario["ui_record"] = (env_.root() / "ui.txt").string();
        StandinLayout layout(env_, scenario, "wg/win64/bin/ExpeditionPE.exe", program);
        if (!layout.Ready()) return -2;
        // The hook runs here because it may need the process id of a running Layout, and its locks
        // must be held before the bridge starts.
        if (before_) before_(layout);
        std::string box;
        pads_export::EntryServices services;
        services.showMessage = [&box](const std::string& text) { box = text; };
        pads_export::ResetProcessState();
        const int code = pads_export::RunPadsBridge(
            {"PadsOdbExport", "--state-dir", (env_.root() / "state").string(), "--activate-toolbar", "--caller-hwnd",
             std::to_string(layout.Frame())},
            services);
        pads_export::ResetProcessState();
        std::error_code error;
        ui_ = fs::exists(env_.root() / "ui.txt", error) ? ReadText(env_.root() / "ui.txt") : std::string();
        const std::string log = ReadText(env_.root() / "state/Logs/bridge.log");
        // Cuts the text behind the last "] " and drops the two characters that end the line. For
        // "[t] OK" plus a two-character line break the size is 8 and last is 2, so substr(4, 2)
        // gives "OK".
        const size_t last = log.rfind("] ", log.size() - 3);
        lastLine_ = last == std::string::npos ? log : log.substr(last + 2, log.size() - last - 4);
        EXPECT_EQ(box, "") << "toolbar activation is quiet";
        return code;
    }

    mivra::test::TestEnvironment env_;
    fs::path design_;
    // Stays set for later Activate calls of the same test until it is cleared.
    std::function<void(StandinLayout&)> before_;
    std::string ui_;
    std::string lastLine_;
};

}  // namespace

// The record is compared as a whole, so a second click, a missing release or a selector left open
// fails the test.
TEST_F(PadsToolbar, SwitchesTheSchemeWithOneVerifiedClick) {
    EXPECT_EQ(Activate({}), 0);
    EXPECT_EQ(lastLine_, "TOOLBAR activated O++ Session; one visible O++; no export.");
    EXPECT_EQ(ui_, "EXPAND\nBUTTON DOWN\nBUTTON UP\nCOLLAPSE\n");
    const std::string log = ReadText(env_.root() / "state/Logs/bridge.log");
    EXPECT_NE(log.find(" native exe=126.0.2896.9496"), std::string::npos);
}

// Exit code 0 stands for a state that is left alone, 1 for a refusal logged with FAIL. Only
// "BUTTON" is searched for in the record, so opening and closing the selector is allowed here.
TEST_F(PadsToolbar, EndsThatSendNoClick) {
    const struct {
        const char* name;
        std::map<std::string, std::string> scenario;
        int exitCode;
        std::string line;  // the last log line
    } cases[] = {
        {"already active", {{"scheme", "O++ Session"}}, 0, "TOOLBAR already active; no action."},
        {"user scheme", {{"scheme", "My Scheme"}}, 0, "TOOLBAR preserved user scheme: My Scheme"},
        {"Layout in the background", {{"background", "1"}}, 0,
         "TOOLBAR deferred: no foreground ready PCB within 15 seconds; select O++ Session manually."},
        {"item obscured", {{"obscured", "1"}}, 1, "FAIL Toolbar item is obscured or changed; no click sent."},
        {"selector already open", {{"expanded", "1"}}, 1, "FAIL Toolbar selector is already in use."},
        {"item missing", {{"no_item", "1"}}, 1, "FAIL O++ Session is missing from the native selector."},
        {"two O++ commands", {{"scheme", "O++ Session"}, {"duplicate_command", "1"}}, 1,
         "FAIL Ambiguous native toolbar control."},
        {"another frame", {{"frame_id", "QApplication.Other"}}, 1, "FAIL Unexpected native toolbar frame."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Activate(c.scenario), c.exitCode);
        EXPECT_EQ(lastLine_, c.line);
        EXPECT_EQ(ui_.find("BUTTON"), std::string::npos) << ui_;
    }
}

TEST_F(PadsToolbar, LocksAndPendingExportsSkipTheRequest) {
    // A second request for the same Layout.
    mivra::platform::NamedMutex other;
    before_ = [&other](StandinLayout& layout) {
        ASSERT_EQ(other.Create("PadsOdbExport.Toolbar." + std::to_string(layout.ProcessId())),
                  mivra::platform::NamedMutex::Result::Created);
    };
    EXPECT_EQ(Activate({}), 0);
    EXPECT_EQ(lastLine_, "TOOLBAR skipped: request already running.");
    // Released so that the next runs are stopped by the export lock alone.
    other.Release();

    // An export holding the export lock; a pending guard.
    mivra::platform::NamedMutex exportLock;
    // This name has no process id, so the lock can be taken before a Layout exists.
    ASSERT_EQ(exportLock.Create("PadsOdbExport.Export"), mivra::platform::NamedMutex::Result::Created);
    before_ = nullptr;
    EXPECT_EQ(Activate({}), 0);
    EXPECT_EQ(lastLine_, "TOOLBAR skipped: export/recovery pending.");
    exportLock.Release();
    // With both locks free, the file alone must be enough to skip the request.
    mivra::test::WriteFileInFolders(env_.root() / "state" / "pending.txt", "x");
    EXPECT_EQ(Activate({}), 0);
    EXPECT_EQ(lastLine_, "TOOLBAR skipped: export/recovery pending.");
    EXPECT_EQ(ui_.find("BUTTON"), std::string::npos);
}

// The empty record shows that the build is refused before the selector is even expanded.
TEST_F(PadsToolbar, OnlyTheTestedLayoutBuild) {
    EXPECT_EQ(Activate({}, MIVRA_TOOLHOST_OTHER_BUILD), 1);
    EXPECT_EQ(lastLine_, "FAIL Toolbar is verified only for Layout executable 126.0.2896.9496.");
    EXPECT_EQ(ui_, "");
}

}  // namespace padsexport_test
