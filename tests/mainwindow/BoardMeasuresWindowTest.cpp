// A KiCad plot set as a newcomer imports it: copper, outline, and the
// assembly, silkscreen and mask layers, the assembly layer carrying the
// drawing sheet's A4 frame.  Select All measures the board (not the
// sheet), the panelization dialog opens valid on it, the top totals equal
// the isolation program the export writes (its feeds summed from rs274's
// reading), and confirming the Insulation dialog unchanged changes nothing.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/dialogs/TFormOutput.h"
#include "app/gerberbrowser/LayerRoles.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobCounters.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramInputsKey.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProgramMeasures.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportDialogRows.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// The fixture's outline as drawn: 40 x 30 mm, a 0.1 mm line.
constexpr double kOutlineWidthMm = 40.1, kOutlineHeightMm = 30.1;

fs::path Fixture(const char* layer) {
    return mivra::test::TestDataPath(std::string("mainwindow/kicad-sheet/board-") + layer + ".gbr");
}

// The set as the KiCad import profile gives its roles.
bool ImportKiCadSet(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = Fixture("F_Cu").string();
    request.mechanical1 = Fixture("Edge_Cuts").string();
    request.extras[ExtraRole::kInfo1Top] = Fixture("F_Fab").string();
    request.extras[ExtraRole::kTopOverlay] = Fixture("F_Silkscreen").string();
    request.extras[ExtraRole::kTopSolder] = Fixture("F_Mask").string();
    const bool made = w.ImportLayerFile(request);
    joblayer::WaitUntilIdle();
    return made;
}

std::string InfoText(TFormCNC& w) {
    w.UpdateObjectInfo();
    auto* memo = w.findChild<QPlainTextEdit*>("MemoInfo");
    return memo ? memo->toPlainText().toStdString() : std::string();
}

// The "[Top Layer]" tool path total of the information text, in its unit.
double TopTotal(const std::string& text) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(\[Top Layer\]\s*Tool path: ([0-9.]+))"))) return NAN;
    return std::stod(m[1]);
}

void SaveShot(QWidget* widget, const char* name) {
    if (const char* shots = std::getenv("MIVRA_SCREENSHOT_DIR"))
        widget->grab().save(QString::fromStdString((fs::path(shots) / name).string()));
}

