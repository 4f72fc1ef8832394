/*
 * Reads short Gerber texts and inspects the apertures they leave in the layer. Standard shapes sit
 * on a linked list followed through next, and the further primitives of a macro hang from the
 * first through nextPrimitive. Later tests check the radius each aperture reports at 1000 dots per
 * inch and how a prepared footprint is stamped into a one-bit raster. The aperture pointers are
 * borrowed, so the layer has to stay alive as long as they are used.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureLine.h"
#include "app/gerber/ApertureOrbround.h"
#include "app/gerber/ApertureThermal.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/GerberTestSupport.h"

namespace {

using mivra::test::Objects;
using mivra::test::ReadGerberText;

// Follows next only, so macro primitives reached through nextPrimitive are not visited from here.
// The vector copies pointers, not apertures.
std::vector<const Aperture*> StandardApertures(const Gerber& layer) {
    std::vector<const Aperture*> list;
    for (const Aperture* aperture = layer.standardList.head; aperture; aperture = aperture->next)
        list.push_back(aperture);
    return list;
}

// Returns the first match, or null when there is none. Negative codes are valid arguments: a
// standard aperture is also listed under its negated code.
const Aperture* Find(const Gerber& layer, int dCode) {
    for (const Aperture* aperture : StandardApertures(layer)) {
        if (aperture->dCode == dCode) return aperture;
    }
    return nullptr;
}

struct StandardApertureCase {
    const char* definition;
    ApertureShapeType shapeType;
    std::vector<double> parameters;
    double radius;  // at 1000 dots per inch, no growth
};

// At 1000 dots per inch a circle of 0.050 gives 25 + 1 = 26 and an obround 0.06 long gives 30 + 1
// = 31, while a rectangle and a polygon get half their size with nothing added. A circle of size 0
// still reports 1.5. A polygon with two corners and a rectangle with one side report 0.
TEST(ApertureDefinition, StandardShapesWithHoles) {
    const StandardApertureCase cases[] = {
        {"%ADD10C,0.010*%", ApertureShapeType::kCircle, {0.010}, 6},
        {"%ADD10C,0.050X0.025*%", ApertureShapeType::kCircle, {0.050, 0.025}, 26},
        {"%ADD10C,0.050X0.025X0.030*%", ApertureShapeType::kCircle, {0.050, 0.025, 0.030}, 26},
        {"%ADD10R,0.06X0.03*%", ApertureShapeType::kRectangle, {0.06, 0.03}, 30},
        {"%ADD10R,0.06X0.03X0.01*%", ApertureShapeType::kRectangle, {0.06, 0.03, 0.01}, 30},
        {"%ADD10O,0.06X0.03X0.01*%", ApertureShapeType::kObround, {0.06, 0.03, 0.01}, 31},
        {"%ADD10P,0.1X6X30*%", ApertureShapeType::kPolygon, {0.1, 6, 30}, 50},
        {"%ADD10P,0.1X2*%", ApertureShapeType::kPolygon, {0.1, 2}, 0},
        {"%ADD10C,0*%", ApertureShapeType::kCircle, {0}, 1.5},
        {"%ADD10R,0.06*%", ApertureShapeType::kRectangle, {0.06}, 0},
    };
    for (const StandardApertureCase& c : cases) {
        auto layer = ReadGerberText(std::string(c.definition) + "\nD10*X0Y0D03*\n");
        const Aperture* positive = Find(*layer, 10);
        const Aperture* negative = Find(*layer, -10);
        ASSERT_NE(positive, nullptr) << c.definition;
        ASSERT_NE(negative, nullptr) << c.definition;
        // One definition makes two neighbours on the list, the given code followed by its
        // negation, with equal parameters.
        EXPECT_EQ(positive->next, negative) << c.definition;
        EXPECT_EQ(positive->shapeType, c.shapeType) << c.definition;
        EXPECT_EQ(positive->parameters, c.parameters) << c.definition;
        EXPECT_EQ(negative->parameters, c.parameters) << c.definition;
        EXPECT_DOUBLE_EQ(positive->dotsPerUnit, 1000.0) << c.definition;
        // GetRadius is not a const method, hence the cast; the aperture itself was not created
        // const.
        EXPECT_DOUBLE_EQ(const_cast<Aperture*>(positive)->GetRadius(), c.radius) << c.definition;
    }
}

TEST(ApertureDefinition, MillimetreUnitsScaleTheAperture) {
    auto layer = ReadGerberText("%MOMM*%\n%ADD10C,0.254*%\nD10*X0Y0D03*\n");
    EXPECT_NEAR(Find(*layer, 10)->dotsPerUnit, 1000 / 25.4, 1e-9);
}

// D5 is defined here but selecting it has no effect: D10 stays current, and the flash uses it.
TEST(ApertureDefinition, CodesBelowTenCannotBeSelected) {
    auto layer = ReadGerberText("%ADD5C,0.01*%\n%ADD10C,0.02*%\nD10*D5*X0Y0D03*\n");
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->aperture->dCode, 10);
}

// The instance's 0.08 and 0.06 replace $1 and $2. The leading 7 is kept in primitiveCode and left
// out of the parameters. Unlike a standard shape, a macro gets no twin under the negated code.
TEST(ApertureMacro, ThermalInstanceTakesItsParameters) {
    auto layer = ReadGerberText("%AMTHERM*7,0,0,$1,$2,0.01,45*%\n%ADD13THERM,0.08X0.06*%\nD13*X0Y0D03*\n");
    const Aperture* thermal = Find(*layer, 13);
    ASSERT_NE(thermal, nullptr);
    EXPECT_NE(dynamic_cast<const apThermalCross*>(thermal), nullptr);
    EXPECT_EQ(thermal->parameters, (std::vector<double>{0, 0, 0.08, 0.06, 0.01, 45}));
    EXPECT_EQ(thermal->macroName, "THERM");
    EXPECT_EQ(thermal->primitiveCode, 7);
    EXPECT_EQ(Find(*layer, -13), nullptr);
}

// With $1 = 3 and $2 = 0.5, $3 is 3 x 0.5 = 1.5 and $4 is 1.5 + 0.5 = 2, so variables are
// evaluated in order and can build on earlier ones. The letter x multiplies.
TEST(ApertureMacro, VariablesAndArithmetic) {
    auto layer = ReadGerberText(
        "%AMVARS*\n$3=$1x0.5*\n$4=$3+$2*\n1,1,$3,$4,-$2,0*\n"
        "21,1,2x$1-1,(1+2)x3,-2^2,0-1,$1/0*%\n"
        "%ADD20VARS,3X0.5*%\nD20*X0Y0D03*\n");
    const Aperture* circle = Find(*layer, 20);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->parameters, (std::vector<double>{1, 1.5, 2.0, -0.5, 0}));
    ASSERT_NE(circle->nextPrimitive, nullptr);
    // A chained primitive has code -1, so it is reached through the first one, not by its own
    // number.
    EXPECT_EQ(circle->nextPrimitive->dCode, -1);
    // 2x3-1 is 5 and (1+2)x3 is 9. -2^2 is -4, because the power binds tighter than the sign.
    // Division by zero gives 0 instead of an error or infinity.
    EXPECT_EQ(circle->nextPrimitive->parameters, (std::vector<double>{1, 5, 9, -4, -1, 0}));
}

// The comment primitive leaves no aperture, even with a comma in its text. Code 3 is not a known
// primitive, yet it keeps its place in the chain as apUnknown.
TEST(ApertureMacro, PrimitivesChainAndFlashTogether) {
    auto layer = ReadGerberText(
        "%AMTHREE*\n0 a comment, with a comma*\n1,1,0.1,0,0*\n21,1,0.1,0.02,0,0,90*\n3,1,2*\n%\n"
        "%ADD13THREE*%\nD13*X100Y200D03*\n");
    const Aperture* first = Find(*layer, 13);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<const apSpecialCircle*>(first), nullptr);
    const Aperture* second = first->nextPrimitive;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(dynamic_cast<const apLineCenter*>(second), nullptr);
    const Aperture* third = second->nextPrimitive;
    ASSERT_NE(third, nullptr);
    EXPECT_NE(dynamic_cast<const apUnknown*>(third), nullptr);
    EXPECT_EQ(third->renderState, 2);
    EXPECT_EQ(third->nextPrimitive, nullptr);
    EXPECT_EQ(second->dCode, -1);
    EXPECT_EQ(third->dCode, -1);
    auto objects = Objects(*layer);
    // One D03 yields three flash objects, one for each primitive in chain order.
    ASSERT_EQ(objects.size(), 3u);
    for (const GerberObject* object : objects) {
        EXPECT_EQ(object->kind, kObjectFlash);
        EXPECT_DOUBLE_EQ(object->a, 100);
    }
    EXPECT_EQ(objects[1]->aperture, second);
}

// D14 names a macro that was never defined, so it is reported as missing. Reading goes on, and D10
// is still defined and used.
TEST(ApertureMacro, UndefinedMacroCreatesNothing) {
    auto layer = ReadGerberText("%ADD14NOPE,1*%\nD14*X0Y0D03*\n%ADD10C,0.01*%\nD10*X0Y0D03*\n");
    EXPECT_EQ(layer->MissingDCodes(), (std::vector<int>{14}));
}

// The outline announces 3000 points and brings more numbers than the array holds. Storage stops
// exactly at kMaxParameters with a warning, so the announced count is larger than what is stored,
// and code that walks the points must respect the stored count.
TEST(ApertureMacro, TooManyModifiersStopAtTheParameterArray) {
    std::string modifiers = "4,1,3000";
    for (int i = 0; i < 3000; ++i) modifiers += ",0.1";
    auto layer = ReadGerberText("%AMBIG*" + modifiers + "*%\n%ADD15BIG*%\nD15*X0Y0D03*\n");
    const Aperture* outline = Find(*layer, 15);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->ParameterCount(), Aperture::kMaxParameters);
    EXPECT_FALSE(layer->warnings.empty());
    // Every read of the outline stays inside its parameters.
    EXPECT_GE(const_cast<Aperture*>(outline)->GetRadius(), 0.0);
}

// Macro text evaluated for instances is bounded by the size of the file, so
// a small file cannot keep the reader busy for hours.
TEST(ApertureMacro, MacroArithmeticIsBoundedByTheFileSize) {
    // Pieces of 250 digits plus a comma are added until the modifiers reach about 20000
    // characters.
    const std::string piece(250, '1');
    std::string modifiers = "1";
    while (modifiers.size() < 20000) modifiers += "," + piece;
    std::string text = "%AMBIG*1," + modifiers + "*%\n";
    // 700 instances evaluate about 14 million characters of macro text, from a file of roughly 30
    // thousand.
    for (int i = 0; i < 700; ++i) text += "%ADD" + std::to_string(10 + i) + "BIG*%\n";
    auto layer = ReadGerberText(text + "D10*X0Y0D03*\n");
    EXPECT_TRUE(layer->failed);
    EXPECT_NE(layer->errorText.find("macro arithmetic"), std::string::npos) << layer->errorText;
    // Fewer instances are read.
    text = "%AMBIG*1," + modifiers + "*%\n";
    // 100 instances need about 2 million characters and must pass, so the limit has to lie between
    // the two loads.
    for (int i = 0; i < 100; ++i) text += "%ADD" + std::to_string(10 + i) + "BIG*%\n";
    layer = ReadGerberText(text + "D10*X0Y0D03*\n");
    EXPECT_FALSE(layer->failed) << layer->errorText;
}

// Exposure 2 reverses the state left by what came before. The radii are asked for in drawing
// order, circle first, and their results are dropped; after the dark circle the macro has to come
// out clear.
TEST(ApertureMacro, ExposureTwoTogglesAfterAStandardCircle) {
    auto layer = ReadGerberText("%AMX*1,2,0.1,0,0*%\n%ADD10C,0.01*%\n%ADD11X*%\nD10*X0Y0D03*\nD11*X0Y0D03*\n");
    Aperture* circle = const_cast<Aperture*>(Find(*layer, 10));
    Aperture* macro = const_cast<Aperture*>(Find(*layer, 11));
    circle->GetRadius();
    macro->GetRadius();
    EXPECT_EQ(macro->invert, 1);
    EXPECT_TRUE(macro->DrawnClear());
}

// The thermal counts its 100 dots of offset and its outer radius of 40 twice each, giving 280. The
// macro polygon reports its full diameter of 100, where the standard polygon reports half. The
// line reports its far end without its width, and the outline its largest coordinate.
TEST(ApertureRadius, MacroPrimitivesReportTheirExtent) {
    auto layer = ReadGerberText(
        "%AMT*7,0.1,0,0.08,0.06,0.01,0*%\n%AMP*5,1,6,0,0,0.1,0*%\n%AML*20,1,0.01,0,0,0.1,0,0*%\n"
        "%AMO*4,1,3,0,0,0.1,0,0.1,0.1,0,0,0*%\n"
        "%ADD10T*%\n%ADD11P*%\n%ADD12L*%\n%ADD13O*%\nD10*X0Y0D03*\n");
    struct Expected {
        int dCode;
        double radius;
    };
    for (Expected e : {Expected{10, 2 * 100 + 2 * 40}, Expected{11, 100}, Expected{12, 100}, Expected{13, 100}}) {
        EXPECT_DOUBLE_EQ(const_cast<Aperture*>(Find(*layer, e.dCode))->GetRadius(), e.radius) << e.dCode;
    }
}

// A 3 x 3 block rendered by hand: stamping walks only the edge lists.
class StampTest : public ::testing::Test {
protected:
    // The order matters: the footprint has to be filled before BuildStampLists derives the spans
    // and edges from it. The aperture only borrows bits_, and since members are destroyed in
    // reverse order, the layer goes before the raster does.
    void SetUp() override {
        layer_ = ReadGerberText("%ADD10C,0.01*%\nD10*X0Y0D03*\n");
        aperture_ = const_cast<Aperture*>(Find(*layer_, 10));
        aperture_->scratch = Aperture::ScratchPad::Create(3);
        for (int y = -1; y <= 1; ++y) {
            for (int x = -1; x <= 1; ++x) aperture_->scratch->Set(x, y, 1);
        }
        aperture_->targetBits = bits_.data();
        aperture_->targetRowBytes = kRowBytes;
        aperture_->targetWidth = kRowBytes * 8;
        aperture_->targetHeight = kRows;
        aperture_->scratch->BuildStampLists(*aperture_);
    }

    // The highest bit of a byte is the leftmost pixel: x = 9 lies in byte 1 under mask 0x40. There
    // is no range check, so x and y must stay within 0 to 31.
    bool Bit(int x, int y) const { return (bits_[y * kRowBytes + x / 8] & (0x80 >> (x % 8))) != 0; }
    int SetBits() const {
        int count = 0;
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kRowBytes * 8; ++x) count += Bit(x, y);
        }
        return count;
    }

    static constexpr int kRowBytes = 4;
    static constexpr int kRows = 32;
    std::vector<uint8_t> bits_ = std::vector<uint8_t>(kRowBytes * kRows, 0);
    std::unique_ptr<Gerber> layer_;
    Aperture* aperture_ = nullptr;
};

// Each of the three rows is one unbroken run from -1 to 1, giving three spans, and each row has
// one cell on its right edge.
TEST_F(StampTest, SpansAndEdgeListsDescribeTheBlock) {
    int spans = 0;
    for (const ApertureSpanNode* span = aperture_->spanList; span; span = span->next) {
        EXPECT_EQ(span->xStart, -1);
        EXPECT_EQ(span->xEnd, 1);
        ++spans;
    }
    EXPECT_EQ(spans, 3);
    int right = 0;
    for (const ApertureEdgeNode* node = aperture_->edgeLists[2]; node; node = node->next) ++right;
    EXPECT_EQ(right, 3);
}

// The first stamp covers columns and rows 9 to 11, nine cells. Moving right adds only column 12,
// so 9 - 1 + 3 = 11, and the cleared cell stays clear. Repeating the position changes nothing. A
// new value at the same position redraws the whole block: nine cells are cleared and two of column
// 9 remain.
TEST_F(StampTest, MovingOneCellSetsOnlyTheLeadingEdge) {
    aperture_->Stamp(10, 10, 1);
    EXPECT_EQ(SetBits(), 9);
    // Clearing a cell of the old footprint shows that it is not redrawn.
    bits_[9 * kRowBytes + 1] &= static_cast<uint8_t>(~(0x80 >> 1));  // (9, 9)
    aperture_->Stamp(11, 10, 1);
    EXPECT_FALSE(Bit(9, 9));
    EXPECT_TRUE(Bit(12, 9));
    EXPECT_TRUE(Bit(12, 11));
    EXPECT_EQ(SetBits(), 11);
    aperture_->Stamp(11, 10, 1);
    EXPECT_EQ(SetBits(), 11);
    aperture_->Stamp(11, 10, 0);
    EXPECT_EQ(SetBits(), 2);
}

// At (0, 0) only the cells with x and y of 0 or 1 lie on the raster, hence 4. The stamp at (-1, 0)
// touches two cells already set. The one at (32, 32) adds just its corner (31, 31), making 5, and
// the last lies wholly outside.
TEST_F(StampTest, StampsAtTheEdgeStayInsideTheRaster) {
    aperture_->Stamp(0, 0, 1);
    EXPECT_EQ(SetBits(), 4);
    aperture_->Stamp(-1, 0, 1);
    aperture_->Stamp(kRowBytes * 8, kRows, 1);
    aperture_->Stamp(-1000000, 2000000000, 1);
    EXPECT_EQ(SetBits(), 5);
}

TEST(ScratchPad, DrawLineAndFillRows) {
    auto pad = Aperture::ScratchPad::Create(10);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->side, 20);
    EXPECT_EQ(pad->half, 8);
    // Three lines outline a triangle with corners (-3, -3), (3, 0) and (-3, 3), in coordinates
    // centred on zero. On the first line x = 0 falls at y = -1.5, which is drawn at -2.
    pad->DrawLine(-3, -3, 3, 0, 1);
    pad->DrawLine(-3, -3, -3, 3, 1);
    pad->DrawLine(-3, 3, 3, 0, 1);
    EXPECT_EQ(pad->Get(0, -2), 1);
    // Filling has to follow the outline. It sets the cells between the edges of each row, so (0,
    // 0) becomes set while (4, 0), beyond the tip, stays empty.
    pad->FillRows();
    EXPECT_EQ(pad->Get(0, 0), 1);
    EXPECT_EQ(pad->Get(-2, 2), 1);
    EXPECT_EQ(pad->Get(4, 0), 0);
    // Writing far outside the pad is ignored and reading there gives 0. Create returns null for a
    // negative or an excessive size, so its result has to be checked before use.
    pad->Set(1000, 1000, 1);
    EXPECT_EQ(pad->Get(1000, 1000), 0);
    EXPECT_EQ(Aperture::ScratchPad::Create(-1), nullptr);
    EXPECT_EQ(Aperture::ScratchPad::Create(1 << 20), nullptr);
}

}  // namespace
