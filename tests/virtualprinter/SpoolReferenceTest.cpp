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

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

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
const char kPage[] = R"(%!PS
/Helvetica-Bold findfont 14 scalefont setfont
4 14 moveto (Mv8) show
newpath 32 3 moveto 40 3 lineto 40 12 lineto closepath 0.6 setlinewidth stroke
34 24 5 0 360 arc fill
0.3 setlinewidth 2 30 moveto 41 30 lineto stroke
showpage
)";

TEST(SpoolReference, DecodedPagesEqualImageMagicksThinningOfGhostscriptsPage) {
    if (!Have("gs")) GTEST_SKIP() << "ghostscript (gs) is not installed";
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    mivra::test::TestEnvironment env;
    const fs::path dir = env.root();
    std::ofstream(dir / "page.ps") << kPage;
    for (int dpi : {500, 1000, 2000, 4000}) {
        const std::string d = std::to_string(dpi);
        const fs::path page = dir / ("page" + d + ".pbm"), thinned = dir / ("ref" + d + ".pbm"),
                       stream = dir / ("page" + d + ".spl"), decoded = dir / ("out" + d + ".pbm");
        ASSERT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r" + d +
                      " -dDEVICEWIDTHPOINTS=43 -dDEVICEHEIGHTPOINTS=33 -dFIXEDMEDIA -sOutputFile=" + page.string() +
                      " " + (dir / "page.ps").string()),
                  0)
            << dpi;
        ASSERT_EQ(Shell("convert " + page.string() + " -negate -morphology Erode Plus:1 -negate " + thinned.string()), 0)
            << dpi;
        ASSERT_EQ(Shell(std::string(MIVRA_MVTOOL_PATH) + " spool-encode " + page.string() + " --dpi " + d + " " +
                      stream.string()),
                  0)
            << dpi;
        ASSERT_EQ(Shell(std::string(MIVRA_MVTOOL_PATH) + " spool-decode " + stream.string() + " " + decoded.string()), 0)
            << dpi;
        Raster1 expected, got;
        std::string error;
        ASSERT_TRUE(ReadPbmFile(thinned.string(), &expected, &error)) << error;
        ASSERT_TRUE(ReadPbmFile(decoded.string(), &got, &error)) << error;
        const InkBox e = BoxOf(expected), g = BoxOf(got);
        ASSERT_GE(e.x1, 0) << dpi << ": ImageMagick left no ink";
        ASSERT_EQ(e.x1 - e.x0, g.x1 - g.x0) << dpi;
        ASSERT_EQ(e.y1 - e.y0, g.y1 - g.y0) << dpi;
        // ImageMagick thins up to the page's edge, we keep a 2-pixel border of
        // the page untouched: compare where both are 2 pixels inside.
        long differ = 0, compared = 0;
        for (int y = e.y0; y <= e.y1; ++y)
            for (int x = e.x0; x <= e.x1; ++x) {
                if (x < 2 || y < 2 || x >= expected.Width() - 2 || y >= expected.Height() - 2) continue;
                const int gx = x - e.x0 + g.x0, gy = y - e.y0 + g.y0;
                ++compared;
                differ += expected.Pixel(x, y) != got.Pixel(gx, gy);
            }
        EXPECT_GT(compared, 1000) << dpi;
        EXPECT_EQ(differ, 0) << dpi << " dpi";
    }
}

}  // namespace