TEST(BoardMeasures, SelectAllMeasuresTheBoardAndThePanelOpensValid) {
    PanelizationValues() = PanelizationSettings();
    PanelizationOpened() = false;
    ShownWindow shown("[SettingsVRKE]\r\nUnits[mm]=1\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(ImportKiCadSet(w));
    ASSERT_EQ(ObjectCount, 5);
    w.SelectAll2Click();
    SelectionExtent extent;
    int selected = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, selected));
    EXPECT_EQ(selected, 5);
    const double tool = JobInsulationWidth().Mm();
    EXPECT_NEAR((extent.maxA - extent.minA) * 25.4, kOutlineWidthMm, tool);
    EXPECT_NEAR((extent.maxB - extent.minB) * 25.4, kOutlineHeightMm, tool);

    SaveShot(&w, "kicad-sheet-selected.png");
    TFormCloning dialog(&w);
    dialog.show();
    QCoreApplication::processEvents();
    SaveShot(&dialog, "panelization-kicad-sheet.png");
    EXPECT_NE(dialog.TntLabelInfo1->text().toStdString(), "Invalid settings!");
    EXPECT_TRUE(dialog.TntSpeedButtonApply->isEnabled());
    const std::string shownSize = dialog.TntLabelInfoObjects->text().toStdString();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shownSize, m, std::regex(R"(([0-9.]+) mm x ([0-9.]+) mm)"))) << shownSize;
    EXPECT_NEAR(std::stod(m[1]), kOutlineWidthMm, tool) << shownSize;
    EXPECT_NEAR(std::stod(m[2]), kOutlineHeightMm, tool) << shownSize;
    // Applied, the panel's boards lie side by side: no two copies of the
    // copper overlap.
    dialog.TntSpeedButtonApply->click();
    QCoreApplication::processEvents();
    std::vector<std::array<double, 4>> boards;
    for (int i = 0; i < ObjectCount; ++i) {
        std::array<double, 4> e{};
        if (ObjectTable[i]->name.ends_with("board-F_Cu.gbr") &&
            ObjectTable[i]->ComputeDrawnExtent(e[0], e[1], e[2], e[3]))
            boards.push_back(e);
    }
    EXPECT_EQ(boards.size(), 30u) << dialog.TntLabelInfo1->text().toStdString();
    int overlapping = 0;
    for (size_t i = 0; i < boards.size(); ++i)
        for (size_t j = i + 1; j < boards.size(); ++j)
            overlapping += boards[i][0] < boards[j][2] && boards[j][0] < boards[i][2] && boards[i][1] < boards[j][3] &&
                           boards[j][1] < boards[i][3];
    EXPECT_EQ(overlapping, 0);
    w.ZoomToFit();
    w.RepaintAll();
    SaveShot(&w, "kicad-sheet-panel.png");
    dialog.close();

    // The information text gives each item the size it draws: the copper
    // within its pads, the outline the board, the assembly layer its sheet.
    const std::string text = InfoText(w);
    const std::regex size(
        R"(\[Obj\[[0-9]+\]: "board-([A-Za-z_]+)\.gbr"\](?:(?!\[Obj)[\s\S])*?size \[mm\]: ([0-9.]+) x ([0-9.]+))");
    std::map<std::string, std::pair<double, double>> sizes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator(); ++it)
        sizes[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    const std::map<std::string, std::pair<double, double>> drawn = {
        {"F_Cu", {31.9, 22}},  // pads 1.8 and 2.0 mm wide on centres 30 x 20 mm apart
        {"Edge_Cuts", {kOutlineWidthMm, kOutlineHeightMm}},
        {"F_Fab", {297.1, 210.1}}};  // the A4 sheet drawn with a 0.1 mm line
    for (const auto& [layer, wh] : drawn) {
        ASSERT_TRUE(sizes.count(layer)) << layer << "\n" << text;
        EXPECT_NEAR(sizes[layer].first, wh.first, 0.1) << layer;
        EXPECT_NEAR(sizes[layer].second, wh.second, 0.1) << layer;
    }
    PanelizationValues() = PanelizationSettings();
    PanelizationOpened() = false;
}

// The corpus ODB++ board (its profile 68.83 x 67.33 mm) with its overlay,
// paste, mask, drill drawing and keep-out layers: Select All measures the
// profile.
TEST(BoardMeasures, SelectAllMeasuresTheProfileOfAnOdbBoard) {
    const std::optional<fs::path> corpus = mivra::test::CorpusPath("odbpp/stage-test-ok");
    if (!corpus) GTEST_SKIP() << "the ODB++ corpus is not there";
    ShownWindow shown("[SettingsVRKE]\r\nDefDrillLayer=0\r\n");
    TFormCNC& w = *shown.window;
    ImportDialogs().chooseFolder = [&](QWidget*, const std::string&, const std::string&) { return corpus->string(); };
    std::vector<std::string> errors;
    ImportDialogs().showError = [&](QWidget*, const std::string& title, const std::string& text) {
        errors.push_back(title + ": " + text);
    };
    ImportDialogs().showInfo = [](QWidget*, const std::string&, int) {};
    w.findChild<QAction*>("ImportODBFolder1")->trigger();
    QCoreApplication::processEvents();
    joblayer::WaitUntilIdle();
    ResetImportDialogs();
    for (const std::string& error : errors) ADD_FAILURE() << error;
    ASSERT_GT(ObjectCount, 2);
    w.SelectAll2Click();
    SelectionExtent extent;
    int selected = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, selected));
    EXPECT_EQ(selected, ObjectCount);
    const double tool = JobInsulationWidth().Inch();
    EXPECT_NEAR((extent.maxA - extent.minA) * 25.4, 68.834, tool * 25.4 + 0.3);
    EXPECT_NEAR((extent.maxB - extent.minB) * 25.4, 67.335, tool * 25.4 + 0.3);
}

