/*
 * Checks binary PBM (P4) writing and reading: a small raster must survive a round trip, hand-made
 * bytes must give exact row bytes, and malformed input must be refused. Parsing from memory goes
 * through one helper; only the last check opens a path.
 */
#include <gtest/gtest.h>

#include "app/geometry/PbmFile.h"
#include "tests/geometry/RasterArt.h"

namespace {

bool Parse(const std::string& bytes, Raster1* raster, std::string* error) {
    // The size goes along with the pointer, so zero bytes in the pixel data do not end the input.
    return ParsePbm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), raster, error);
}

TEST(PbmFile, ReadsWhatItWrites) {
    // Eleven pixels take two bytes a row, so the last five bits of each row are padding.
    Raster1 raster = mivra::test::RasterFromArt({"#.#.#.#.#.#", "...........", "##########."});
    std::string bytes = EncodePbm(raster);
    EXPECT_EQ(bytes.substr(0, 8), "P4\n11 3\n");
    Raster1 back;
    std::string error;
    ASSERT_TRUE(Parse(bytes, &back, &error)) << error;
    ASSERT_EQ(back.Width(), 11);
    ASSERT_EQ(back.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(back.Pixel(x, y), raster.Pixel(x, y)) << x << "," << y;
}

TEST(PbmFile, HeaderMayCarryCommentsAndPaddingReadsAsBackground) {
    Raster1 raster;
    std::string error;
    ASSERT_TRUE(Parse(std::string("P4 # made by hand\n3\t# width\n2\n") + '\x40' + '\x00', &raster, &error)) << error;
    EXPECT_FALSE(raster.Pixel(0, 0));
    EXPECT_TRUE(raster.Pixel(1, 0));
    // 0x40 is 010 for the three pixels plus five padding bits; those are read as set, giving
    // 01011111.
    EXPECT_EQ(raster.Row(0)[0], 0x5F);
    EXPECT_EQ(raster.Row(1)[0], 0x1F);
}

TEST(PbmFile, MalformedImagesAreRefusedWithAMessage) {
    const std::string cases[] = {
        "",
        "P1\n1 1\n1",
        "P4",
        "P4\n3\n",
        "P4\n0 5\n",
        "P4\n-3 5\n",
        "P4\n99999999999 1\n",
        "P4\n8 2\nX",  // one row of two
        "P4\n8 1",     // no whitespace before the data
        "P4\n70000 70000\n",
    };
    for (const std::string& bytes : cases) {
        Raster1 raster;
        std::string error;
        EXPECT_FALSE(Parse(bytes, &raster, &error)) << bytes;
        EXPECT_FALSE(error.empty()) << bytes;
        // A refusal must leave the caller's raster null, not half filled.
        EXPECT_TRUE(raster.IsNull());
    }
    Raster1 raster;
    std::string error;
    EXPECT_FALSE(ReadPbmFile("/nonexistent/file.pbm", &raster, &error));
    EXPECT_EQ(error, "cannot open the file");
}

}  // namespace
