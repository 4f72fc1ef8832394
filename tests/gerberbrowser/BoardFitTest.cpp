// The board size label and the Import button.

#include <gtest/gtest.h>

#include "app/gerberbrowser/BoardFit.h"

namespace {

// A box with its lower corner at the origin, so w and h are its sizes. The final true marks it as
// holding data, unlike a default LayerBox.
LayerBox Box(double w, double h) { return {0, w, 0, h, true}; }

TEST(BoardFitTest, FitTable) {
    BoardFitInputs in;  // desk 11.3 x 9.9 in, extension 4 x 2, border 0.15
    in.millimetres = false;
    struct Case {
        const char* name;
        bool role;
        LayerBox box;
        bool valid;
        bool enabled;
        bool red;
        const char* label;
    };
    // The border lies on both sides, so 0.3 in is added to each wanted size and taken off again in
    // the label: 2.3 becomes 2.000.
    const double b = 2 * in.borderInches;
    // By the desk figures above, desk and extension make 15.3 x 11.9 in. A board of 11.5 x 15 is
    // too high for that, but turned it is 15 x 11.5. The labels of refused boards end in a space,
    // which is part of the expected text.
    const Case cases[] = {
        {"no sized role", false, Box(2, 2), true, false, false, ""},
        {"border 0.15 gives 2.000", true, Box(2.3, 1.3), true, true, false, "2.000\" x 1.000\""},
        {"one inch over the desk, within the extension", true, Box(12.3 + b, 5 + b), true, true, false,
         "12.300\" x 5.000\""},
        {"fits only turned", true, Box(11.5 + b, 15 + b), true, true, false, "11.500\" x 15.000\""},
        {"too large either way", true, Box(16 + b, 16 + b), true, false, true, "16.000\" x 16.000\" "},
        {"degenerate", true, Box(0.3, 0.3), false, false, true, "0.000\" x 0.000\" "},
        {"missing", true, LayerBox(), false, false, true, "0.000\" x 0.000\" "},
    };
    for (const Case& c : cases) {
        const BoardSize size = UpdateBoardSize(c.role, c.box, c.valid, in);
        EXPECT_EQ(size.importEnabled, c.enabled) << c.name;
        EXPECT_EQ(size.red, c.red) << c.name;
        EXPECT_EQ(size.label, c.label) << c.name;
    }
}

TEST(BoardFitTest, MillimetreLabelsRound) {
    BoardFitInputs in;
    const BoardSize size = UpdateBoardSize(true, Box(1.3, 2.3), true, in);
    // 1.3 less two borders is 1 in, or 25.4 mm. The board label has three decimals, the layer text
    // two in millimetres and three in inches.
    EXPECT_EQ(size.label, "25.400 x 50.800 mm");
    EXPECT_EQ(LayerSizeText(Box(1.3, 2.3), 0.15, true), "25.40 x 50.80 mm");
    EXPECT_EQ(LayerSizeText(Box(1.3, 2.3), 0.15, false), "1.000\" x 2.000\"");
    EXPECT_EQ(LayerSizeText(LayerBox(), 0.15, true), "no gerber data");
}

}  // namespace