// The length of a program's feeds and arcs in the XY plane (inches), from
// rs274's reading of its moves.
double FeedLengthInches(const mivra::test::ReferenceRun& run) {
    double length = 0, x = 0, y = 0;
    for (const mivra::test::ReferenceMove& move : run.moves) {
        if (move.kind == 'F') {
            length += std::hypot(move.x - x, move.y - y);
        } else if (move.kind == 'A' && move.plane == 1) {
            const double r = std::hypot(x - move.cx, y - move.cy);
            double sweep = std::atan2(move.y - move.cy, move.x - move.cx) - std::atan2(y - move.cy, x - move.cx);
            if (move.turn > 0 && sweep <= 1e-9) sweep += 2 * std::numbers::pi;
            if (move.turn < 0 && sweep >= -1e-9) sweep -= 2 * std::numbers::pi;
            length += r * (std::abs(sweep) + 2 * std::numbers::pi * (std::abs(move.turn) - 1));
        }
        x = move.x, y = move.y;
    }
    return length;
}

// A started window in millimetres whose G-code export goes to `folder`
// without entering CNC mode.
struct ExportingWindow {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    fs::path folder = shown.program.folder / "export";
    explicit ExportingWindow(const std::string& tools = "")
        : shown("[SettingsVRKE]\r\nUnits[mm]=1\r\nDNRT=1\r\n" + tools) {
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
    }
    ~ExportingWindow() {
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
    }
    // The top side's milling programs as the export writes them: its
    // isolation and its cut.
    std::vector<std::string> ExportTopMilling() {
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        std::vector<std::string> programs;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find("(Top)") != std::string::npos &&
                (name.find("Insulation") != std::string::npos || name.find("Cut") != std::string::npos))
                programs.push_back(entry.path().string());
        }
        return programs;
    }
};

TEST(BoardMeasures, TheTopTotalIsTheLengthOfTheWrittenPrograms) {
    ExportingWindow e;
    ASSERT_TRUE(ImportKiCadSet(e.w));
    const std::string text = InfoText(e.w);
    const double total = TopTotal(text);
    ASSERT_TRUE(std::isfinite(total)) << text;
    // Only the copper item isolates: the assembly, silkscreen and mask
    // layers show no tool path.
    const std::regex isolation(R"(\[Obj\[[0-9]+\]: "board-([A-Za-z_]+)\.gbr"\](?:(?!\[Obj)[\s\S])*?tool path T[0-9])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), isolation); it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[1].str(), "F_Cu") << text;

    SaveShot(&e.w, "kicad-sheet-totals.png");
    const std::vector<std::string> programs = e.ExportTopMilling();
    ASSERT_EQ(programs.size(), 2u) << "the top isolation and cut programs";
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs were not measured";
    const fs::path table = e.shown.program.folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    double written = 0;
    for (const std::string& program : programs) {
        mivra::test::ReferenceRun run;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, program, &run, table.string()));
        ASSERT_FALSE(run.refused) << program << ": " << run.error;
        written += FeedLengthInches(run) * 25.4;
    }
    ASSERT_GT(written, 10);
    EXPECT_NEAR(total, written, written * 0.01) << text;
}

// ---- the information box against the written set ----

fs::path InfoBoard(const char* name) {
    return mivra::test::TestDataPath(std::string("mainwindow/info-board/") + name);
}

// A board with two copper sides, an outline of arcs and lines, a drill file
// and a top paste layer, which no program of the PCB view writes.
bool ImportInfoBoard(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = InfoBoard("board-F_Cu.gbr").string();
    request.bottomCopper = InfoBoard("board-B_Cu.gbr").string();
    request.mechanical1 = InfoBoard("board-Edge_Cuts.gbr").string();
    request.drills[0] = InfoBoard("board.drl").string();
    request.stencilTop = InfoBoard("board-F_Paste.gbr").string();
    const bool made = w.ImportLayerFile(request);
    joblayer::WaitUntilIdle();
    return made;
}

// A number the information text gives after `label` (a regular expression).
double ShownNumber(const std::string& text, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + R"(\s*([0-9.]+))"))) return NAN;
    return std::stod(m[1]);
}

// What a written program measures by the references: its feed length from
// rs274's moves (XY, inches), the time its feeds take at its own F words
// (minutes, a lower bound of its run: no traverse, no acceleration), and
// CNC mode's estimate of it (TGCode, as the run-time information gives it).
struct WrittenMeasure {
    double feedLengthIn = 0;
    double feedMinutes = 0;
    double estimateMinutes = 0;
};

