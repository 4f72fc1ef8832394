// The central line with its registration pins and fiducial marks, and the
// DataMatrix and QR codes inserted through the objects pop-up: pins and
// marks symmetric to the line (read back by gerbv too), "UseOrigin" kept
// off during an insertion and restored, codes centred on the pointer as
// copper, holes or both, the settings remembered per type, the full table
// refused, and a code turned by 90 degrees still read by zbarimg/dmtxread.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/dialogs/TFormDataMatrixQRcode.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/LayerImport.h"
#include "app/importers/VectorText.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/CentralLine.h"
#include "app/mainwindow/CodeInsertion.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::RunCommand;
using mivra::test::SetPoint;
using mivra::test::ShownWindow;

// Board coordinates in these tests are inches, so a length in millimetres is multiplied by this:
// 10 * kMm is about 0.3937.
constexpr double kMm = 1 / 25.4;

// Puts the dialog hooks back however a test ends, also when a failed ASSERT returns early. The
// hooks capture locals of the test by reference, so one left installed would refer to dead
// variables in the next test. The tests declare it before the window, so it is destroyed after it.
struct HooksReset {
    ~HooksReset() { ResetInsertionDialogs(); }
};

// Only the exit code counts: the shell's "command -v" ends with 0 when it finds the name, and its
// output is thrown away.
bool ToolPresent(const char* tool) {
    return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1").exitCode == 0;
}

// Single quotes make the shell take spaces and special characters literally. The text itself must
// hold no single quote, as that would end the quoting.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// The holes of the window's layer set, written to a folder.
std::vector<SetPoint> ExportedHoles(TFormCNC& w, const fs::path& folder) {
    fs::create_directories(folder);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(w.ExportLayerSet(folder.string(), "pins", nullptr, 0));
    return mivra::test::ReadSetHits(folder / "pins.DRL");
}

// The flashes of gerbv's RS-274X rendering of a drill file (inches).
std::vector<SetPoint> GerbvFlashes(const fs::path& drill, const fs::path& out) {
    // Stays empty when gerbv fails or its output has no format statement, so the caller's check of
    // the number of points reports both.
    std::vector<SetPoint> points;
    if (RunCommand("gerbv -x rs274x -o " + Quoted(out.string()) + " " + Quoted(drill.string()) + " >/dev/null 2>&1")
            .exitCode != 0)
        return points;
    const std::string text = mivra::test::ReadFileBytes(out);
    std::smatch format;
    if (!std::regex_search(text, format, std::regex("%FSLAX(\\d)(\\d)Y(\\d)(\\d)\\*%"))) return points;
    // The second digit of the format is the number of decimals of X, used here for Y too. With
    // "%FSLAX25Y25*%" the scale is 10^5, and X150000 means 1.5 units.
    const double scale = std::pow(10.0, std::stoi(format[2]));
    const double unit = text.find("%MOMM*%") != std::string::npos ? kMm : 1.0;
    // Kept outside the loop because Gerber coordinates are modal: after X200Y50D03*, the word
    // Y100D03* flashes at X200 again.
    double x = 0, y = 0;
    const std::regex word("(?:X(-?\\d+))?(?:Y(-?\\d+))?D0?3\\*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) x = std::stod((*it)[1]) / scale * unit;
        if ((*it)[2].matched) y = std::stod((*it)[2]) / scale * unit;
        // The third member is only filled in with 0; the test that reads these points uses x and y
        // alone.
        points.push_back({x, y, 0});
    }
    return points;
}

