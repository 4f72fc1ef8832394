// The desk's markers: the add rule (replace in place, nothing for the same
// colour and type), "Default.tck" read (sections without a type or with no
// size dropped, a type past 0 and 1 a thumbtack) and written whole (no
// stale keys), "DrillRegPins.GNC" byte
// for byte and interpreted by LinuxCNC's rs274 (its drill feeds at the
// visible pins), and the "Registration pins & Thumbtacks" dialog over the
// main window: millimetre entry, thumbtack size, visibility, delete, the
// save when it closes and the drill program in CNC mode.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/dialogs/TFormMarkers.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/Markers.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TackList.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

constexpr MarkerKind kPin = MarkerKind::kRegistrationPin, kTack = MarkerKind::kThumbtack;

// Coordinates are in ten-thousandths of an inch, so 10000 is one inch. The size follows the kind:
// 5000 for a pin, 500 for a thumbtack.
MarkerRecord Marker(int32_t x, int32_t y, MarkerKind kind, int32_t colour = 0xFF, int32_t visible = 1) {
    MarkerRecord m;
    m.x = x, m.y = y, m.kind = kind, m.colour = colour, m.visible = visible;
    m.size = kind == kPin ? kRegistrationPinSize : kDialogThumbtackSize;
    return m;
}

// The marker list is program-wide and outlives a test. It is emptied on entry and again on exit,
// even when an ASSERT returns early. Each test declares this first, so it is destroyed last, after
// a window or dialog that still uses the list.
struct Clean {
    Clean() { FreeMarkers(); }
    ~Clean() { FreeMarkers(); }
};

// AddOrUpdateMarker returns the index of the added or replaced marker, or -1 when nothing changes.
TEST(Markers, AddReplacesInPlaceOrChangesNothing) {
    Clean clean;
    EXPECT_EQ(AddOrUpdateMarker(Marker(10000, 20000, kTack), false), 0);
    EXPECT_EQ(AddOrUpdateMarker(Marker(30000, 20000, kPin), false), 1);
    // Noted after the two adds, so the later comparison counts just the steps that follow: the
    // refused add leaves the counter alone and the new colour raises it by one.
    const int changes = MarkerChanges();
    MarkerRecord same = Marker(10000, 20000, kTack);
    // Place, colour and type decide whether a marker is the same. A different size or visibility
    // alone does not count, and the stored record keeps its old values.
    same.size = 900, same.visible = 0;
    EXPECT_EQ(AddOrUpdateMarker(same, false), -1) << "same colour and type: nothing changes";
    EXPECT_EQ(Tacks().Records()[0].size, kDialogThumbtackSize);
    EXPECT_EQ(AddOrUpdateMarker(Marker(10000, 20000, kTack, 0xFFFF), false), 0) << "another colour: replaced in place";
    EXPECT_EQ(Tacks().Records()[0].colour, 0xFFFF);
    EXPECT_EQ(Tacks().Records().size(), 2u);
    EXPECT_EQ(MarkerChanges(), changes + 1);
    // With two records the last index is 1, so 2 is refused.
    EXPECT_FALSE(DeleteMarker(2, false));
    EXPECT_TRUE(DeleteMarker(0, false));
    // Records close up after a delete: the pin that was at index 1 is now at 0, so an index kept
    // from before no longer fits.
    EXPECT_EQ(Tacks().Records()[0].x, 30000);
    EXPECT_EQ(MakeThumbtack(12345, 6789, 10000).size, 500) << "a thumbtack at the spindle of a 10,000 dpi machine";
}

