// The fiducial point pairs and their 2D correction, and the ".MVFT" file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/writers/SurfaceTransform.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::TestEnvironment;

void Write(const std::string& path, const std::string& text) {
    mivra::test::WriteFileBytes(path, text);
}

// Units in the last place between two doubles.
int64_t UlpDistance(double a, double b) {
    // Steps through the representable doubles one at a time. The cap of 1000 ends the loop for
    // values far apart and for a NaN, which never compares equal, so a result of 1000 means "1000
    // or more".
    int64_t n = 0;
    while (a != b && n < 1000) a = std::nextafter(a, b), ++n;
    return n;
}

TEST(SurfaceTransform, CorrectionTable) {
    TSurfaceTrans t;
    // Start values that no correction here would give: a refused call has to leave both outputs
    // untouched.
    double x = 7, y = 8;
    EXPECT_FALSE(t.Correct(1, 2, &x, &y)) << "no pairs";
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);

    // One pair shifts every point by its offset.
    ASSERT_TRUE(t.AddPair(1, 1, 1.002, 0.999));
    // With a single pair the distance cancels out of the weighted mean, so near and far points
    // move alike: (3.5, 1.75) goes to (3.502, 1.749).
    for (const double p : {-50.0, 0.0, 1.0, 3.5, 400.0}) {
        ASSERT_TRUE(t.Correct(p, p / 2, &x, &y));
        EXPECT_NEAR(x - p, 0.002, 1e-12) << p;
        EXPECT_NEAR(y - p / 2, -0.001, 1e-12) << p;
    }

    // On a pair's project place with another pair 1 in away: the weights
    // 999999999.9999999 and 1 leave (dX2 - dX1) / 1000000000.9999999 of
    // the second offset, to the last digit.
    ASSERT_TRUE(t.AddPair(2, 1, 2.0015, 1.0005));
    ASSERT_TRUE(t.Correct(1, 1, &x, &y));
    // The offsets are subtracted in double, matching the stored dX = Xc - Xp, and only then
    // widened. The rest runs in long double, so the expected value is rounded to double once, at
    // the cast.
    const long double dx1 = 1.002 - 1.0, dy1 = 0.999 - 1.0, dx2 = 2.0015 - 2.0, dy2 = 1.0005 - 1.0;
    // The sum of both weights. The second pair pulls x by -0.0005 / 1e9, about -5e-13, which is
    // over two thousand units in the last place near 1. The limit of one unit below therefore
    // notices if that small pull is lost.
    const long double w = 1000000000.9999999L;
    const double ex = static_cast<double>(1.0L + dx1 + (dx2 - dx1) / w);
    const double ey = static_cast<double>(1.0L + dy1 + (dy2 - dy1) / w);
    EXPECT_LE(UlpDistance(x, ex), 1) << x << " against " << ex;
    EXPECT_LE(UlpDistance(y, ey), 1) << y << " against " << ey;
    // Halfway between both: their plain mean.
    ASSERT_TRUE(t.Correct(1.5, 1, &x, &y));
    EXPECT_NEAR(x, 1.5 + (0.002 + 0.0015) / 2, 1e-12);
    EXPECT_NEAR(y, 1 + (-0.001 + 0.0005) / 2, 1e-12);
}

TEST(SurfaceTransform, StoreLimitsAndDeletion) {
    TSurfaceTrans t;
    // Each pair's Xp equals its index, so the checks after the deletions can tell which pair ended
    // up where.
    for (int i = 0; i < TSurfaceTrans::kMaxPairs; ++i) ASSERT_TRUE(t.AddPair(i, 0, i, 0));
    EXPECT_EQ(t.Changes(), 1024);
    EXPECT_FALSE(t.AddPair(5000, 0, 5000, 1)) << "the 1,025th pair";
    EXPECT_EQ(t.Count(), 1024);
    EXPECT_EQ(t.Changes(), 1024);

    // The two nearest indexes outside 0 to 1023. Neither refusal counts as a change, or the total
    // of 1026 below would not hold.
    for (const int bad : {-1, 1024}) EXPECT_FALSE(t.DeletePair(bad)) << bad;
    ASSERT_TRUE(t.DeletePair(1023));
    EXPECT_EQ(t.Count(), 1023);
    EXPECT_EQ(t.PairAt(1022).Xp, 1022);
    ASSERT_TRUE(t.DeletePair(0));
    EXPECT_EQ(t.PairAt(0).Xp, 1) << "the following pairs move down";
    // 1,024 additions and two deletions.
    EXPECT_EQ(t.Changes(), 1026);
    // Clearing resets the change count as well, instead of counting as one more change.
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Changes(), 0);
}

