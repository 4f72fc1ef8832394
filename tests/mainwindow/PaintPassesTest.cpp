/*
 * Checks which layers are painted and in what order. PlanPaintPasses turns a row number and the
 * items into item indexes in drawing order, where a later item covers an earlier one.
 * PassCodeSelectsKind matches a pass code to layer kinds alone, while ItemDrawnInPass also weighs
 * the item's side and the view or program state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/mainwindow/PaintPasses.h"

namespace {

// Side 0 is the top, 1 the bottom; fields not set here keep their defaults, which leave the item
// visible and not yet drawn.
PaintItem Item(int kind, int side, bool stencil = false) {
    PaintItem item;
    item.kind = LayerKindOf(kind);
    item.side = side;
    item.stencil = stencil;
    return item;
}

TEST(PaintPasses, SideOrderDecidesWhichCopperCoversTheOther) {
    // In row 0 the bottom copper (index 0) and bottom auxiliary kind 11 (index 4) come first, then
    // the top copper (2) and top auxiliary kind 9 (5).
    const std::vector<PaintItem> items = {Item(2, 1), Item(3, 0), Item(2, 0), Item(5, 0), Item(11, 1), Item(9, 0)};
    PaintState state;
    // Row 0 draws the top side last, row 1 the bottom side last.
    EXPECT_EQ(PlanPaintPasses(state, 0, items), (std::vector<int>{0, 4, 2, 5, 1, 3}));
    // Only the two side groups change places; indexes 1 and 3, kinds 3 and 5, stay last and so lie
    // over both coppers.
    EXPECT_EQ(PlanPaintPasses(state, 1, items), (std::vector<int>{2, 5, 0, 4, 1, 3}));
}

TEST(PaintPasses, KindsOfNoPassAndDrawnItemsAreSkipped) {
    PaintState state;
    state.generation = 7;
    PaintItem drawn = Item(2, 0);
    // A stamp equal to the state's generation marks the item as already drawn.
    drawn.stamp = 7;
    PaintItem hidden = Item(2, 0);
    hidden.visible = false;
    // Only kind 6 is left, and its index 4 counts the skipped items too.
    EXPECT_TRUE(PlanPaintPasses(state, 0, {Item(18, 0), Item(19, 1), drawn, hidden, Item(6, 0)}) ==
                std::vector<int>{4});
    for (const auto& row : PaintPassTable)
        for (int32_t code : row)
            EXPECT_FALSE(PassCodeSelectsKind(code, LayerKind::kVCutTop) ||
                         PassCodeSelectsKind(code, LayerKind::kVCutBottom))
                << code;
    EXPECT_FALSE(PassCodeSelectsKind(-1, LayerKind::kUnset));
}

// Every pass code against the kinds it selects, written out as the stored
// numbers: the copper of a side, the outline kinds, each side's auxiliary
// kinds, the pick-and-place lists, else the kind of the code's number.
TEST(PaintPasses, EachPassCodeSelectsExactlyItsKinds) {
    // Codes 0 and 1 both select copper, kind 2; telling the sides apart is left to
    // ItemDrawnInPass.
    const struct {
        int32_t code;
        std::vector<int32_t> kinds;
    } cases[] = {
        {0, {2}},
        {1, {2}},
        {3, {3}},
        {4, {4}},
        {5, {5, 6}},
        {8, {8}},
        {14, {14}},
        {10001, {9, 10, 12, 14, 16}},
        {10002, {11, 13, 15, 17, 21}},
        {10003, {20}},
        {-1, {}},
        {10004, {}},
    };
    // Trying every number from -1 to 23, past the highest listed kind 21, catches a kind selected
    // wrongly as well as one missed.
    for (const auto& c : cases)
        for (int32_t n = -1; n <= 23; ++n) {
            const bool selected = std::find(c.kinds.begin(), c.kinds.end(), n) != c.kinds.end();
            EXPECT_EQ(PassCodeSelectsKind(c.code, LayerKindOf(n)), selected) << c.code << " " << n;
        }
}

TEST(PaintPasses, SideModeAndProgramRules) {
    struct Case {
        const char* name;
        PaintState state;
        int32_t code;
        PaintItem item;
        bool drawn;
    };
    // The states build on each other by copying, so a field set in cnc or topProgram carries over
    // to the states made from it afterwards.
    PaintState topOnly;
    topOnly.layerViewFlags = 1;
    PaintState cnc;
    cnc.cncMode = true;
    PaintState stencilBottom = cnc;
    stencilBottom.programCode = kProgramStencilBottom;
    PaintState topProgram = cnc;
    topProgram.programCode = 0x1;
    PaintState topProgramFiducial = topProgram;
    topProgramFiducial.fiducialMode = true;
    PaintState copperTop;
    copperTop.drawMode = kDrawModeCopperTop;
    PaintState stencilView = copperTop;
    stencilView.stencilView = true;
    const Case cases[] = {
        {"top view hides bottom copper", topOnly, 1, Item(2, 1), false},
        {"top view shows bottom drill", topOnly, 3, Item(3, 1), true},
        {"copper pass of the other side", PaintState{}, 0, Item(2, 1), false},
        {"stencil bottom shows bottom stencil", stencilBottom, 1, Item(2, 1, true), true},
        {"stencil bottom hides top stencil", stencilBottom, 0, Item(2, 0, true), false},
        {"stencil bottom hides bottom copper", stencilBottom, 1, Item(2, 1), false},
        {"top program hides bottom drill", topProgram, 3, Item(3, 1), false},
        {"fiducial mode keeps bottom drill", topProgramFiducial, 3, Item(3, 1), true},
        {"bottom program code hides top",
         [&] {
             PaintState s = cnc;
             s.programCode = 0x2;
             return s;
         }(),
         0, Item(2, 0), false},
        {"copper view top skips bottom copper", copperTop, 1, Item(2, 1), false},
        {"copper view top keeps bottom drill", copperTop, 3, Item(3, 1), true},
        {"copper view skips stencil in PCB view", copperTop, 0, Item(2, 0, true), false},
        {"stencil view skips PCB layers", stencilView, 0, Item(2, 0), false},
        {"stencil view shows stencil", stencilView, 0, Item(2, 0, true), true},
    };
    // Except in the case of the other side's copper pass, the code fits the item's kind and side,
    // so a false result comes from the state.
    for (const Case& c : cases) EXPECT_EQ(ItemDrawnInPass(c.state, c.code, c.item), c.drawn) << c.name;
}

}  // namespace
