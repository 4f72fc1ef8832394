// mvtool vcut, bitmap-gerber and region-delete: their lines on small
// layers, and "error TEXT" with exit code 1 for bad input.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/geometry/PbmFile.h"
#include "app/geometry/Raster1.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

using mivra::test::ReadFileBytes;

// Two draws, a flash and a region of four edges, in inches.
constexpr const char* kLayer =
    "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n"
    "X0Y0D02*\nX10000Y0D01*\nX20000Y10000D02*\nX20000Y20000D01*\nX5000Y5000D03*\n"
    "G36*\nX30000Y0D02*\nX40000Y0D01*\nX40000Y10000D01*\nX30000Y10000D01*\nX30000Y0D01*\nG37*\nM02*\n";

// The temporary stream closes at the end of the statement, so the file is complete before a
// command reads it. Binary mode keeps the bytes as given.
std::string Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Only standard output is kept, so the exact comparisons are not disturbed by messages on the
// error stream. The arguments go into a command line as they are, so callers quote their paths.
CommandResult Mvtool(const std::string& arguments) {
    return RunCommand(std::string(MVTOOL_PATH) + " " + arguments + " 2>/dev/null");
}

TEST(LayerEditCommands, LinesOfSmallLayersAndErrors) {
    TestEnvironment environment;
    const std::filesystem::path root = environment.root();
    const std::string layer = Write(root / "layer.gbr", kLayer);

    CommandResult vcut = Mvtool("vcut " + Quoted(layer) + " " + Quoted((root / "layer.V-Cut").string()));
    EXPECT_EQ(vcut.exitCode, 0);
    // Three runs: the two draws and the flash's centre, and the region.
    EXPECT_EQ(vcut.output, "polylines 4\npoints 15\n");

    CommandResult marked =
        Mvtool("region-delete " + Quoted(layer) + " -0.1,-0.1,1.5,1.5 " + Quoted((root / "cut.gbr").string()));
    EXPECT_EQ(marked.exitCode, 0);
    // The seven objects are two draws, the flash and the region's four edges. Coordinates have
    // four decimals, so the first draw runs from 0 to 1 in and the flash sits at 0.5, 0.5: these
    // two lie in the rectangle.
    EXPECT_EQ(marked.output, "visited 7\nmarked 2\ndeleted 2\n");
    const std::string whole = (root / "whole.gbr").string(), undone = (root / "undone.gbr").string();
    // The undone file is compared with a plain export and not with the source text, since an
    // export need not repeat the source byte for byte.
    ASSERT_EQ(Mvtool("gerber-export " + Quoted(layer) + " " + Quoted(whole)).exitCode, 0);
    CommandResult undo = Mvtool("region-delete " + Quoted(layer) + " 0,0,1.5,1.5 --exclude --undo " + Quoted(undone));
    // Excluding turns the choice round: 7 less the 2 inside leaves 5. The first draw lies on the
    // rectangle's lower edge and still counts as inside.
    EXPECT_EQ(undo.output, "visited 7\nmarked 5\ndeleted 5\n");
    EXPECT_EQ(ReadFileBytes(undone), ReadFileBytes(whole)) << "undo then export gives the untouched export";

    // A ring with a dot in its hole, black on white, 40 x 40 dots.
    Raster1 raster;
    ASSERT_TRUE(raster.Create(40, 40));
    raster.Fill(false);
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) {
            // The ring covers dots 5 to 34, its hole 12 to 27 and the dot 18 to 21, in both
            // directions.
            const bool hole = x >= 12 && x < 28 && y >= 12 && y < 28, dot = x >= 18 && x < 22 && y >= 18 && y < 22;
            raster.SetPixel(x, y, !hole || dot);
        }
    const std::string image = Write(root / "ring.pbm", EncodePbm(raster));
    CommandResult bitmap = Mvtool("bitmap-gerber " + Quoted(image) + " " + Quoted((root / "ring.gbr").string()));
    EXPECT_EQ(bitmap.exitCode, 0);
    // Each outline lies inside the one before, so the levels alternate: ring dark, hole clear, dot
    // dark.
    EXPECT_EQ(bitmap.output, "paths 3\nlevels 3\ndark 2\nclear 1\n");
    EXPECT_NE(ReadFileBytes((root / "ring.gbr").string()).find("%IPPOS*%"), std::string::npos);
    CommandResult negative =
        Mvtool("bitmap-gerber " + Quoted(image) + " " + Quoted((root / "neg.gbr").string()) + " --negative");
    EXPECT_EQ(negative.exitCode, 0);
    EXPECT_NE(ReadFileBytes((root / "neg.gbr").string()).find("%IPNEG*%"), std::string::npos);

    struct Case {
        const char* name;
        std::string arguments;
    } errors[] = {
        {"vcut of a missing file", "vcut " + Quoted((root / "none.gbr").string()) + " out"},
        {"vcut without output", "vcut " + Quoted(layer)},
        {"region-delete with three corners", "region-delete " + Quoted(layer) + " 0,0,1 out.gbr"},
        {"region-delete with an unknown option", "region-delete " + Quoted(layer) + " 0,0,1,1 --all out.gbr"},
        {"bitmap-gerber of a Gerber file", "bitmap-gerber " + Quoted(layer) + " out.gbr"},
    };
    for (const Case& c : errors) {
        CommandResult run = Mvtool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // The error text has to come on standard output, as the error stream is thrown away.
        EXPECT_EQ(run.output.rfind("error ", 0), 0u) << c.name << ": " << run.output;
    }
}

}  // namespace
}  // namespace mivra::test