TEST(Markers, FileReadDropsIncompleteSectionsAndIsWrittenWhole) {
    Clean clean;
    mivra::test::PrivateProgram program;
    const fs::path file = program.folder / kMarkerFileName;
    // M2 lacks a type. M4 is complete but lies past Items=3, so it is not read; its stale key is
    // there to show that a save does not carry old sections along.
    mivra::test::WriteFileBytes(file,
                                "[global]\r\nItems=3\r\n"
                                "[M1]\r\nX=100\r\nY=200\r\ncolor=255\r\ntype=0\r\nvisible=1\r\nsize=5000\r\n"
                                "[M2]\r\nX=300\r\nY=400\r\ncolor=255\r\nvisible=1\r\nsize=500\r\n"
                                "[M3]\r\nX=500\r\nY=600\r\ncolor=65535\r\ntype=1\r\nvisible=0\r\nsize=500\r\n"
                                "[M4]\r\nX=7\r\nY=8\r\ntype=1\r\nsize=500\r\nstale=1\r\n");
    ASSERT_TRUE(LoadMarkers());
    ASSERT_EQ(Tacks().Records().size(), 2u) << "M2 has no type";
    // The dropped M2 leaves no gap in the list, so M3 is record 1.
    EXPECT_EQ(Tacks().Records()[1].x, 500);
    EXPECT_EQ(Tacks().Records()[1].visible, 0);
    // Filling the list from the file does not count as a change.
    EXPECT_EQ(MarkerChanges(), 0);
    ASSERT_TRUE(DeleteMarker(1, false));
    ASSERT_TRUE(SaveMarkers(false));
    // A successful save also empties the list, which is why the second save below has nothing to
    // write.
    EXPECT_TRUE(Tacks().Empty());
    // Only M1 is left after the delete. The file is written from the list alone, so M2, M3 and M4
    // are gone and Items is counted anew.
    EXPECT_EQ(mivra::test::ReadFileBytes(file),
              "[global]\r\nItems=1\r\n[M1]\r\nX=100\r\nY=200\r\ncolor=255\r\ntype=0\r\nvisible=1\r\nsize=5000\r\n");
    EXPECT_FALSE(SaveMarkers(false)) << "an empty list is not saved";
    fs::remove(file);
    EXPECT_FALSE(LoadMarkers()) << "no file: an empty list";
    // A size of 0 or a negative type is dropped.
    mivra::test::WriteFileBytes(file,
                                "[global]\r\nItems=2\r\n[M1]\r\ntype=0\r\nsize=0\r\n[M2]\r\ntype=-1\r\nsize=5\r\n");
    // Both sections are dropped, and a load that ends with no marker answers false just as a
    // missing file does.
    EXPECT_FALSE(LoadMarkers());
    // A count far beyond the sections the file holds reads those sections,
    // numbered with gaps, and no more: the reading ends at once.
    mivra::test::WriteFileBytes(file,
                                "[global]\r\nItems=2147483647\r\n[M2]\r\nX=1\r\ntype=1\r\nsize=500\r\n"
                                "[m400]\r\nX=2\r\ntype=1\r\nsize=500\r\n[M7x]\r\ntype=1\r\nsize=500\r\n");
    // Items holds the largest signed 32-bit number, so trying section numbers one by one up to it
    // would take far too long. M2 and m400 are found despite the gap and the small letter; M7x is
    // not a numbered section.
    ASSERT_TRUE(LoadMarkers());
    ASSERT_EQ(Tacks().Records().size(), 2u);
    EXPECT_EQ(Tacks().Records()[1].x, 2);
}

// The dialog lists a stored type past 0 and 1 as a thumbtack and never
// drills it; the board marks it and the save store it as one too.
TEST(Markers, ATypePastTheTwoIsAThumbtackEverywhere) {
    Clean clean;
    mivra::test::PrivateProgram program;
    const fs::path file = program.folder / kMarkerFileName;
    mivra::test::WriteFileBytes(file,
                                "[global]\r\nItems=2\r\n"
                                "[M1]\r\nX=100\r\nY=200\r\ncolor=255\r\ntype=2\r\nvisible=1\r\nsize=500\r\n"
                                "[M2]\r\nX=300\r\nY=200\r\ncolor=255\r\ntype=7\r\nvisible=1\r\nsize=500\r\n");
    ASSERT_TRUE(LoadMarkers());
    ASSERT_EQ(Tacks().Records().size(), 2u);
    // A stand-alone canvas of 100 pixels an inch with Y running down from the desk's top. The 10
    // in the lambda has to match deskHeightIn.
    TackCanvasMapping mapping;
    mapping.deskHeightIn = 10;
    mapping.toCanvas = [](const void*, double x, double y, int& px, int& py) {
        px = static_cast<int>(std::lround(x * 100));
        py = static_cast<int>(std::lround((10 - y) * 100));
    };
    for (const MarkerRecord& m : Tacks().Records()) {
        EXPECT_EQ(m.kind, kTack);
        // Each marker is drawn in a list of its own, so the line count belongs to that marker
        // alone.
        const std::vector<TackLine> lines = TackMarkLines({m}, mapping);
        EXPECT_EQ(lines.size(), 2u) << "a cross at the marker, no line to the desk's top edge";
    }
    int holes = 0;
    RegistrationPinsProgram(holes);
    EXPECT_EQ(holes, 0);
    // A real pin joins the two converted thumbtacks, so the saved file shows both kinds: the types
    // 2 and 7 come out as 1, the pin as 0.
    AddOrUpdateMarker(Marker(500, 200, kPin), false);
    ASSERT_TRUE(SaveMarkers(false));
    EXPECT_EQ(mivra::test::ReadFileBytes(file),
              "[global]\r\nItems=3\r\n"
              "[M1]\r\nX=100\r\nY=200\r\ncolor=255\r\ntype=1\r\nvisible=1\r\nsize=500\r\n"
              "[M2]\r\nX=300\r\nY=200\r\ncolor=255\r\ntype=1\r\nvisible=1\r\nsize=500\r\n"
              "[M3]\r\nX=500\r\nY=200\r\ncolor=255\r\ntype=0\r\nvisible=1\r\nsize=5000\r\n");
}

