// The bitmap import's picture path and sizes: a picture bordered and made
// one-bit by the luma rule (compared with Pillow's conversion), alpha
// counted as white, a picture too large refused from its header before
// anything is decoded, and the size and resolution edits with their
// validation texts.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/importers/BitmapImportSizes.h"
#include "app/importers/BitmapPicture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class BitmapPicture : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (env.root() / name).string(); }
    mivra::test::TestEnvironment env;
};

// Reads a little-endian number of up to four bytes, highest byte first: 68 00 00 00 in hex gives
// 104. The cast keeps bytes from 0x80 up from being sign-extended. The caller makes sure that the
// bytes exist.
uint32_t Le(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// A PNG of colours, greys near the threshold and a half-transparent patch.
QImage TestPicture() {
    QImage image(100, 100, QImage::Format_ARGB32);
    // The remainders make each channel wrap at its own pace, so neighbouring pixels differ
    // strongly and the luma rule meets many mixtures.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x * y) % 256, 255));
    QPainter painter(&image);
    // Grey levels 120 to 135 take one column each, x = 0 to 15 and ten pixels high, so the levels
    // on both sides of the middle are present.
    for (int g = 120; g < 136; ++g) painter.fillRect(g - 120, 0, 1, 10, QColor(g, g, g));
    // Source mode writes the alpha of 0 into the picture. With the default mode, painting a fully
    // transparent colour would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(60, 60, 20, 20, QColor(0, 0, 0, 0));
    painter.end();
    return image;
}

// The bitwise CRC-32 that PNG chunks carry, lowest bit first. The term 0u - (crc & 1u) is all ones
// when the lowest bit is set and zero otherwise, so it applies the polynomial without a branch.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG numbers are big-endian: 100 becomes 00 00 00 64 in hex. The braces build exactly four
// characters, zero bytes included.
std::string Be(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The argument starts with the four letters of the type. The length field leaves them out, hence
// the - 4, while the checksum covers them. "IEND" alone gives length 0.
std::string Chunk(const std::string& typeAndData) {
    return Be(static_cast<uint32_t>(typeAndData.size() - 4)) + typeAndData + Be(Crc32(typeAndData));
}

// A PNG whose header states the size, with a few bytes of pixel data only.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    // The explicit length 5 is needed because the literal holds zero bytes, at which the string
    // would otherwise end.
    const std::string ihdr = "IHDR" + Be(width) + Be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk(ihdr) + Chunk(std::string("IDAT\x78\x9c\x03\x00", 8)) +
           Chunk("IEND");
}

TEST_F(BitmapPicture, AHundredSquarePngBecomesABorderedOneBitBmpAsPillowMakesIt) {
    const std::string png = Path("picture.png"), scratch = Path("scratch.bmp"), result = Path("picture.bmp");
    ASSERT_TRUE(TestPicture().save(QString::fromStdString(png)));
    const PreparedPicture prepared = PreparePictureForImport(png, scratch, result);
    ASSERT_TRUE(prepared.error.empty()) << prepared.error;
    // Two pixels are added on each side: 100 + 2 + 2 = 104. Picture coordinates shift by 2, so the
    // point (70, 70) checked below is (68, 68) of the source, inside the transparent patch from 60
    // to 79.
    EXPECT_EQ(prepared.picture.size(), QSize(104, 104));
    const std::string bmp = mivra::test::ReadFileBytes(result);
    // The 62 bytes are the file header (14), the info header (40) and two palette entries (8).
    // Checking this first keeps the reads below in range.
    ASSERT_GT(bmp.size(), 62u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le(bmp, 18, 4), 104u);
    EXPECT_EQ(Le(bmp, 22, 4), 104u);
    EXPECT_EQ(Le(bmp, 28, 2), 1u) << "one bit a pixel";
    // A row of 104 one-bit pixels takes 13 bytes and is padded to 16, as BMP rows end on four-byte
    // bounds. The file has 62 + 16 * 104 = 1726 bytes.
    EXPECT_EQ(bmp.size(), 62u + 16u * 104u);
    // The border is white, the transparent patch too.
    for (QPoint p : {QPoint(0, 0), QPoint(1, 50), QPoint(103, 103), QPoint(70, 70)})
        EXPECT_EQ(qGray(prepared.picture.pixel(p)), 255) << p.x() << "," << p.y();

    const std::string script = mivra::test::TestDataPath("importers/pillow_mono_check.py").string();
    // The system's Python carries Debian's Pillow (python3-pil).
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto run = mivra::test::RunCommand(python + " '" + script + "' '" + png + "' '" + result + "' 2>&1");
    // These codes mean that no comparison took place; 127 is the shell's answer for a command it
    // cannot find. The checks above have run by then, so only the comparison with Pillow is left
    // out.
    if (run.exitCode == 2 || run.exitCode == 127 || run.exitCode == -1)
        GTEST_SKIP() << "Pillow (python3-pil) is not installed: " << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("same 104 104"), std::string::npos) << run.output;
}