TEST(SurfaceTransform, MirrorTwiceRestoresThePairs) {
    TSurfaceTrans t;
    t.AddPair(1.25, 2.5, 1.27, 2.48);
    t.AddPair(-3, 0.125, -2.9, 0.2);
    const auto before = t.Pairs();
    t.MirrorY(4.0);
    // Mirroring about 4 maps y to 2 * 4 - y, so 2.5 becomes 5.5 and 2.48 becomes 5.52. The offset
    // dY has to follow from the new places: it turns from -0.02 to 0.02, and a stale one would
    // push points the wrong way.
    EXPECT_EQ(t.PairAt(0).Yp, 8 - 2.5);
    EXPECT_EQ(t.PairAt(0).Yc, 8 - 2.48);
    EXPECT_EQ(t.PairAt(0).dY, t.PairAt(0).Yc - t.PairAt(0).Yp);
    EXPECT_EQ(t.PairAt(1).Xc, -2.9) << "X stays";
    t.MirrorY(4.0);
    for (int i = 0; i < 2; ++i) {
        // 8 - y rounds on each pass, so the way back is compared with a tolerance and not for
        // equality.
        EXPECT_NEAR(t.PairAt(i).Yp, before[static_cast<size_t>(i)].Yp, 1e-12);
        EXPECT_NEAR(t.PairAt(i).Yc, before[static_cast<size_t>(i)].Yc, 1e-12);
        EXPECT_NEAR(t.PairAt(i).dY, before[static_cast<size_t>(i)].dY, 1e-12);
    }
}

