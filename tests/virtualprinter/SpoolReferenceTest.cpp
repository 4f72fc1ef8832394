// Pages rendered by ghostscript from PostScript at 500 to 4,000 dpi, written
// as print streams by `mvtool spool-encode` and read back by `mvtool
// spool-decode`, against ImageMagick's thinning of the same page
// (-morphology Erode Plus:1 on the ink): aligned by the ink box, equal
// outside the 2-pixel border.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/geometry/PbmFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// `command -v` leaves status 0 when the shell finds the program on its path. A missing program
// makes the caller skip its test instead of failing it.
bool ProgramInstalled(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives back the raw status of std::system, so 0 means the command ran and exited with 0. The
// output is thrown away, and the paths callers put into the command are not quoted, so the shell
// would split one that holds a space.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Both corners are inclusive. The start values are inverted, so the first ink pixel sets all four
// through min and max, and a page without ink keeps x1 at -1.
struct InkBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

InkBox BoxOf(const Raster1& r) {
    InkBox b;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            if (r.Pixel(x, y)) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// A page of 0.6 x 0.45 inch: text, a stroked triangle, a filled disc, thin
// lines near the edge.
const char kReferencePage[] = R"(%!PS
/Helvetica-Bold findfont 14 scalefont setfont
4 14 moveto (Mv8) show
newpath 32 3 moveto 40 3 lineto 40 12 lineto closepath 0.6 setlinewidth stroke
34 24 5 0 360 arc fill
0.3 setlinewidth 2 30 moveto 41 30 lineto stroke
showpage
)";

// For each resolution one PostScript page goes two ways: ghostscript's bitmap is thinned by
// ImageMagick for the expected page, and is encoded and decoded by mvtool for the other. File
// names carry the resolution, so no round reads the files of another.
TEST(SpoolReference, DecodedPagesEqualImageMagicksThinningOfGhostscriptsPage) {
    if (!ProgramInstalled("gs")) GTEST_SKIP() << "ghostscript (gs) is not installed";
    if (!ProgramInstalled("convert")) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    mivra::test::TestEnvironment env;
    const fs::path dir = env.root();
    // The unnamed stream closes at the end of this statement, so the page is on disk before
    // ghostscript opens it.
    std::ofstream(dir / "page.ps") << kReferencePage;
    for (int dpi : {500, 1000, 2000, 4000}) {
        const std::string d = std::to_string(dpi);
        const fs::path page = dir / ("page" + d + ".pbm"), thinned = dir / ("ref" + d + ".pbm"),
                       stream = dir / ("page" + d + ".spl"), decoded = dir / ("out" + d + ".pbm");
        // The fixed media of 43 x 33 points is about 299 x 229 dots at 500 dpi and about 2389 x
        // 1833 at 4,000.
        ASSERT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r" + d +
                        " -dDEVICEWIDTHPOINTS=43 -dDEVICEHEIGHTPOINTS=33 -dFIXEDMEDIA -sOutputFile=" + page.string() +
                        " " + (dir / "page.ps").string()),
                  0)
            << dpi;
        // ImageMagick's erosion shrinks the bright part of an image and ink is dark, so the page
        // is inverted before it and turned back after.
        ASSERT_EQ(Shell("convert " + page.string() + " -negate -morphology Erode Plus:1 -negate " + thinned.string()),
                  0)
            << dpi;
        ASSERT_EQ(Shell(std::string(MIVRA_MVTOOL_PATH) + " spool-encode " + page.string() + " --dpi " + d + " " +
                        stream.string()),
                  0)
            << dpi;
        ASSERT_EQ(Shell(std::string(MIVRA_MVTOOL_PATH) + " spool-decode " + stream.string() + " " + decoded.string()),
                  0)
            << dpi;
        Raster1 expected, got;
        std::string error;
        ASSERT_TRUE(ReadPbmFile(thinned.string(), &expected, &error)) << error;
        ASSERT_TRUE(ReadPbmFile(decoded.string(), &got, &error)) << error;
        // Decoding crops the page, so the same ink lies at other coordinates in the two files; the
        // corners of the two boxes give the shift.
        const InkBox e = BoxOf(expected), g = BoxOf(got);
        ASSERT_GE(e.x1, 0) << dpi << ": ImageMagick left no ink";
        // Equal box sizes keep every mapped pixel below inside the decoded ink box. They also fail
        // a decoded page without ink, whose box is still inverted.
        ASSERT_EQ(e.x1 - e.x0, g.x1 - g.x0) << dpi;
        ASSERT_EQ(e.y1 - e.y0, g.y1 - g.y0) << dpi;
        // ImageMagick thins up to the page's edge, we keep a 2-pixel border of
        // the page untouched: compare where both are 2 pixels inside.
        long differ = 0, compared = 0;
        for (int y = e.y0; y <= e.y1; ++y)
            for (int x = e.x0; x <= e.x1; ++x) {
                if (x < 2 || y < 2 || x >= expected.Width() - 2 || y >= expected.Height() - 2) continue;
                // With e.x0 = 40 and g.x0 = 9, for example, column 45 of the expected page is
                // compared with column 14 of the decoded one.
                const int gx = x - e.x0 + g.x0, gy = y - e.y0 + g.y0;
                ++compared;
                differ += expected.Pixel(x, y) != got.Pixel(gx, gy);
            }
        // Without this, a page whose pixels were nearly all skipped as border would pass with no
        // differences.
        EXPECT_GT(compared, 1000) << dpi;
        EXPECT_EQ(differ, 0) << dpi << " dpi";
    }
}

