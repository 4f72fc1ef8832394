// The tool-change procedure of a run in the real window on the simulated
// controller: the operator's "ToolChange.GMC" of the data folder runs at
// every tool change of the program, line by line in the console, and takes
// the machine where rs274 reads the file to go; without the file the
// built-in procedure runs, and a file that cannot serve says so in the
// console before the built-in procedure runs in its place.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
// clang-format on

#include "app/consoles/TtyConsole.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::MachineBackAtOrigin;
using mivra::test::WaitFor;

// Blank lines, lines indented and trailed by blanks, a program stop.
const char kOperatorProcedure[] = "\r\n   G00 Z0.25  \r\n\r\n  G00 X0.75 Y0.5\r\nM00\r\n";

// Two tool changes between moves.
const char kProgram[] = "G20 G90\nG00 X0.5 Y0.5\nT2 M06\nG00 X1 Y1\nT3 M06\nG00 X1.5 Y0.5\nM2\n";

// Where the machine stands at each tool-change prompt (the prompt then
// confirmed), in inches.
struct PromptPositions {
    QTimer timer;
    std::vector<std::array<double, 3>> at;
    PromptPositions() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            const MachineCommandLayer::Position p = MachineLayer().MachinePosition();
            const double dpi = MachineLayer().Settings().resolutionDpi;
            at.push_back({p.x / dpi, p.y / dpi, p.z / dpi});
            box->button(QMessageBox::Ok)->click();
        });
        timer.start(20);
    }
};

// Where rs274 leaves the machine after a procedure's lines (inches).
std::optional<std::array<double, 3>> Rs274End(const std::string& rs274, const fs::path& folder,
                                              const std::string& lines) {
    const fs::path file = folder / "procedure.ngc";
    mivra::test::WriteFileBytes(file, "G20 G90\n" + lines + "\nM2\n");
    mivra::test::ReferenceRun run;
    if (!mivra::test::RunRs274(rs274, file.string(), &run) || run.refused || run.moves.empty()) return std::nullopt;
    const mivra::test::ReferenceMove& last = run.moves.back();
    return std::array<double, 3>{last.x, last.y, last.z};
}

// How many of the console's lines (each ended by a NUL) are exactly `line`.
size_t LinesEqualTo(const std::string& console, const std::string& line) {
    size_t n = 0, start = 0;
    for (size_t end = console.find('\0'); end != std::string::npos; start = end + 1, end = console.find('\0', start))
        n += console.compare(start, end - start, line) == 0;
    return n;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

struct ProcedureCase {
    const char* what;
    // The file's text; none: no file; "/": a folder of that name.
    std::optional<std::string> file;
    // The operator's lines run (else the built-in procedure).
    bool operatorProcedure;
    // Why the console says the file is not used ("" it says nothing).
    const char* note;
};

TEST(ToolChangeProcedure, TheDataFolderFileRunsAtEveryToolChangeOrTheConsoleSaysWhyNot) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the procedure's target was not read";
    const std::string longLine = "G00 X0.1 (" + std::string(240, 'x') + ")";
    const ProcedureCase cases[] = {
        {"the operator's procedure", kOperatorProcedure, true, ""},
        {"no file", std::nullopt, false, ""},
        {"a line over 239 characters", std::string("G00 Z0.25\r\nM00\r\n") + longLine + "\r\n", false,
         "line 3 over 239 chars,"},
        {"a folder in its place", "/", false, "the file cannot be read,"},
    };
    for (const ProcedureCase& c : cases) {
        SCOPED_TRACE(c.what);
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n", [&c](mivra::test::PrivateProgram& program) {
            const fs::path path = program.folder / "ToolChange.GMC";
            if (c.file && *c.file == "/")
                fs::create_directories(path);
            else if (c.file)
                mivra::test::WriteFileBytes(path, *c.file);
        });
        TFormCNC& window = *shown.window;
        MachineBackAtOrigin back;
        window.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        // What the console shows before the run: the word on the file, if any.
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
            window.grab().save(
                QString::fromStdString(std::string(folder) + "/tool-change-" + std::to_string(&c - cases) + ".png"));
        PromptPositions prompts;
        window.MemoG->setPlainText(kProgram);
        ASSERT_TRUE(window.RunProgram());
        ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning(); }, 60000));
        EXPECT_EQ(window.Runner()->RunError(), "");
        ASSERT_EQ(prompts.at.size(), 2u) << "one prompt per tool change";

        QTest::qWait(100);
        const TtyText& shownText = window.LogConsole()->Text();
        const std::string console(shownText.Data(), static_cast<size_t>(shownText.Length()));
        EXPECT_EQ(LinesEqualTo(console, "  (* Tool Change Begin *)"), 2u) << console;
        const std::string procedure = c.operatorProcedure ? kOperatorProcedure : "G00 Z0.15\nG00 X-1.0 Y0.0\n";
        if (c.operatorProcedure) {
            for (const char* line : {"  G00 Z0.25", "  G00 X0.75 Y0.5", "  M00"})
                EXPECT_EQ(LinesEqualTo(console, line), 2u) << line << console;
        } else {
            EXPECT_EQ(Occurrences(console, "G00 X0.75 Y0.5"), 0u) << console;
            EXPECT_EQ(LinesEqualTo(console, "  G04 P2.5"), 2u) << "the built-in procedure\n" << console;
        }
        if (*c.note) {
            for (const char* line : {"ToolChange.GMC not used:", c.note, "built-in procedure runs"})
                EXPECT_EQ(LinesEqualTo(console, line), 1u) << line << "\n" << console;
        } else {
            EXPECT_EQ(Occurrences(console, "ToolChange.GMC"), 0u) << console;
        }
        const std::optional<std::array<double, 3>> target = Rs274End(rs274, shown.program.folder, procedure);
        ASSERT_TRUE(target) << procedure;
        for (const auto& at : prompts.at)
            for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(at[axis], (*target)[axis], 1e-4) << "axis " << axis;
    }
}

// The operator enters CNC mode some time after the start, when the main
// timer has long brought the start's console lines to the console: the word
// on a file that cannot serve still stands there afterwards.
TEST(ToolChangeProcedure, TheWordOnAnUnusableFileOutlastsTheStartOfCncMode) {
    const struct {
        const char* what;
        std::string file;  // "/": a folder of that name
        const char* note;
    } cases[] = {
        {"a line over 239 characters", "G00 Z0.25\r\nG00 X0.1 (" + std::string(240, 'x') + ")\r\n",
         "line 2 over 239 chars,"},
        {"a folder in its place", "/", "the file cannot be read,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n", [&c](mivra::test::PrivateProgram& program) {
            const fs::path path = program.folder / "ToolChange.GMC";
            if (c.file == "/")
                fs::create_directories(path);
            else
                mivra::test::WriteFileBytes(path, c.file);
        });
        TFormCNC& window = *shown.window;
        MachineBackAtOrigin back;
        QTest::qWait(300);  // several ticks of the main timer
        window.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QTest::qWait(300);
        ASSERT_TRUE(window.CncMode());
        const TtyText& shownText = window.LogConsole()->Text();
        const std::string console(shownText.Data(), static_cast<size_t>(shownText.Length()));
        for (const char* line : {"ToolChange.GMC not used:", c.note, "built-in procedure runs"})
            EXPECT_EQ(LinesEqualTo(console, line), 1u) << line << "\n" << console;
        window.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
}

}  // namespace