TEST_F(BitmapPicture, SizeReadFromTheHeaderRefusesHugePicturesUndecoded) {
    // The first two rows meet at the side limit: 65,531 + 4 = 65,535 is one too many. The third
    // row tests the height alone.
    struct Case {
        uint32_t width, height;
        bool accepted;
    } cases[] = {
        {65530, 10, true},  // 65,534 bordered
        {65531, 10, false},
        {10, 70000, false},
        {20000, 20000, false},  // within the side limit, beyond the byte limit
        {100, 100, true},
    };
    for (const Case& c : cases) {
        const std::string png = Path("huge.png");
        // The file never holds enough pixel data for its size, so an accepted row shows that the
        // header was enough.
        mivra::test::WriteFileBytes(png, PngHeaderOnly(c.width, c.height));
        int w = 0, h = 0;
        std::string error;
        EXPECT_EQ(ReadPictureSize(png, w, h, error), c.accepted) << c.width << " x " << c.height << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
            // The whole import must refuse as well, and leave neither the scratch file nor a
            // result behind.
            const PreparedPicture prepared = PreparePictureForImport(png, Path("s.bmp"), Path("r.bmp"));
            EXPECT_TRUE(prepared.picture.isNull());
            EXPECT_NE(prepared.error.find("too large"), std::string::npos);
            EXPECT_FALSE(fs::exists(Path("r.bmp")));
            EXPECT_FALSE(fs::exists(Path("s.bmp")));
        }
    }
    std::string error;
    int w = 0, h = 0;
    mivra::test::WriteFileBytes(Path("text.png"), "not a picture at all, just text");
    EXPECT_FALSE(ReadPictureSize(Path("text.png"), w, h, error));
    EXPECT_FALSE(ReadPictureSize(Path("missing.png"), w, h, error));
    // The variable was also used for the text file before, so the name proves that the second call
    // set its own message.
    EXPECT_NE(error.find("missing.png"), std::string::npos);
}

