// "Gerbers Export" over the main window: stored values out of range reset,
// origins in either unit, the validation of every field on every edit, the
// default folder, what Cancel and a failed export keep, and the files of an
// export read and drawn by gerbv at another scale and origin.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>

#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/mainwindow/ExportDialogs.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "platform/ProcessStart.h"
#include "tests/geometry/GerbvRaster.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/ProgramCuts.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// Each test gets its own main window, an empty output folder and a stored project name "Output".
// The hooks and settings touched here are shared by the whole process, so what the constructor and
// the tests change has to be put back for the tests that run later.
class GerberExportDialog : public ::testing::Test {
protected:
    GerberExportDialog() {
        // Records the folder instead of opening it, so a test can tell whether an export got as
        // far as showing its result. The hook captures this fixture, which is why the destructor
        // must replace it.
        JobDialogs().openFolder = [this](const std::string& folder) {
            opened.push_back(folder);
            return true;
        };
        out = shown.program.env.root() / "out";
        fs::create_directories(out);
        // Set after the window is built, so these values stand over whatever its start left in the
        // settings.
        MainSettings& s = ProgramMainSettings();
        s.gerberExportPath = out.string();
        s.gerberExportProjectName = "Output";
    }
    ~GerberExportDialog() override {
        JobDialogs() = JobDialogHooks{};
        ResetUacModeForTesting();
        // The export leaves its frame (scale and origin) to the layer-set
        // export of every later window of the process.
        LayerSetSettings() = layerSet;
    }
    TFormCNC& Window() { return *shown.window; }
    // Looks a widget up by its object name. The result is null for an unknown name and callers use
    // it unchecked, so renaming a widget in the dialog means renaming it here.
    static QComboBox* Box(QWidget& d, const char* name) { return d.findChild<QComboBox*>(name); }
    static QLineEdit* Path(QWidget& d) { return d.findChild<QLineEdit*>("EditPath"); }
    static QToolButton* Export(QWidget& d) { return d.findChild<QToolButton*>("TntSpeedButtonExport"); }
    // The dialog shown modally; `act` on the open dialog, which it must end.
    bool Run(const std::function<void(TFormGerberExport&)>& act) {
        // The call below blocks in the modal dialog's event loop, so the action is queued first
        // and runs once that loop turns. Capturing `act` by reference works because Run does not
        // return before then.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<TFormGerberExport*>(QApplication::activeModalWidget());
            // A failure here leaves only the lambda, not Run or the test.
            ASSERT_TRUE(dialog);
            act(*dialog);
            // A refused or failed export leaves the dialog open; without this close the modal loop
            // would not end and the test would hang.
            if (dialog->isVisible()) dialog->close();
        });
        return ShowGerberExportDialog(&Window());
    }
    void Import() {
        ASSERT_TRUE(Window().ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    }

    // Declared before `shown`, since members are built in order: the copy is taken before the
    // window exists.
    const LayerSetExportSettings layerSet = LayerSetSettings();
    ShownWindow shown;
    fs::path out;
    std::vector<std::string> opened;
};

TEST_F(GerberExportDialog, StoredValuesOutOfRangeAreResetOnOpening) {
    MainSettings& s = ProgramMainSettings();
    // Scales are stored as factors, 1.0 being 100 %. 20 means 2000 % and 0.05 means 5 %, both
    // outside the accepted 10 to 1000 %.
    s.gesfxPct = 20;
    s.gesfyPct = 0.05;
    // Origins are stored in inches and limited to 100 either way: 150 is reset to 0, while -100
    // lies on the limit and stays.
    s.geoxIn = 150;
    s.geoyIn = -100;
    TFormGerberExport dialog(&Window(), "");
    EXPECT_EQ(Box(dialog, "ComboBoxXscale")->currentText().toStdString(), "100.0000");
    EXPECT_EQ(Box(dialog, "ComboBoxYscale")->currentText().toStdString(), "100.0000");
    EXPECT_EQ(Box(dialog, "ComboBoxOriginX")->currentText().toStdString(), "0.00000");
    EXPECT_EQ(Box(dialog, "ComboBoxOriginY")->currentText().toStdString(), "-100.00000");
    // The reset reaches the stored settings too, not just the boxes.
    EXPECT_EQ(s.gesfxPct, 1.0);
    EXPECT_EQ(s.geoxIn, 0.0);
    EXPECT_EQ(Box(dialog, "ComboBoxName")->currentText().toStdString(), "Output");
    TFormGerberExport named(&Window(), "/somewhere/My Board.MVJ");
    EXPECT_EQ(Box(named, "ComboBoxName")->currentText().toStdString(), "My Board");
    // "a?b" cannot be a file name, so the dialog falls back to the stored name, which by now is
    // the one taken from the project before.
    TFormGerberExport unsafe(&Window(), "/somewhere/a?b.MVJ");
    EXPECT_EQ(Box(unsafe, "ComboBoxName")->currentText().toStdString(), "My Board");
}

