// User-defined symbols: loaded from the job's symbol folder, placed with
// the pad's position, orientation, mirror, polarity and the symbol's unit.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/odbpp/TODBpp.h"
#include "app/odbpp/UserSymbols.h"
#include "tests/odbpp/OdbConversionRun.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace mivra::test;

class OdbUserSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        // In millimetres: a pad 25.4 mm right of the origin and a square
        // island of 2.54 mm from the origin.
        Symbol("mmsym",
               "UNITS=MM\n$0 r254\nP 25.4 0 0 P 0 0\nS P 0\nOB 0 0 I\nOS 0 2.54\nOS 2.54 2.54\nOS 2.54 0\nOE\nSE\n");
        Symbol("island", "$0 r10\nS P 0\nOB 0 0 I\nOS 0 1\nOS 1 1\nOS 1 0\nOE\nSE\n");
        Symbol("holed",
               "S P 0\nOB 0 0 I\nOS 0 1\nOS 1 1\nOS 1 0\nOE\nOB 0.25 0.25 H\nOS 0.75 0.25\nOS 0.75 0.75\n"
               "OS 0.25 0.75\nOE\nSE\n");
        Symbol("textonly", "T 0 0 standard P 0 0.1 0.2 1 'A' 1\n");
        Symbol("nested", "$0 island\n$1 r10\nL 0 0 1 0 1 P 0\nL 0 0 1 0 0 P 0\n");
        Symbol("arcs", "$0 r10\nA 1 0 0 1 0 0 0 P 0 N\nL 0 0 1 0 7 P 0\n");
        converter.symbolsPath = env.root().string();
    }
    void Symbol(const char* name, const std::string& features) { WriteText(env.root() / name / "features", features); }

    TestEnvironment env;
    TODBpp converter;
};

