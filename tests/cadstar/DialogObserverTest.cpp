// The dialog observer over a desktop held in memory: which dialogs each
// phase approves, the warning answered once, the options cancelled, the
// exporters' ends, and the export report read and closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "exporters/cadstar/runs/DialogObserver.h"
#include "exporters/cadstar/runs/SupervisorRun.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace dialog_observer_test {

using cadstar::DesktopWindow;
using cadstar_test_support::ErrorOf;

// The process id the observers watch. Windows belong to it unless a test says otherwise, and
// kEditor + 1 serves as a foreign process.
constexpr std::uint32_t kEditor = 4242;

// A desktop whose windows the test sets; clicks are recorded.
class MemoryDesktop : public cadstar::DesktopProbe {
public:
    std::vector<DesktopWindow> Windows() override { return windows; }
    // Swapping empties the list, so each announcement is handed over once. An observer that cannot
    // judge a window yet has to remember it by itself.
    std::vector<std::uint64_t> DrainShown(std::uint32_t) override {
        std::vector<std::uint64_t> drained;
        drained.swap(shown);
        return drained;
    }
    // A click is recorded and reported as posted, but the window stays until the test calls
    // Remove. That lets a test play a dialog that is still closing at the next poll.
    bool PostClick(const DesktopWindow& button) override {
        clicks.push_back(button.Handle);
        return true;
    }
    // Exit codes by exporter process id. Unlike announcements they are not drained, so every poll
    // sees all the exits set so far.
    std::map<std::uint32_t, std::uint32_t> ExporterExits(std::uint32_t) override { return exits; }

    // Handles count up from 101 and are not used again, so a later dialog with the same title is
    // still a new window. A "#32770" window with a parent does not get the child style by itself:
    // a report is then an owned dialog, and a page inside a window must pass the style explicitly.
    std::uint64_t Add(std::uint64_t parent, std::int32_t id, const std::string& className, const std::string& title,
                      std::uint32_t style = 0, std::uint32_t process = kEditor) {
        // Controls are child windows.
        windows.push_back(cadstar::ShownWindow(++last, process, parent, id, className, title,
                                               parent != 0 && className != "#32770" ? style | cadstar::kStyleChild : style));
        return last;
    }
    // The handle must be present, as the search result is dereferenced unchecked. The reference is
    // good only until the next Add or Remove, which may move the vector's elements.
    DesktopWindow& Get(std::uint64_t handle) {
        return *std::find_if(windows.begin(), windows.end(), [&](const DesktopWindow& w) { return w.Handle == handle; });
    }
    // Takes away the window and its direct children, but not their children. Removing the options
    // while a report hangs below them would leave the report's controls behind.
    void Remove(std::uint64_t handle) {
        std::erase_if(windows, [&](const DesktopWindow& w) { return w.Handle == handle || w.Parent == handle; });
    }
    // By default the warning has exactly two children, Yes (6) and No (7), which is the content
    // the observer answers. Each extra static text makes it a different dialog.
    std::uint64_t Warning(int extraChildren = 0) {
        std::uint64_t warning = Add(0, 0, "#32770", "Warning");
        Add(warning, 6, "Button", "&Yes");
        Add(warning, 7, "Button", "&No");
        for (int i = 0; i < extraChildren; ++i) Add(warning, 65535, "Static", "Continue?");
        return warning;
    }
    std::uint64_t Options() {
        std::uint64_t options = Add(0, 0, "#32770", "ODB++ Export");
        Add(options, 1008, "Button", "Browse...");
        Add(options, 1, "Button", "OK");
        Add(options, 2, "Button", "Cancel");
        return options;
    }
    // The report hangs below the options dialog it is given, so closing it brings the observer
    // back to those options.
    std::uint64_t Report(std::uint64_t parent, const std::vector<std::string>& lines) {
        std::uint64_t report = Add(parent, 0, "#32770", "ODB++ Export Report");
        Add(report, 1000, "ListBox", "");
        // At this point last is still the list box just added; adding the button first would put
        // the lines on the wrong window.
        Get(last).Items = lines;
        Add(report, 1, "Button", "Close");
        return report;
    }

    std::vector<DesktopWindow> windows;
    std::vector<std::uint64_t> shown;
    std::vector<std::uint64_t> clicks;
    std::map<std::uint32_t, std::uint32_t> exits;
    std::uint64_t last = 100;
};

// Asks for exactly one such line, so it also fails when a message is logged twice.
bool HasLine(const cadstar::NativeDialogObserver& observer, const std::string& line) {
    return std::count(observer.Lines.begin(), observer.Lines.end(), line) == 1;
}

