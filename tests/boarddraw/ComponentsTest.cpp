// Pick-and-place components of a layer: their drawing on a recording
// canvas (dots, joining line, texts, bodies, highlights, the side shown) and
// the hit test that finds the nearest one on the board.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/core/TRect.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/boarddraw/RecordingCanvas.h"

namespace mivra::test {
namespace {

PNP_COMPONENT_STRUCT Component(const char* name, double x, double y, char side = 'T', double rotation = 0) {
    PNP_COMPONENT_STRUCT c{};
    std::strncpy(c.Designator, name, sizeof c.Designator - 1);
    std::strncpy(c.Footprint, "0805", sizeof c.Footprint - 1);
    std::strncpy(c.Comment, "10k \xC2\xB5", sizeof c.Comment - 1);
    c.MidX = c.RefX = x;
    c.MidY = c.RefY = y;
    c.PadX = x + 0.05;
    c.PadY = y;
    c.Layer = side;
    c.Rotation = rotation;
    c.SizeX = 0.1;
    c.SizeY = 0.05;
    return c;
}

constexpr uint32_t kAllColumns = kPnpColumnFootprint | kPnpColumnsMiddle | kPnpColumnsReference | kPnpColumnsPad |
                                 kPnpColumnComment | kPnpColumnsBodySize;

// A layer of 1,000 dots an inch shown at `zoom` pixels a dot from the
// canvas corner, carrying the list.
struct ComponentLayer {
    explicit ComponentLayer(double zoom) {
        layer->Resolution = 1000;
        layer->View.ViewScaleX = layer->View.ViewScaleY = zoom;
        layer->ScreenOriginX = layer->ScreenOriginY = 0.5;
        layer->PickAndPlaceList = &list;
        PnpFilter = PnpFilterState{};
    }
    ~ComponentLayer() { PnpFilter = PnpFilterState{}; }
    void Select(size_t index, int32_t objectNumber = 3) { list.AddToSelection(static_cast<int>(index), objectNumber); }
    TPickAndPlaceClass list;
    std::unique_ptr<CNCVector> layer =
        std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
};

TEST(ComponentDrawing, TextsOnlyWithinTheFontHeightsDotsAndBodiesAlways) {
    struct Case {
        double zoom;
        int texts;
    } cases[] = {{0.03, 0}, {1, 1}, {25.6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        CanvasFixtureState state;
        state.canvas.clip = {0, 0, 100000, 100000};
        ComponentLayer fixture(c.zoom);
        fixture.list.FoundColumns = kAllColumns;
        fixture.list.Items = {Component("R1", 0.5, 0.5)};
        fixture.layer->DrawComponents(3);
        EXPECT_EQ(state.canvas.Count(CanvasCall::Text), c.texts);
        // The joining line, three dots and the body.
        EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 5);
    }
}

// A board item draws its copper layer (tool number 1) in the first pass
// only: the layer's components come with that pass; a layer drawn in both
// passes (tool number 0) still draws them once.
TEST(ComponentDrawing, DrawnInTheFirstPassOnce) {
    struct Case {
        int32_t toolNumber;
        uint32_t passes;
        int texts;
    } cases[] = {{1, kViewFirstPass, 1}, {1, kViewSecondPass, 0}, {1, kViewFirstPass | kViewSecondPass, 1},
                 {0, kViewSecondPass, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toolNumber << " " << std::hex << c.passes);
        CanvasFixtureState state;
        state.canvas.clip = {0, 0, 100000, 100000};
        ComponentLayer fixture(1);
        fixture.list.FoundColumns = kAllColumns;
        fixture.list.Items = {Component("R1", 0.5, 0.5)};
        fixture.layer->ToolNumber = c.toolNumber;
        fixture.layer->Draw(c.passes, nullptr, 3, 0);
        EXPECT_EQ(state.canvas.Count(CanvasCall::Text), c.texts);
    }
}

TEST(ComponentDrawing, ColumnsDecideTheAnchorDotsAndLine) {
    struct Case {
        const char* name;
        uint32_t columns;
        int polylines;
        CanvasPoint anchor;  // of the designator (10 pixels a character)
    } cases[] = {
        {"no ref columns: the texts hang at the middle point", kPnpColumnsMiddle, 1, {300 - 10, 500}},
        {"designator and ref columns only: the ref dot, no line", kPnpColumnsReference, 1, {400 - 10, 500}},
        {"every column", kAllColumns, 5, {400 - 10, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixtureState state;
        ComponentLayer fixture(1);
        fixture.list.FoundColumns = c.columns;
        PNP_COMPONENT_STRUCT r = Component("R1", 0.3, 0.5);
        r.RefX = 0.4;
        fixture.list.Items = {r};
        fixture.layer->DrawComponents(3);
        EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), c.polylines);
        const auto texts = state.canvas.Drawn(CanvasCall::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "R1");
        EXPECT_EQ(texts[0].points[0], c.anchor);
        EXPECT_EQ(texts[0].penWidth, 40);
    }
}

TEST(ComponentDrawing, TextsStackAndTurnWithTheComponent) {
    CanvasFixtureState state;
    ComponentLayer fixture(1);
    fixture.list.FoundColumns = kAllColumns;
    fixture.list.Items = {Component("U1", 0.5, 0.5), Component("U2", 0.5, 0.8, 'T', 90)};
    PnpFilter.ShowComment = PnpFilter.ShowFootprint = true;
    fixture.layer->DrawComponents(3);
    const auto texts = state.canvas.Drawn(CanvasCall::Text);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1].text, "10k \xC2\xB5");
    EXPECT_EQ(texts[2].text, "0805");
    // Unturned, each line is centred on the anchor and the k-th lies k text
    // heights (40) further up the turned canvas.
    EXPECT_EQ(texts[0].points[0], (CanvasPoint{500 - 10, 500}));
    EXPECT_EQ(texts[1].points[0], (CanvasPoint{500 - 30, 500 - 40}));
    EXPECT_EQ(texts[2].points[0], (CanvasPoint{500 - 20, 500 - 80}));
    EXPECT_EQ(texts[0].angleTenths, 0);
    // At 90 degrees the designator's baseline runs up from below the anchor.
    EXPECT_EQ(texts[3].text, "U2");
    EXPECT_EQ(texts[3].points[0], (CanvasPoint{500, 800 + 10}));
    EXPECT_EQ(texts[3].angleTenths, 900);
}

