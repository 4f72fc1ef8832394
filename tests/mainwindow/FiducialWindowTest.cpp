// The fiducial transformation window, offscreen: the grid of the pairs in
// both display units, the buttons' states, Delete, Clear All, files read and
// written through the file hooks, Execute posting the apply request with the
// guard, closing that hides or frees the window, and the deformation
// drawing's caps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/mainwindow/DeformationGrid.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/writers/SurfaceTransform.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

namespace fs = std::filesystem;

// Records the messages posted to the main window.
class MessageRecorder : public QObject {
public:
    // The recorder is the main window's message target exactly as long as it lives, so a test must
    // declare it before the action whose message it wants to see.
    MessageRecorder() { SetMainWindowMessageTarget(this); }
    ~MessageRecorder() override { ClearMainWindowMessageTarget(this); }
    // Events of other types go on to QObject. The type check is what makes the downcast valid, and
    // the fields are copied out because Qt deletes a posted event once it is delivered.
    bool event(QEvent* e) override {
        if (e->type() != MainWindowMessage::EventType()) return QObject::event(e);
        auto* m = static_cast<MainWindowMessage*>(e);
        messages.push_back({m->message(), m->wParam(), m->lParam()});
        return true;
    }
    struct Posted {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Posted> messages;
};

struct FiducialWindowTest : testing::Test {
    mivra::test::PrivateProgram program;
    // Path the replaced file dialog returns. The hook reads it at click time, so set it before
    // clicking Open or Save.
    std::string chosen;
    std::vector<std::string> errors;