// The observer works on desktop_ itself and not on a copy, so whatever a test changes after
// constructing it is seen at the next poll.
class DialogObserverPhases : public ::testing::Test {
protected:
    mivra::test::TestEnvironment env_;
    MemoryDesktop desktop_;
};

class DialogObserverReport : public DialogObserverPhases {
protected:
    // An observer in the export phase with the exporter ended with 0 and the
    // worker done, as the report step needs.
    void ReadyForReport(cadstar::NativeDialogObserver& observer) {
        observer.ReportHandling = true;
        observer.WorkerFinished = true;
        observer.WorkerExitCode = 0;
        observer.ReturnedSeen = true;
        // The exit is only placed on the desktop here. The observer learns of it at its next poll,
        // and that same poll can already deal with the report.
        desktop_.exits[777] = 0;
    }
};

TEST_F(DialogObserverPhases, UnapprovedRulesAndIgnoredDialogs) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    // Only one observer may exist at a time. The tests that loop over cases rely on each observer
    // being destroyed before the next one is made.
    EXPECT_EQ(ErrorOf([&] { cadstar::NativeDialogObserver second(kEditor, desktop_); }), "Duplicate native observer");
    // A dialog of another process and an untitled one of the editor.
    desktop_.Add(0, 0, "#32770", "Warning", 0, kEditor + 1);
    desktop_.Add(0, 0, "#32770", "");
    observer.ObserveNativeDialogs();
    // The untitled dialog of the editor is counted though it is neither logged nor judged, while
    // the foreign process's dialog is not even counted.
    EXPECT_EQ(observer.VisibleDialogs, 1u);
    EXPECT_TRUE(observer.Lines.empty());
    EXPECT_FALSE(observer.UnapprovedDialog);
    // The rules window with its page, in the rules phase.
    observer.RulesDialogsAllowed = true;
    std::uint64_t rules = desktop_.Add(0, 0, "#32770", "Assignments");
    desktop_.Add(rules, 12320, "SysTabControl32", "");
    // The page is itself a "#32770" window, so Add leaves its style alone and the child and
    // control styles are given here. They mark it as part of the rules window and not as a dialog
    // of its own to approve.
    desktop_.Add(rules, 0, "#32770", "Design Rules", cadstar::kStyleChild | cadstar::kStyleDialogControl);
    observer.ObserveNativeDialogs();
    EXPECT_FALSE(observer.UnapprovedDialog);
    EXPECT_TRUE(HasLine(observer, "Dialog: Assignments"));
    // The untitled dialog, the rules window and its page make three.
    EXPECT_EQ(observer.VisibleDialogs, 3u);
    // The same window after the rules phase, and a warning with no switch,
    // seen twice: logged once.
    observer.RulesDialogsAllowed = false;
    desktop_.Add(0, 0, "#32770", "Load Error");
    observer.ObserveNativeDialogs();
    observer.ObserveNativeDialogs();
    EXPECT_TRUE(observer.UnapprovedDialog);
    EXPECT_TRUE(HasLine(observer, "Unapproved dialog: Load Error"));
    // The observer only sets a flag during the poll; this call is what turns the flag into a
    // failure.
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireObserverClean(observer); }),
              "Native observation failed or CADSTAR displayed an unapproved dialog. No handoff.");
}

TEST_F(DialogObserverPhases, AWindowShownAndGoneBetweenPollsIsStillJudged) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    std::uint64_t flash = desktop_.Add(0, 0, "#32770", "Save failed");
    // The window is already hidden when the poll comes, so only its announcement can bring it to
    // judgement. It must not count as visible, though, or a dialog that is gone would look like
    // one still open.
    desktop_.Get(flash).Visible = false;
    desktop_.shown.push_back(flash);
    observer.ObserveNativeDialogs();
    EXPECT_TRUE(observer.UnapprovedDialog);
    EXPECT_EQ(observer.VisibleDialogs, 0u);
}

TEST_F(DialogObserverPhases, AnnouncementsAheadOfThePictureKeepTheirOrderBeforeTheExporter) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    observer.RecordedWarningPhase = true;
    // The macro's own warning is announced, then the exporter ends, before
    // the editor has published the warning.
    const std::uint64_t warning = 555;
    desktop_.shown.push_back(warning);
    desktop_.exits[901] = 0;
    // Handle 555 is announced but not yet among the windows, so there is no title to judge. Taking
    // the exit of 901 first would end the recorded warning phase, and the warning would then be
    // judged as unapproved.
    observer.ObserveNativeDialogs();
    EXPECT_FALSE(observer.ExporterStarted) << "the exporter waits for the warning announced before it";
    EXPECT_TRUE(observer.RecordedWarningPhase);
    // The same handle now has a class and a title. Its announcement was drained at the first poll
    // and the window is hidden, so the observer must have kept the handle to judge it now.
    desktop_.windows.push_back(cadstar::ShownWindow(warning, kEditor, 0, 0, "#32770", "Warning", 0));
    desktop_.Get(warning).Visible = false;
    observer.ObserveNativeDialogs();
    EXPECT_FALSE(observer.UnapprovedDialog) << "judged in the recorded warning phase";
    EXPECT_TRUE(observer.ExporterStarted);
    EXPECT_FALSE(observer.RecordedWarningPhase);
    EXPECT_TRUE(HasLine(observer, "Native exporter started; recorded warning approval disabled"));
}

