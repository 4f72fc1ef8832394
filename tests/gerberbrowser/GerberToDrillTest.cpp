// Drill data delivered as Gerber written as Excellon: the texts, and the
// holes of the written files against the source, both exported by gerbv
// and read by our Gerber reader.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/core/Tarray.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/GerberToDrill.h"
#include "tests/gerberbrowser/BrowserFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"

namespace mivra::test {
namespace {

namespace fs = std::filesystem;

// Turns drill layers delivered as Gerber into Excellon and checks the result twice: the exact text
// of both outputs, and the geometry after gerbv has exported source and written files to RS-274X.
// ReadGerber loads a layer, or gives null when the file does not open; RoundObjects reduces it to
// sorted round flashes and a draw count, which CompareThroughGerbv then pairs by index. The
// conversion has to run before the comparison, because it writes the files that gerbv reads. The
// last test takes the same conversion through the browser session and its file list.
std::unique_ptr<Gerber> ReadGerber(const std::string& path, double dpi = 1000.0) {
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) return nullptr;
    auto layer = std::make_unique<Gerber>(file, dpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    return layer;
}

struct Flash {
    double x, y, diameter;
};

// Round flashes and the count of round draws of a layer (inches, the file's sign).
void RoundObjects(const Gerber& layer, std::vector<Flash>& flashes, int& draws) {
    const double dpi = layer.dotsPerInch;
    draws = 0;
    for (int i = 0; i < layer.ShapeCount(); ++i) {
        GerberShape shape{};
        if (!layer.GetShape(i, &shape)) break;
        // Square flashes drop out here as they do in the converter, so the source and the written
        // holes stay comparable one to one.
        if (shape.regionState != 0 || shape.shapeType != ApertureShapeType::kCircle || shape.width != shape.height)
            continue;
        // A draw that ends where it starts leaves the same disc as a flash with that round
        // aperture, so it counts as a hole and not as a slot.
        if (shape.kind == 2 || (shape.kind == 1 && shape.a == shape.c && shape.b == shape.d))
            flashes.push_back({shape.a / dpi, -shape.b / dpi, shape.width / dpi});
        else if (shape.kind == 1)
            ++draws;
    }
    // The written file groups holes by tool, so its order differs from the source: the fixture
    // writes (5, 1.5) before (1, 2). Sorting by x, then y, brings both lists to (1,1), (1,2),
    // (2,1), (5,1.5) and lets them be compared by index.
    std::sort(flashes.begin(), flashes.end(),
              [](const Flash& a, const Flash& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

class GerberToDrillTest : public BrowserFixture {
protected:
    // Converts the layer, then compares gerbv's RS-274X export of the source
    // and of the written files.
    void CompareThroughGerbv(const fs::path& source) {
        const auto layer = ReadGerber(source.string());
        ASSERT_TRUE(layer && !layer->failed) << source;
        ASSERT_TRUE(ConvertGerberToDrill(*layer, source.string())) << source;
        // The skip comes after the conversion, so that part is tested without gerbv too.
        // GTEST_SKIP returns from this helper and not from the test that called it, whose later
        // lines still run.
        if (RunCommand("command -v gerbv >/dev/null 2>&1").exitCode != 0) GTEST_SKIP() << "gerbv is not installed";
        const fs::path holes = MakeDrillFileName(source.string()), slots = MakeSlotFileName(source.string());
        const fs::path out = environment.root() / "gerbv";
        fs::create_directories(out);
        auto exported = [&](const fs::path& in, const char* name) {
            const fs::path target = out / name;
            // The exit code is not looked at: when gerbv leaves no output file, ReadGerber returns
            // null and the assertion on the export stops the comparison.
            RunCommand("gerbv -x rs274x -o '" + target.string() + "' '" + in.string() + "' 2>/dev/null");
            // At 100000 dots per inch one dot is 0.00001 inch, the size of the position tolerance
            // below; at the default 1000 it would be 0.001 inch.
            return ReadGerber(target.string(), 100000.0);
        };
        const auto sourceExport = exported(source, "source.gbr");
        const auto holesExport = exported(holes, "holes.gbr");
        ASSERT_TRUE(sourceExport && holesExport);
        std::vector<Flash> expected, written, slotFlashes;
        int sourceDraws = 0, holeDraws = 0, slotDraws = 0;
        RoundObjects(*sourceExport, expected, sourceDraws);
        RoundObjects(*holesExport, written, holeDraws);
        // Must stop here on a mismatch, since the loop indexes written with the positions of
        // expected.
        ASSERT_EQ(written.size(), expected.size()) << source;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(written[i].x, expected[i].x, 1e-5) << i;
            EXPECT_NEAR(written[i].y, expected[i].y, 1e-5) << i;
            EXPECT_NEAR(written[i].diameter, expected[i].diameter, 1e-4) << i;
        }
        // Draws belong in the slots file, so one found among the holes means the split went wrong.
        EXPECT_EQ(holeDraws, 0);
        if (sourceDraws > 0) {
            const auto slotExport = exported(slots, "slots.gbr");
            ASSERT_TRUE(slotExport);
            RoundObjects(*slotExport, slotFlashes, slotDraws);
            EXPECT_EQ(slotDraws, sourceDraws);
        }
    }
};

TEST_F(GerberToDrillTest, HolesAndSlotsFilesOfTheFixture) {
    ListFixture("todrill");
    const fs::path source = folder / "drills.gbr";
    const auto layer = ReadGerber(source.string());
    ASSERT_TRUE(layer);
    DrillConversionTexts texts;
    ASSERT_TRUE(BuildDrillConversion(*layer, texts));
    // Three holes with the first tool and one with the second.
    EXPECT_EQ(texts.holeCount, 4);  // the square flash is left out
    EXPECT_EQ(texts.slotCount, 1);
    EXPECT_EQ(texts.toolCount, 3);  // 0.031496 and 0.0315 share one tool
    EXPECT_EQ(texts.holes,
              "M48\r\nINCH\r\nT01C0.031496\r\nT02C0.039370\r\n%\r\n"
              "T01\r\nX1.000000Y1.000000\r\nX2.000000Y1.000000\r\nX5.000000Y1.500000\r\n"
              "T02\r\nX1.000000Y2.000000\r\nM30\r\n");
    // The slots file numbers its tools afresh from T01, which makes the third tool of the count.
    // G85 joins the two ends of the slot, here from (3, 1) to (3, 3).
    EXPECT_EQ(texts.slots, "M48\r\nINCH\r\nT01C0.078740\r\n%\r\nT01\r\nX3.000000Y1.000000G85X3.000000Y3.000000\r\nM30\r\n");
    CompareThroughGerbv(source);
    // Ties the file on disk to the text checked above; it runs even when the comparison was
    // skipped for lack of gerbv.
    EXPECT_EQ(ReadFileBytes(MakeDrillFileName(source.string())), texts.holes);
}

// numpres ships its drills as Excellon text under a Gerber name: gerbv's
// RS-274X export of them is the drill Gerber that gets converted.
TEST_F(GerberToDrillTest, NumpresDrillGerbers) {
    const auto corpus = CorpusPath("gerbv/example/numpres");
    if (!corpus) GTEST_SKIP() << "the corpus is absent";
    // Checked before anything else is done, because here gerbv also produces the source file.
    if (RunCommand("command -v gerbv >/dev/null 2>&1").exitCode != 0) GTEST_SKIP() << "gerbv is not installed";
    folder = environment.root() / "numpres";
    fs::create_directories(folder);
    const fs::path source = folder / "plated-drill.gbr";
    RunCommand("gerbv -x rs274x -o '" + source.string() + "' '" +
               (*corpus / "numpres.pcb.output_plated-drill.grb").string() + "' 2>/dev/null");
    ASSERT_TRUE(fs::exists(source));
    CompareThroughGerbv(source);
}

TEST_F(GerberToDrillTest, SessionConvertsTheSelectedFileAndListsTheResults) {
    ListFixture("todrill");
    ASSERT_EQ(Click("drills.gbr"), 0);
    int slot = -1;
    EXPECT_TRUE(session.CanConvertToDrill(session.selectedFile, slot));
    // The results are appended in the order holes, slots, so they stand at before and before + 1.
    const int before = session.Files().Count();
    EXPECT_TRUE(session.ConvertSelectedToDrill());
    EXPECT_EQ(session.Files().Count(), before + 2);
    EXPECT_EQ(session.Files().Entry(before).name, "drills.gbr.DRILL");
    EXPECT_EQ(session.Files().Entry(before + 1).name, "drills.gbr.DRILLSLOT");
    const int drill = Click("drills.gbr.DRILL");
    ASSERT_GE(drill, 0);
    EXPECT_TRUE(Table().View(drill)->IsDrill());
    // The selection is now the written drill file, which is not offered for conversion again.
    EXPECT_FALSE(session.CanConvertToDrill(session.selectedFile, slot));
}

}  // namespace
}  // namespace mivra::test