// Checks the two helpers that need no window. A pointer nearer than 5 mm gives one place on the
// line; from exactly 5 mm on there are three, the first at the pointer, then the line, then the
// mirrored place.
TEST(CentralLine, PinPlacesAndTheOriginModeBracket) {
    struct Case {
        // Positive when the pointer lies under the line: with the line at 3.0 and 10 mm here, the
        // pointer is at about 2.606 and the first place expected is the same value.
        double pointerBelowLine;
        std::vector<double> places;  // relative to the line
    } cases[] = {
        {0, {0}},
        {4.9 * kMm, {0}},
        {-4.9 * kMm, {0}},
        {5 * kMm, {-5 * kMm, 0, 5 * kMm}},
        {10 * kMm, {-10 * kMm, 0, 10 * kMm}},
        {-10 * kMm, {10 * kMm, 0, -10 * kMm}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = CentralLinePinPlaces(3.0, 3.0 - c.pointerBelowLine);
        ASSERT_EQ(got.size(), c.places.size()) << c.pointerBelowLine;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], 3.0 + c.places[i], 1e-12);
    }

    MainSettings& settings = ProgramMainSettings();
    // ProgramMainSettings returns a reference to settings shared by the whole program, so a copy
    // is kept and written back at the end; otherwise later tests would start with this test's
    // origin mode.
    const MainSettings kept = settings;
    settings.useOrigin = true;
    PushOriginMode();
    PushOriginMode();  // nested: the first saved value stays
    EXPECT_FALSE(settings.useOrigin);
    EXPECT_TRUE(OriginModeSaved());
    // One pop ends both pushes: it brings back the true saved by the first push, and nothing is
    // left for the pop further down. The bracket therefore does not count its nesting.
    PopOriginMode();
    EXPECT_TRUE(settings.useOrigin);
    // Set to false first so that a saved value still being around would show: the extra pop would
    // then turn it back to true.
    settings.useOrigin = false;
    PopOriginMode();  // nothing saved: no change
    EXPECT_FALSE(settings.useOrigin);
    settings = kept;
}

// Moves the line through the pop-up menu, then inserts pins on both sides of the 5 mm limit and
// reads the exported drill file twice, with the test's own reader and with gerbv.
TEST(CentralLine, SetResetAndPinsSymmetricToTheLine) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    MainSettings& settings = ProgramMainSettings();
    const double line0 = w.CentralLineY();

    // "Set" puts the line through the pop-up point; "Reset" brings it back.
    const int cx = shown.canvas()->width() / 2, cy = shown.canvas()->height() / 3;
    // The right-button press records the pop-up point that the menu actions work on. The menu is
    // then hidden, and its aboutToShow signal is sent by hand, which brings the entries' enabled
    // states up to date.
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, cx, cy);
    w.TntPopupMenuObjects->hide();
    Q_EMIT w.TntPopupMenuObjects->aboutToShow();
    QAction* set = w.TntPopupMenuObjects->findChild<QAction*>("CentralLineSet1");
    QAction* resetLine = w.TntPopupMenuObjects->findChild<QAction*>("CentralLineReset1");
    ASSERT_TRUE(set && resetLine);
    EXPECT_FALSE(resetLine->isEnabled());
    double px = 0, py = 0;
    // Converts the same pixel that was pressed, so the new line can be compared with the exact
    // board point below it.
    w.ScreenToBoard(cx, cy, px, py);
    set->trigger();
    EXPECT_NEAR(w.CentralLineY(), py, 1e-9);
    Q_EMIT w.TntPopupMenuObjects->aboutToShow();
    EXPECT_TRUE(resetLine->isEnabled());
    resetLine->trigger();
    EXPECT_EQ(settings.centralLineOffsetYInch, 0);
    EXPECT_NEAR(w.CentralLineY(), line0, 1e-12);

    // One pin within 5 mm of the line, three for a pointer 10 mm below it.
    const double x = 2.0, line = w.CentralLineY();
    // A pointer 4 mm off still gives a pin on the line itself, not at the pointer; the hole count
    // at the line below relies on this.
    ASSERT_EQ(w.InsertCentralLinePins(x, line - 4 * kMm), 1);
    EXPECT_EQ(ObjectCount, 1);
    ASSERT_EQ(w.InsertCentralLinePins(x, line - 10 * kMm), 3);

    const fs::path folder = shown.program.env.root() / "pins";
    const std::vector<SetPoint> holes = ExportedHoles(w, folder);
    ASSERT_EQ(holes.size(), 4u);
    // The line has two holes, one from each insertion, and the outer places one each, which makes
    // the four. Comparing y == line is exact here because the middle element is a plain copy of
    // line.
    for (double y : {line - 10 * kMm, line, line + 10 * kMm})
        EXPECT_EQ(mivra::test::CountNearPoint(holes, {x, y, 0}, 0.001), y == line ? 2u : 1u) << y;

    // Skips only the gerbv half: the checks above have already run, and a failure among them still
    // fails the test.
    if (!ToolPresent("gerbv")) GTEST_SKIP() << "gerbv is not installed";
    const std::vector<SetPoint> read = GerbvFlashes(folder / "pins.DRL", folder / "gerbv.gbr");
    ASSERT_EQ(read.size(), 4u);
    double low = 1e9, high = -1e9;
    for (const SetPoint& p : read) {
        EXPECT_NEAR(p.x, read[0].x, 1e-5);
        low = std::min(low, p.y), high = std::max(high, p.y);
    }
    // Three places lie at -10, 0 and +10 mm, so the middle of the lowest and highest flash must be
    // the line and their distance 20 mm, about 0.7874 in.
    EXPECT_NEAR((low + high) / 2, line, 1e-5) << "symmetric to the central line";
    EXPECT_NEAR(high - low, 20 * kMm, 2e-3);
}