TEST_F(DialogObserverPhases, PreflightWarningIsAnsweredOnceAndOptionsAreCancelled) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    observer.WarningApprovalArmed = true;
    // This switch makes the observer cancel the options as soon as they appear, whereas the one
    // above lets it answer the warning.
    observer.PreflightCancel = true;
    std::uint64_t warning = desktop_.Warning();
    observer.ObserveNativeDialogs();
    ASSERT_EQ(desktop_.clicks.size(), 1u);
    // Control 6 is the Yes button.
    EXPECT_EQ(desktop_.Get(desktop_.clicks[0]).ControlId, 6);
    EXPECT_TRUE(observer.WarningAcknowledged);
    // Still closing at the next poll: left alone.
    observer.ObserveNativeDialogs();
    EXPECT_EQ(desktop_.clicks.size(), 1u);
    desktop_.Remove(warning);
    std::uint64_t options = desktop_.Options();
    observer.ObserveNativeDialogs();
    EXPECT_TRUE(observer.OptionsReady);
    // Once the options are up the approval is withdrawn, so a warning that comes later is not
    // answered under it.
    EXPECT_FALSE(observer.WarningApprovalArmed);
    ASSERT_EQ(desktop_.clicks.size(), 2u);
    // Control 2 is Cancel. Clicking OK (1) would start an export during what is only a preflight.
    EXPECT_EQ(desktop_.Get(desktop_.clicks[1]).ControlId, 2);
    EXPECT_EQ(desktop_.Get(desktop_.clicks[1]).Parent, options);
    EXPECT_TRUE(HasLine(observer, "Preflight Cancel requested; wait for closed dialogs before full macro"));
}

TEST_F(DialogObserverPhases, WarningsThatAreNotAnswered) {
    struct Case {
        const char* name;
        int extraChildren;
        bool secondWarning;
        bool withOptions;
        const char* failure;
    } cases[] = {
        {"a third child", 1, false, false, "Unexpected pre-export warning content"},
        {"a second warning after the answer", 0, true, false, "Repeated pre-export warning; no automatic retry"},
        {"a warning beside the options", 0, false, true, "Ambiguous pre-export warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The windows go but the handle counter runs on, so no case sees a handle from the one
        // before.
        desktop_.windows.clear();
        desktop_.clicks.clear();
        cadstar::NativeDialogObserver observer(kEditor, desktop_);
        observer.WarningApprovalArmed = true;
        std::uint64_t first = desktop_.Warning(c.extraChildren);
        if (c.withOptions) desktop_.Options();
        if (c.secondWarning) {
            // This poll answers the first warning. The second one has a new handle, so it is not
            // taken for the first still closing and is refused as a repeat.
            observer.ObserveNativeDialogs();
            desktop_.Remove(first);
            desktop_.Warning();
        }
        EXPECT_EQ(ErrorOf([&] { observer.ObserveNativeDialogs(); }), c.failure);
        // The one click allowed is the answer to the first warning; a refused warning gets none.
        EXPECT_EQ(desktop_.clicks.size(), c.secondWarning ? 1u : 0u);
    }
}

TEST_F(DialogObserverPhases, ExporterEndsAndCompletion) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    // The worker's end and its return are set by hand, so the exporter's exit is the one thing
    // left for the poll to find.
    observer.WorkerFinished = true;
    observer.WorkerExitCode = 0;
    observer.ReturnedSeen = true;
    desktop_.exits[501] = 0;
    observer.ObserveNativeDialogs();
    EXPECT_TRUE(observer.IsComplete());
    EXPECT_TRUE(HasLine(observer, "Exporter exit: 501 code=0"));
    // A second exporter, ended with an access violation's status.
    desktop_.exits[502] = 0xC0000005u;
    observer.ObserveNativeDialogs();
    EXPECT_FALSE(observer.IsComplete());
    EXPECT_TRUE(HasLine(observer, "Exporter exit: 502 code=3221225477"));
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireObserverClean(observer); }), "Native exporter failed. No handoff.");
}