WrittenMeasure MeasureWritten(const std::string& rs274, const fs::path& program, const fs::path& table) {
    WrittenMeasure measure;
    mivra::test::ReferenceRun run;
    EXPECT_TRUE(mivra::test::RunRs274(rs274, program.string(), &run, table.string())) << program;
    EXPECT_FALSE(run.refused) << program << ": " << run.error;
    measure.feedLengthIn = FeedLengthInches(run);
    // The feed of every move, in the order rs274 printed them.
    const std::string printed = mivra::test::RunRs274Output(rs274, program.string(), table.string()).text;
    const bool mm = printed.find("USE_LENGTH_UNITS(CANON_UNITS_MM)") != std::string::npos;
    std::vector<double> feeds;  // inches per minute, per move
    double feed = 0;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const size_t set = line.find("SET_FEED_RATE(");
        if (set != std::string::npos) feed = std::stod(line.substr(set + 14)) / (mm ? 25.4 : 1);
        if (line.find("STRAIGHT_TRAVERSE(") != std::string::npos || line.find("STRAIGHT_FEED(") != std::string::npos ||
            line.find("ARC_FEED(") != std::string::npos)
            feeds.push_back(feed);
    }
    EXPECT_EQ(feeds.size(), run.moves.size()) << program;
    mivra::test::ReferenceRun one;
    for (size_t i = 0; i < run.moves.size() && i < feeds.size(); ++i) {
        one.moves = {i > 0 ? run.moves[i - 1] : mivra::test::ReferenceMove{'T', 0, 0, 0, 0, 0}, run.moves[i]};
        one.moves[0].kind = 'T';
        const double length = FeedLengthInches(one);
        if (length > 0 && feeds[i] > 0) measure.feedMinutes += length / feeds[i];
    }
    TGCode code;
    EXPECT_TRUE(code.InterpretText(mivra::test::ReadFileBytes(program))) << program;
    EXPECT_TRUE(code.EstimateTime());
    measure.estimateMinutes = code.Totals().seconds / 60;
    return measure;
}

// The first tool a program calls ("T<n> M06" or "T<n>" on a line of its own).
std::string FirstToolCall(const std::string& program) {
    std::smatch m;
    if (!std::regex_search(program, m, std::regex(R"((?:^|\n)[^(\n]*?\b(T[0-9]+)\b)"))) return "";
    return m[1];
}

// The board's known copper: pads and a region (mm²).
constexpr double kTopCopperMm2 = 4 * 2.0 * 1.5 + 4 * std::numbers::pi * 0.9 * 0.9 + 14 * 3;
constexpr double kBottomCopperMm2 = 4 * std::numbers::pi * 0.9 * 0.9 + 2 * 3.0 * 2.0;