TEST(Markers, DrillProgramOfOnePinIsExact) {
    Clean clean;
    // 49500 ten-thousandths of an inch become Y4.9500 in the program, which works in inches (G20).
    AddOrUpdateMarker(Marker(0, 49500, kPin), false);
    int holes = 0;
    EXPECT_EQ(RegistrationPinsProgram(holes),
              "G90\r\nG20\r\nT1 S40000 (* 3.1mm DRILL *)\r\nG0 Z0.4000\r\n"
              "G81 X0.0000 Y4.9500 Z-0.2300 R0.4000 F5.0\r\n"
              "G0 Z0.4000\r\nG00 X0 Y0\r\nM09\r\nM05\r\nM02\r\n");
    // Checked in a statement of its own, after the call that fills holes has finished.
    EXPECT_EQ(holes, 1);
}

// rs274's drill feeds go down at the visible pins only.
TEST(Markers, Rs274DrillsTheVisiblePins) {
    Clean clean;
    AddOrUpdateMarker(Marker(10000, 49500, kPin), false);
    AddOrUpdateMarker(Marker(52500, 49500, kPin), false);
    // Were this pin or the thumbtack drilled, it would add a hole at X 3 or 4 and upset the counts
    // below.
    AddOrUpdateMarker(Marker(30000, 49500, kPin, 0xFF, 0), false);  // hidden
    AddOrUpdateMarker(Marker(40000, 20000, kTack), false);          // thumbtack
    int holes = 0;
    const std::string text = RegistrationPinsProgram(holes);
    // Stands before the skip, so the hole count is checked even where rs274 is not installed.
    EXPECT_EQ(holes, 2);
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    mivra::test::TestEnvironment env;
    const fs::path program = env.root() / kRegPinsProgramName;
    mivra::test::WriteFileBytes(program, text);
    mivra::test::ReferenceRun run;
    ASSERT_TRUE(mivra::test::RunRs274(rs274, program.string(), &run));
    ASSERT_FALSE(run.refused) << run.error;
    std::vector<std::pair<double, double>> drilled;
    // Keeps the feed moves that end at the drilling depth, Z -0.23, where m.z + 0.23 is about 0.
    // Rapids and moves to other heights drop out, leaving one move for each hole.
    for (const auto& m : run.moves)
        if (m.kind == 'F' && std::fabs(m.z + 0.23) < 1e-4) drilled.push_back({m.x, m.y});
    ASSERT_EQ(drilled.size(), 2u);
    // Holes come in list order: 10000 is 1.0 in and 52500 is 5.25 in.
    EXPECT_NEAR(drilled[0].first, 1.0, 1e-4);
    EXPECT_NEAR(drilled[1].first, 5.25, 1e-4);
    for (const auto& d : drilled) EXPECT_NEAR(d.second, 4.95, 1e-4);
}