TEST(CentralLine, ThePinCommandTakesTheDialogsDiameterWithUseOriginOff) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    MainSettings& settings = ProgramMainSettings();
    settings.useOrigin = true;
    double asked = 0;
    // The diameter goes both ways: on entry it is the value the dialog would offer, on return the
    // user's answer. Returning true accepts it.
    InsertionDialogs().pinHole = [&](QWidget*, double& diameter) {
        asked = diameter;
        diameter = 0.05;
        // Checked inside the hook because the setting is off only during the command; after the
        // trigger it has been restored and could no longer be seen.
        EXPECT_FALSE(ProgramMainSettings().useOrigin) << "the insertion runs with UseOrigin off";
        return true;
    };
    const int cx = shown.canvas()->width() / 2, cy = shown.canvas()->height() / 3;
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, cx, cy);
    w.TntPopupMenuObjects->hide();
    QAction* pins = w.TntPopupMenuObjects->findChild<QAction*>("InsertCentralLineFiducialPin1");
    ASSERT_NE(pins, nullptr);
    pins->trigger();
    EXPECT_DOUBLE_EQ(asked, 0.0394);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().fiducialHoleIn, 0.05) << "the pins' diameter is kept";
    EXPECT_TRUE(settings.useOrigin) << "UseOrigin restored";
    EXPECT_FALSE(OriginModeSaved());
    // The pixel's distance from the line depends on the canvas size and the view, so the expected
    // number of pins is worked out from the recorded pop-up point instead of being fixed.
    const double d = std::fabs(w.CentralLineY() - w.InputState().popupBoardY);
    EXPECT_EQ(ObjectCount, d >= kCentralLinePinDistance ? 3 : 1);
}

TEST(CentralLine, FiducialMarksAreTargetsWithHoles) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    int asked = 0;
    // Accepts on the second call only, so the run from the menu is cancelled and must leave the
    // table empty.
    InsertionDialogs().fiducialHole = [&](QWidget*, int, int, int, int) { return ++asked == 2; };
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, 200, 200);
    w.TntPopupMenuObjects->hide();
    QAction* marks = w.TntPopupMenuObjects->findChild<QAction*>("InsertCentralLineFiducialMarks1");
    ASSERT_NE(marks, nullptr);
    marks->trigger();  // cancelled
    EXPECT_EQ(ObjectCount, 0);
    // At 10 mm from the line there are three places, as for pins, and each place takes two items:
    // a target and its drill hole.
    ASSERT_EQ(w.InsertCentralLineMarks(1.5, w.CentralLineY() + 10 * kMm), 6);
    int drills = 0, targets = 0;
    // Both branches are int variables, so the conditional yields the chosen counter itself and +=
    // raises that one.
    for (int i = 0; i < ObjectCount; ++i) (w.HasVectorData(ObjectTable[i]) ? drills : targets) += 1;
    EXPECT_EQ(drills, 3);
    EXPECT_EQ(targets, 3);
}