TEST(BoardMeasures, TheInfoBoxGivesTheNumbersOfTheWrittenSet) {
    InstallDrillLayerReaders();
    ExportingWindow e;
    ASSERT_TRUE(ImportInfoBoard(e.w));
    // The paste layer stays in the job, hidden: no program writes its paths.
    bool paste = false;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]->IsStencilLayer()) {
            ObjectTable[i]->enabled = 0;
            paste = true;
        }
    ASSERT_TRUE(paste) << "the paste layer is part of the job";
    const std::string text = InfoText(e.w);
    SaveShot(&e.w, "info-board-totals.png");

    // Copper area: what the layer holds, not its bounding box.
    const std::regex area(
        R"(\[Obj\[[0-9]+\]: "board-([A-Za-z_]+)\.gbr"\](?:(?!\[Obj)[\s\S])*?total area \[mm2\]: ([0-9.]+))");
    std::map<std::string, double> areas;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), area); it != std::sregex_iterator(); ++it)
        areas[(*it)[1]] = std::stod((*it)[2]);
    ASSERT_TRUE(areas.count("F_Cu") && areas.count("B_Cu")) << text;
    EXPECT_NEAR(areas["F_Cu"], kTopCopperMm2, kTopCopperMm2 * 0.03) << text;
    EXPECT_NEAR(areas["B_Cu"], kBottomCopperMm2, kBottomCopperMm2 * 0.03) << text;

    // Export through the output dialog, every tool row looked at.
    JobDialogs().gcodeExport = mivra::test::ExportLookingAtEveryToolRow;
    std::map<int32_t, std::string>& ShownToolNumbers = mivra::test::ShownToolNumbers();
    e.w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    std::map<std::string, std::string> written;
    for (const auto& entry : fs::directory_iterator(e.folder))
        written[entry.path().filename().string()] = mivra::test::ReadFileBytes(entry.path());
    ASSERT_TRUE(written.count("Board1 - Cut (Top).GNC") || written.count("Board1 - Cut (Bottom).GNC"))
        << written.size();
    ASSERT_TRUE(written.count("Board1 - Insulation (Top).GNC")) << written.size();
    ASSERT_TRUE(written.count("Board1 - Insulation (Bottom).GNC")) << written.size();
    for (const auto& [name, program] : written) EXPECT_EQ(name.find("Stencil"), std::string::npos) << name;

    // Tool numbers: the dialog shows each tool by the number its program calls.
    ASSERT_TRUE(ShownToolNumbers.count(kToolKeyCut)) << ShownToolNumbers.size();
    ASSERT_TRUE(ShownToolNumbers.count(kToolKeyInsulation)) << ShownToolNumbers.size();
    const std::string cut = written.count("Board1 - Cut (Top).GNC") ? written["Board1 - Cut (Top).GNC"]
                                                                    : written["Board1 - Cut (Bottom).GNC"];
    EXPECT_EQ(ShownToolNumbers[kToolKeyCut], FirstToolCall(cut));
    EXPECT_EQ(ShownToolNumbers[kToolKeyInsulation], FirstToolCall(written["Board1 - Insulation (Top).GNC"]));
    EXPECT_NE(FirstToolCall(cut), "T0");
    // The information box names the insulation tool as its program calls it.
    EXPECT_NE(text.find("tool path " + FirstToolCall(written["Board1 - Insulation (Top).GNC"]) + ":"),
              std::string::npos)
        << text;

    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs were not measured";
    const fs::path table = e.shown.program.folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    WrittenMeasure side[2], all;
    for (const auto& [name, program] : written) {
        const WrittenMeasure m = MeasureWritten(rs274, e.folder / name, table);
        WrittenMeasure& s = side[name.find("(Bottom)") != std::string::npos ? 1 : 0];
        for (WrittenMeasure* sum : {&s, &all}) {
            sum->feedLengthIn += m.feedLengthIn;
            sum->feedMinutes += m.feedMinutes;
            sum->estimateMinutes += m.estimateMinutes;
        }
    }
    ASSERT_GT(side[0].feedLengthIn, 0.5);
    ASSERT_GT(side[1].feedLengthIn, 0.5);
    const char* const names[2] = {R"(\[Top Layer\]\s*Tool path:)", R"(\[Bottom Layer\]\s*Tool path:)"};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "top" : "bottom");
        const double length = ShownNumber(text, names[s]);
        const double minutes = ShownNumber(text, std::string(names[s]) + R"(\s*[0-9.]+ mm\s*duration: ~)");
        const double writtenMm = side[s].feedLengthIn * 25.4;
        EXPECT_NEAR(length, writtenMm, writtenMm * 0.01 + 0.05) << text;
        // CNC mode's estimate of the same programs, never less than their
        // feeds take at their own rates.
        EXPECT_NEAR(minutes, side[s].estimateMinutes, 0.02) << text;
        EXPECT_GE(minutes + 0.01, side[s].feedMinutes) << text;
    }
    EXPECT_NEAR(ShownNumber(text, R"(Total path:)"), all.feedLengthIn * 25.4, all.feedLengthIn * 25.4 * 0.01 + 0.05);
    EXPECT_NEAR(ShownNumber(text, R"(Total duration: ~)"), all.estimateMinutes, 0.02) << text;
}