TEST(MarkersDialog, EntriesListAndSaveWhenClosed) {
    Clean clean;
    ShownWindow shown;
    // Set before the dialog is built, so that its labels and first entries come up in millimetres.
    ProgramMainSettings().unitsMm = 1;
    {
        TFormMarkers dialog(shown.window.get());
        dialog.show();
        EXPECT_EQ(dialog.TntLabelX->text(), "X[mm]:");
        EXPECT_FALSE(dialog.TntSpeedButtonAdd->isEnabled()) << "no type chosen yet";
        EXPECT_FALSE(dialog.TntSpeedButtonGCodeProgram->isEnabled());
        double line = 0;
        ASSERT_TRUE(MainCentralLineY(line));
        EXPECT_EQ(dialog.EditY->text(), QString::asprintf("%.4f", line * 25.4)) << "a pin goes on the central line";
        // Item 1 of the type box is the thumbtack and item 0 the pin, the reverse of the type
        // numbers in the marker file.
        dialog.ComboBoxType->setCurrentIndex(1);
        dialog.EditX->setText("25.4");
        dialog.EditY->setText("50.8");
        dialog.TntSpeedButtonAdd->click();
        ASSERT_EQ(Tacks().Records().size(), 1u);
        EXPECT_EQ(Tacks().Records()[0].x, 10000) << "25.4 mm is one inch";
        EXPECT_EQ(Tacks().Records()[0].y, 20000);
        EXPECT_EQ(Tacks().Records()[0].size, 500);
        EXPECT_EQ(Tacks().Records()[0].colour, 0x808080) << "gray at first";
        EXPECT_EQ(dialog.CheckListBoxMarkers->item(0)->text(), "X25.4000 Y50.8000 thumbtack");
        // The same place with another colour: the same item, replaced.
        dialog.SelectColor(0x0000FF);
        // X, Y and type are unchanged, so this add runs into the replace rule: one row stays, with
        // the new colour.
        dialog.TntSpeedButtonAdd->click();
        EXPECT_EQ(dialog.CheckListBoxMarkers->count(), 1);
        EXPECT_EQ(Tacks().Records()[0].colour, 0x0000FF);
        // A pin (in the colour chosen last), hidden by its check box.
        dialog.ComboBoxType->setCurrentIndex(0);
        dialog.EditX->setText("0");
        // 125.73 / 25.4 is 4.95 in, stored as 49500 in the file checked at the end.
        dialog.EditY->setText("125.73");
        dialog.TntSpeedButtonAdd->click();
        ASSERT_EQ(dialog.CheckListBoxMarkers->count(), 2);
        EXPECT_EQ(dialog.CheckListBoxMarkers->item(1)->text(), "X0.0000 Y125.7300 reg. pin");
        dialog.CheckListBoxMarkers->item(1)->setCheckState(Qt::Unchecked);
        // The check box acts on the record at once, without another press of Add.
        EXPECT_EQ(Tacks().Records()[1].visible, 0);
        // Choosing a row brings its marker back into the entry fields, here the thumbtack as type
        // 1, and makes Delete available.
        dialog.CheckListBoxMarkers->setCurrentRow(0);
        EXPECT_EQ(dialog.ComboBoxType->currentIndex(), 1);
        EXPECT_TRUE(dialog.TntSpeedButtonDel->isEnabled());
        dialog.TntSpeedButtonDel->click();
        EXPECT_EQ(Tacks().Records().size(), 1u);
        EXPECT_EQ(dialog.CheckListBoxMarkers->count(), 1);
        // The picture is taken only when the variable is set; unset, qgetenv gives an empty array.
        const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) dialog.grab().save(QString::fromLocal8Bit(shots) + "/markers.png");
        dialog.close();
    }
    // Read after the dialog has closed, since closing is what writes the file. The hidden pin is
    // kept with visible=0, in the colour 255 chosen for the thumbtack before it.
    const std::string saved = mivra::test::ReadFileBytes(shown.program.folder / kMarkerFileName);
    EXPECT_EQ(saved,
              "[global]\r\nItems=1\r\n[M1]\r\nX=0\r\nY=49500\r\ncolor=255\r\ntype=0\r\nvisible=0\r\nsize=5000\r\n");
}

TEST(MarkersDialog, DrillProgramInCncModeOnlyAndForVisiblePins) {
    Clean clean;
    ShownWindow shown;
    // A visible pin exists before the first dialog opens, so the disabled button there can be due
    // only to the mode.
    AddOrUpdateMarker(Marker(0, 49500, kPin), false);
    {
        TFormMarkers dialog(shown.window.get());
        EXPECT_FALSE(dialog.TntSpeedButtonGCodeProgram->isEnabled()) << "outside CNC mode";
    }
    shown.window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    // Lets events queued by the click run before the mode is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown.window->CncMode());
    TFormMarkers dialog(shown.window.get());
    ASSERT_TRUE(dialog.TntSpeedButtonGCodeProgram->isEnabled());
    dialog.TntSpeedButtonGCodeProgram->click();
    const fs::path program = shown.program.folder / kRegPinsProgramName;
    EXPECT_EQ(dialog.savedProgram, program.string());
    int holes = 0;
    // The program is generated afresh from the unchanged list, so the file must match it byte for
    // byte. The hole count is not of interest here.
    EXPECT_EQ(mivra::test::ReadFileBytes(program), RegistrationPinsProgram(holes));
    dialog.CheckListBoxMarkers->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(dialog.TntSpeedButtonGCodeProgram->isEnabled()) << "no visible pin";
    // The button toggles: a second click leaves CNC mode again.
    shown.window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
}

