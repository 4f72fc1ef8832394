// The board view as a person sees it: forced insulation between the pads of
// a board with a breakout tab on its outline, thermals, moires, vector text
// and rub-out paths, and a board's pick-and-place list on its copper.  Each picture is checked for the colours of what
// it must show; with MIVRA_SCREENSHOT_DIR set the pictures are kept there
// (run under Xvfb with QT_QPA_PLATFORM=xcb for screenshots to review).

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QToolButton>
#include <algorithm>

#include "app/boarddraw/RegionMarkers.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/PncProgram.h"
#include "app/importers/LayerImport.h"
#include "app/importers/PnpLayerSource.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectRecords.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/RubOutRegions.h"
#include "app/writers/PickAndPlaceList.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ContourBytes.h"

namespace {

// Zooms so that the items' box (dots, as placed) fills most of the canvas
// and shows it from its corner; then grabs the window.
QImage Screen(mivra::test::ShownWindow& w, const char* name) {
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj& item = *ObjectTable[i];
        left = std::min(left, item.x), top = std::min(top, item.y);
        right = std::max(right, item.x + item.widthDots), bottom = std::max(bottom, item.y + item.heightDots);
    }
    TFormCNC& window = *w.window;
    window.SetZoom(false, 100);
    const double fit = std::min(450 * window.View().scale / (right - left), 450 * window.View().scale / (bottom - top));
    window.SetZoom(false, 100 * fit);
    const BoardViewState& view = window.View();
    window.SetScrollOffsetX(120 - static_cast<int>(left / view.scale + view.originX));
    window.SetScrollOffsetY(120 - static_cast<int>(top / view.scale + view.originY));
    window.InvalidateBoardView();
    window.RepaintAll();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) image.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    return image;
}

int CountColor(const QImage& image, ColorWord color) {
    const QRgb wanted = QColorFromColorWord(color).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == wanted;
    return n;
}

struct JobSettingsKept {
    JobLayerSettings before = CurrentJobLayerSettings();
    ~JobSettingsKept() {
        SetJobLayerSettings(before);
        WriterGlobals.Programs.ForcedInsulation = false;
    }
};

// The KiCad board's top copper with an 8-mil tool and its Edge.Cuts outline
// cut with a 2 mm router; forced insulation switched on with its button,
// and a tab on the outline's top edge.
TEST(BoardScreens, ForcedInsulationBetweenPadsAndATabOnTheOutline) {
    JobSettingsKept kept;
    mivra::test::ShownWindow w;
    SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(78.74));
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 2);
    auto* button = w.window->findChild<QToolButton*>("TntSpeedButtonForcedInsulation");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(WriterGlobals.Programs.ForcedInsulation);
    w.window->DrawModeButtonClick("TntSpeedButtonDrawMode84");
    CNCVector* outline = nullptr;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]->kind == LayerKind::kMechanical) outline = ObjectTable[i]->Layer()->GetToolLayer(0);
    ASSERT_TRUE(outline && outline->ContourList);
    ASSERT_TRUE(mivra::test::InsertTabOnOuterTop(*outline));

    const QImage image = Screen(w, "forced-insulation-and-tab");
    EXPECT_GT(CountColor(image, MapColor(kColorToolPath4)), 50) << "the centre lines between the pads";
    EXPECT_GT(CountColor(image, 0x0000FF), 2) << "the red tab cross";
}