// Every item's duration in the information box is CNC mode's estimate of
// the program the export writes for it (each item of this board has a
// program of its own), in millimetre and in inch programs alike, and the
// two programs of an item take the same time within 0.1 %: the tools'
// feeds are round in millimetres, not in inches.
TEST(BoardMeasures, EachItemsDurationIsTheEstimateOfItsOwnProgramInEitherUnit) {
    InstallDrillLayerReaders();
    ExportingWindow e;
    ASSERT_TRUE(ImportInfoBoard(e.w));
    JobToolSettings& tools = GetToolStores().job;
    tools.slots.tool[0].FeedRate = 240 / 25.4;
    tools.slots.tool[0].PlungeRate = 130 / 25.4;
    tools.tools.cutTool.FeedRate = 310 / 25.4;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]->IsStencilLayer()) ObjectTable[i]->enabled = 0;
    const std::map<std::string, std::string> programOf = {
        {"F_Cu", "Insulation (Top)"}, {"B_Cu", "Insulation (Bottom)"}, {"Edge_Cuts", "Cut ("}};
    std::map<std::string, double> estimates[2];
    for (const int mm : {1, 0}) {
        SCOPED_TRACE(mm ? "G21" : "G20");
        ProgramMainSettings().gcodeUnitsMm = mm;
        WriterGlobals.Output.MetricOutput = mm;
        const std::string text = InfoText(e.w);
        e.w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        ASSERT_FALSE(e.w.CncMode());
        for (const auto& [item, process] : programOf) {
            SCOPED_TRACE(item);
            std::smatch shown;
            const std::regex duration(R"(\[Obj\[[0-9]+\]: "board-)" + item +
                                      R"(\.gbr"\](?:(?!\[Obj)[\s\S])*?duration: ~([0-9.]+) min)");
            ASSERT_TRUE(std::regex_search(text, shown, duration)) << text;
            fs::path program;
            for (const auto& entry : fs::directory_iterator(e.folder))
                if (entry.path().filename().string().find(process) != std::string::npos) program = entry.path();
            ASSERT_FALSE(program.empty()) << process;
            const std::string written = mivra::test::ReadFileBytes(program);
            ASSERT_NE(written.find(mm ? "G21" : "G20"), std::string::npos);
            TGCode code;
            ASSERT_TRUE(code.InterpretText(written));
            ASSERT_TRUE(code.EstimateTime());
            const double minutes = code.Totals().seconds / 60;
            ASSERT_GT(minutes, 0.05);
            EXPECT_NEAR(std::stod(shown[1]), minutes, 0.0051) << text;
            estimates[mm][item] = minutes;
        }
    }
    for (const auto& [item, minutes] : estimates[1])
        EXPECT_NEAR(estimates[0][item], minutes, minutes * 0.001) << item << " in inches and in millimetres";
}

// The tools a settings file may hold: none (the defaults), a first tool of
// its own beside the route tool's "RouteTool[mil]", and a second tool.
TEST(BoardMeasures, ConfirmingTheUnchangedInsulationDialogChangesNoResult) {
    const struct {
        const char* what;
        const char* tools;
    } cases[] = {
        {"the default tools", ""},
        {"a first tool of 8 mil", "[Tool1]\r\nOperation=1\r\nDiameter=0.008\r\nEnabled=1\r\n"},
        {"a second tool of 20 mil",
         "[Tool1]\r\nOperation=1\r\nDiameter=0.008\r\nEnabled=1\r\n"
         "[Tool101]\r\nOperation=1\r\nDiameter=0.02\r\nEnabled=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportingWindow e(c.tools);
        ASSERT_TRUE(ImportKiCadSet(e.w));
        const std::string before = InfoText(e.w);
        int shown = 0;
        const JobToolDialogHooks installed = InstalledJobToolDialogHooks();
        JobToolDialogHooks confirming = installed;
        confirming.insulationTools = [&](QWidget*, JobToolSlots&, InsulationToolOptions&) { return ++shown > 0; };
        SetJobToolDialogHooks(confirming);
        EXPECT_TRUE(e.w.ChooseInsulationTools(&e.w));
        joblayer::WaitUntilIdle();
        SetJobToolDialogHooks(installed);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(InfoText(e.w), before);
    }
}

// ---- the information box keeps its measures until the programs change ----

using mivra::test::JobProgramTexts;

CNCObj* FirstItemOfKind(LayerKind kind) {
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->kind == kind && !ObjectTable[i]->IsStencilLayer()) return ObjectTable[i];
    return nullptr;
}

void SelectOnly(CNCObj* item) {
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = ObjectTable[i] == item ? 1 : 0;
}

struct NamedChange {
    const char* what;
    std::function<void()> change;
};

// `run` with the tool dialogs answered by `hooks`, then the computations
// it started waited for and `installed` back.
void WithToolDialogs(const JobToolDialogHooks& installed, JobToolDialogHooks hooks, const std::function<void()>& run) {
    SetJobToolDialogHooks(std::move(hooks));
    run();
    joblayer::WaitUntilIdle();
    SetJobToolDialogHooks(installed);
}