// The pins entered in the dialog are where "Center Objects" puts the items:
// midway between the first two shown pins farther apart than the items are
// wide, on the pins' line; a hidden pin or a thumbtack is no pin.
TEST(MarkersDialog, ShownPinsPlaceCenterObjects) {
    Clean clean;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    ProgramMainSettings().unitsMm = 0;
    const BoardViewState& v = w.View();
    const double dpi = v.dotsPerInch;
    // Triggers the menu action and measures where the item ended up. The results come back through
    // references because ASSERT macros need a function returning void. A failed ASSERT leaves just
    // this lambda, and the test goes on.
    auto centre = [&](double& x, double& y) {
        w.findChild<QAction*>("CenterObjects1")->trigger();
        double x0, y0, x1, y1;
        ASSERT_TRUE(ObjectTable[0]->ComputeExtent(x0, y0, x1, y1, false));
        ASSERT_LT((x1 - x0) / dpi, 1.5) << "the board fits between the nearest pins";
        // The extent is in dots with Y running down, so it is divided by the dots per inch and Y
        // is taken from the desk height.
        x = (x0 + x1) / 2 / dpi, y = v.deskHeightIn - (y0 + y1) / 2 / dpi;  // board inches, Y up
    };
    double x = 0, y = 0;
    ASSERT_NE(w.findChild<QAction*>("CenterObjects1"), nullptr);
    // Measured with no markers at all, as the reference for the cases with too few pins.
    centre(x, y);
    const double deskMiddle = x, deskLine = y;

    TFormMarkers dialog(&w);
    dialog.show();
    // Y is left as the dialog filled it in; the test later takes the pins' line from a record
    // instead of assuming it.
    auto add = [&](int type, const char* at) {
        dialog.ComboBoxType->setCurrentIndex(type);
        dialog.EditX->setText(at);
        dialog.TntSpeedButtonAdd->click();
    };
    add(1, "5.0");  // a thumbtack
    add(0, "1.0");
    centre(x, y);
    EXPECT_NEAR(x, deskMiddle, 1e-6) << "one pin: the desk's middle";
    EXPECT_NEAR(y, deskLine, 1e-6);
    // Entered out of order on purpose: pairing by entry would take 1 and 9 and give 5, while the
    // pins next to each other, 1 and 3, give 2.
    add(0, "9.0");
    add(0, "3.0");
    ASSERT_EQ(Tacks().Records().size(), 4u);
    // Record 0 is the thumbtack, so the pin at 1 is record 1; 0.0001 turns its units into inches.
    const double pinY = Tacks().Records()[1].y * 0.0001;
    centre(x, y);
    EXPECT_NEAR(x, 2.0, 1e-4) << "between the pins at 1 and 3";
    EXPECT_NEAR(y, pinY, 1e-4);
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) w.grab().save(QString::fromLocal8Bit(shots) + "/center-between-pins.png");
    // Row 3 is the pin at 3, the last one entered.
    dialog.CheckListBoxMarkers->setCurrentRow(3);
    dialog.CheckListBoxMarkers->item(3)->setCheckState(Qt::Unchecked);
    centre(x, y);
    EXPECT_NEAR(x, 5.0, 1e-4) << "the pin at 3 hidden: between 1 and 9";
    EXPECT_NEAR(y, pinY, 1e-4);
    // Deletes the pin at 1. With the one at 3 still hidden, just the pin at 9 is shown, and a
    // single pin does not move the item from the desk's middle.
    dialog.CheckListBoxMarkers->setCurrentRow(1);
    dialog.TntSpeedButtonDel->click();
    centre(x, y);
    EXPECT_NEAR(x, deskMiddle, 1e-6) << "one shown pin left";
    dialog.close();
}

}  // namespace