TEST_F(GerberExportDialog, EveryEditIsValidatedAndAnInvalidFieldKeepsExportOff) {
    struct Case {
        int unitsMm;
        const char* box;  // null: the folder
        const char* text;
        bool enabled;
    } cases[] = {
        {0, "ComboBoxXscale", "10", true},
        {0, "ComboBoxXscale", "9.99", false},
        {0, "ComboBoxYscale", "1000", true},
        {0, "ComboBoxYscale", "5000", false},
        {0, "ComboBoxYscale", "abc", false},
        {0, "ComboBoxOriginX", "100", true},
        {0, "ComboBoxOriginX", "100.0002", false},
        {1, "ComboBoxOriginX", "2540", true},
        {1, "ComboBoxOriginY", "-2540.1", false},
        {0, "ComboBoxName", "a?b", false},
        {0, "ComboBoxName", "c:d", false},
        {0, "ComboBoxName", "../x", false},
        {0, "ComboBoxName", "", false},
        {0, "ComboBoxName", "Board 1", true},
        {0, nullptr, "", false},
        {0, nullptr, "/proc/no/such/folder", false},
    };
    for (const Case& c : cases) {
        // The unit must be set before the dialog is built. It decides how an origin is read: 2540
        // mm is exactly the 100 in limit, and -2540.1 mm is just past it.
        ProgramMainSettings().unitsMm = c.unitsMm;
        TFormGerberExport dialog(&Window(), "");
        // Shows that the dialog starts out valid, so a disabled button further down comes from the
        // case's own edit.
        ASSERT_TRUE(Export(dialog)->isEnabled()) << c.text;
        if (c.box)
            Box(dialog, c.box)->setEditText(c.text);
        else
            Path(dialog)->setText(c.text);
        EXPECT_EQ(Export(dialog)->isEnabled(), c.enabled) << c.text;
        // A later valid edit of another field does not clear the fault.
        const bool y = c.box && std::string(c.box) == "ComboBoxOriginY";
        // The second edit has to go to a different field; a valid text in the case's own box would
        // replace the fault instead of leaving it in place.
        Box(dialog, y ? "ComboBoxOriginX" : "ComboBoxOriginY")->setEditText("0.5");
        EXPECT_EQ(Export(dialog)->isEnabled(), c.enabled) << c.text << " after a valid origin";
    }
}

TEST_F(GerberExportDialog, TheExportChecksAgainAndRefusesAnInvalidName) {
    // With an item on the board, the refusal can only come from the name.
    Import();
    EXPECT_FALSE(Run([](TFormGerberExport& d) {
        Box(d, "ComboBoxName")->setEditText("a:b");
        Export(d)->setEnabled(true);  // whatever the button says
        // Called directly, so the handler's own check is tested and not the button's state.
        d.TntSpeedButtonExportClick();
    }));
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(opened.empty());
}