// Each kind of change that alters a program, made as the window or its
// dialogs make it: after it the information box shows what a measure made
// afresh shows, and an update with no change in between builds nothing.
TEST(BoardMeasures, TheInfoBoxNumbersFollowEveryChangeAndAnUnchangedUpdateBuildsNothing) {
    InstallDrillLayerReaders();
    ExportingWindow e;
    ASSERT_TRUE(ImportInfoBoard(e.w));
    TFormCNC& w = e.w;
    const JobToolDialogHooks installed = InstalledJobToolDialogHooks();
    const auto withTools = [&](JobToolDialogHooks hooks, const std::function<void()>& run) {
        WithToolDialogs(installed, std::move(hooks), run);
    };
    const NamedChange changes[] = {
        {"the copper item moved",
         [&] {
             SelectOnly(FirstItemOfKind(LayerKind::kCopper));
             RecordUndoStep(UndoOperation::kMove);
             ASSERT_TRUE(w.MoveSelectedItems({0.25, 0.125}));
         }},
        {"the move undone", [&] { ASSERT_TRUE(w.UndoCommand()); }},
        {"the paste layer switched off",
         [&] {
             for (int i = 0; i < ObjectCount; ++i)
                 if (ObjectTable[i]->IsStencilLayer()) ObjectTable[i]->enabled = 0;
         }},
        {"a wider insulation tool",
         [&] {
             JobToolDialogHooks hooks = installed;
             hooks.insulationTools = [](QWidget*, JobToolSlots& slots, InsulationToolOptions&) {
                 slots.tool[0].Diameter += 0.004;
                 return true;
             };
             withTools(hooks, [&] { EXPECT_TRUE(w.ChooseInsulationTools(&w)); });
         }},
        {"the insulation tool's feed",
         [&] {
             JobToolDialogHooks hooks = installed;
             hooks.insulationTools = [](QWidget*, JobToolSlots& slots, InsulationToolOptions&) {
                 slots.tool[0].FeedRate = 7.5;
                 return true;
             };
             withTools(hooks, [&] { EXPECT_TRUE(w.ChooseInsulationTools(&w)); });
         }},
        {"the cut tool's feed",
         [&] {
             JobToolDialogHooks hooks = installed;
             hooks.cutTool = [](QWidget*, ToolRecord& tool, CutToolDialogStart) {
                 tool.FeedRate = 3.25;
                 return true;
             };
             withTools(hooks, [&] { EXPECT_TRUE(w.ChooseCutTool(&w, CutToolDialogStart::kCutTool)); });
         }},
        {"the profile's route rapid height", [&] { WriterGlobals.Profile.RapidHeight[kOperationRoute] += 0.05; }},
        {"the drill plunge rate", [&] { WriterGlobals.Profile.PlungeRate[kOperationDrill] *= 0.5; }},
        // As the Setup dialog sets them: the programs in the other unit.
        {"the G-code units switched",
         [&] {
             const int other = WriterGlobals.Output.MetricOutput == 1 ? 0 : 1;
             ProgramMainSettings().gcodeUnitsMm = other;
             WriterGlobals.Output.MetricOutput = other;
         }},
        // Import groups a board's layers: a second import is a second board.
        {"the board imported again", [&] { ASSERT_TRUE(ImportInfoBoard(w)); }},
    };
    InfoText(w);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = JobProgramTexts(w);
        const std::string shownBefore = InfoText(w);
        const int rebuilds = w.InfoBoxMeasures().Computations();
        EXPECT_EQ(InfoText(w), shownBefore);
        w.SelectAll(false);
        w.CanvasForm()->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(InfoText(w), shownBefore);
        EXPECT_EQ(w.InfoBoxMeasures().Computations(), rebuilds) << "an update without a change built the programs";

        c.change();
        joblayer::WaitUntilIdle();
        ASSERT_TRUE(JobProgramTexts(w) != before) << "the change alters no program";
        // The window may have brought the box up to date itself on the way.
        const std::string shown = InfoText(w);
        const int afterChange = w.InfoBoxMeasures().Computations();
        EXPECT_GT(afterChange, rebuilds) << "the change left the kept measures";
        // A fresh measure: the kept one dropped by a counted change.
        CountObjectChange();
        EXPECT_EQ(InfoText(w), shown);
        EXPECT_EQ(w.InfoBoxMeasures().Computations(), afterChange + 1);
    }
}

