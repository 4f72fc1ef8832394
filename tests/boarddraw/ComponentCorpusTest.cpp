// The corpus pick-and-place list of protel-pnp (read by a small reader of
// its CSV, in the tests only) over its top copper layer: a click at each top
// component's reference point finds that component, with the layer moved
// and turned.  Skipped without the corpus.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/boarddraw/ProtelPickAndPlace.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// The test works out each board position with its own arithmetic and compares it with what
// FindComponentAt reports, so a change to the layer's shift, turn or y direction has to be made in
// both places.
TEST(ComponentCorpus, ClickAtEachReferencePointFindsItsComponent) {
    const auto csv = CorpusPath("gerbv/example/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv");
    const auto gtl = CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL");
    if (!csv || !gtl) GTEST_SKIP() << "corpus absent";
    CNCGerber reader(gtl->string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    auto arcSources = NewArcSourceRegistry();
    // The layer is given a raw pointer to the registry, which is declared first and so destroyed
    // after it.
    auto layer = NewGerberToolLayer(*reader.Layer(), 0, arcSources.get());
    layer->Resolution = 1000;
    layer->LayerHeight = 7;
    layer->OutputShiftX = 1500;  // moved 1.5 inch right, 0.25 inch down
    layer->OutputShiftY = 250;
    // The angle is in radians and the centre in layer dots, 1000 to the inch.
    layer->UpdateRotation(30 * std::numbers::pi / 180, 2000, -3000);
    const TPickAndPlaceClass list = ReadProtelList(csv->string());
    ASSERT_GT(list.Items.size(), 50u);
    layer->PickAndPlaceList = &list;
    int checked = 0;
    for (const PNP_COMPONENT_STRUCT& c : list.Items) {
        if (c.Layer != 'T') continue;
        // List positions are in inches and are turned in dots. A point 1000 dots right of the
        // centre (2000, -3000) goes to about (2866, -3500).
        double x = c.RefX * 1000, y = c.RefY * 1000;
        const double dx = x - layer->RotCentreX, dy = y - layer->RotCentreY;
        x = layer->RotCentreX + dx * layer->RotCos + dy * layer->RotSin;
        y = layer->RotCentreY + dy * layer->RotCos - dx * layer->RotSin;
        // The shift is added after the turn, and y is flipped against the layer height: (2866,
        // -3500) becomes about 4.366 and 7 + 3.25 = 10.25 inches.
        const double boardX = (x + 1500) / 1000, boardY = 7 - (y + 250) / 1000;
        PNP_COMPONENT_STRUCT found{};
        uint32_t mask = 0;
        // Has to be set again for each component, since a hit counts only when strictly nearer
        // than the value passed in.
        double best = 1e12;
        // The board y comes before the board x in this call.
        ASSERT_TRUE(layer->FindComponentAt(&found, &mask, &best, boardY, boardX, 'T')) << c.Designator;
        // Components that share a reference point: the first of them.
        EXPECT_LT(best, 1e-18) << c.Designator;
        // The returned reference point is in board inches, not the list's own coordinates.
        EXPECT_NEAR(found.RefX, boardX, 1e-9);
        EXPECT_NEAR(found.RefY, boardY, 1e-9);
        // On a tie the first in the list stays, so another name is accepted when that component
        // stands earlier and has exactly the same reference point. The loop stops at the current
        // component for this reason.
        if (std::strcmp(found.Designator, c.Designator) != 0) {
            bool earlierTwin = false;
            for (const PNP_COMPONENT_STRUCT& other : list.Items) {
                if (&other == &c) break;
                earlierTwin = earlierTwin || (std::strcmp(other.Designator, found.Designator) == 0 &&
                                              other.RefX == c.RefX && other.RefY == c.RefY);
            }
            EXPECT_TRUE(earlierTwin) << c.Designator << " found " << found.Designator;
        }
        ++checked;
    }
    // Keeps the test from passing with few or no components compared.
    EXPECT_GT(checked, 50);
}

// The board with its top components, one of them selected, drawn filled on
// an image at each screen rotation: every top component's pad dot is drawn
// where its pad lies, on copper (within a pixel).
// With MIVRA_SCREENSHOT_DIR set the picture is kept there.
TEST(ComponentCorpus, PadDotsLieOnCopper) {
    const auto csv = CorpusPath("gerbv/example/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv");
    const auto gtl = CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL");
    if (!csv || !gtl) GTEST_SKIP() << "corpus absent";
    ResetColorMap();
    CNCGerber reader(gtl->string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    auto arcSources = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader.Layer(), 0, arcSources.get());
    layer->Resolution = 1000;
    TPickAndPlaceClass list = ReadProtelList(csv->string());
    // The second argument is the object number, the same 1 that is passed to Draw below.
    list.AddToSelection(6, 1);  // R260
    layer->PickAndPlaceList = &list;
    PnpFilter = PnpFilterState{};
    // At 1000 dots an inch this is 250 pixels an inch, so the picture covers 4.8 by 6.8 inches.
    const double scale = 0.25;
    const int width = 1200, height = 1700;
    // Drawn at screen rotation `rotation` on a picture turned to suit it.
    auto draw = [&](int rotation, bool components) {
        const bool sideways = rotation % 2 == 1;
        QImage image(sideways ? height : width, sideways ? width : height, QImage::Format_RGB32);
        image.fill(Qt::black);
        ScreenRotation = rotation;
        // The turn subtracts from these extents, so they are those of the turned picture. At
        // rotation 1 the new y is height minus x, and x runs to 1200; at rotation 3 the new x is
        // width minus y, and y runs to 1700.
        ScreenRotationHeight = rotation == 2 ? height : width;
        ScreenRotationWidth = rotation == 2 ? width : height;
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        ViewRecord view;
        view.ViewFlags = kViewFilled;
        view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = scale;
        // Puts the board's lowest x 20 pixels from the edge: 20 / 0.25 = 80 dots are added after
        // taking off minX, and 80 x 0.25 = 20.
        view.ViewItemX = 20 / scale - reader.Layer()->minX;
        view.ViewItemY = 20 / scale - reader.Layer()->minY;
        view.ViewCanvas = &canvas;
        layer->PickAndPlaceList = components ? &list : nullptr;
        // Has to follow the filling of the view and come before Draw. The layer keeps the
        // resulting screen mapping, which ElementScreenX and ElementScreenY use after the lambda
        // has returned.
        SetupLayerDrawContext(*layer, LayerKind::kNone, view);
        layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 1, 0);
        // The canvas is local to this lambda, so the global must not keep pointing at it.
        BoardCanvas = nullptr;
        return image;
    };
    // The alpha byte is masked off here and on the pixels read below, so that colours alone are
    // compared.
    const QRgb padDot = QColorFromColorWord(kPnpPadDotColor).rgb() & 0xFFFFFF;
    for (int rotation = 0; rotation <= 3; ++rotation) {
        // Drawn without components, because a dot is itself not black and would pass for copper.
        const QImage copper = draw(rotation, false);
        const QImage shown = draw(rotation, true);
        int checked = 0;
        for (const PNP_COMPONENT_STRUCT& c : list.Items) {
            if (c.Layer != 'T' || std::strncmp(c.Designator, "ZB", 2) == 0 || std::strcmp(c.Designator, "HEAD") == 0)
                continue;
            // The element functions give the unturned screen position; ViewRotatePoint then
            // applies the ScreenRotation left set by the last draw.
            const CanvasPoint p = ViewRotatePoint(
                {ScreenTrunc(layer->ElementScreenX(c.PadX * 1000)), ScreenTrunc(layer->ElementScreenY(c.PadY * 1000))});
            bool onCopper = false, dotShown = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // A neighbour outside the image is skipped, as QImage has no pixel to read
                    // there.
                    if (!copper.valid(p.x + dx, p.y + dy)) continue;
                    onCopper = onCopper || (copper.pixel(p.x + dx, p.y + dy) & 0xFFFFFF) != 0;
                    dotShown = dotShown || (shown.pixel(p.x + dx, p.y + dy) & 0xFFFFFF) == padDot;
                }
            ++checked;
            EXPECT_TRUE(onCopper) << c.Designator << " at " << p.x << "," << p.y << ", rotation " << rotation;
            EXPECT_TRUE(dotShown) << c.Designator << " dot at " << p.x << "," << p.y << ", rotation " << rotation;
        }
        EXPECT_GT(checked, 50);
        const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (!folder.isEmpty() && rotation == 0) shown.save(QString::fromUtf8(folder) + "/protel-pnp-components.png");
    }
    // These are globals, so they are put back for the tests that follow.
    ScreenRotation = 0;
    ScreenRotationHeight = ScreenRotationWidth = 0;
    // The list is declared after the layer and so is destroyed before it; the pointer is cleared
    // first.
    layer->PickAndPlaceList = nullptr;
}

}  // namespace
}  // namespace mivra::test