TEST(ComponentDrawing, SideSelectionAndHighlights) {
    struct Case {
        const char* name;
        bool selectedOnly, gold;
        std::vector<std::pair<std::string, ColorWord>> texts;
    } cases[] = {
        {"all of the side, selected in gold", false, true, {{"R1", kPnpPlainColor}, {"R2", kPnpGoldHighlight}}},
        {"all of the side, selected in gray", false, false, {{"R1", kPnpPlainColor}, {"R2", kPnpGrayHighlight}}},
        {"selected only", true, true, {{"R2", kPnpGoldHighlight}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixtureState state;
        ComponentLayer fixture(1);
        fixture.list.FoundColumns = kAllColumns;
        fixture.list.Items = {Component("R1", 0.2, 0.2), Component("R2", 0.4, 0.4), Component("B1", 0.6, 0.6, 'B')};
        fixture.Select(1);
        fixture.Select(2);  // on the other side: never drawn
        PnpFilter.SelectedOnly = c.selectedOnly;
        PnpFilter.GoldHighlight = c.gold;
        fixture.layer->DrawComponents(3);
        std::vector<std::pair<std::string, ColorWord>> texts;
        for (const CanvasCall& t : state.canvas.Drawn(CanvasCall::Text)) texts.emplace_back(t.text, t.penColor);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(ComponentDrawing, BoundsOfTheSelectedComponentsOfTheSide) {
    ComponentLayer fixture(1);
    fixture.list.FoundColumns = kAllColumns;
    fixture.list.Items = {Component("R1", 0.2, 0.3), Component("R2", 0.4, 0.1), Component("B1", 0.9, 0.9, 'B')};
    TRect rect{1, 2, 3, 4};
    int32_t count = 0;
    fixture.Select(2);
    EXPECT_FALSE(fixture.layer->GetComponentBounds(rect, count, 3));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    fixture.Select(0);
    fixture.Select(1);
    EXPECT_TRUE(fixture.layer->GetComponentBounds(rect, count, 3));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rect.left, 200);
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
}

// ---- the hit test ------------------------------------------------------------

struct HitLayer {
    HitLayer() {
        layer.Resolution = 1000;
        layer.LayerHeight = 2;  // board y = 2 - layer y on the top view
        layer.BottomOffsetY = -1;
        layer.PickAndPlaceList = &list;
        list.FoundColumns = kAllColumns;
    }
    TPickAndPlaceClass list;
    CNCVector layer{0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
};

TEST(ComponentHitTest, NearestOfTheSideStrictlyNearer) {
    HitLayer fixture;
    fixture.list.Items = {Component("B1", 1, 1, 'B'), Component("R1", 1.3, 1), Component("R2", 0.7, 1)};
    PNP_COMPONENT_STRUCT found{};
    uint32_t mask = 0;
    double best = 1e12;
    // Board point (1, 1): the bottom component lies on it, both top ones
    // 0.3 inch away; the first of them stays.
    EXPECT_TRUE(fixture.layer.FindComponentAt(&found, &mask, &best, 1, 1, 'T'));
    EXPECT_STREQ(found.Designator, "R1");
    EXPECT_NEAR(best, 0.09, 1e-12);
    EXPECT_EQ(mask, kAllColumns);
    // Exactly at the best distance passed in: not taken.
    const double equal = best;
    EXPECT_FALSE(fixture.layer.FindComponentAt(&found, &mask, &best, 1, 1, 'T'));
    EXPECT_EQ(best, equal);
    // Without a complete position column nothing is found, even on top of one.
    fixture.list.FoundColumns = kPnpColumnFootprint | 0x4 | 0x10;
    best = 1e12;
    EXPECT_FALSE(fixture.layer.FindComponentAt(&found, &mask, &best, 1, 1.3, 'T'));
    EXPECT_EQ(mask, fixture.list.FoundColumns);
}

TEST(ComponentHitTest, RotationsAndPositionsOnTopAndFlippedViews) {
    struct Case {
        double rotation;
        bool flipped;
        double expected;
        double boardY;
    } cases[] = {{30, false, 330, 1.5}, {30, true, 210, -0.5}, {-90, false, 90, 1.5}, {-90, true, 90, -0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << (c.flipped ? " flipped" : " top"));
        HitLayer fixture;
        fixture.layer.ViewFlipped = c.flipped;
        fixture.list.Items = {Component("U1", 0.25, 0.5, 'T', c.rotation)};
        PNP_COMPONENT_STRUCT found{};
        uint32_t mask = 0;
        double best = 1e12;
        ASSERT_TRUE(fixture.layer.FindComponentAt(&found, &mask, &best, c.boardY, 0.25, 'T'));
        EXPECT_NEAR(found.Rotation, c.expected, 1e-9);
        EXPECT_NEAR(found.RefY, c.boardY, 1e-12);
        EXPECT_NEAR(best, 0, 1e-20);
    }
}

}  // namespace
}  // namespace mivra::test
