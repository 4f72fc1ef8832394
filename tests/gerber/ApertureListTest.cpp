/*
 * Follows an RS-274-D aperture list from text to drawn copper. List text is parsed into a map
 * keyed by D code, the entries become an RS-274X header, and that header goes in front of the
 * layer's bare coordinate data. The early tests compare exact strings; the later ones merge a list
 * into the table of codes a layer lacks, write the result into a temporary folder and compare what
 * is drawn. The table has to be taken from the layer before the merge, because the merge only
 * fills codes already in it. Tests that need the corpus or gerbv skip themselves when those are
 * absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/gerber/ApertureList.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/GerberTestSupport.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::CopperGrid;
using mivra::test::GridFromRendered;
using mivra::test::Objects;
using mivra::test::ReadGerberText;

// Binary mode keeps the "\r\n" endings that the exact comparisons depend on. A file that cannot be
// opened gives an empty string rather than an error, which is why the fixture test asserts that
// its text is not empty.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ListCase {
    const char* line;
    const char* aperture;  // the header line, or "" when the line is refused
};

// Sizes such as 60 or 25 are expected in the header as thousandths (0.060000, 0.025000), while
// 0.06 passes through unscaled. Keywords match in upper, lower or mixed case, but the D of the
// code must be a capital. Codes 5 and 1000, a size of 0 or 1000, and a donut whose hole exceeds
// its outside are refused. The standard R shape has no rotation parameter, so A90 and A45 leave no
// trace in the definition.
TEST(ApertureList, LinesBecomeApertureDefinitions) {
    const ListCase cases[] = {
        {"D10 ROUND 0.050 0.050", "%ADD10C,0.050000*%"},
        {"D11 RECTANGULAR 60 30 A90", "%ADD11R,0.060000X0.030000*%"},
        {"D12 Donut 0.06 0.08", ""},
        {"D12 Donut 0.08 0.06", "%ADD12C,0.080000X0.060000*%"},
        {"D5 Round 0.05", ""},
        {"D1000 Round 0.05", ""},
        {"d10 Round 0.05", ""},
        {"D10 Hexagon 0.05", ""},
        {"D10 Round 0", ""},
        {"D10 Round 1000", ""},
        {"D14 square 20 20 A45", "%ADD14R,0.020000X0.020000*%"},
        {"D15 Oblong 0.06 0.03", "%ADD15O,0.060000X0.030000*%"},
        // Eight corners turned by the angle, never the angle as the count.
        {"D18 OCTAGONAL 50 A10", "%ADD18P,0.050000X8X10.000000*%"},
        {"D19 Octagon 0.05", "%ADD19P,0.050000X8X0.000000*%"},
        {"D16\tCIRCULAR\t25", "%ADD16C,0.025000*%"},
        {"D17 Round 0.05 ThisFieldIsFarLongerThanThirtyOneCharacters", ""},
    };
    Rs274dSettings format;
    for (const ListCase& c : cases) {
        // A fresh map for each case keeps an entry from an earlier line from satisfying a later
        // one.
        std::map<int, ApertureListEntry> entries;
        bool read = ParseApertureList(c.line, &entries);
        EXPECT_EQ(read, c.aperture[0] != '\0') << c.line;
        if (!read) continue;
        std::string header = BuildRs274xHeader(format, entries);
        // Searching with the line ending attached makes "\r\n" part of the check, while the
        // header's other lines stay free to vary.
        EXPECT_NE(header.find(std::string(c.aperture) + "\r\n"), std::string::npos) << c.line << "\n" << header;
    }
}

// Both lines use key 10, so one entry remains, with type and size both from the second line. The
// text mixes "\n" and "\r\n", so either ending has to be accepted.
TEST(ApertureList, LaterLinesReplaceEarlierOnes) {
    std::map<int, ApertureListEntry> entries;
    ASSERT_TRUE(ParseApertureList("D10 Round 0.05\nD10 Square 0.07 0.07\r\n", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[10].type, kListSquare);
    EXPECT_DOUBLE_EQ(entries[10].p[0], 0.07);
}

// The whole string is compared, so the order counts as well: units stand before the aperture sizes
// measured in them. 'D' is copied after FS, absolute = false gives I, and 2 and 3 digits give 23
// for both axes. The size 1.5 stays 1.5 under MM.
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

// The plain read is the control: it shows that codes 10, 11 and 12 really are missing, so the
// later success can only come from the header.
TEST(ApertureList, Rs274dLayerReadWithItsList) {
    const std::string layerText = ReadFile(mivra::test::TestDataPath("gerber/rs274d.gbr"));
    ASSERT_FALSE(layerText.empty());
    auto plain = ReadGerberText(layerText);
    EXPECT_EQ(plain->MissingDCodes(), (std::vector<int>{10, 11, 12}));

    std::map<int, ApertureListEntry> entries;
    ASSERT_TRUE(ReadApertureList(mivra::test::TestDataPath("gerber/rs274d.apt").c_str(), &entries));
    EXPECT_EQ(entries.size(), 3u);
    Rs274dSettings format;
    // The header has to come first, because an aperture must be defined before the coordinate data
    // selects it.
    auto layer = ReadGerberText(BuildRs274xHeader(format, entries) + layerText);
    EXPECT_FALSE(layer->failed);
    EXPECT_FALSE(layer->HasMissingApertures());
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->aperture->shapeType, ApertureShapeType::kCircle);
    EXPECT_EQ(objects[0]->aperture->parameters, (std::vector<double>{0.01}));
    EXPECT_EQ(objects[1]->aperture->shapeType, ApertureShapeType::kRectangle);
    EXPECT_EQ(objects[1]->aperture->parameters, (std::vector<double>{0.06, 0.03}));
    EXPECT_EQ(objects[2]->aperture->shapeType, ApertureShapeType::kPolygon);
    // For a polygon, parameter 0 is the outer diameter, 1 the number of corners and 2 the
    // rotation, so this octagon has 8 corners and no turn.
    EXPECT_EQ(objects[2]->aperture->Parameter(1), 8.0);
    EXPECT_DOUBLE_EQ(objects[2]->aperture->Parameter(2), 0.0);
    EXPECT_NEAR(objects[2]->aperture->Parameter(0), 0.05, 1e-9);
}

// False means that no entry was obtained, whatever the cause: a file that cannot be opened, or
// readable text holding just a comment and a blank line.
TEST(ApertureList, UnreadableListGivesNothing) {
    std::map<int, ApertureListEntry> entries;
    EXPECT_FALSE(ReadApertureList("/nonexistent/list.apt", &entries));
    EXPECT_FALSE(ParseApertureList("* only a comment\n\n", &entries));
}

// The RS-274-D example of the corpus with its aperture file.
TEST(ApertureList, CorpusRs274dExampleWithItsApertureFile) {
    auto layerPath = mivra::test::CorpusPath("gerbv/example/ekf/l1.off");
    auto listPath = mivra::test::CorpusPath("gerbv/example/ekf/ekf.gap");
    // Both paths are optional values, and the code below dereferences them, so the skip has to
    // come first.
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
        // The comparison adds 1 for a flash and 0 for anything else.
        flashes += object->kind == kObjectFlash;
    }
    EXPECT_GT(flashes, 0);
    // The list sizes the layer: its box grows past the bare coordinates.
    EXPECT_LT(layer->minX, plain->minX);
}

// Builds an entry whose numbers depend on the type. For a square or an octagon the second number
// is the angle, for a donut it is the hole, and for a rectangle or an oblong it is the second
// side, with the angle third. Numbers not given are 0.
ApertureListEntry Entry(int dCode, int type, double p0, double p1 = 0, double p2 = 0) {
    ApertureListEntry entry;
    entry.dCode = dCode;
    entry.type = type;
    entry.p[0] = p0;
    entry.p[1] = p1;
    entry.p[2] = p2;
    return entry;
}

// Each entry is printed, compared as text and parsed again. A square of 20 turned by 45 prints its
// side twice and then A45.0000, and the reader has to fold that back into one side and one angle.
// The 20 comes back as 20, not 0.020, so scaling to thousandths belongs to building the header,
// not to parsing.
TEST(ApertureList, EntriesBecomeListLinesThatReadBackTheSame) {
    const struct {
        ApertureListEntry entry;
        const char* line;
    } cases[] = {
        {Entry(10, kListRound, 0.05), "D10\t         Round\t0.05000\t0.05000"},
        {Entry(11, kListSquare, 20, 45), "D11\t        Square\t20.00000\t20.00000\tA45.0000"},
        {Entry(12, kListRectangle, 60, 30, 90), "D12\t      Rectange\t60.00000\t30.00000\tA90.0000"},
        {Entry(13, kListDonut, 0.08, 0.06), "D13\t         Donut\t0.08000\t0.06000"},
        {Entry(14, kListOctagon, 50, 10), "D14\t       Octagon\t50.00000\t50.00000\tA10.0000"},
        {Entry(15, kListOblong, 0.06, 0.03, 0), "D15\t        Oblong\t0.06000\t0.0300\tA0.0000"},
        {Entry(16, kListUndefined, 1), ""},
    };
    for (const auto& c : cases) {
        const std::string line = FormatApertureListLine(c.entry);
        EXPECT_EQ(line, c.line);
        // An undefined entry prints as an empty line, so there is nothing to read back.
        if (line.empty()) continue;
        std::map<int, ApertureListEntry> read;
        ASSERT_TRUE(ParseApertureList(line, &read)) << line;
        EXPECT_EQ(read[c.entry.dCode].type, c.entry.type) << line;
        // The tolerance of 1e-4 leaves room for the rounding to four or five printed decimals.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(read[c.entry.dCode].p[k], c.entry.p[k], 1e-4) << line << " p" << k;
    }
}

// D12 and D30 are not in the table, so they survive, rewritten in the standard layout. The old
// round D10 gives way to the table's oblong, which is written after the kept codes together with
// the new D11. The line "garbage" is dropped.
TEST(ApertureList, SavingKeepsTheOtherCodesOfAnExistingList) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "list.APT").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before SaveApertureList reads it.
    std::ofstream(path, std::ios::binary) << "D12 Round 0.02\nD10 Round 0.05\nD30 Square 0.04 0.04\ngarbage\n";
    const std::vector<ApertureListEntry> table = {Entry(10, kListOblong, 0.06, 0.03), Entry(11, kListRound, 0.01)};
    ASSERT_TRUE(SaveApertureList(path.c_str(), table));
    EXPECT_EQ(ReadFile(path),
              "D12\t         Round\t0.02000\t0.02000\r\n"
              "D30\t        Square\t0.04000\t0.04000\tA0.0000\r\n"
              "D10\t        Oblong\t0.06000\t0.0300\tA0.0000\r\n"
              "D11\t         Round\t0.01000\t0.01000\r\n");
    // A table of undefined entries writes nothing.
    const std::string empty = (env.root() / "empty.APT").string();
    EXPECT_FALSE(SaveApertureList(empty.c_str(), {Entry(10, kListUndefined, 0)}));
    EXPECT_FALSE(std::filesystem::exists(empty));
}

// The layer lacks 10, 11 and 12. D11 fills the second table row, D40 matches no row and is not
// added, so the call returns 1 and the table keeps its size.
TEST(ApertureList, AppliedListFillsOnlyTheTablesCodes) {
    auto layer = ReadGerberText(ReadFile(mivra::test::TestDataPath("gerber/rs274d.gbr")));
    std::vector<ApertureListEntry> table = MissingApertureTable(*layer);
    ASSERT_EQ(table.size(), 3u);
    std::map<int, ApertureListEntry> list;
    ASSERT_TRUE(ParseApertureList("D11 Round 0.02\nD40 Round 0.03\n", &list));
    EXPECT_EQ(ApplyApertureList(list, table), 1);
    EXPECT_EQ(table[0].type, kListUndefined);
    EXPECT_EQ(table[1].type, kListRound);
    EXPECT_EQ(CountDefinedApertures(table), 1);
    const Rs274dSettings format = LayerNumberFormat(*layer);
    // The first 24 characters are the format line (13 plus "\r\n") and the unit line (7 plus
    // "\r\n"); the definitions after them are not compared here.
    EXPECT_EQ(BuildRs274xHeader(format, table).substr(0, 24), "%FSLAX23Y23*%\r\n%MOIN*%\r\n");
}

// The layer file written with the list's apertures draws exactly what the
// same board written by hand as RS-274X draws.
TEST(ApertureList, WrittenLayerRendersAsItsHandWrittenTwin) {
    mivra::test::TestEnvironment env;
    const std::string layerPath = mivra::test::TestDataPath("gerber/rs274d.gbr").string();
    auto layer = ReadGerberText(ReadFile(layerPath));
    std::vector<ApertureListEntry> table = MissingApertureTable(*layer);
    std::map<int, ApertureListEntry> list;
    ASSERT_TRUE(ReadApertureList(mivra::test::TestDataPath("gerber/rs274d.apt").c_str(), &list));
    // All three missing codes must be filled, or the written file would still lack an aperture and
    // the rendering below would prove nothing.
    ASSERT_EQ(ApplyApertureList(list, table), 3);
    const std::string out = (env.root() / "out.gbr").string();
    ASSERT_TRUE(WriteRs274xLayerFile(layerPath.c_str(), out.c_str(), LayerNumberFormat(*layer), table));
    // The tail of the output, as long as the input, must equal the input byte for byte: the header
    // is put in front and the coordinate data is left unchanged.
    EXPECT_EQ(ReadFile(out).substr(ReadFile(out).size() - ReadFile(layerPath).size()), ReadFile(layerPath));

    // Both files go through the same settings, so a difference in the grids can only come from the
    // files. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    auto render = [](const std::string& path) {
        CNCGerber renderer(path, true, false);
        EXPECT_TRUE(renderer.Parse(1000, 0, false, false, 0, false)) << path;
        return GridFromRendered(renderer.Render(false, false));
    };
    const CopperGrid written = render(out);
    const CopperGrid twin = render(mivra::test::TestDataPath("gerber/rs274d-twin.gbr").string());
    // Two empty rasters would also compare equal, so some copper is required first.
    EXPECT_GT(written.Count(), 0);
    EXPECT_EQ(written.width, twin.width);
    EXPECT_EQ(written.height, twin.height);
    EXPECT_TRUE(written.cells == twin.cells);
}

// The two calls fail on different sides, the first on a source that does not exist, the second on
// a target folder that does not exist. The first has a target already in place, whose content must
// still be "previous" afterwards.
TEST(ApertureList, FailedWritesKeepThePreviousFile) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "out.gbr").string();
    std::ofstream(out, std::ios::binary) << "previous";
    const std::vector<ApertureListEntry> table = {Entry(10, kListRound, 0.05)};
    EXPECT_FALSE(WriteRs274xLayerFile((env.root() / "absent.gbr").c_str(), out.c_str(), Rs274dSettings{}, table));
    EXPECT_EQ(ReadFile(out), "previous");
    const std::string layer = mivra::test::TestDataPath("gerber/rs274d.gbr").string();
    EXPECT_FALSE(WriteRs274xLayerFile(layer.c_str(), (env.root() / "no/such/folder/out.gbr").c_str(),
                                      Rs274dSettings{}, table));
}

// A rectangle definition followed by others: gerbv reads all of them.
TEST(ApertureList, GerbvReadsEveryDefinitionAfterARectangle) {
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    mivra::test::TestEnvironment env;
    // The sizes are in thousandths of an inch. With the default 2.3 format, X1000 is 1.000 inch,
    // so the three flashes lie an inch apart and their areas add up without overlap.
    const std::vector<ApertureListEntry> table = {Entry(10, kListRectangle, 100, 100), Entry(11, kListOblong, 100, 50),
                                                  Entry(12, kListRound, 100)};
    const std::string layer = (env.root() / "flashes.gbr").string();
    std::ofstream(layer, std::ios::binary) << BuildRs274xHeader(Rs274dSettings{}, table)
                                           << "D10*X0Y0D03*D11*X1000Y0D03*D12*X2000Y0D03*M02*\r\n";
    const auto picture = env.root() / "flashes.png";
    ASSERT_TRUE(mivra::test::GerbvPicture(layer, 1000, picture));
    // A 0.1 in square, a 0.1 x 0.05 in obround and a 0.1 in disc.
    const double expected = 100 * 100 + (50 * 50 + 3.14159265 * 25 * 25) + 3.14159265 * 50 * 50;
    // At 1000 dots per inch the shapes cover 10000, about 4463 and about 7854 dots, 22317
    // together. The 3 percent margin is about 670, far less than the smallest shape, so losing any
    // one of them fails.
    EXPECT_NEAR(static_cast<double>(mivra::test::CopperInPng(picture.string())), expected, expected * 0.03);
}

// The RS-274-D example of the corpus, given its list as the dialog's
// automatic import does, against gerbv.
TEST(ApertureList, CorpusLayerWithItsListRendersAsGerbvDrawsIt) {
    auto layerPath = mivra::test::CorpusPath("gerbv/example/ekf/l1.off");
    auto listPath = mivra::test::CorpusPath("gerbv/example/ekf/ekf.gap");
    if (!layerPath || !listPath) GTEST_SKIP() << "corpus gerbv/example/ekf not present";
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    mivra::test::TestEnvironment env;
    auto layer = ReadGerberText(ReadFile(*layerPath));
    std::vector<ApertureListEntry> table = MissingApertureTable(*layer);
    std::map<int, ApertureListEntry> list;
    ASSERT_TRUE(ReadApertureList(listPath->c_str(), &list));
    // The count must equal the table size: each code the layer lacks has to be found in the list,
    // or the comparison with gerbv would start from an incomplete file.
    EXPECT_EQ(ApplyApertureList(list, table), static_cast<int>(table.size()));
    Rs274dSettings format;  // inch 2.3, leading omission, absolute
    const std::string out = (env.root() / "l1.gbr").string();
    ASSERT_TRUE(WriteRs274xLayerFile(layerPath->c_str(), out.c_str(), format, table));
    EXPECT_FALSE(ReadGerberText(ReadFile(out))->HasMissingApertures());

    CNCGerber renderer(out, true, false);
    ASSERT_TRUE(renderer.Parse(1000, 0, false, false, 0, false));
    const CopperGrid ours = GridFromRendered(renderer.Render(false, false));
    const auto picture = env.root() / "l1.png";
    ASSERT_TRUE(mivra::test::GerbvPicture(out, 1000, picture));
    const CopperGrid reference = mivra::test::GridFromPng(picture.string());
    const mivra::test::Comparison c = mivra::test::CompareCopper(ours, reference, 1);
    // The two checks complement each other: no difference may lie far from an edge, and total
    // copper must agree within 1 percent, so a small error repeated along the outlines can still
    // fail.
    EXPECT_EQ(c.farFromEdges, 0) << "first at " << c.firstFarX << "," << c.firstFarY;
    EXPECT_NEAR(static_cast<double>(c.oursCopper), static_cast<double>(c.referenceCopper), 0.01 * c.referenceCopper);
}

}  // namespace
