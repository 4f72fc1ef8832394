// A run stopped with the panel's Stop button: the console names the line
// the run reached, with its text, as the editor holds it.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>
// clang-format on

#include "app/consoles/TtyConsole.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::WaitFor;

std::string ConsoleText(TFormCNC& window) {
    const TtyText& shown = window.LogConsole()->Text();
    return std::string(shown.Data(), static_cast<size_t>(shown.Length()));
}

// The value of a word (X, Y) on a G-code line, comments dropped.
bool WordValue(const std::string& line, char letter, double* value) {
    std::string code;
    int depth = 0;
    for (const char c : line) {
        if (c == ';') break;
        if (c == '(') ++depth;
        if (depth == 0) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == ')' && depth > 0) --depth;
    }
    const size_t at = code.find(letter);
    if (at == std::string::npos) return false;
    *value = std::strtod(code.c_str() + at + 1, nullptr);
    return true;
}

// The lines (0-based) of an absolute program whose X/Y travel passes within
// `tolerance` inches of the point: a line with X or Y words goes from where
// the one before left the tool to its own point, any other line stands
// where the tool is.  The tool starts at `start` (X, Y).
std::set<int> LinesHolding(const std::string& program, const double start[2], double x, double y, double tolerance) {
    std::set<int> lines;
    double atX = start[0], atY = start[1];
    size_t begin = 0;
    for (int line = 0; begin <= program.size(); ++line) {
        size_t end = program.find('\n', begin);
        if (end == std::string::npos) end = program.size();
        const std::string text = program.substr(begin, end - begin);
        begin = end + 1;
        double toX = atX, toY = atY;
        WordValue(text, 'X', &toX);
        WordValue(text, 'Y', &toY);
        const double dx = toX - atX, dy = toY - atY, length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(((x - atX) * dx + (y - atY) * dy) / length2, 0.0, 1.0) : 0.0;
        if (std::hypot(atX + t * dx - x, atY + t * dy - y) <= tolerance) lines.insert(line);
        atX = toX, atY = toY;
    }
    return lines;
}

// The machine's X and Y in inches of the program.
void MachineXY(double* x, double* y) {
    int32_t p[4] = {0, 0, 0, 0};
    Simulator().SimGetPosition(&p[0], &p[1], &p[2], &p[3]);
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    *x = p[0] / resolution;
    *y = p[1] / resolution;
}

// Stops the window's run once the run thread has read `readAhead` lines;
// the line the console names (1-based) and its text, and where the machine
// stood, in inches.
struct StopReport {
    int line = 0;
    std::string text;
    double x = 0, y = 0;
};

void StopAfterReading(CncWindow& w, int readAhead, StopReport* report) {
    TFormCNC& window = *w.window;
    QToolButton* stop = w.button("TntSpeedButtonGStop");
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled() && window.Runner()->LastExecutedLine() > readAhead; }));
    stop->click();
    MachineXY(&report->x, &report->y);
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && w.button("TntSpeedButtonRunG0")->isEnabled(); }));
    ASSERT_TRUE(WaitFor(
        [&] {
            static const std::regex said(R"(Stopped at line ([0-9]+): ([^\r\n\x00]*))");
            const std::string text = ConsoleText(window);
            std::smatch m;
            if (!std::regex_search(text, m, said)) return false;
            report->line = std::stoi(m[1].str());
            report->text = m[2].str();
            return true;
        },
        3000))
        << ConsoleText(window);
}

// The editor's selection runs from the start to the start of the line.
void ExpectSelectionUpTo(TFormCNC& window, int line) {
    const QTextBlock block = window.MemoG->document()->findBlockByNumber(line - 1);
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(window.MemoG->textCursor().selectionStart(), 0);
    EXPECT_EQ(window.MemoG->textCursor().selectionEnd(), block.position());
}

TEST(RunStopReport, StopNamesTheLineTheRunReached) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(mivra::test::EnterWithDrillJob(w));
    mivra::test::MachineBackAtOrigin back;
    mivra::test::PromptAnswerer prompts;
    const std::string program = window.MemoG->toPlainText().toStdString();
    // An earlier run may have left the machine elsewhere than the origin.
    double start[2];
    MachineXY(&start[0], &start[1]);
    w.button("TntSpeedButtonRunG0")->click();
    StopReport report;
    ASSERT_NO_FATAL_FAILURE(StopAfterReading(w, 10, &report));
    const QTextBlock block = window.MemoG->document()->findBlockByNumber(report.line - 1);
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(report.text, block.text().toStdString());
    EXPECT_FALSE(report.text.empty());
    EXPECT_EQ(report.line, window.Runner()->LineReachedAtStop() + 1);
    // The machine stood on the named line's travel, not on a line read ahead.
    const std::set<int> holding = LinesHolding(program, start, report.x, report.y, 0.0005);
    EXPECT_TRUE(holding.count(report.line - 1))
        << "machine at X " << report.x << " Y " << report.y << ", line " << report.line << ": " << report.text;
    ExpectSelectionUpTo(window, report.line);
}

// A program of many short feed moves, stopped once the run thread has read
// far ahead of the machine: the console and the editor name the line whose
// travel holds the machine's position.
TEST(RunStopReport, StopAmongManyShortMovesNamesTheMoveUnderWay) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    mivra::test::MachineBackAtOrigin back;
    mivra::test::PromptAnswerer prompts;
    // A staircase: X grows on every line, so no two moves share a point
    // but their ends.
    std::string program = "G20 G90 F30\n";
    for (int k = 1; k <= 600; ++k) {
        char move[64];
        std::snprintf(move, sizeof move, "G01 X%.3f Y%.3f\n", 0.1 + 0.01 * k, 0.1 + 0.004 * (k % 2));
        program += move;
    }
    program += "M02\n";
    window.MemoG->setPlainText(QString::fromStdString(program));
    double start[2];
    MachineXY(&start[0], &start[1]);
    ASSERT_TRUE(window.RunProgram());
    StopReport report;
    ASSERT_NO_FATAL_FAILURE(StopAfterReading(w, 300, &report));
    const std::set<int> holding = LinesHolding(program, start, report.x, report.y, 0.0005);
    ASSERT_FALSE(holding.empty()) << "machine at X " << report.x << " Y " << report.y;
    EXPECT_TRUE(holding.count(report.line - 1))
        << "machine at X " << report.x << " Y " << report.y << " on line " << *holding.begin() + 1 << ", named line "
        << report.line << ": " << report.text;
    ExpectSelectionUpTo(window, report.line);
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