TEST(SurfaceTransform, FileLayoutAndRoundTripOf1024Pairs) {
    TestEnvironment environment;
    const std::string path = (environment.root() / "pairs.MVFT").string();
    TSurfaceTrans two;
    two.AddPair(1, 1, 1.002, 0.999);
    two.AddPair(5, 1, 5.0015, 1.0005);
    // A longer earlier file leaves nothing behind.
    Write(path, "[FT]\r\nItems=3\r\n#3.Xp=9.000000\r\n");
    ASSERT_TRUE(two.SaveToFile(path));
    // The exact bytes fix the format: numbering from 1, six decimals and CR LF after each line.
    // The offsets dX and dY are not written, so loading has to derive them.
    EXPECT_EQ(ReadFileBytes(path),
              "[FT]\r\nItems=2\r\n#1.Xp=1.000000\r\n#1.Yp=1.000000\r\n#1.Xc=1.002000\r\n#1.Yc=0.999000\r\n"
              "#2.Xp=5.000000\r\n#2.Yp=1.000000\r\n#2.Xc=5.001500\r\n#2.Yc=1.000500\r\n");

    // Every saved file reads back, the full store too.
    TSurfaceTrans full;
    // The X offset grows by 1e-6 per pair, one unit of the last decimal written, up to 0.001023.
    // The places run from -200 to 311.5 in X and down to -255.753 in Y, inside the limit of 1000
    // that loading enforces.
    for (int i = 0; i < TSurfaceTrans::kMaxPairs; ++i)
        full.AddPair(i * 0.5 - 200, -i * 0.25, i * 0.5 - 200 + i * 1e-6, -i * 0.25 - 0.003);
    ASSERT_TRUE(full.SaveToFile(path));
    TSurfaceTrans back;
    ASSERT_TRUE(back.LoadFromFile(path));
    ASSERT_EQ(back.Count(), 1024);
    EXPECT_EQ(back.Changes(), 1024) << "reading counts each pair as a change";
    for (int i = 0; i < 1024; ++i) {
        const auto& a = full.PairAt(i);
        const auto& b = back.PairAt(i);
        // Half a unit of the sixth decimal is the most that writing can round away.
        EXPECT_NEAR(b.Xp, a.Xp, 5e-7);
        EXPECT_NEAR(b.Yc, a.Yc, 5e-7);
        EXPECT_DOUBLE_EQ(b.dX, b.Xc - b.Xp);
    }

    // Saving with no pairs deletes the file.
    EXPECT_FALSE(TSurfaceTrans().SaveToFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SurfaceTransform, DamagedFilesAreRefused) {
    TestEnvironment environment;
    const std::string path = (environment.root() / "bad.MVFT").string();
    // Takes the values as text, so a case can carry "nan" or "1e17" just as a file would.
    auto pair = [](int i, const char* xp, const char* yp, const char* xc, const char* yc) {
        const std::string n = "#" + std::to_string(i) + ".";
        return n + "Xp=" + xp + "\r\n" + n + "Yp=" + yp + "\r\n" + n + "Xc=" + xc + "\r\n" + n + "Yc=" + yc + "\r\n";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // In the last case the first three lines take 9 bytes each, so 36 bytes end in "#1.Yc=1.2".
    // That still reads as a number, and only the missing line break shows that 1.25 was cut.
    const Case cases[] = {
        {"no Items", "[FT]\r\n" + pair(1, "1", "1", "1", "1")},
        {"Items 0", "[FT]\r\nItems=0\r\n"},
        {"Items 1025", "[FT]\r\nItems=1025\r\n" + pair(1, "1", "1", "1", "1")},
        {"pair 2 without Yc", "[FT]\r\nItems=3\r\n" + pair(1, "1", "1", "1", "1") +
                                  "#2.Xp=2\r\n#2.Yp=2\r\n#2.Xc=2\r\n" + pair(3, "3", "3", "3", "3")},
        {"nan", "[FT]\r\nItems=1\r\n" + pair(1, "nan", "1", "1", "1")},
        {"inf", "[FT]\r\nItems=1\r\n" + pair(1, "1", "inf", "1", "1")},
        {"1e17", "[FT]\r\nItems=1\r\n" + pair(1, "1", "1", "1e17", "1")},
        {"beyond 1000 in", "[FT]\r\nItems=1\r\n" + pair(1, "1", "1", "1", "-1000.5")},
        {"the last line cut", "[FT]\r\nItems=1\r\n" + pair(1, "1", "1", "1", "1.25").substr(0, 36)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.text);
        TSurfaceTrans t;
        // A pair held beforehand exposes a load that clears the store or adds pairs before it has
        // accepted the whole file.
        t.AddPair(0.5, 0.5, 0.6, 0.6);
        EXPECT_FALSE(t.LoadFromFile(path));
        ASSERT_EQ(t.Count(), 1) << "a refused file leaves the store as it was";
        EXPECT_EQ(t.PairAt(0).Xc, 0.6);
        EXPECT_EQ(t.Changes(), 1);
    }
    // The limit itself is a value a file may carry.
    Write(path, "[FT]\r\nItems=1\r\n" + pair(1, "-1000", "1000", "0", "0"));
    TSurfaceTrans t;
    EXPECT_TRUE(t.LoadFromFile(path));
}

// A saved file cut at every byte, or with a line added behind it: it loads
// the pairs as given, to the six decimals written, or it is refused and the
// store keeps the pairs it held.  Never a pair with a value cut short.
TEST(SurfaceTransform, ACutOrExtendedFileLoadsWholeOrLeavesTheStoreAsItWas) {
    TestEnvironment environment;
    const std::string path = (environment.root() / "cut.MVFT").string();
    const double given[3][4] = {
        {1.234567, -2.5, 1.236567, -2.498765}, {10.125, 3.75, 10.1261, 3.7488}, {-7.654321, 0.000125, -7.65, 0.5}};
    TSurfaceTrans saved;
    for (const auto& p : given) saved.AddPair(p[0], p[1], p[2], p[3]);
    ASSERT_TRUE(saved.SaveToFile(path));
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> variants;
    // Runs from the empty file to the complete one, hence the <=.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) variants.push_back(bytes.substr(0, cut));
    // The saved bytes end in CR LF, so each tail starts a line of its own. "#1.Xp=5" stands in
    // another section and must not replace the first pair's value; "#3.Yc=9" and "x" lack a line
    // break and are refused.
    for (const char* tail : {"\r\n", "; note\r\n", "[Other]\r\n#1.Xp=5\r\n", "#3.Yc=9", "x"})
        variants.push_back(bytes + tail);
    // Counts the accepted variants, because a loader that refused everything would pass the loop.
    // It also catches a cut such as "#3.Yc=0.50000", whose value equals the given one and would
    // slip through the comparison.
    int loaded = 0;
    for (const std::string& variant : variants) {
        SCOPED_TRACE(std::to_string(variant.size()) + " bytes");
        Write(path, variant);
        TSurfaceTrans t;
        t.AddPair(0.5, 0.5, 0.6, 0.6);
        if (!t.LoadFromFile(path)) {
            ASSERT_EQ(t.Count(), 1);
            EXPECT_EQ(t.PairAt(0).Yc, 0.6);
            continue;
        }
        ++loaded;
        ASSERT_EQ(t.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            const TSurfaceTrans::Pair& p = t.PairAt(i);
            const double values[4] = {p.Xp, p.Yp, p.Xc, p.Yc};
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(values[k], given[i][k], 5e-7) << "pair " << i << " value " << k;
        }
    }
    // The whole file, the file without its last LF, and the three
    // extensions that end in a line break.
    EXPECT_EQ(loaded, 5);
}

TEST(SurfaceTransform, ProcessWideInstance) {
    // The instance is shared by the whole process, so the test starts by removing one that may be
    // left and removes its own at the end.
    DestroySurfaceTransform();
    EXPECT_EQ(CurrentSurfaceTransform(), nullptr);
    EXPECT_FALSE(HasSurfaceTransformChanges());
    ResetSurfaceTransformChanges();  // nothing without an instance
    ASSERT_TRUE(CreateSurfaceTransform());
    TSurfaceTrans* t = CurrentSurfaceTransform();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Active);
    t->AddPair(1, 1, 2, 2);
    EXPECT_TRUE(HasSurfaceTransformChanges());
    // Resets only the change count; the pair stays, unlike after Clear().
    ResetSurfaceTransformChanges();
    EXPECT_FALSE(HasSurfaceTransformChanges());
    EXPECT_EQ(t->Count(), 1);
    DestroySurfaceTransform();
    EXPECT_EQ(CurrentSurfaceTransform(), nullptr);
}

}  // namespace
