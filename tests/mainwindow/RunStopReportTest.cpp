// A run stopped with the panel's Stop button: the console names the line
// the run reached, with its text, as the editor holds it.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <regex>
#include <string>
// clang-format on

#include "app/consoles/TtyConsole.h"
#include "app/machine/GCodeRunThread.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::WaitFor;

std::string ConsoleText(TFormCNC& window) {
    const TtyText& shown = window.LogConsole()->Text();
    return std::string(shown.Data(), static_cast<size_t>(shown.Length()));
}

TEST(RunStopReport, StopNamesTheLineTheRunReached) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(mivra::test::EnterWithDrillJob(w));
    mivra::test::PromptAnswerer prompts;
    QToolButton* stop = w.button("TntSpeedButtonGStop");
    w.button("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled() && window.Runner()->LastExecutedLine() > 10; }));
    stop->click();
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && w.button("TntSpeedButtonRunG0")->isEnabled(); }));
    // The line number and text the console gives, once it gives them.
    int line = 0;
    std::string said;
    ASSERT_TRUE(WaitFor(
        [&] {
            static const std::regex report(R"(Stopped at line ([0-9]+): ([^\r\n\x00]*))");
            const std::string text = ConsoleText(window);
            std::smatch m;
            if (!std::regex_search(text, m, report)) return false;
            line = std::stoi(m[1].str());
            said = m[2].str();
            return true;
        },
        3000))
        << ConsoleText(window);
    EXPECT_EQ(line, window.Runner()->LastExecutedLine() + 1);
    const QTextBlock block = window.MemoG->document()->findBlockByNumber(line - 1);
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(said, block.text().toStdString());
    EXPECT_FALSE(said.empty());
}

// A run that ends by itself says nothing of a stop.
TEST(RunStopReport, ARunToItsEndNamesNoStop) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    window.MemoG->setPlainText("G20 G90\nG00 X0.1 Y0.1\nG00 X0.2\nM02\n");
    mivra::test::PromptAnswerer prompts;
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && w.button("TntSpeedButtonRunG0")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ConsoleText(window).find("Program Time:") != std::string::npos; }, 3000));
    EXPECT_EQ(ConsoleText(window).find("Stopped at line"), std::string::npos);
}

}  // namespace