    // The pairs live in a global object that outlives a window, so one left by an earlier test is
    // dropped first. Both hooks capture this fixture, and chooseFile ignores its arguments: Open
    // and Save get the same path.
    void SetUp() override {
        DestroySurfaceTransform();
        FiducialWindowDialogs().chooseFile = [this](QWidget*, const std::string&, bool) { return chosen; };
        FiducialWindowDialogs().showError = [this](QWidget*, const std::string& text, const std::string& title) {
            // The title is put first although the hook receives it last; the damaged-file check
            // compares this joined string.
            errors.push_back(title + " " + text);
        };
    }
    // Runs after each test, whether or not a window is still open: deleting a null pointer does
    // nothing. The hooks must be reset here, since they hold a pointer to a fixture that is about
    // to be destroyed.
    void TearDown() override {
        delete FiducialTransformWindow();
        DestroySurfaceTransform();
        FiducialWindowDialogs() = FiducialWindowHooks{};
    }
    // Shows the window without an owner and returns it. After a close this is the hidden window
    // or, if that one was freed, a new one, so fetch it again rather than keep an old reference.
    static TFormSurfaceTransFiducials& Window() {
        EXPECT_TRUE(ShowFiducialTransformWindow(nullptr));
        return *FiducialTransformWindow();
    }
    // Text of the six cells of a grid row, where row 0 is the header. A cell without an item reads
    // as empty, so a row never filled and a row of blank texts compare equal.
    static std::vector<std::string> Row(const TFormSurfaceTransFiducials& w, int row) {
        std::vector<std::string> cells;
        for (int c = 0; c < 6; ++c) {
            const QTableWidgetItem* item = w.StringGridFiducials->item(row, c);
            cells.push_back(item ? item->text().toStdString() : "");
        }
        return cells;
    }
    // Writes pairs numbered from 1, each with a small offset: pair 2 gets Xp=2, Yp=1, Xc=2.01,
    // Yc=1.02. Binary mode keeps the line ends as written on any platform.
    void WriteFile(const fs::path& path, int pairs) {
        std::ofstream out(path, std::ios::binary);
        out << "[FT]\r\nItems=" << pairs << "\r\n";
        for (int i = 1; i <= pairs; ++i)
            out << "#" << i << ".Xp=" << i << "\r\n#" << i << ".Yp=1\r\n#" << i << ".Xc=" << i << ".01\r\n#" << i
                << ".Yc=1.02\r\n";
    }
};

TEST_F(FiducialWindowTest, GridRowsInMillimetresAndInches) {
    ProgramMainSettings().unitsMm = 1;
    ASSERT_TRUE(CreateSurfaceTransform());
    CurrentSurfaceTransform()->AddPair(1, 1, 1.002, 0.999);
    TFormSurfaceTransFiducials& w = Window();
    EXPECT_EQ(w.windowTitle(), "Fiducials for 2D Fiducial Transformation");
    // The tolerance is wider than one step of 1/255 (about 0.004), so an opacity rounded to eight
    // bits still passes.
    EXPECT_NEAR(w.windowOpacity(), 223.0 / 255.0, 0.01);
    EXPECT_EQ(Row(w, 0),
              (std::vector<std::string>{"  #", " Xp[mm]", " Yp[mm]", " Xc[mm]", " Yc[mm]", " \u0394[\u00b5m]"}));
    // Pairs are held in inches: 1.002 * 25.4 = 25.4508 and 0.999 * 25.4 = 25.3746. The last column
    // is the length of the offset (0.002, -0.001), 0.002236 inches or 56.8 micrometres, shown as
    // 57.
    EXPECT_EQ(Row(w, 1), (std::vector<std::string>{" FP1 ", "25.400", "25.400", "25.451", "25.375", "57"}));
    EXPECT_EQ(w.LabelInfo->text().toStdString(), "Fiducial points: 1");

    ProgramMainSettings().unitsMm = 0;
    // The setting was changed behind the window's back, so the grid is refilled by hand. The same
    // offset now reads 2.2 mil.
    w.RefreshGrid(true);
    EXPECT_EQ(Row(w, 0)[1], " Xp[in]");
    EXPECT_EQ(Row(w, 0)[5], " \u0394[mil]");
    EXPECT_EQ(Row(w, 1), (std::vector<std::string>{" FP1 ", "1.00000", "1.00000", "1.00200", "0.99900", "2.2"}));

    // No pairs: two rows, the data row empty.
    CurrentSurfaceTransform()->Clear();
    w.RefreshGrid(true);
    EXPECT_EQ(w.StringGridFiducials->rowCount(), 2);
    EXPECT_EQ(Row(w, 1), std::vector<std::string>(6, ""));
    EXPECT_EQ(w.LabelInfo->text().toStdString(), "Fiducial points: 0");
}

TEST_F(FiducialWindowTest, ButtonsFollowThePairsAndTheChanges) {
    ASSERT_TRUE(CreateSurfaceTransform());
    // This reference is used across the file reads below, so opening a file has to fill the
    // existing object, not put a new one in its place.
    TSurfaceTrans& t = *CurrentSurfaceTransform();
    t.AddPair(1, 1, 1.01, 1);
    t.AddPair(2, 1, 2.01, 1);
    TFormSurfaceTransFiducials& w = Window();
    EXPECT_FALSE(w.TntSpeedButtonExecute->isEnabled()) << "two pairs";
    EXPECT_FALSE(w.TntSpeedButtonSave->isEnabled());
    EXPECT_TRUE(w.TntSpeedButtonOpen->isEnabled());
    EXPECT_TRUE(w.TntSpeedButtonClear->isEnabled());
    EXPECT_TRUE(w.TntSpeedButtonDelete->isEnabled());

    // Three from a file: reading counts as a change.
    const fs::path file = program.env.root() / "three.MVFT";
    WriteFile(file, 3);
    chosen = file.string();
    w.TntSpeedButtonOpen->click();
    EXPECT_TRUE(errors.empty());
    // Three, not five: the file's pairs replace the two added by hand.
    EXPECT_EQ(t.Count(), 3);
    EXPECT_TRUE(w.TntSpeedButtonExecute->isEnabled());
    EXPECT_TRUE(w.TntSpeedButtonSave->isEnabled());
    EXPECT_EQ(FiducialTransformFolder(), program.env.root().string());

    // Applied: disabled until a pair is added or deleted.
    ResetSurfaceTransformChanges();
    // Resetting the change state is done outside the window, so the buttons are brought up to date
    // explicitly.
    w.UpdateButtons();
    EXPECT_FALSE(w.TntSpeedButtonExecute->isEnabled());
    t.AddPair(4, 1, 4, 1);
    w.RefreshGrid(true);
    EXPECT_TRUE(w.TntSpeedButtonExecute->isEnabled());

    // Delete: nothing on the header row; the selected pair otherwise.
    w.SelectRow(0);
    w.TntSpeedButtonDelete->click();
    EXPECT_EQ(t.Count(), 4);
    w.SelectRow(2);
    w.TntSpeedButtonDelete->click();
    EXPECT_EQ(t.Count(), 3);
    // Grid rows count from 1 below the header, PairAt from 0. Removing row 2 from Xp 1, 2, 3, 4
    // leaves 1, 3, 4, so index 1 now holds 3.
    EXPECT_EQ(t.PairAt(1).Xp, 3) << "pair 2 went";
    EXPECT_EQ(w.StringGridFiducials->rowCount(), 4);

    // Saved and read back; a damaged file is refused with its name, and
    // the pairs shown stay.
    const fs::path saved = program.env.root() / "saved.MVFT";
    chosen = saved.string();
    w.TntSpeedButtonSave->click();
    EXPECT_TRUE(fs::exists(saved));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Open reads it.
    std::ofstream(program.env.root() / "bad.MVFT") << "[FT]\r\nItems=1\r\n#1.Xp=nan\r\n";
    chosen = (program.env.root() / "bad.MVFT").string();
    w.TntSpeedButtonOpen->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Mivra -> Invalid file! " + chosen);
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(t.PairAt(1).Xp, 3);
    EXPECT_EQ(w.StringGridFiducials->rowCount(), 4);
    // Emptied first, so that the three pairs counted below can only come from the saved file.
    t.Clear();
    chosen = saved.string();
    w.TntSpeedButtonOpen->click();
    EXPECT_EQ(t.Count(), 3);

    w.TntSpeedButtonClear->click();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_FALSE(w.TntSpeedButtonExecute->isEnabled());
}

TEST_F(FiducialWindowTest, ExecutePostsTheGuardAndCloseHidesOrFrees) {
    MessageRecorder recorder;
    ASSERT_TRUE(CreateSurfaceTransform());
    CurrentSurfaceTransform()->AddPair(1, 1, 1.01, 1);
    TFormSurfaceTransFiducials* w = &Window();
    w->SelectRow(1);
    // With pairs, closing only hides: the same window and row come back.
    w->close();
    EXPECT_EQ(FiducialTransformWindow(), w);
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(ShowFiducialTransformWindow(nullptr));
    EXPECT_EQ(FiducialTransformWindow(), w);
    EXPECT_EQ(w->SelectedRow(), 1);

    // The handler is called directly because a disabled button ignores click(), and even two pairs
    // leave Execute disabled in the test above.
    w->TntSpeedButtonExecuteClick();
    QApplication::processEvents();
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].message, UM_APPLY_SURFACE_TRANSFORM);
    EXPECT_EQ(recorder.messages[0].wParam, kSurfaceTransformGuard);
    // lParam is signed and pointer-sized. Cutting it to 32 unsigned bits keeps the comparison
    // right even if the guard's top bit was sign-extended.
    EXPECT_EQ(static_cast<uint32_t>(recorder.messages[0].lParam), kSurfaceTransformGuard);
    EXPECT_EQ(FiducialTransformWindow(), nullptr) << "freed after Execute";
    EXPECT_NE(CurrentSurfaceTransform(), nullptr) << "the pairs outlive the window";

    // Without pairs closing frees it.
    CurrentSurfaceTransform()->Clear();
    // The old pointer dangles after Execute freed the window, so it is replaced before use.
    w = &Window();
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(FiducialTransformWindow(), nullptr);
}

