// The preview layer: fitting, the untouched process-wide view record, common
// extents that line layers up, the drill-table warning and the info text.

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TGerberView.h"
#include "app/objects/ObjectGlobals.h"
#include "tests/gerberview/FixturePath.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::TestDataPath;

// Layers without the renderer's border, so that extents are the copper's.
class GerberViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The border is a process-wide setting, so its old value is kept here and put back in
        // TearDown for the tests that follow.
        savedBorder_ = GerberBorderInches();
        SetGerberBorderInches(0);
        ResetColorMap();
    }
    void TearDown() override { SetGerberBorderInches(savedBorder_); }

    static QImage Blank(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }
    // Pixels that are not the ground.
    static int InkCount(const QImage& image) {
        // The mask drops the alpha byte. In this image format it is 0xFF even for black, so
        // without the mask the whole picture would count as ink.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0;
        return n;
    }

private:
    double savedBorder_ = 0;
};

// Comparing bytes covers each field without naming it, including fields added later. It also
// compares any padding between them.
bool SameRecord(const ViewRecord& a, const ViewRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(GerberViewTest, FitGivesPixelsPerDotAndEveryPaintKeepsTheViewRecord) {
    // Clears the padding as well as the fields, since SameRecord looks at raw bytes. The odd
    // values that follow make a reset or an overwrite show up.
    std::memset(static_cast<void*>(&CurrentViewRecord), 0, sizeof CurrentViewRecord);
    CurrentViewRecord.ViewScaleX = 7.5;
    CurrentViewRecord.ViewScrollY = -33;
    CurrentViewRecord.ViewResolution = 1234;
    const ViewRecord before = CurrentViewRecord;

    TGerberView view;
    ASSERT_TRUE(view.LoadGerber(Fixture("rect-10x5.gbr"), 0, false));
    // The preview has 100 dots per inch, so 10 by 5 inches gives about 1000 by 500 dots.
    EXPECT_NEAR(view.Extents().maxX - view.Extents().minX, 1000, 4);
    EXPECT_NEAR(view.Extents().maxY - view.Extents().minY, 500, 4);
    EXPECT_TRUE(SameRecord(CurrentViewRecord, before)) << "loading";

    // Exactly 1000 x 500 dots: spans 1050 x 525, z = min(210/1050, 210/525).
    const LayerBounds exact{0, 1000, 0, 500};
    QImage image = Blank(210, 210);
    QImageCanvas canvas(&image);
    ASSERT_TRUE(view.Paint(&canvas, 210, 0x10000, &exact, PreviewRole::kTop, 210));
    // The spans include a margin of five percent. The width allows 210/1050 = 0.2 and the height
    // 210/525 = 0.4; the smaller scale wins, and its inverse is 5.
    EXPECT_DOUBLE_EQ(view.Setup().ViewScaleX, 0.2);
    EXPECT_DOUBLE_EQ(view.Setup().ViewInverseScale, 5.0);
    EXPECT_TRUE(SameRecord(CurrentViewRecord, before)) << "after a paint";

    // A layer that cannot be fitted: false, unloaded, the layer kept.
    const LayerBounds flat{0, 1000, 200, 200};
    EXPECT_FALSE(view.Paint(&canvas, 210, 0x10000, &flat, PreviewRole::kTop, 210));
    EXPECT_FALSE(view.Loaded());
    EXPECT_NE(view.Vector(), nullptr);
    EXPECT_TRUE(SameRecord(CurrentViewRecord, before)) << "after a failed paint";

    ViewRecord setup = before;
    setup.ViewScaleX = setup.ViewScaleY = 0.5;
    // These two calls draw with the set-up passed in, so they succeed although the failed fit has
    // left the view unloaded.
    EXPECT_TRUE(view.PaintWithSetup(&canvas, setup, 0x10000, nullptr, PreviewRole::kBottom, nullptr));
    EXPECT_TRUE(view.PaintAt(&canvas, setup, 4.0, 0, 0, 0x10000, nullptr, PreviewRole::kTop, nullptr));
    EXPECT_TRUE(SameRecord(CurrentViewRecord, before)) << "after drawing with a set-up";
}

TEST_F(GerberViewTest, LayersPaintedWithCommonExtentsLineUpDotForDot) {
    TGerberView both, one;
    ASSERT_TRUE(both.LoadGerber(Fixture("two-squares.gbr"), 0, false));
    ASSERT_TRUE(one.LoadGerber(Fixture("one-square.gbr"), 0, false));
    // The bounds of the larger layer serve for both paints. With its own bounds the single square
    // would get another scale and position.
    LayerBounds common = both.Extents();
    QImage a = Blank(300, 240), b = Blank(300, 240);
    {
        QImageCanvas ca(&a), cb(&b);
        ASSERT_TRUE(both.Paint(&ca, 300, 0x10000, &common, PreviewRole::kTop, 240));
        ASSERT_TRUE(one.Paint(&cb, 300, 0x10000, &common, PreviewRole::kTop, 240));
    }
    // The small layer's square is drawn exactly where the square lies in
    // the larger one: every pixel of its half of the picture agrees.
    int inkB = 0, differ = 0;
    // Only the left half is compared. The second square lies in the other half, and only one of
    // the two layers has it.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 150; ++x) {
            const bool inkA = (a.pixel(x, y) & 0xFFFFFF) != 0, ink = (b.pixel(x, y) & 0xFFFFFF) != 0;
            inkB += ink;
            differ += inkA != ink;
        }
    // Two blank pictures would agree as well, so there has to be a fair amount of ink before the
    // zero difference means anything.
    EXPECT_GT(inkB, 1000);
    EXPECT_EQ(differ, 0);
    // Without common extents the single square fills the picture instead.
    QImage alone = Blank(300, 240);
    {
        QImageCanvas canvas(&alone);
        one.Paint(&canvas, 300, 0x10000, nullptr, PreviewRole::kTop, 240);
    }
    // Area grows with the square of the scale: a picture drawn at more than twice the scale has
    // more than four times the ink.
    EXPECT_GT(InkCount(alone), 4 * inkB);
}

