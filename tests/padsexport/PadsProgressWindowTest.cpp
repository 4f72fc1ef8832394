// The launcher's progress window over a fake of the window facts: hidden in
// its first 300 ms, shown 16 px inside the owner's lower right corner while
// the owner (or a window it owns) is active, hidden when another window is
// active, when the owner is minimised or its process changed; the caption
// cut to 127 characters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <chrono>
#include <map>
#include <thread>

#include "bridgecommon/qt/ProgressWindow.h"

#if defined(__SANITIZE_ADDRESS__)
// The panel's text starts fontconfig, which keeps a block of its start-up to
// the end of the process (freed only by FcFini); not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace padsexport_test {

namespace {

struct FakeFacts {
    struct Facts {
        bool viewable = true;
        bool minimised = false;
        uint32_t pid = 0;
        bridge_progress::OwnerWindow owner = 0;
        QRect rect;
    };
    std::map<bridge_progress::OwnerWindow, Facts> windows;
    bridge_progress::OwnerWindow active = 0;
    std::map<bridge_progress::OwnerWindow, bridge_progress::OwnerWindow> transientFor;
};

class FakeWindows : public bridge_progress::ForeignWindows {
public:
    explicit FakeWindows(std::shared_ptr<FakeFacts> facts) : facts_(std::move(facts)) {}
    bool IsOpen() const override { return true; }
    std::optional<bool> Viewable(bridge_progress::OwnerWindow window) override {
        auto found = facts_->windows.find(window);
        if (found == facts_->windows.end()) return std::nullopt;
        return found->second.viewable;
    }
    bool IsMinimised(bridge_progress::OwnerWindow window) override { return facts_->windows[window].minimised; }
    uint32_t ProcessOf(bridge_progress::OwnerWindow window) override { return facts_->windows[window].pid; }
    bridge_progress::OwnerWindow OwnerOf(bridge_progress::OwnerWindow window) override {
        auto found = facts_->windows.find(window);
        return found == facts_->windows.end() ? 0 : found->second.owner;
    }
    bridge_progress::OwnerWindow ActiveWindow() override { return facts_->active; }
    std::optional<QRect> RootRect(bridge_progress::OwnerWindow window) override { return facts_->windows[window].rect; }
    std::vector<bridge_progress::OwnerWindow> TopLevelWindows() override { return {}; }
    void SetTransientFor(bridge_progress::OwnerWindow window, bridge_progress::OwnerWindow owner) override {
        facts_->transientFor[window] = owner;
    }

private:
    std::shared_ptr<FakeFacts> facts_;
};

QApplication& ProgressTestApplication() {
    static int argc = 1;
    static char name[] = "padsexport_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

bridge_progress::ProgressPanel* ShownPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = dynamic_cast<bridge_progress::ProgressPanel*>(widget); panel && panel->isVisible()) return panel;
    return nullptr;
}

// Runs the event loop until the condition holds (false after 5 s).
template <typename Condition>
bool RunEventsUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(PadsProgressWindow, FollowsTheOwnerThroughTheWindowFacts) {
    ProgressTestApplication();
    auto facts = std::make_shared<FakeFacts>();
    facts->windows[100] = {true, false, 42, 0, QRect(50, 40, 600, 400)};
    facts->windows[300] = {true, false, 42, 100, QRect(200, 200, 100, 100)};  // a dialog of the owner
    facts->windows[200] = {true, false, 7, 0, QRect(0, 0, 50, 50)};            // another program
    facts->active = 100;
    const auto start = std::chrono::steady_clock::now();
    bridge_progress::Window window(true, std::string(200, 'T'), "Generating and validating native ODB++...", 100,
                                   std::make_unique<FakeWindows>(facts));
    ASSERT_TRUE(window.IsActive());
    ASSERT_TRUE(RunEventsUntil([] { return ShownPanel() != nullptr; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "never in the first 300 ms";
    bridge_progress::ProgressPanel* panel = ShownPanel();
    EXPECT_EQ(panel->windowTitle(), QString(127, 'T'));
    const double scale = panel->screen() ? panel->screen()->logicalDotsPerInch() / 96.0 : 1.0;
    const QSize size(qRound(420 * scale), qRound(112 * scale));
    const int inset = qRound(16 * scale);
    EXPECT_EQ(panel->geometry(), QRect(QPoint(650 - inset - size.width(), 440 - inset - size.height()), size));
    EXPECT_EQ(facts->transientFor[static_cast<bridge_progress::OwnerWindow>(panel->winId())], 100u);
    panel->close();  // what the close command and Alt+F4 ask
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible()) << "the user cannot close it";

    facts->active = 200;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() == nullptr; })) << "another program in front";
    facts->active = 300;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() != nullptr; })) << "a window the owner owns in front";
    facts->windows[100].minimised = true;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() == nullptr; })) << "owner minimised";
    facts->windows[100].minimised = false;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() != nullptr; }));
    facts->windows[100].pid = 43;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() == nullptr; })) << "the handle now names another process";
    facts->windows[100].pid = 42;
    EXPECT_TRUE(RunEventsUntil([] { return ShownPanel() != nullptr; }));
    window.Stop();
    EXPECT_EQ(ShownPanel(), nullptr);

    // An owner that does not exist: nothing is made.
    bridge_progress::Window inert(true, "PADS Lonvex", "x", 999, std::make_unique<FakeWindows>(facts));
    EXPECT_FALSE(inert.IsActive());
}

}  // namespace padsexport_test