TEST_F(OdbUserSymbols, PlacedInTheLayerUnitTurnedAndMirrored) {
    const struct {
        const char* layer;
        double padX, padY;  // inches, where the inner pad lands
        double regionArea;  // square inches of the island
    } cases[] = {
        // A millimetre symbol on an inch layer is scaled by 1/25.4.
        {"$0 mmsym\nP 1 1 0 P 0 0\n", 2, 1, 0.01},
        // On a millimetre layer by 1.
        {"UNITS=MM\n$0 mmsym\nP 25.4 25.4 0 P 0 0\n", 2, 1, 0.01},
        // Code 5 (mirrored, 90 degrees): the symbol point (1, 0) at (x, y - 1).
        {"$0 mmsym\nP 1 1 0 P 0 5\n", 1, 0, 0.01},
        // Code 1: (1, 0) turned clockwise to (0, -1).
        {"$0 mmsym\nP 3 3 0 P 0 1\n", 3, 2, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        const ConversionRun run = RunFeatures(converter, c.layer);
        ExpectSelectionsDefined(run.lines);
        // The inner pad: a circle of 0.254 mm = 0.01 inch, flashed once.
        EXPECT_NE(run.out.find("C,0.01000*%"), std::string::npos) << run.out;
        ASSERT_EQ(CountOf(run.out, "D03*"), 1);
        double x = 0, y = 0;
        const size_t flash = run.out.find("D03*");
        const size_t move = run.out.rfind("G01X", flash);
        ReadCoordinates(run.out.substr(move, flash - move), x, y);
        EXPECT_NEAR(x, c.padX, 1e-6);
        EXPECT_NEAR(y, c.padY, 1e-6);
        const std::vector<GerberRegion> regions = Regions(run.lines);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_NEAR(regions[0].Area(), c.regionArea, 1e-9);
        EXPECT_EQ(run.counts.features, 1);
    }
}

TEST_F(OdbUserSymbols, MirroredPlacementsFlipArcs) {
    const ConversionRun plain = RunFeatures(converter, "$0 arcs\nP 0 0 0 P 0 0\n");
    const ConversionRun mirrored = RunFeatures(converter, "$0 arcs\nP 0 0 0 P 0 4\n");
    EXPECT_EQ(CountOf(plain.out, "G03X"), 1);
    EXPECT_EQ(CountOf(mirrored.out, "G02X"), 1);
    // The line names local symbol 7, which the symbol's table lacks.
    EXPECT_EQ(CountOf(Diagnostics(converter), "user symbol LINE references undefined local symbol 7"), 2);
}

TEST_F(OdbUserSymbols, NegativePadsAndWhatCannotBeLoaded) {
    const ConversionRun negative = RunFeatures(converter, "$0 island\nP 0 0 0 N 0 0\n");
    std::vector<GerberRegion> regions = Regions(negative.lines);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_FALSE(regions[0].dark);
    EXPECT_EQ(negative.counts.features, 1);

    const ConversionRun holed = RunFeatures(converter, "$0 holed\nP 0 0 0 N 0 0\nP 5 5 0 P 0 0\n");
    regions = Regions(holed.lines);
    ASSERT_EQ(regions.size(), 2u) << "the positive placement: island dark, hole clear";
    EXPECT_TRUE(regions[0].dark);
    EXPECT_FALSE(regions[1].dark);
    EXPECT_EQ(holed.counts.skipped, 1);
    const std::string diagnostics = Diagnostics(converter);
    EXPECT_NE(diagnostics.find("negative user-defined symbol at 0.000000,0.000000 contains holes/negative surfaces"),
              std::string::npos);

    const struct {
        const char* layer;
        const char* diagnostic;
    } cases[] = {
        {"$0 textonly\nP 0 0 0 P 0 0\n", "cannot load user-defined ODB++ symbol 'textonly' (D10)"},
        {"$0 missing\nP 0 0 0 P 0 0\n", "cannot load user-defined ODB++ symbol 'missing' (D10)"},
        {"$0 ../island\nP 0 0 0 P 0 0\n", "cannot load user-defined ODB++ symbol '../island' (D10)"},
        {"$0 nested\nP 0 0 0 P 0 0\n", "user-defined symbol 'nested' uses a nested/unsupported symbol aperture"},
        {"$3 island\nL 0 0 1 1 3 P 0\n", "line at input line 2 references symbol 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        const size_t before = Diagnostics(converter).size();
        const ConversionRun run = RunFeatures(converter, c.layer);
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic, before), std::string::npos) << Diagnostics(converter);
        ExpectSelectionsDefined(run.lines);
    }
    // The nested symbol's own line still draws; its reference to "island" does not load it.
    UserSymbolRecord record;
    ASSERT_TRUE(LoadUserSymbol(env.root().c_str(), "nested", record));
    EXPECT_EQ(record.flags, kUserSymbolNestedSymbol);
    ASSERT_TRUE(LoadUserSymbol(env.root().c_str(), "mmsym", record));
    EXPECT_NEAR(record.unitScale, 1 / 25.4, 1e-15);
    EXPECT_FALSE(LoadUserSymbol(env.root().c_str(), "textonly", record));
    EXPECT_TRUE(record.stream.empty());
}

TEST(OdbUserSymbolOrientation, CombinedOrientation) {
    const struct {
        int outerCode;
        double outerAngle;
        int innerCode;
        double innerAngle;
        int code;
        double angle;
    } cases[] = {
        {9, 90, 8, 30, 9, 120}, {0, 0, 1, 0, 8, 90}, {5, 0, 0, 0, 9, 90},
        {4, 0, 4, 0, 8, 0},     {1, 0, 6, 0, 9, 90}, {8, 350, 8, 20, 8, 10},
    };
    for (const auto& c : cases) {
        int code = 0;
        double angle = 0;
        CombineOrient(c.outerCode, c.outerAngle, c.innerCode, c.innerAngle, code, angle);
        EXPECT_EQ(code, c.code) << c.outerCode << " " << c.innerCode;
        EXPECT_NEAR(angle, c.angle, 1e-9) << c.outerCode << " " << c.innerCode;
    }
    ODB_APERTURE_STRUCT symbol;
    ASSERT_TRUE(ParseStandardSymbolName("thr60x40x45x4x10", symbol));
    ScaleSymbolParams(symbol, 2);
    EXPECT_DOUBLE_EQ(symbol.params[0], 0.120);
    EXPECT_DOUBLE_EQ(symbol.params[2], 45);  // an angle
    EXPECT_DOUBLE_EQ(symbol.params[3], 4);   // a count
}

}  // namespace