// The code form as a test answers it: the settings it sees are kept, the
// changes are applied, and the files are written.
struct CodeForm {
    // Holds the settings as the form was opened with, one entry per call, taken before the change
    // is applied. This is how a test sees what was remembered.
    std::vector<DataMatrixQrSettings> seen;
    // When empty, the form accepts the offered settings unchanged.
    std::function<void(DataMatrixQrSettings&)> change;
    int calls = 0;
    CodeForm() {
        // The hook keeps a pointer to this object, so the object must not be copied or moved while
        // the form can still be opened.
        InsertionDialogs().code = [this](QWidget*, DataMatrixQrRequest& record) {
            ++calls;
            seen.push_back(record.Settings);
            if (change) change(record.Settings);
            std::string error;
            // Runs the real generator, so the insertion that follows works on real files; its
            // result also serves as the form's answer, and a failure counts as a refusal.
            return GenerateDataMatrixQrFiles(record, error);
        };
    }
};

TEST(CodeInsertion, OutputsGroupsRememberedSettingsAndTheFullTable) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    // The remembered settings outlive a window, so they are cleared first; otherwise an earlier
    // test's settings could be offered here.
    ResetDataMatrixQrSlots();
    CodeForm form;
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, 300, 250);
    w.TntPopupMenuObjects->hide();
    const double px = w.InputState().popupBoardX, py = w.InputState().popupBoardY;

    // Gerber on both sides: two copper items in one group, centred on the
    // pointer, each with a rub-out region.
    form.change = [](DataMatrixQrSettings& s) {
        s.Message = "first";
        s.PixelSize = 0.03;
        s.Gerber = s.TopLayer = s.BottomLayer = s.AddRubout = true;
        s.Excellon = false;
    };
    ASSERT_TRUE(w.InsertDataMatrixQr(kCodeDataMatrix, nullptr));
    ASSERT_EQ(ObjectCount, 2);
    const CNCObjGroup* group = FindGroupOf(ObjectTable[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group, FindGroupOf(ObjectTable[1]));
    const double dpi = w.View().dotsPerInch;
    for (int i = 0; i < 2; ++i) {
        double x0, y0, x1, y1;
        ObjectTable[i]->UpdateView(nullptr);
        ASSERT_TRUE(ObjectTable[i]->ComputeExtent(x0, y0, x1, y1, false));
        // Extents are in dots, so the pointer's inches are multiplied by the resolution. Board y
        // counts up from the bottom while the item's y counts down from the top: on a desk 10 in
        // high, y = 3 becomes 7 * dpi.
        EXPECT_NEAR((x0 + x1) / 2, px * dpi, 1.0);
        EXPECT_NEAR((y0 + y1) / 2, (w.View().deskHeightIn - py) * dpi, 1.0);
        EXPECT_EQ(ObjectTable[i]->GetRuboutRegionCount(), 1);
    }

    // A QR code in between, then the second DataMatrix opens with the
    // first one's settings; only "Excellon (Drill)": one drill item, no group.
    form.change = [](DataMatrixQrSettings& s) {
        // A different message from the DataMatrix one, so that settings shared between the two
        // types would show up when the next DataMatrix form opens.
        s.Message = "qr";
        s.Gerber = false;
        s.Excellon = true;
        s.AddRubout = false;
    };
    ASSERT_TRUE(w.InsertDataMatrixQr(kCodeQr, nullptr));
    ASSERT_EQ(ObjectCount, 3);
    EXPECT_EQ(FindGroupOf(ObjectTable[2]), nullptr);
    EXPECT_TRUE(w.HasVectorData(ObjectTable[2]));
    // Without a change the form takes what it is offered, so seen[2] below is purely what the
    // first DataMatrix insertion left behind.
    form.change = nullptr;
    ASSERT_TRUE(w.InsertDataMatrixQr(kCodeDataMatrix, nullptr));
    ASSERT_EQ(form.seen.size(), 3u);
    EXPECT_EQ(form.seen[2].Message, "first");
    EXPECT_EQ(form.seen[2].PixelSize, 0.03);
    EXPECT_EQ(form.seen[2].Mode, kCodeDataMatrix);
    EXPECT_EQ(form.seen[1].Mode, kCodeQr);
    EXPECT_EQ(DataMatrixQrSlot(kCodeQr).Message, "qr");

    // A record handed in keeps the remembered settings as they are.
    DataMatrixQrRequest given;
    // Starts from the slot and alters just the message, so writing the record back would be
    // visible as "handed in" in the slot.
    given.Settings = DataMatrixQrSlot(kCodeQr);
    given.Settings.Message = "handed in";
    given.hasPoint = true;
    // One inch to the right of the pop-up point.
    given.pointX = px + 1, given.pointY = py;
    const int before = ObjectCount;
    ASSERT_TRUE(w.InsertDataMatrixQr(kCodeQr, &given));
    EXPECT_GT(ObjectCount, before);
    EXPECT_EQ(DataMatrixQrSlot(kCodeQr).Message, "qr");

    // 8,176 items: nothing happens, the form is not shown.
    const int real = ObjectCount, calls = form.calls;
    // Only the count is raised; no items exist behind it. It must go back to the real number
    // before anything walks the table, such as the menu update below.
    ObjectCount = 8176;
    EXPECT_FALSE(w.InsertDataMatrixQr(kCodeQr, nullptr));
    ObjectCount = real;
    EXPECT_EQ(form.calls, calls);
    Q_EMIT w.TntPopupMenuObjects->aboutToShow();
    EXPECT_TRUE(w.TntPopupMenuObjects->findChild<QAction*>("QRcode1")->isEnabled());
}