TEST_F(GerberExportDialog, AnUnusableFolderGivesWayToExportBesideTheProgramOrInTheWorkFolder) {
    // Directories cannot be created under /proc, so this path stays unusable even for a dialog
    // that tries to make it.
    ProgramMainSettings().gerberExportPath = "/proc/no/such/folder";
    {
        TFormGerberExport dialog(&Window(), "");
        EXPECT_EQ(fs::path(Path(dialog)->text().toStdString()), shown.program.folder / "Export");
        EXPECT_TRUE(fs::is_directory(shown.program.folder / "Export"));
    }
    // The argument goes both ways: an unusable folder is replaced by the default, a usable one
    // comes back unchanged.
    std::string folder = "/proc/no/such/folder";
    // In this mode the default must not lie beside the program. The destructor resets it.
    UacMode = 1;
    ASSERT_TRUE(DefaultExportFolder(folder));
    EXPECT_EQ(fs::path(folder).filename(), "Export");
    EXPECT_NE(fs::path(folder).parent_path(), shown.program.folder);
    EXPECT_TRUE(fs::is_directory(folder));
    std::string usable = out.string();
    ASSERT_TRUE(DefaultExportFolder(usable));
    EXPECT_EQ(usable, out.string());
}

TEST_F(GerberExportDialog, CancelKeepsEverySettingAndAFailedExportKeepsTheNewScalesAndOrigins) {
    // Millimetres, so that the 25.4 typed below has to arrive in the settings as 1.0 in.
    ProgramMainSettings().unitsMm = 1;
    const MainSettings before = ProgramMainSettings();
    EXPECT_FALSE(Run([](TFormGerberExport& d) {
        Box(d, "ComboBoxXscale")->setEditText("50");
        Box(d, "ComboBoxOriginX")->setEditText("25.4");
        Box(d, "ComboBoxName")->setEditText("other");
        d.findChild<QToolButton*>("TntSpeedButtonCancel")->click();
    }));
    EXPECT_EQ(ProgramMainSettings().gesfxPct, before.gesfxPct);
    EXPECT_EQ(ProgramMainSettings().geoxIn, before.geoxIn);
    EXPECT_EQ(ProgramMainSettings().gerberExportProjectName, "Output");
    // No item on the board: the export writes nothing and fails; the dialog
    // stays open.
    bool stayed = false;
    EXPECT_FALSE(Run([&](TFormGerberExport& d) {
        Box(d, "ComboBoxXscale")->setEditText("50");
        Box(d, "ComboBoxOriginX")->setEditText("25.4");
        Box(d, "ComboBoxName")->setEditText("other");
        Export(d)->click();
        // Read inside the action, because Run closes a dialog that is still open.
        stayed = d.isVisible();
    }));
    EXPECT_TRUE(stayed);
    // The scale and origin are stored although the export failed, but the project name is not.
    EXPECT_DOUBLE_EQ(ProgramMainSettings().gesfxPct, 0.5);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().geoxIn, 1.0);
    EXPECT_EQ(ProgramMainSettings().gerberExportProjectName, "Output");
    EXPECT_TRUE(opened.empty());
}

// The extent of a Gerber file's coordinates in inches (the writer's
// format statement), widened by `margin`.
mivra::test::FileBox GerberExtent(const std::string& text, double margin) {
    // The second digit gives the decimals of the whole-number coordinates: with "24" the unit is
    // 0.0001, so X12500 is 1.25 in. Millimetre files are divided by 25.4 as well.
    std::smatch format;
    // EXPECT, since the ASSERT macros need a function that returns nothing.
    EXPECT_TRUE(std::regex_search(text, format, std::regex("%FSLAX(\\d)(\\d)Y")));
    const double unit =
        std::pow(10.0, -std::stoi(format[2])) * (text.find("%MOMM*%") != std::string::npos ? 1 / 25.4 : 1);
    // Starts inside out, so the first point sets all four sides.
    mivra::test::FileBox box{1e9, 1e9, -1e9, -1e9};
    const std::regex point("X(-?\\d+)Y(-?\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1]) * unit, y = std::stod((*it)[2]) * unit;
        box.x0 = std::min(box.x0, x - margin);
        box.y0 = std::min(box.y0, y - margin);
        box.x1 = std::max(box.x1, x + margin);
        box.y1 = std::max(box.y1, y + margin);
    }
    return box;
}

