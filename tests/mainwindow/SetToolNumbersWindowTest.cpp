// One tool table for the whole set of programs an export writes, as an ATC
// machine that runs them all holds one: through the real window, on the
// panel fixture (two copper sides, an outline with arcs, six drill sizes)
// alone and panelised 2 x 2, with one to three insulation tools, rub-out
// with several tools, the cut and entry-point tools, and machine numbers of
// their own that collide with each other.  Every exported program is read
// by rs274 (the T number of each tool change and of every cutting move) and
// each tool change's own comment names the tool's diameter: across the set
// one diameter has one number and one number one diameter.  The tools are
// chosen with distinct diameters, so a diameter names a tool.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include "app/core/ToolKey.h"
#include "app/importers/DrillReaders.h"
// clang-format off
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <iomanip>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
// clang-format on

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/RubOutToolList.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportDialogRows.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ReferenceMove;
using mivra::test::ReferenceRun;

// Insulation tools of diameters no drill size, cut or marking tool has.
constexpr double kInsulationInch[3] = {0.0051, 0.0072, 0.0093};
constexpr int32_t kInsulationType[3] = {kToolTypeV + 30, kToolTypeEndMill, kToolTypeEndMill};
constexpr double kCutInch = 0.0787;
constexpr double kEntryDrillInch = 0.0551;
constexpr double kMarkingInch = 0.0113;
constexpr double kRuboutInch[3] = {0.0625, 0.125, 0.1875};

struct SetCase {
    const char* name;
    int insulationTools;  // slots 0 .. n - 1
    int ruboutTools;      // entries of the rub-out tool list (0: no rub-out)
    bool panel;           // 2 x 2 with the dialog's defaults
    bool ownNumbers;      // machine numbers of their own that collide
};

const SetCase kCases[] = {
    {"single board, one insulation tool", 1, 0, false, false},
    {"single board, three insulation tools", 3, 0, false, false},
    {"single board, rub-out with three tools", 2, 3, false, false},
    {"panel 2 x 2, two insulation tools", 2, 0, true, false},
    {"panel 2 x 2, own numbers that collide", 3, 2, true, true},
    {"single board, own numbers that collide", 1, 2, false, true},
};

// A tool change as the program writes it: the number rs274 is to read and
// the diameter its comment gives, with the decimals it is written to.
struct ToolCall {
    int number = 0;
    double inch = 0;
    double halfStep = 0;  // half the last written digit
    std::string program;
};

bool SameDiameter(const ToolCall& a, const ToolCall& b) {
    return std::abs(a.inch - b.inch) <= a.halfStep + b.halfStep + 1e-9;
}

// "T<n> M06 ( ... <d>"/... )": the first inch length of the comment.
std::vector<ToolCall> ToolCalls(const std::string& name, const std::string& program) {
    std::vector<ToolCall> calls;
    static const std::regex change(R"(T([0-9]+) M06 \(([^)\r\n]*)\))");
    static const std::regex inch(R"(([0-9]+)\.([0-9]+)\")");
    for (std::sregex_iterator m(program.begin(), program.end(), change), end; m != end; ++m) {
        const std::string comment = (*m)[2];
        std::smatch d;
        ToolCall call;
        call.number = std::stoi((*m)[1]);
        call.program = name;
        if (std::regex_search(comment, d, inch)) {
            call.inch = std::stod(d[1].str() + "." + d[2].str());
            call.halfStep = 0.5 * std::pow(10.0, -static_cast<double>(d[2].length()));
        } else {
            call.inch = -1;
        }
        calls.push_back(call);
    }
    return calls;
}

// The number the set calls the tool of a diameter by ("T<n>"); empty when
// no program calls it.
std::string CalledAs(const std::vector<ToolCall>& calls, double inch) {
    for (const ToolCall& call : calls)
        if (std::abs(call.inch - inch) <= call.halfStep + 1e-9) return "T" + std::to_string(call.number);
    return "";
}

// The job's programs exported on entering CNC mode, into a folder of their own.
struct SetWindow {
    mivra::test::ShownWindow shown{"[SettingsVRKE]\r\nDNRT=1\r\nSDE=1\r\n"};
    TFormCNC& w = *shown.window;
    fs::path folder = shown.program.folder / "export";
    // The rub-out tools the case changes come back for the next test.
    const std::vector<RubOutToolEntry> savedRubout = RubOutToolListEntries();