// Joins stderr to stdout, so error lines are compared like normal ones. status is the raw value of
// pclose, 0 for an exit with 0, and keeps its old value if popen fails.
std::string Output(const std::string& command, int& status) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        status = pclose(pipe);
    }
    return text;
}

TEST(SpoolReference, TheCommandsPrintTheirLinesAndRefuseWithAnErrorLine) {
    mivra::test::TestEnvironment env;
    const fs::path dir = env.root();
    // 40 x 16: blocks of 12 x 8 and 8 x 8 dots.
    std::string pbm = "P4\n40 16\n";
    for (int y = 0; y < 16; ++y)
        for (int byte = 0; byte < 5; ++byte) {
            unsigned char bits = 0;
            for (int b = 0; b < 8; ++b) {
                const int x = byte * 8 + b;
                // The leftmost pixel is the highest bit and a set bit is ink. Rows 4 to 11
                // therefore hold the bytes 00 FF F0 3F C0, and the other rows are blank.
                if (y >= 4 && y < 12 && ((x >= 8 && x < 20) || (x >= 26 && x < 34))) bits |= 0x80 >> b;
            }
            pbm += static_cast<char>(bits);
        }
    std::ofstream(dir / "in.pbm", std::ios::binary) << pbm;
    const std::string tool = MIVRA_MVTOOL_PATH;
    int status = -1;
    EXPECT_EQ(
        Output(tool + " spool-encode " + (dir / "in.pbm").string() + " --dpi 500 " + (dir / "s.spl").string(), status),
        "bytes 297\nwidth 40\nheight 16\ndpi 500\n");
    // The decoded page counts 10 x 6 + 6 x 6 = 96 ink dots. Its 14 rows are the 8 inked rows
    // before thinning and three more on each side.
    EXPECT_EQ(status, 0);
    // Each block loses its rim: 10 x 6 and 6 x 6 dots are left.
    EXPECT_EQ(Output(tool + " spool-decode " + (dir / "s.spl").string() + " " + (dir / "out.pbm").string(), status),
              "pages 1\nwidth 64\nheight 14\nrow-bytes 8\ndpi 500 500\nink 96\n");
    EXPECT_EQ(status, 0);
    std::ofstream(dir / "bad.spl") << "#BeginDoc#Nonsense";
    EXPECT_EQ(Output(tool + " spool-decode " + (dir / "bad.spl").string() + " " + (dir / "out2.pbm").string(), status),
              "error cannot decode " + (dir / "bad.spl").string() + "\n");
    EXPECT_NE(status, 0);
    // out2.pbm is named in no other step, so its absence shows that the failed decode left no
    // output behind.
    EXPECT_FALSE(fs::exists(dir / "out2.pbm"));
    // 300 dpi has no command in the stream, unlike the 500 dpi above, so the encoder must refuse
    // it and not pick a near value.
    EXPECT_EQ(
        Output(tool + " spool-encode " + (dir / "in.pbm").string() + " --dpi 300 " + (dir / "t.spl").string(), status),
        "error no resolution command for 300 dpi\n");
    EXPECT_NE(status, 0);
}

}  // namespace
