#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/gerber/ApertureList.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/GerberTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::Objects;
using mivra::test::ReadGerberText;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ListCase {
    const char* line;
    const char* aperture;  // the header line, or "" when the line is refused
};

TEST(ApertureList, LinesBecomeApertureDefinitions) {
    const ListCase cases[] = {
        {"D10 ROUND 0.050 0.050", "%ADD10C,0.050000*%"},
        {"D11 RECTANGULAR 60 30 A90", "%ADD11R,0.060000X0.030000**%"},
        {"D12 Donut 0.06 0.08", ""},
        {"D12 Donut 0.08 0.06", "%ADD12C,0.080000X0.060000*%"},
        {"D5 Round 0.05", ""},
        {"D1000 Round 0.05", ""},
        {"d10 Round 0.05", ""},
        {"D10 Hexagon 0.05", ""},
        {"D10 Round 0", ""},
        {"D10 Round 1000", ""},
        {"D14 square 20 20 A45", "%ADD14R,0.020000X0.020000*%"},
        {"D15 Oblong 0.06 0.03", "%ADD15O,0.060000X0.030000**%"},
        {"D16\tCIRCULAR\t25", "%ADD16C,0.025000*%"},
        {"D17 Round 0.05 ThisFieldIsFarLongerThanThirtyOneCharacters", ""},
    };
    Rs274dSettings format;
    for (const ListCase& c : cases) {
        std::map<int, ApertureListEntry> entries;
        bool read = ParseApertureList(c.line, &entries);
        EXPECT_EQ(read, c.aperture[0] != '\0') << c.line;
        if (!read) continue;
        std::string header = BuildRs274xHeader(format, entries);
        EXPECT_NE(header.find(std::string(c.aperture) + "\r\n"), std::string::npos) << c.line << "\n" << header;
    }
}

TEST(ApertureList, LaterLinesReplaceEarlierOnes) {
    std::map<int, ApertureListEntry> entries;
    ASSERT_TRUE(ParseApertureList("D10 Round 0.05\nD10 Square 0.07 0.07\r\n", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[10].type, kListSquare);
    EXPECT_DOUBLE_EQ(entries[10].p[0], 0.07);
}

TEST(ApertureList, HeaderCarriesTheNumberFormat) {
    Rs274dSettings format;
    format.zeroOmission = 'D';
    format.integerDigits = 2;
    format.decimalDigits = 3;
    format.inch = false;
    format.absolute = false;
    std::map<int, ApertureListEntry> entries;
    ParseApertureList("D10 Round 1.5", &entries);
    EXPECT_EQ(BuildRs274xHeader(format, entries), "%FSDIX23Y23*%\r\n%MOMM*%\r\n%ADD10C,1.500000*%\r\n%LPD*%\r\n");
    // "D" (no omission) leaves the reader at leading omission.
    auto layer = ReadGerberText("%FSDAX23Y23*%\nX1Y1D02*X2Y1D01*\n");
    EXPECT_EQ(layer->zeroOmission, 'L');
}

TEST(ApertureList, Rs274dLayerReadWithItsList) {
    const std::string layerText = ReadFile(mivra::test::TestDataPath("gerber/rs274d.gbr"));
    ASSERT_FALSE(layerText.empty());
    auto plain = ReadGerberText(layerText);
    EXPECT_EQ(plain->MissingDCodes(), (std::vector<int>{10, 11, 12}));

    std::map<int, ApertureListEntry> entries;
    ASSERT_TRUE(ReadApertureList(mivra::test::TestDataPath("gerber/rs274d.apt").c_str(), &entries));
    EXPECT_EQ(entries.size(), 3u);
    Rs274dSettings format;
    auto layer = ReadGerberText(BuildRs274xHeader(format, entries) + layerText);
    EXPECT_FALSE(layer->failed);
    EXPECT_FALSE(layer->HasMissingApertures());
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->aperture->shapeType, kShapeCircle);
    EXPECT_EQ(objects[0]->aperture->parameters, (std::vector<double>{0.01}));
    EXPECT_EQ(objects[1]->aperture->shapeType, kShapeRectangle);
    EXPECT_EQ(objects[1]->aperture->parameters, (std::vector<double>{0.06, 0.03}));
    EXPECT_EQ(objects[2]->aperture->shapeType, kShapePolygon);
    EXPECT_EQ(objects[2]->aperture->Parameter(1), 8.0);
    EXPECT_DOUBLE_EQ(objects[2]->aperture->Parameter(2), 22.5);
    // The octagon's flats are 50 thousandths apart.
    EXPECT_NEAR(objects[2]->aperture->Parameter(0) * std::cos(3.141592653589793 / 8), 0.05, 1e-6);
}

TEST(ApertureList, UnreadableListGivesNothing) {
    std::map<int, ApertureListEntry> entries;
    EXPECT_FALSE(ReadApertureList("/nonexistent/list.apt", &entries));
    EXPECT_FALSE(ParseApertureList("* only a comment\n\n", &entries));
}

// The RS-274-D example of the corpus with its aperture file.
TEST(ApertureList, CorpusRs274dExampleWithItsApertureFile) {
    auto layerPath = mivra::test::CorpusPath("gerbv/example/ekf/l1.off");
    auto listPath = mivra::test::CorpusPath("gerbv/example/ekf/ekf.gap");
    if (!layerPath || !listPath) GTEST_SKIP() << "corpus gerbv/example/ekf not present";
    const std::string layerText = ReadFile(*layerPath);
    auto plain = ReadGerberText(layerText);
    ASSERT_TRUE(plain->HasMissingApertures());
    std::map<int, ApertureListEntry> entries;
    ASSERT_TRUE(ReadApertureList(listPath->c_str(), &entries));
    Rs274dSettings format;
    auto layer = ReadGerberText(BuildRs274xHeader(format, entries) + layerText);
    EXPECT_FALSE(layer->failed);
    EXPECT_FALSE(layer->HasMissingApertures());
    int flashes = 0;
    for (const GerberObject* object : Objects(*layer)) {
        ASSERT_NE(object->aperture, nullptr);
        flashes += object->kind == kObjectFlash;
    }
    EXPECT_GT(flashes, 0);
    // The list sizes the layer: its box grows past the bare coordinates.
    EXPECT_LT(layer->minX, plain->minX);
}

}  // namespace