    SetWindow() {
        InstallDrillLayerReaders();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        ProgramMainSettings().centerPanel = true;
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = mivra::test::ExportLookingAtEveryToolRow;
        ProjectDialogs().showError = [](QWidget*, const std::string& title, const std::string& text) {
            ADD_FAILURE() << title << ": " << text;
        };
        SetPanelizationDialogRunner(&RunPanelizationDialog);
    }
    ~SetWindow() {
        ReplaceRubOutToolList(savedRubout);
        RebuildUsableRuboutTools();
        SetPanelizationDialogRunner({});
        SetJobToolDialogHooks({});
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
    }

    // The tools of the case through their dialogs, as a user sets them.
    void ChooseTools(const SetCase& c) {
        JobToolDialogHooks hooks;
        hooks.insulationTools = [&c](QWidget*, JobToolSlots& slots, InsulationToolOptions&) {
            for (int t = 0; t < 8; ++t) slots.enabled[t] = t < c.insulationTools;
            for (int t = 0; t < c.insulationTools; ++t) {
                slots.tool[t].Diameter = kInsulationInch[t];
                slots.tool[t].Type = kInsulationType[t];
            }
            return true;
        };
        hooks.cutTool = [](QWidget*, ToolRecord& tool, CutToolDialogStart) {
            tool.Diameter = kCutInch;
            return true;
        };
        hooks.ruboutTools = [&c](QWidget*, bool* confirmed) {
            std::vector<RubOutToolEntry> entries;
            for (int t = 0; t < c.ruboutTools; ++t) {
                RubOutToolEntry entry;
                entry.Diameter = kRuboutInch[t];
                entry.Tool.Diameter = kRuboutInch[t];
                entry.Tool.Type = kToolTypeEndMill;
                entry.Tool.ToolID = -1;
                entries.push_back(entry);
            }
            ReplaceRubOutToolList(entries);
            *confirmed = true;
            return true;
        };
        SetJobToolDialogHooks(hooks);
        Trigger("InsulateTools1");
        Trigger("CutTool1");
        JobToolSettings& job = GetToolStores().job;
        job.cut.drillEnabled = true;  // the entry-point drill program too
        job.tools.drillEpTool.Diameter = kEntryDrillInch;
        job.tools.markingDrillTool.Diameter = kMarkingInch;
        if (c.ruboutTools > 0) Trigger("RuboutToolTable1");
        joblayer::WaitUntilIdle();
    }

    void Trigger(const char* name) {
        QAction* action = w.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        QCoreApplication::processEvents();
    }

    // A rub-out region over the middle of the first copper item, processed.
    void RubOutTheMiddle() {
        CNCObj* copper = nullptr;
        for (int i = 0; i < ObjectCount && !copper; ++i)
            if (ObjectTable[i]->kind == LayerKind::kCopper && !ObjectTable[i]->IsStencilLayer())
                copper = ObjectTable[i];
        ASSERT_NE(copper, nullptr);
        w.SetZoom(false, 100);
        w.InvalidateBoardView();
        w.RepaintAll();
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        ASSERT_TRUE(copper->GetBoundsRect(r, 0, false, 0));
        const QRect rect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
        w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect")->click();
        ASSERT_TRUE(w.RuboutSelectMode());
        QWidget* canvas = w.CanvasForm();
        const QPoint from = rect.center() - QPoint(rect.width() / 4, rect.height() / 4);
        const QPoint to = rect.center() + QPoint(rect.width() / 4, rect.height() / 4);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(canvas, rect.center());
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
        ASSERT_EQ(copper->GetRuboutRegionCount(), 1);
        w.findChild<QToolButton*>("TntSpeedButtonProcessRubout")->click();
        joblayer::WaitUntilIdle();
        ASSERT_TRUE(w.RuboutProcessed());
        w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect")->click();
    }

    void Panelise() { mivra::test::PaneliseWithTheDialogsDefaults(w); }
};