// The tools of the set as the window keeps them, and each tool's number
// the window shows, as bytes to compare.
std::string ShownSetTools(TFormCNC& w) {
    const std::vector<ToolRecord> tools = w.SetToolsOfJob(ProgramInputsKey(w.View()));
    const SetToolScope numbers = w.ShownToolNumbers();
    std::string bytes;
    for (size_t k = 0; k < tools.size(); ++k) {
        bytes.append(reinterpret_cast<const char*>(&tools[k]), sizeof tools[k]);
        bytes += "T" + std::to_string(ToolNumberInSet(tools[k], static_cast<int32_t>(k))) + ";";
    }
    return bytes;
}

// The set's tool table (drill sizes among its tools) changed in each way
// the window or its dialogs change it: the numbers shown afterwards are the
// ones worked out afresh, and an update of the window with no change in
// between works out nothing.
TEST(BoardMeasures, TheSetsToolNumbersAreKeptUntilTheSetsToolsChange) {
    InstallDrillLayerReaders();
    ExportingWindow e;
    ASSERT_TRUE(ImportInfoBoard(e.w));
    TFormCNC& w = e.w;
    const JobToolDialogHooks installed = InstalledJobToolDialogHooks();
    const auto withTools = [&](JobToolDialogHooks hooks, const std::function<void()>& run) {
        WithToolDialogs(installed, std::move(hooks), run);
    };
    const NamedChange changes[] = {
        {"a second insulation tool",
         [&] {
             JobToolDialogHooks hooks = installed;
             hooks.insulationTools = [](QWidget*, JobToolSlots& slots, InsulationToolOptions&) {
                 slots.enabled[1] = true;
                 slots.tool[1].Diameter = slots.tool[0].Diameter * 2;
                 return true;
             };
             withTools(hooks, [&] { EXPECT_TRUE(w.ChooseInsulationTools(&w)); });
         }},
        {"the drill sizes numbered in the drill tool table", [&] { mivra::test::NumberTheDrillTools(w); }},
        {"the cut tool given a number of its own",
         [&] {
             JobToolDialogHooks hooks = installed;
             hooks.cutTool = [](QWidget*, ToolRecord& tool, CutToolDialogStart) {
                 tool.ToolID = 2;
                 return true;
             };
             withTools(hooks, [&] { EXPECT_TRUE(w.ChooseCutTool(&w, CutToolDialogStart::kCutTool)); });
         }},
        {"the entry points drilled", [] { GetToolStores().job.cut.drillEnabled = true; }},
        {"the marking drill on", [] { WriterGlobals.Programs.MarkingDrill = true; }},
        {"the drill item switched off",
         [] {
             for (int i = 0; i < ObjectCount; ++i)
                 if (ObjectTable[i]->kind == LayerKind::kDrill) ObjectTable[i]->enabled = 0;
         }},
    };
    InfoText(w);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string toolsBefore = ShownSetTools(w);
        const std::string shownBefore = InfoText(w);
        const int computed = w.KeptSetTools().Computations();
        w.SelectAll(false);
        w.CanvasForm()->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(InfoText(w), shownBefore);
        EXPECT_EQ(ShownSetTools(w), toolsBefore);
        EXPECT_EQ(w.KeptSetTools().Computations(), computed) << "an update without a change worked out the tools";

        c.change();
        joblayer::WaitUntilIdle();
        const std::string shown = InfoText(w);
        const std::string tools = ShownSetTools(w);
        ASSERT_NE(tools, toolsBefore) << "the change alters no tool of the set";
        EXPECT_GT(w.KeptSetTools().Computations(), computed) << "the change left the kept tools";
        // Afresh: the kept tools dropped by a counted change.
        const int afterChange = w.KeptSetTools().Computations();
        CountObjectChange();
        EXPECT_EQ(ShownSetTools(w), tools);
        EXPECT_EQ(InfoText(w), shown);
        EXPECT_EQ(w.KeptSetTools().Computations(), afterChange + 1);
    }
    WriterGlobals.Programs.MarkingDrill = false;
}

}  // namespace