// One drill file with its expected results. The warning flag stands for both the view's answer and
// the text painted into the picture.
struct DrillCase {
    const char* file;
    bool warning;
    const char* info;
};

class DrillLayerTest : public GerberViewTest, public ::testing::WithParamInterface<DrillCase> {};

TEST_P(DrillLayerTest, ToolTableWarningAndInfoText) {
    const DrillCase& c = GetParam();
    TGerberView view;
    ASSERT_TRUE(view.LoadDrill(Fixture(c.file), nullptr, 0));
    EXPECT_TRUE(view.IsDrillLayer());
    EXPECT_EQ(view.MissingToolTable(), c.warning);
    std::string info;
    EXPECT_TRUE(view.GetInfoText(info));
    EXPECT_EQ(info, c.info);
    // The warning text is written in the drill colour over the middle of
    // the picture, where no hole lies.
    QImage image = Blank(400, 300);
    {
        QImageCanvas canvas(&image);
        ASSERT_TRUE(view.Paint(&canvas, 400, 0x10000, nullptr, PreviewRole::kTop, 300));
    }
    const QColor drill = QColorFromColorWord(MapColor(kColorDrill));
    int text = 0;
    // This window of 100 by 20 pixels is centred on (200, 150), the middle of the 400 by 300
    // picture.
    for (int y = 140; y < 160; ++y)
        for (int x = 150; x < 250; ++x) text += image.pixelColor(x, y) == drill;
    // Both sides are truth values: with a warning more than 60 of the 2000 pixels must have the
    // exact drill colour, without one at most 60.
    EXPECT_EQ(text > 60, c.warning) << text;
}

// The second file counts two tools and still gives the warning, so a tool count in the info text
// does not mean that the tool table is complete. Without any tools the text gives the holes alone.
INSTANTIATE_TEST_SUITE_P(
    Files, DrillLayerTest,
    ::testing::Values(DrillCase{"drill-tools.drl", false, "tools: 2, holes: 13"},
                      DrillCase{"drill-zero-tool.drl", true, "tools: 2, holes: 13"},
                      DrillCase{"drill-no-tools.drl", true, "holes: 12"}));

TEST_F(GerberViewTest, UnreadableFilesLeaveTheViewUnloaded) {
    TGerberView view;
    EXPECT_FALSE(view.LoadGerber(Fixture("missing.gbr"), 0, false));
    EXPECT_FALSE(view.LoadDrill(Fixture("missing.drl"), nullptr, 0));
    EXPECT_FALSE(view.LoadPickAndPlace(Fixture("missing.csv"), nullptr, 0)) << "no list reader installed";
    EXPECT_FALSE(view.Loaded());
    // The string starts non-empty to show that a failing GetInfoText clears it.
    std::string info = "x";
    EXPECT_FALSE(view.GetInfoText(info));
    EXPECT_TRUE(info.empty());
    QImage image = Blank(10, 10);
    QImageCanvas canvas(&image);
    EXPECT_FALSE(view.Paint(&canvas, 10, 0x10000, nullptr, PreviewRole::kTop, 10));
}

TEST_F(GerberViewTest, GerberInfoTextGivesTheCopperArea) {
    TGerberView view;
    ASSERT_TRUE(view.LoadGerber(Fixture("rect-10x5.gbr"), 0, false));
    std::string info;
    ASSERT_TRUE(view.GetInfoText(info));
    // 50 square inches times 6.4516 is 322.58, rounded to one decimal.
    EXPECT_EQ(info, "copper: 322.6 cm2");  // 50 square inches
}

}  // namespace