TEST(SetToolNumbers, EveryProgramOfASetCallsEachToolByOneNumberAndNoNumberNamesTwoTools) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    for (const SetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetWindow s;
        ASSERT_TRUE(mivra::test::ImportPanelBoard(s.w));
        joblayer::WaitUntilIdle();
        s.ChooseTools(c);
        if (c.ruboutTools > 0) s.RubOutTheMiddle();
        if (c.panel) s.Panelise();
        if (c.ownNumbers) {
            // The drill sizes take 1, 2, ...; the cut tool and the first
            // insulation tool claim numbers a drill holds.
            mivra::test::NumberTheDrillTools(s.w);
            JobToolSettings& job = GetToolStores().job;
            job.tools.cutTool.ToolID = 2;
            job.slots.tool[0].ToolID = 1;
            job.tools.drillEpTool.ToolID = 2;
        }
        const std::map<std::string, std::string> programs = mivra::test::ExportOnEnteringCncMode(s.w, s.folder);
        const std::map<int32_t, std::string> dialog = mivra::test::ShownToolNumbers();

        std::vector<ToolCall> calls;
        std::set<std::string> kinds;
        for (const auto& [name, program] : programs) {
            const std::vector<ToolCall> own = ToolCalls(name, program);
            calls.insert(calls.end(), own.begin(), own.end());
            std::set<int> changed;
            for (const ToolCall& call : own) {
                EXPECT_GE(call.inch, 0) << name << ": T" << call.number << " names no diameter";
                changed.insert(call.number);
            }
            // rs274 reads the same numbers: every cutting move is made with
            // a tool the program changed to.
            const ReferenceRun run = mivra::test::ReadWithRs274(rs274, program, s.shown.program.folder);
            ASSERT_FALSE(run.refused) << name;
            size_t cutting = 0;
            for (const ReferenceMove& move : run.moves) {
                if (move.kind == 'T') continue;
                ++cutting;
                EXPECT_TRUE(changed.count(move.tool)) << name << ": a move with T" << move.tool;
            }
            if (cutting > 0) kinds.insert(name.substr(name.find(" - ") + 3));
        }
        for (const char* kind : {"Insulation (Top).GNC", "Insulation (Bottom).GNC", "Drill (Top).GNC"})
            EXPECT_TRUE(kinds.count(kind)) << kind << " missing";
        EXPECT_TRUE(kinds.count("Cut (Top).GNC") || kinds.count("Cut (Bottom).GNC")) << "no cut program";
        if (c.ruboutTools > 0) {
            EXPECT_TRUE(kinds.count("Rubout (Top).GNC") || kinds.count("Rubout (Bottom).GNC")) << "no rub-out";
        }

        // Across the set: a number names one diameter, a diameter one number.
        for (size_t i = 0; i < calls.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                const ToolCall &a = calls[i], &b = calls[j];
                if (a.number == b.number)
                    EXPECT_TRUE(SameDiameter(a, b)) << "T" << a.number << " is " << a.inch << " in in " << a.program
                                                    << " and " << b.inch << " in in " << b.program;
                else
                    EXPECT_FALSE(SameDiameter(a, b)) << a.inch << " in is T" << a.number << " in " << a.program
                                                     << " and T" << b.number << " in " << b.program;
            }
        // Every tool the case chose is called.
        std::set<double> called;
        for (const ToolCall& call : calls) called.insert(call.inch);
        std::vector<double> chosen(kInsulationInch, kInsulationInch + c.insulationTools);
        chosen.push_back(kCutInch);
        chosen.push_back(kEntryDrillInch);
        chosen.push_back(kMarkingInch);
        for (double inch : chosen)
            EXPECT_TRUE(std::any_of(called.begin(), called.end(), [&](double d) { return std::abs(d - inch) < 6e-4; }))
                << inch << " in is never called";
        // The window shows each tool by the number the set calls it: the
        // export dialog's rows, the tool buttons' hints, the info box.
        s.w.UpdateToolSummaries();
        const std::string cut = CalledAs(calls, kCutInch);
        EXPECT_EQ(dialog.count(kToolKeyCut) ? dialog.at(kToolKeyCut) : "", cut) << "the export dialog's cut tool";
        const std::string cutHint = s.w.findChild<QToolButton*>("TntSpeedButtonCutTool")->toolTip().toStdString();
        EXPECT_NE(cutHint.find(cut + " 0.0787\""), std::string::npos) << cutHint;
        const std::string insulateHint =
            s.w.findChild<QToolButton*>("TntSpeedButtonInsulateTool")->toolTip().toStdString();
        s.w.UpdateObjectInfo();
        const std::string info = s.w.findChild<QPlainTextEdit*>("MemoInfo")->toPlainText().toStdString();
        for (int t = 0; t < c.insulationTools; ++t) {
            const std::string number = CalledAs(calls, kInsulationInch[t]);
            const int32_t key = kToolKeyInsulation | t;
            EXPECT_EQ(dialog.count(key) ? dialog.at(key) : "", number) << "the export dialog's insulation tool " << t;
            std::ostringstream line;
            line << number << " " << std::fixed << std::setprecision(4) << kInsulationInch[t] << "\"";
            EXPECT_NE(insulateHint.find(line.str()), std::string::npos) << line.str() << " in " << insulateHint;
            EXPECT_NE(info.find("tool path " + number + ":"), std::string::npos) << number << " in the info box";
        }
        std::set<int> numbers;
        for (const ToolCall& call : calls) numbers.insert(call.number);
        EXPECT_GE(numbers.size(), chosen.size() + 6 + (c.ruboutTools > 0 ? 1 : 0)) << "six drill sizes";
    }
}

}  // namespace