// A small board with its copper rubbed out by the usable rub-out tools, and
// below it a thermal, moires and a line of vector text.
TEST(BoardScreens, ThermalsTextAndRuboutPaths) {
    JobSettingsKept kept;
    mivra::test::ShownWindow w;
    ASSERT_TRUE(w.window->ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    ASSERT_TRUE(w.window->ImportLayerFile(mivra::test::TestDataPath("gerber/thermal-moire.gbr").string()));
    ASSERT_EQ(ObjectCount, 2);
    ObjectTable[1]->SetPosition(false, ObjectTable[0]->y + 1800, ObjectTable[0]->x);
    ASSERT_EQ(AddRuboutRegionFromDrag({0, 0, 100, 100}, true, ObjectTable[0], 0.3, false), 1);
    w.window->TntSpeedButtonProcessRuboutClick();
    w.window->DrawModeButtonClick("TntSpeedButtonDrawMode84");
    const int withoutText = CountColor(Screen(w, "thermals-rubout"), MapColor(kColorToolPathTop));
    // "MV" in strokes 0.1 inch high beside the flashes, on the layer drawn
    // in the second pass.
    CNCVector* flashes = ObjectTable[1]->Layer()->GetToolLayer(0);
    ASSERT_NE(flashes, nullptr);
    flashes->PncProgram = std::make_unique<TPNCClass>();
    const double strokes[][4] = {{0.20, 0.40, 0.20, 0.50}, {0.20, 0.50, 0.25, 0.45}, {0.25, 0.45, 0.30, 0.50},
                                 {0.30, 0.50, 0.30, 0.40}, {0.35, 0.50, 0.40, 0.40}, {0.40, 0.40, 0.45, 0.50}};
    for (const auto& [first, end] : {std::pair{0, 4}, std::pair{4, 6}}) {
        std::vector<uint8_t> bytes;
        for (int k = first; k < end; ++k)  // Y down
            AppendPncLine(bytes, strokes[k][0], 0.9 - strokes[k][1], strokes[k][2], 0.9 - strokes[k][3]);
        ASSERT_TRUE(flashes->PncProgram->AddPath(1, bytes, false));
    }

    const QImage image = Screen(w, "thermals-text-rubout");
    CNCVector* t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    ASSERT_NE(t1, nullptr);
    int inUse = 0;
    while (inUse < 17 && t1->PolyVector.Rubout[inUse].InUse) ++inUse;
    ASSERT_GT(inUse, 0) << "no rub-out tool took part";
    const ColorWord from = MapColor(kColorRuboutTopFrom), to = MapColor(kColorRuboutTopFrom + 1);
    int shaded = 0;
    for (int j = 0; j < inUse; ++j) shaded += CountColor(image, BlendColor(from, to, j + 1, inUse + 1));
    EXPECT_GT(shaded, 1000) << "the slots' tool widths";
    EXPECT_GT(CountColor(image, LayerFlashPalette[0]), 200) << "the flashes";
    EXPECT_GT(CountColor(image, MapColor(kColorToolPathTop)) - withoutText, 50) << "the text";
}

}  // namespace

namespace {

// KiCad's top copper of a demo board and its position file imported as one
// set: the list's item lies on the copper so that each component's
// reference point is drawn where the copper layer shows that point of the
// board, with its reference dot there.
TEST(BoardScreens, APickAndPlaceListLiesOnItsBoard) {
    mivra::test::ShownWindow w;
    InstallPnpLayerReaders();
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("kicad/F_Cu.gbr").string();
    request.pickAndPlace = mivra::test::TestDataPath("kicad/ecc83-pp-all.pos").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 2);
    CNCObj* copperItem = ObjectTable[0]->kind == LayerKind::kPickAndPlace ? ObjectTable[1] : ObjectTable[0];
    CNCObj* listItem = ObjectTable[0]->kind == LayerKind::kPickAndPlace ? ObjectTable[0] : ObjectTable[1];
    ASSERT_EQ(listItem->kind, LayerKind::kPickAndPlace);
    const TPickAndPlaceClass* list = listItem->Layer()->CopperLayer()->PickAndPlaceList;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 11);
    PnpFilter = PnpFilterState{};

    const QImage image = Screen(w, "pick-and-place-on-its-board");
    const CNCVector& copper = *copperItem->Layer()->CopperLayer();
    const CNCVector& components = *listItem->Layer()->CopperLayer();
    const QRgb refDot = QColorFromColorWord(kPnpRefDotColor).rgb();
    const QImage& frame = w.window->FrameBuffer();
    int dotted = 0;
    for (const PNP_COMPONENT_STRUCT& c : list->Items) {
        const double x = c.RefX * copper.Resolution, y = c.RefY * copper.Resolution;
        const CanvasPoint onCopper =
            ViewRotatePoint({ScreenTrunc(copper.ElementScreenX(x)), ScreenTrunc(copper.ElementScreenY(y))});
        const CanvasPoint drawn =
            ViewRotatePoint({ScreenTrunc(components.ElementScreenX(c.RefX * components.Resolution)),
                             ScreenTrunc(components.ElementScreenY(c.RefY * components.Resolution))});
        EXPECT_LE(std::abs(drawn.x - onCopper.x), 1) << c.Designator;
        EXPECT_LE(std::abs(drawn.y - onCopper.y), 1) << c.Designator;
        bool found = false;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                found = found ||
                        (frame.valid(drawn.x + dx, drawn.y + dy) && frame.pixel(drawn.x + dx, drawn.y + dy) == refDot);
        dotted += found;
    }
    EXPECT_GE(dotted, 9) << "reference dots where the components are";
    EXPECT_GT(CountColor(image, kPnpRefDotColor), 11);
    InstallLayerSourceReader(LayerSourceKind::PickAndPlace, nullptr);
    InstallPickAndPlaceRecordHandlers(nullptr, nullptr);
}

}  // namespace