// Round flashes leave white gaps between neighbouring modules, which the
// decoders take for module edges: a white pixel with black within `reach`
// on both sides along its row, or along its column, turns black.
void CloseGapsAlongRowsAndColumns(QImage& mono, int reach) {
    // Reads come from this copy while the writes go to mono. Reading mono directly would let
    // freshly blackened pixels count as black and the fill would creep on.
    const QImage source = mono;
    const auto black = [&](int x, int y) {
        // Places outside the picture count as white, so the search may run past the border without
        // reading there.
        return x >= 0 && y >= 0 && x < source.width() && y < source.height() && qGray(source.pixel(x, y)) < 128;
    };
    const auto bridged = [&](int x, int y, int dx, int dy) {
        bool before = false, after = false;
        // With a reach of 4, a white run of up to 4 pixels between black ones closes entirely. In
        // a run of 5 the two end pixels stay white, as one side is 5 away, and a run of 8 is left
        // as it is.
        for (int k = 1; k <= reach; ++k) {
            before = before || black(x - k * dx, y - k * dy);
            after = after || black(x + k * dx, y + k * dy);
        }
        return before && after;
    };
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (!black(x, y) && (bridged(x, y, 1, 0) || bridged(x, y, 0, 1))) mono.setPixel(x, y, 0);
}

// The board as drawn, copper black on white, for the decoders.
std::string CopperPicture(ShownWindow& shown, const fs::path& png) {
    // RGB32 gives opaque pixels, so they can be compared directly with the copper colour's rgb
    // value. The match is exact: a blended edge pixel does not count as copper.
    const QImage image = shown.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb copper = QColorFromColorWord(MapColor(kColorGerberTop)).rgb();
    // Leaves 40 white pixels on each side, which gives the code the quiet zone its decoders look
    // for.
    QImage mono(image.width() + 80, image.height() + 80, QImage::Format_Grayscale8);
    mono.fill(255);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == copper) mono.setPixel(x + 40, y + 40, 0);
    CloseGapsAlongRowsAndColumns(mono, 4);
    EXPECT_TRUE(mono.save(QString::fromStdString(png.string())));
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        image.save(QString::fromLocal8Bit(shots) + "/turned-code-board.png");
        mono.save(QString::fromLocal8Bit(shots) + "/turned-code-copper.png");
    }
    return png.string();
}