// The window with three pairs for a person to look at, kept only when
// MIVRA_SCREENSHOT_DIR names a folder; the drawing shows red corrected
// lines beside blue ones.
TEST_F(FiducialWindowTest, ScreenshotOfTheDeformation) {
    ASSERT_TRUE(CreateSurfaceTransform());
    TSurfaceTrans& t = *CurrentSurfaceTransform();
    t.AddPair(1, 1, 1.08, 0.95);
    t.AddPair(5, 1, 5.02, 1.07);
    t.AddPair(3, 4, 2.93, 4.05);
    TFormSurfaceTransFiducials& w = Window();
    w.resize(560, 620);
    QApplication::processEvents();
    // Only the drawing is grabbed, so colours elsewhere in the window cannot add to the counts.
    // The three pairs are offset in different directions, which pulls the corrected lines visibly
    // off the grid.
    const QImage picture = w.PaintBoxTransformation->grab().toImage();
    int red = 0, blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            // Each comparison adds 0 or 1. The thresholds count nearly pure colours and leave out
            // pixels blended with the background.
            red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            blue += qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80;
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        w.grab().save(QString::fromUtf8(folder) + "/fiducial-window.png");
}

TEST(DeformationGrid, DrawsAGridAroundThePairsAndCapsItsLines) {
    TSurfaceTrans t;
    const DeformationDrawing none = BuildDeformationDrawing(t, 400, 300);
    EXPECT_FALSE(none.gridLines.empty()) << "a grid about the origin";
    EXPECT_TRUE(none.correctedLines.empty()) << "nothing to correct by";

    t.AddPair(1, 1, 1.05, 1);
    t.AddPair(3, 1, 3, 1);
    t.AddPair(2, 2, 2, 2.05);
    const DeformationDrawing d = BuildDeformationDrawing(t, 400, 300);
    // Each grid line has its corrected counterpart once there are pairs to correct by.
    EXPECT_EQ(d.correctedLines.size(), d.gridLines.size());
    ASSERT_EQ(d.boardDots.size(), 3u);
    for (const GridPoint& p : d.projectDots) {
        EXPECT_TRUE(p.x >= 0 && p.x < 400 && p.y >= 0 && p.y < 300) << p.x << ", " << p.y;
    }
    // The first pair's board dot lies right of its project dot.
    EXPECT_GT(d.boardDots[0].x, d.projectDots[0].x);
    // Pair 1 is offset in X only (1 to 1.05, Y stays 1), so its two dots share a height.
    EXPECT_EQ(d.boardDots[0].y, d.projectDots[0].y);

    // Pairs a thousand inches apart on a one-inch strip: bounded work.
    TSurfaceTrans wide;
    wide.AddPair(-1000, 0, -1000, 0);
    wide.AddPair(1000, 1, 1000, 1);
    const DeformationDrawing w = BuildDeformationDrawing(wide, 800, 600);
    // The cap holds per axis, hence twice the limit for both directions together.
    EXPECT_LE(w.gridLines.size(), 2u * kMaxGridLinesPerAxis);
    size_t points = 0;
    for (const auto& line : w.correctedLines) {
        EXPECT_LE(line.size(), static_cast<size_t>(kMaxPointsPerCorrectedLine));
        points += line.size();
    }
    // Keeps the caps above from passing merely because nothing was drawn.
    EXPECT_GT(points, 0u);
}

}  // namespace
