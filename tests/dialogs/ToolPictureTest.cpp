// The tool picture recorded primitive by primitive.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/dialogs/ToolPicture.h"

namespace {

// Checks the tool picture as numbers and drawing calls, without rendering a pixel. DrawToolPicture
// paints through the ToolPictureCanvas interface, and the recording canvas turns each call into a
// Drawn entry, in order, so a test can look up the copper first and the caption last.
// ComputeToolPicture gives the same kind of geometry with no canvas, which the scale and shank
// tests use. Input supplies the tool in mils and a fixed 400 x 300 picture, on which the expected
// pixel positions depend.
struct Drawn {
    enum Kind { Polygon, Polyline, Text } kind;
    std::vector<PicturePoint> points;
    uint32_t pen = 0, brush = 0;
    PictureBrush style = PictureBrush::Solid;
    std::string text;
};

// Keeps calls in paint order. Lines and texts have no fill, so their brush stays 0, and a text
// keeps its colour in pen and its position as the single point.
class RecordingPictureCanvas final : public ToolPictureCanvas {
public:
    void Polygon(const std::vector<PicturePoint>& points, uint32_t pen, uint32_t brush, PictureBrush style) override {
        calls.push_back({Drawn::Polygon, points, pen, brush, style, ""});
    }
    void Polyline(const std::vector<PicturePoint>& points, uint32_t pen) override {
        calls.push_back({Drawn::Polyline, points, pen, 0, PictureBrush::Solid, ""});
    }
    void Text(int x, int y, const std::string& text, uint32_t color) override {
        calls.push_back({Drawn::Text, {{x, y}}, color, 0, PictureBrush::Solid, text});
    }
    // Fixed metrics, 6 px a character and 13 px high, keep the layout of texts independent of the
    // fonts installed.
    int TextWidth(const std::string& text) const override { return 6 * static_cast<int>(text.size()); }
    int TextHeight(const std::string&) const override { return 13; }

    std::vector<Drawn> calls;
};

ToolPictureInput Input(double dMil, double tipMil, double depthMil, int32_t type, bool frame = false) {
    ToolPictureInput in;
    in.diameterMil = dMil;
    in.tipMil = tipMil;
    in.depthMil = depthMil;
    in.type = type;
    in.frame = frame;
    in.width = 400;
    in.height = 300;
    return in;
}

TEST(ToolPicture, TenMilEndMillAtTwoMilDepthHasItsPointTable) {
    RecordingPictureCanvas canvas;
    const ToolPictureGeometry g = DrawToolPicture(canvas, Input(10, 0, 2, 0x10000));
    EXPECT_EQ(g.scale, 12.5);
    // m = 100, w = 390, B = 135, c' = 8.86 px; then +5 and +30.
    const int X[] = {0,   10,  10,  400, 400, 140, 140, 140, 265, 140, 265,
                     140, 265, 140, 265, 140, 265, 265, 140, 265, 140, 265};
    const int Y[] = {0,   130, 138, 130, 138, 130, 138, 138, 138, 163, 163,
                     109, 109, 183, 183, 89,  89,  130, 130, 130, 138, 138};
    for (int i = 1; i <= 21; ++i) {
        EXPECT_EQ(g.X[i], X[i]) << "X" << i;
        EXPECT_EQ(g.Y[i], Y[i]) << "Y" << i;
    }
    // 10 mil at 12.5 px per mil.
    EXPECT_EQ(g.X[8] - g.X[7], 125);  // D' = 125 px
    // 2 mil of depth at the same scale.
    EXPECT_EQ(g.Y[9] - g.Y[7], 25);   // 25 px below the surface line
    // The drawing: copper (shifted down by c'), the hatched cutting part
    // through 11, 7, 9, 10, 8, 12, the shank, and the caption.
    ASSERT_GE(canvas.calls.size(), 4u);
    // The copper's top edge is at 130 + 8 = 138 and its bottom at 138 + 8 = 146; it ends at x 140,
    // where the tool begins.
    EXPECT_EQ(canvas.calls[0].points, (std::vector<PicturePoint>{{10, 138}, {140, 138}, {140, 146}, {10, 146}}));
    EXPECT_EQ(canvas.calls[0].brush, kPictureCopper);
    EXPECT_EQ(canvas.calls[2].points,
              (std::vector<PicturePoint>{{140, 109}, {140, 138}, {140, 163}, {265, 163}, {265, 138}, {265, 109}}));
    EXPECT_EQ(canvas.calls[2].style, PictureBrush::DiagonalCross);
    const Drawn& caption = canvas.calls.back();
    EXPECT_EQ(caption.text, " Cutting depth Z = 2.0 mil  ");
    EXPECT_EQ(caption.pen, kPictureBlack);
    EXPECT_EQ(caption.points[0].y, 2);
}

TEST(ToolPicture, AVToolWiderAtTheTipThanAtTheCutCaptionsRed) {
    RecordingPictureCanvas canvas;
    // The tip of 6 mil exceeds the cutting diameter of 4 mil, which no depth of a V tool can give.
    DrawToolPicture(canvas, Input(4, 6, 0, 0x8003C));
    const Drawn& caption = canvas.calls.back();
    EXPECT_EQ(caption.pen, kPictureRed);
    EXPECT_NE(caption.text.find("!!!"), std::string::npos) << caption.text;
    ToolPictureInput metric = Input(10, 0, 2, 0x10000);
    metric.metric = true;
    RecordingPictureCanvas mm;
    DrawToolPicture(mm, metric);
    // 2 mil * 0.0254 = 0.0508 mm, shown to three decimals with the mils kept beside it.
    EXPECT_EQ(mm.calls.back().text, " Cutting depth Z = 0.051 mm (2.0 mil)  ");
}

TEST(ToolPicture, TheFrameScalesItsTwoVToolsDown) {
    struct Case {
        int32_t type;
        double scale;
    };
    for (const Case& c : {Case{0x8003C, 5.05}, Case{0x8001E, 1.17}}) {
        const ToolPictureGeometry g = ComputeToolPicture(Input(20, 4, 0, c.type, true));
        EXPECT_NEAR(g.scale, c.scale, 0.005) << std::hex << c.type;
    }
    // With no depth given it follows from the angle: (20 - 4) / 2 = 8 mil to each side, and 8 /
    // tan(30 deg) = 13.86 mil.
    EXPECT_NEAR(ComputeToolPicture(Input(20, 4, 0, 0x8003C, true)).depthMil, 13.86, 0.005);
    // The same tool outside the frame keeps the scale of 12.5, so the reduction belongs to the
    // frame flag.
    EXPECT_EQ(ComputeToolPicture(Input(20, 4, 0, 0x8003C, false)).scale, 12.5);
}

TEST(ToolPicture, AnglesAboveNinetyDoubleTheShank) {
    // The shank's lower corners lie a shank width apart.
    for (int angle : {90, 100, 108, 120}) {
        const ToolPictureGeometry g = ComputeToolPicture(Input(20, 2, 0, 0x80000 + angle));
        // The shank is 15.625 mil up to and including 90 degrees and twice that above. The
        // tolerance of 2 px leaves room for corners rounded to whole pixels.
        const double shank = (angle > 90 ? 31.25 : 15.625) * g.scale;
        EXPECT_NEAR(g.X[12] - g.X[11], shank, 2.0) << angle;
    }
}

}  // namespace