// Returns the bare text, without the closing newline, so it can be compared with the message. A
// code that cannot be read gives an empty string, since error output is dropped. The 60000 limits
// dmtxread to that many milliseconds.
std::string Decoded(int type, const std::string& png) {
    const std::string command = type == kCodeQr ? "zbarimg -q --raw " + Quoted(png) + " 2>/dev/null"
                                                : "dmtxread -m 60000 " + Quoted(png) + " 2>/dev/null";
    std::string text = RunCommand(command).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The main window's close closes an open code dialog; the dialog then
// writes nothing and no item is inserted.
TEST(CodeInsertion, TheWindowsCloseClosesAnOpenCodeDialog) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ResetDataMatrixQrSlots();
    // Installs the real dialog instead of a scripted answer, as the test is about closing an open
    // modal window.
    InsertionDialogs().code = &ShowDataMatrixQrDialog;
    InsertionDialogs().closeCode = &CloseDataMatrixQrDialog;
    bool dialogOpen = false, leftOpen = false;
    QTimer closer, watchdog;
    closer.setSingleShot(true), watchdog.setSingleShot(true);
    // The insertion call below does not return while the modal dialog is open, so the close has to
    // come from a timer, run by the dialog's own event loop.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        dialogOpen = dynamic_cast<TFormDataMatrixQRcode*>(QApplication::activeModalWidget()) != nullptr;
        w.close();
    });
    // Should the close leave the dialog open, it is closed here instead.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        // Notes a dialog that survived the close and then shuts it, so the test fails with a
        // result instead of hanging. After a proper close this timer never gets to run.
        leftOpen = QApplication::activeModalWidget() != nullptr;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer.start(200);
    watchdog.start(3000);
    EXPECT_FALSE(w.InsertDataMatrixQr(kCodeDataMatrix, nullptr));
    EXPECT_TRUE(dialogOpen);
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ObjectCount, 0);
}

TEST(CodeInsertion, ACodeTurnedAboutThePointerIsStillRead) {
    HooksReset reset;
    for (int type : {kCodeQr, kCodeDataMatrix}) {
        const char* decoder = type == kCodeQr ? "zbarimg" : "dmtxread";
        // Leaves out just the type whose decoder is missing; GTEST_SKIP would end the test for the
        // other type as well.
        if (!ToolPresent(decoder)) {
            std::printf("%s is not installed: not decoded\n", decoder);
            continue;
        }
        ShownWindow shown;
        TFormCNC& w = *shown.window;
        CodeForm form;
        const std::string text = "Mivra turned 90";
        form.change = [&](DataMatrixQrSettings& s) {
            s.Message = text;
            s.PixelSize = 0.04;
            s.Gerber = s.TopLayer = true;
            s.BottomLayer = s.Excellon = s.AddRubout = false;
            s.DataMatrixSymbol = -2;  // libdmtx's smallest square symbol
            s.RectApperture = false;
            // The turn is given in radians: pi / 2 is 90 degrees.
            s.Rotate = 3.14159265358979323846 / 2;
        };
        w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, 300, 250);
        w.TntPopupMenuObjects->hide();
        const double px = w.InputState().popupBoardX, py = w.InputState().popupBoardY;
        ASSERT_TRUE(w.InsertDataMatrixQr(type, nullptr));
        ASSERT_EQ(ObjectCount, 1);
        CNCObj& item = *ObjectTable[0];
        EXPECT_NE(item.angle, 0);
        double x0, y0, x1, y1;
        item.UpdateView(nullptr);
        ASSERT_TRUE(item.ComputeExtent(x0, y0, x1, y1, false));
        const double dpi = w.View().dotsPerInch;
        EXPECT_NEAR((x0 + x1) / 2, px * dpi, 2.0) << "turned about the pointer";
        EXPECT_NEAR((y0 + y1) / 2, (w.View().deskHeightIn - py) * dpi, 2.0);
        // The code's own square (its frame; the extent adds the board border)
        // over most of the canvas, shown from its corner.
        const double side = (item.textMaxX - item.textMinX) * dpi;
        // Guards the division by side in the zoom below.
        ASSERT_GT(side, 0);
        EXPECT_NEAR(item.textMaxY - item.textMinY, item.textMaxX - item.textMinX, 1e-9);
        // The frame shares its centre with the extent, so its corner is that centre less half a
        // side.
        const double left = (x0 + x1 - side) / 2, top = (y0 + y1 - side) / 2;
        w.SetZoom(false, 100);
        // The zoom is set to 100 first, so that scale, in dots per pixel, belongs to a known zoom.
        // The frame is then side / scale pixels wide, and the factor brings it to 400: 1600 dots
        // at scale 2 are 800 pixels, so the zoom becomes 50.
        w.SetZoom(false, 100 * 400 * w.View().scale / side);
        // Shifts the view so that the frame's left edge falls on pixel 60; the next line does the
        // same for its top.
        w.SetScrollOffsetX(60 - static_cast<int>(left / w.View().scale + w.View().originX));
        w.SetScrollOffsetY(60 - static_cast<int>(top / w.View().scale + w.View().originY));
        w.InvalidateBoardView();
        w.RepaintAll();
        const fs::path png = shown.program.env.root() / "code.png";
        EXPECT_EQ(Decoded(type, CopperPicture(shown, png)), text) << decoder;
    }
}