TEST_F(DialogObserverReport, WarningOnlyReportIsClosedAndItsParentCancelledOnce) {
    cadstar::NativeDialogObserver observer(kEditor, desktop_);
    ReadyForReport(observer);
    std::uint64_t options = desktop_.Options();
    std::uint64_t report = desktop_.Report(options, {"Warning: ", "Warning: Pad stack simplified"});
    desktop_.Get(report).Visible = false;  // hidden, still counted
    observer.ObserveNativeDialogs();
    EXPECT_EQ(observer.VisibleDialogs, 2u);
    // Only the report's button is clicked at this poll. The options below it wait until the report
    // is gone, as the polls after it show.
    ASSERT_EQ(desktop_.clicks.size(), 1u);
    EXPECT_EQ(desktop_.Get(desktop_.clicks[0]).Parent, report);
    EXPECT_TRUE(HasLine(observer, "Native export report: Warning: "));
    // The report still there: nothing more.
    observer.ObserveNativeDialogs();
    EXPECT_EQ(desktop_.clicks.size(), 1u);
    desktop_.Remove(report);
    observer.ObserveNativeDialogs();
    ASSERT_EQ(desktop_.clicks.size(), 2u);
    EXPECT_EQ(desktop_.Get(desktop_.clicks[1]).ControlId, 2);
    // Hiding the options plays the dialog closing after its Cancel. With no dialog left to count
    // the run is complete, and no second Cancel is posted.
    desktop_.Get(options).Visible = false;
    observer.ObserveNativeDialogs();
    EXPECT_EQ(desktop_.clicks.size(), 2u) << "cancelled once";
    EXPECT_TRUE(observer.IsComplete());
}

TEST_F(DialogObserverReport, ReportLimitsAndContents) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* failure;
        std::size_t logged;
    } cases[] = {
        {"1,000 lines", std::vector<std::string>(1000, "Warning: x"), "passed", 1000},
        {"1,001 lines", std::vector<std::string>(1001, "Warning: x"), "Empty or oversized native export report", 0},
        {"no line", {}, "Empty or oversized native export report", 0},
        {"an empty line", {"Warning: a", ""}, "Invalid native report line", 1},
        {"8,192 units", {"Warning: " + std::string(8183, 'x')}, "passed", 1},
        {"8,193 units", {"Warning: " + std::string(8184, 'x')}, "Invalid native report line", 0},
        {"lower case, logged to the end",
         {"warning: pad", "Warning: b", "Warning: c"},
         "Native export report contains errors or unknown messages; no handoff",
         3},
        {"a blank before", {" Warning: a"}, "Native export report contains errors or unknown messages; no handoff", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.windows.clear();
        desktop_.clicks.clear();
        cadstar::NativeDialogObserver observer(kEditor, desktop_);
        ReadyForReport(observer);
        // Options runs first and yields the parent, so the report always has a dialog to hang
        // below.
        desktop_.Report(desktop_.Options(), c.lines);
        EXPECT_EQ(ErrorOf([&] { observer.ObserveNativeDialogs(); }), c.failure);
        EXPECT_EQ(std::count_if(observer.Lines.begin(), observer.Lines.end(),
                                [](const std::string& line) { return line.rfind("Native export report: ", 0) == 0; }),
                  static_cast<long>(c.logged));
        // A refused report is left open on the screen, without a click.
        EXPECT_EQ(desktop_.clicks.size(), std::string(c.failure) == "passed" ? 1u : 0u);
    }
}

TEST(SupervisorSpaceText, CapturedSpaceToMillimetres) {
    struct Case {
        const char* text;
        const char* millimetres;  // or the failure
    } cases[] = {
        {"20000", "0.2"},       {"100000", "1"},       {"12345", "0.12345"},
        {"1000000000", "10000"}, {"1", "0.00001"},      {"  7\r\n", "0.00007"},
        {"0", "Invalid captured SPACE"},               {"1000000001", "Invalid captured SPACE"},
        {"-5", "Invalid captured SPACE"},              {"x1", "invalid stoll argument"},
        {"", "invalid stoll argument"},                {"99999999999999999999", "stoll argument out of range"},
    };
    for (const Case& c : cases) {
        std::string result;
        // On success the number lands in result and outcome is "passed"; otherwise outcome holds
        // the failure. The next line picks whichever of the two applies.
        std::string outcome = ErrorOf([&] { result = cadstar::SpaceMillimetres(cadstar::ParseCapturedSpace(c.text)); });
        EXPECT_EQ(outcome == "passed" ? result : outcome, c.millimetres) << c.text;
    }
}

}  // namespace dialog_observer_test