TEST(BitmapImportSizes, EditsKeepTheAspectAndValidationNamesEveryFault) {
    // 1000 x 500 pixels at 1,000 dpi: 1 x 0.5 inch (25.400 x 12.700 mm).
    BitmapImportSizes inch(1000, 500, 10, 8, false);
    EXPECT_EQ(inch.Text(BitmapEdit::kSizeX), "1.000");
    EXPECT_EQ(inch.Text(BitmapEdit::kSizeY), "0.500");
    // The last argument selects millimetres for the texts: 1 inch x 25.4 and 0.5 inch x 25.4.
    BitmapImportSizes mm(1000, 500, 10, 8, true);
    EXPECT_EQ(mm.Text(BitmapEdit::kSizeX), "25.400");
    EXPECT_EQ(mm.Text(BitmapEdit::kSizeY), "12.700");

    // Size is pixels divided by resolution. Setting X to 2 inches gives 1000 / 2 = 500 dpi; with
    // the aspect kept, Y takes 500 dpi too and becomes 500 / 500 = 1 inch. A value out of range
    // stays in its own field and the others keep their values, as the last three rows show.
    struct Case {
        BitmapEdit edit;
        double value;
        bool keepAspect;
        const char *sizeX, *sizeY, *resX, *resY;
        const char* error;
    } cases[] = {
        {BitmapEdit::kSizeX, 2, true, "2.000", "1.000", "500.000", "500.000", ""},
        {BitmapEdit::kSizeY, 1, true, "2.000", "1.000", "500.000", "500.000", ""},
        {BitmapEdit::kSizeX, 2, false, "2.000", "0.500", "500.000", "1000.000", ""},
        {BitmapEdit::kResX, 250, true, "4.000", "2.000", "250.000", "250.000", ""},
        {BitmapEdit::kResY, 2000, true, "0.500", "0.250", "2000.000", "2000.000", ""},
        {BitmapEdit::kResX, 0.5, true, "1.000", "0.500", "0.500", "1000.000", "Error(s): 0.500dpi < 1.000dpi "},
        {BitmapEdit::kSizeX, 12, true, "12.000", "0.500", "1000.000", "1000.000",
         "Error(s): 12.000in > 10.000in "},
        {BitmapEdit::kSizeY, 0.001, false, "1.000", "0.001", "1000.000", "1000.000",
         "Error(s): 0.001in < 0.010in "},
    };
    for (const Case& c : cases) {
        // Each row starts from new sizes, so edits do not add up.
        BitmapImportSizes s(1000, 500, 10, 8, false);
        s.Apply(c.edit, c.value, c.keepAspect);
        const std::string what = std::to_string(static_cast<int>(c.edit)) + " = " + std::to_string(c.value);
        EXPECT_EQ(s.Text(BitmapEdit::kSizeX), c.sizeX) << what;
        EXPECT_EQ(s.Text(BitmapEdit::kSizeY), c.sizeY) << what;
        EXPECT_EQ(s.Text(BitmapEdit::kResX), c.resX) << what;
        EXPECT_EQ(s.Text(BitmapEdit::kResY), c.resY) << what;
        std::string error;
        // An empty expected text stands for valid sizes.
        EXPECT_EQ(s.Validate(error), *c.error == 0) << what;
        EXPECT_EQ(error, c.error) << what;
    }

    // Two faults joined; millimetre texts.
    BitmapImportSizes both(1000, 500, 10, 8, true);
    both.Apply(BitmapEdit::kResX, 0.5, false);
    both.Apply(BitmapEdit::kResY, 0.25, false);
    std::string error;
    EXPECT_FALSE(both.Validate(error));
    // The inch and dpi texts end in a space, which makes two before the "&&".
    EXPECT_EQ(error, "Error(s): 0.500dpi < 1.000dpi  && 0.250dpi < 1.000dpi ");
    BitmapImportSizes metric(1000, 500, 10, 8, true);
    // The value is in the unit shown, here millimetres. The limit of 0.010 inch reads 0.254 mm.
    metric.Apply(BitmapEdit::kSizeX, 0.1, false);
    EXPECT_FALSE(metric.Validate(error));
    EXPECT_EQ(error, "Error(s): 0.100mm < 0.254mm");

    // 5 x 5 pixels load but are never usable; 8 x 8 at 500 dpi is.
    BitmapImportSizes small(5, 5, 10, 8, false);
    // At 499 dpi five pixels measure 5 / 499 = 0.01002 inch, above the 0.010 inch limit, and must
    // still be refused.
    for (double res : {1.0, 100.0, 499.0}) {
        small.Apply(BitmapEdit::kResX, res, true);
        EXPECT_FALSE(small.Validate(error)) << res;
    }
    BitmapImportSizes eight(8, 8, 10, 8, false);
    eight.Apply(BitmapEdit::kResX, 500, true);
    EXPECT_TRUE(eight.Validate(error)) << error;
}

}  // namespace