TEST_F(GerberExportDialog, ExportedFilesReadInGerbvAndTheScaledExportIsTheFirstScaledAndMoved) {
    Import();
    auto exportTo = [&](const fs::path& folder, const char* scale, const char* x, const char* y) {
        fs::create_directories(folder);
        // Cleared for each export, so the check below sees exactly one opening, that of this
        // folder.
        opened.clear();
        EXPECT_TRUE(Run([&](TFormGerberExport& d) {
            Path(d)->setText(QString::fromStdString(folder.string()));
            Box(d, "ComboBoxName")->setEditText("job");
            Box(d, "ComboBoxXscale")->setEditText(scale);
            Box(d, "ComboBoxYscale")->setEditText(scale);
            Box(d, "ComboBoxOriginX")->setEditText(x);
            Box(d, "ComboBoxOriginY")->setEditText(y);
            Export(d)->click();
        }));
        EXPECT_EQ(opened, std::vector<std::string>{folder.string()});
    };
    const fs::path plain = out / "plain", moved = out / "moved";
    exportTo(plain, "100", "0", "0");
    exportTo(moved, "200", "1", "-0.5");
    EXPECT_EQ(ProgramMainSettings().gerberExportPath, moved.string());
    EXPECT_EQ(ProgramMainSettings().gerberExportProjectName, "job");
    EXPECT_DOUBLE_EQ(ProgramMainSettings().gesfxPct, 2.0);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().geoyIn, -0.5);
    ASSERT_TRUE(fs::exists(plain / "job.GTL"));
    // Skips only here, so the settings and the written file are checked even without gerbv.
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    int files = 0;
    for (const fs::path& folder : {plain, moved})
        for (const auto& entry : fs::directory_iterator(folder)) {
            ++files;
            // The output goes to `out`, outside both folders being listed, and is overwritten for
            // each file.
            EXPECT_EQ(mivra::platform::RunProgram(
                          {"gerbv", "-x", "rs274x", "-o", (out / "read.gbr").string(), entry.path().string()}, 120000),
                      0)
                << entry.path();
        }
    EXPECT_GE(files, 2);

    // gerbv draws the plain file at 1,000 dots an inch and the moved one at
    // 500 over the box moved and scaled the same way: the dots coincide.
    mivra::test::FileBox box = GerberExtent(mivra::test::ReadFileBytes(plain / "job.GTL"), 0.1);
    // Rounds outward to 1/500 in, so that both pictures start and end on whole dots. For example
    // -0.0137 becomes -0.014, which is dot -14 at 1,000 an inch, and (-0.014 - 1) * 2 is dot -1014
    // at 500.
    for (double* v : {&box.x0, &box.y0}) *v = std::floor(*v * 500) / 500;
    for (double* v : {&box.x1, &box.y1}) *v = std::ceil(*v * 500) / 500;
    // The export maps a point to (point - origin) * scale, with origin (1, -0.5) and scale 2:
    // (1.25, 0.5) goes to (0.5, 2).
    const mivra::test::FileBox scaled{(box.x0 - 1) * 2, (box.y0 + 0.5) * 2, (box.x1 - 1) * 2, (box.y1 + 0.5) * 2};
    const auto a = mivra::test::DrawWithGerbv((plain / "job.GTL").string(), box, 1000, out / "a.png");
    const auto b = mivra::test::DrawWithGerbv((moved / "job.GTL").string(), scaled, 500, out / "b.png");
    // Guards against two nearly blank pictures, which would agree without proving anything.
    ASSERT_GT(a.grid.Count(), 1000);
    // The loop reads both pictures at the same column and row, so their sizes must match first.
    ASSERT_EQ(a.grid.width, b.grid.width);
    ASSERT_EQ(a.grid.height, b.grid.height);
    int64_t offEdge = 0;
    for (int row = 0; row < a.grid.height; ++row)
        for (int col = 0; col < a.grid.width; ++col) {
            const bool ink = a.Ink(col, row);
            if (ink == b.Ink(col, row)) continue;
            bool edge = false;
            // Rounding may shift an outline by a dot. A difference is accepted if one of the eight
            // neighbours in the plain picture has the other colour, and counted if it lies within
            // a solid or empty area.
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) edge = a.Ink(col + dx, row + dy) != ink;
            offEdge += !edge;
        }
    EXPECT_EQ(offEdge, 0);
}

}  // namespace