// "Vector Text" at the pop-up point: the editor writes the program, the
// item draws it with its top left corner at the point.
TEST(VectorTextInsertion, TheWrittenProgramBecomesAnItemAtThePoint) {
    HooksReset reset;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    std::string written;
    // Plays the editor: it must be opened without earlier settings or text, and it writes a real
    // program to the file name it is given.
    InsertionDialogs().vectorText = [&](QWidget*, const std::string& file, const VectorTextSettings* settings,
                                        const char16_t* text) {
        EXPECT_EQ(settings, nullptr);
        EXPECT_EQ(text, nullptr);
        EXPECT_NE(file.find("VTxt"), std::string::npos);
        written = file;
        VectorTextSettings big;
        big.fontSize = 40;
        return RenderVectorText(u"MV", big, nullptr, file.c_str(), nullptr);
    };
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, 250, 250);
    w.TntPopupMenuObjects->hide();
    const double px = w.InputState().popupBoardX, py = w.InputState().popupBoardY;
    QAction* text = w.TntPopupMenuObjects->findChild<QAction*>("VectorText1");
    ASSERT_NE(text, nullptr);
    text->trigger();
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_TRUE(fs::exists(written));
    CNCObj& item = *ObjectTable[0];
    ASSERT_TRUE(item.Layer() && item.Layer()->VectorText() && item.Layer()->CopperLayer());
    ASSERT_TRUE(item.Layer()->CopperLayer()->HasPncProgram());
    EXPECT_EQ(item.Layer()->VectorText()->SourceName(), written);
    const double dpi = w.View().dotsPerInch;
    // Compared with the point directly, not through the extent's centre as for codes, because a
    // text hangs from its top left corner.
    EXPECT_NEAR(item.x, px * dpi, 1e-6);
    EXPECT_NEAR(item.y, (w.View().deskHeightIn - py) * dpi, 1e-6);
    EXPECT_GT(item.GetViewWidthDots(), 100) << "MV at size 40";
    // Nothing written (the editor cancelled): no item.
    InsertionDialogs().vectorText = [](QWidget*, const std::string&, const VectorTextSettings*, const char16_t*) {
        // A refusal must leave the table as it was, with the one item from before.
        return false;
    };
    EXPECT_FALSE(w.InsertVectorText(nullptr, 1, 1));
    EXPECT_EQ(ObjectCount, 1);
}

}  // namespace
