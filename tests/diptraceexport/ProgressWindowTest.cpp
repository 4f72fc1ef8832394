// The progress window over the stand-in DipTrace's editor, under a private
// Xvfb: shown at the editor's lower right corner while DipTrace exports,
// stopped before the program ends, never shown with --quiet.
#include <gtest/gtest.h>

#include "tests/diptraceexport/DipTraceTestTools.h"
#include "tests/handoff/HandoffRun.h"

namespace diptrace_test {
namespace progress_test {

class ProgressWindowTest : public ::testing::Test {
protected:
    // A non-empty text from StartWindowTestDisplay is the reason the test cannot have its display;
    // skipping here in SetUp keeps the test body from running.
    void SetUp() override {
        if (std::string skip = handoff_run::StartWindowTestDisplay(environment_, display_); !skip.empty())
            GTEST_SKIP() << skip;
        // The tests read "shown" and "stopped" from this file, so the variable has to be set
        // before an exporter is started.
        environment_.SetVariable("MIVRA_PROGRESS_TRACE", trace_.string());
        environment_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (environment_.root() / "boxes.log").string());
    }
    // The editor's X window, made the active window.
    std::string ActivateEditor(uint32_t pid) {
        std::string id;
        WaitFor(
            [&] {
                id = handoff_run::Capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).second;
                return !id.empty();
            },
            10000);
        // xdotool prints one id per line, so "123\n456\n" is cut to "123". After ten seconds
        // without a window the id is still empty, which the callers assert on.
        if (size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
        handoff_run::ActivateWindow(id);
        return id;
    }
    mivra::test::TestEnvironment environment_;
    std::unique_ptr<handoff_run::XvfbDisplay> display_;
    // Built from environment_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path trace_ = environment_.root() / "progress.trace";
};

TEST_F(ProgressWindowTest, ShownAtTheEditorsCornerWhileDipTraceExports) {
    StandInDipTrace dipTrace(environment_, {"slow"}, {"--x11-window"});
    ASSERT_NE(dipTrace.pid(), 0u);
    const std::string editor = ActivateEditor(dipTrace.pid());
    ASSERT_FALSE(editor.empty());
    pid_t exporter =
        handoff_run::Start({ExporterProgram().string(), "--pid", std::to_string(dipTrace.pid()), "--export-only"});
    ASSERT_TRUE(WaitFor([&] { return ReadText(trace_).find("shown") != std::string::npos; }, 20000));
    auto owner = handoff_run::WindowInfo({"-id", editor});
    auto panel = handoff_run::WindowInfo({"-name", "DipTrace Lonvex"});
    ASSERT_TRUE(owner && panel);
    EXPECT_EQ(panel->width, 420);
    EXPECT_EQ(panel->height, 112);
    // An editor at x 100 that is 1000 wide puts the panel at 100 + 1000 - 16 - 420 = 664, which
    // leaves 16 pixels to the right edge. The next line does the same downwards with the height of
    // 112.
    EXPECT_EQ(panel->x, owner->x + owner->width - 16 - 420);
    EXPECT_EQ(panel->y, owner->y + owner->height - 16 - 112);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"); folder && handoff_run::OnPath("import"))
        handoff_run::Run({"import", "-window", "root", (fs::path(folder) / "diptrace-progress.png").string()});
    EXPECT_EQ(handoff_run::Wait(exporter, 60000), 0) << ReadText(environment_.root() / "boxes.log");
    EXPECT_NE(ReadText(trace_).find("stopped"), std::string::npos);
}

TEST_F(ProgressWindowTest, QuietShowsNothing) {
    StandInDipTrace dipTrace(environment_, {}, {"--x11-window"});
    ASSERT_FALSE(ActivateEditor(dipTrace.pid()).empty());
    pid_t exporter = handoff_run::Start(
        {ExporterProgram().string(), "--pid", std::to_string(dipTrace.pid()), "--export-only", "--quiet"});
    EXPECT_EQ(handoff_run::Wait(exporter, 60000), 0);
    // Read after the exporter has ended, so that a window shown at any time of the run would be
    // found.
    EXPECT_EQ(ReadText(trace_).find("shown"), std::string::npos);
}

}  // namespace progress_test
}  // namespace diptrace_test
