/*
 * Checks how text files of different encodings are narrowed, normalised and split into lines, and
 * how image files are recognised, converted and drawn. Most cases write exact bytes into a
 * temporary directory, call the function under test on that path and compare the result with
 * literal bytes or pixels. Blocks passed by address come from the tracked heap and are released
 * with TrackedFree. The encoding cases need a shell with printf and iconv.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/ImageFiles.h"
#include "app/core/TextFiles.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8FileStream.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteFileBytes;

using mivra::test::RunCommand;

// Taking ints lets a list hold values such as 0xE9, which a braced list of signed chars would
// reject as narrowing.
std::string ByteString(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// The narrowed text of a file whose bytes a shell pipeline (iconv) made.
std::string NarrowedFrom(const std::filesystem::path& file) {
    char* text = nullptr;
    int size = 0;
    EXPECT_TRUE(ReadTextFileAnsi(file.c_str(), &text, &size));
    // The string is built from the reported size, not up to the first NUL, so a wrong size shows
    // up in the comparison.
    std::string result(text ? text : "", size);
    // One NUL must follow the text at index size without being counted in it.
    EXPECT_EQ(text ? text[size] : 0, 0);
    TrackedFree(&text);
    return result;
}

TEST(TextFiles, MarkMatrixFromIconvGivesTheNarrowedBytes) {
    mivra::test::TestEnvironment env;
    struct Case {
        const char* name;
        const char* pipeline;  // writes the file's bytes to stdout
        std::string expected;
    };
    // The octal bytes 357 273 277 are the UTF-8 mark EF BB BF, which iconv turns into the UTF-16
    // mark of the chosen byte order. A character without a narrow form becomes one question mark,
    // even the emoji with its four UTF-8 bytes. An odd last byte of a UTF-16 file is dropped.
    const Case cases[] = {
        {"utf16le AB CRLF", R"(printf '\357\273\277AB\r\n' | iconv -f UTF-8 -t UTF-16LE)", "AB\r\n"},
        {"utf16be AB CRLF", R"(printf '\357\273\277AB\r\n' | iconv -f UTF-8 -t UTF-16BE)", "AB\r\n"},
        {"utf8 e-acute", R"(printf '\357\273\277\303\251')", ByteString({0xE9})},
        {"utf8 euro", R"(printf '\357\273\277\342\202\254')", "?"},
        {"utf8 above BMP", R"(printf '\357\273\277a\360\237\230\200b')", "a?b"},
        {"lone utf8 mark stays 8-bit", R"(printf '\357\273\277')", ByteString({0xEF, 0xBB, 0xBF})},
        {"no mark as it is", R"(printf 'x\351y')", ByteString({'x', 0xE9, 'y'})},
        {"utf16le odd trailing byte", R"(printf '\357\273\277AB' | iconv -f UTF-8 -t UTF-16LE; printf 'Z')", "AB"},
        {"utf16 even count, nothing appended", R"(printf '\357\273\277ABCD' | iconv -f UTF-8 -t UTF-16LE)", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = env.root() / "text.txt";
        // The parentheses make one redirection cover the whole pipeline; without them, the case
        // with two commands would send only the last one's output to the file.
        ASSERT_EQ(RunCommand(std::string("(") + c.pipeline + ") > '" + file.string() + "'").exitCode, 0);
        EXPECT_EQ(NarrowedFrom(file), c.expected);
    }
}

TEST(TextFiles, Utf16FileLoadsAsOneLineAndBigEndianEqualsLittleEndian) {
    mivra::test::TestEnvironment env;
    for (const char* code : {"UTF-16LE", "UTF-16BE"}) {
        const auto file = env.root() / code;
        ASSERT_EQ(RunCommand(std::string(R"(printf '\357\273\277AB\r\n' | iconv -f UTF-8 -t )") + code + " > '" +
                             file.string() + "'")
                      .exitCode,
                  0);
        std::vector<std::string> lines;
        uint32_t size = 0;
        ASSERT_TRUE(LoadTextFileAnyEncoding(file.c_str(), &lines, &size));
        EXPECT_EQ(lines, std::vector<std::string>{"AB"}) << code;
        // The size counts narrowed characters, A, B, CR and LF, not the 10 bytes on disk.
        EXPECT_EQ(size, 4u);
        // Read as bytes, the same file is not one "AB" line.
        ASSERT_TRUE(LoadTextFileToStringList(file.c_str(), &lines, &size));
        EXPECT_NE(lines, std::vector<std::string>{"AB"});
    }
    // A failed load must empty the list, so that a caller can't take old lines for the content of
    // the file.
    std::vector<std::string> lines{"stale"};
    EXPECT_FALSE(LoadTextFileAnyEncoding((env.root() / "missing").c_str(), &lines, nullptr));
    EXPECT_TRUE(lines.empty());
}

TEST(TextFiles, CutUtf8SequenceGivesQuestionMarkAndReadsNothingBeyond) {
    // The block is exactly as long as the bytes: ASan sees any read past it.
    const std::string cases[] = {ByteString({0xEF, 0xBB, 0xBF, 'a', 0xE2, 0x82}),
                                 ByteString({0xEF, 0xBB, 0xBF, 'a', 0xF0}), ByteString({0xEF, 0xBB, 0xBF, 'a', 0xC3})};
    // The sequences stop after two of three bytes, one of four and one of two. Each cut sequence
    // gives a single question mark, however many of its bytes are present.
    for (const std::string& bytes : cases) {
        // The block has to come from the tracked heap because the call takes its address and may
        // replace it, and TrackedFree releases whatever it points to afterwards.
        char* block = static_cast<char*>(TrackedAlloc(static_cast<int>(bytes.size())));
        std::memcpy(block, bytes.data(), bytes.size());
        int size = static_cast<int>(bytes.size());
        ASSERT_TRUE(NormalizeToUtf16LE(&block, &size));
        // The result is the mark FF FE followed by two-byte units, low byte first, so size is 6.
        EXPECT_EQ(std::string(block, size), ByteString({0xFF, 0xFE, 'a', 0, '?', 0}));
        TrackedFree(&block);
    }
}

TEST(TextFiles, LinesEndAtCrLfCrOrLf) {
    const std::string text = "a\r\nb\rc\nd\n";
    // CRLF counts as one break, and the break at the end adds no empty fifth line.
    EXPECT_EQ(SplitTextLines(text.data(), text.size()), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Two breaks in a row do give an empty line between them.
    EXPECT_EQ(SplitTextLines("x\n\ny", 4), (std::vector<std::string>{"x", "", "y"}));
}

// Encodes in memory, so that a test can alter the bytes or write them under a name of its choice.
std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// A file ends in a line break by its last character, whatever its encoding.
TEST(TextFiles, ALastLineWithoutItsLineBreakIsTold) {
    mivra::test::TestEnvironment env;
    const std::string utf16Mark = "\xFF\xFE";
    // The UTF-16 strings carry explicit lengths because they contain NULs. The literal is split
    // before the 1, since "\01" would be read as one octal escape. In the first of them the last
    // byte is 0, so the answer has to come from the last two-byte unit.
    const struct {
        std::string bytes;
        bool ends;
    } cases[] = {
        {"", false},
        {"Items=2", false},
        {"Items=2\r\n", true},
        {"Items=2\r", true},
        {"Items=2\n", true},
        {"Items=2\r\nX=1.5", false},
        {utf16Mark + std::string("X\0=\0" "1\0\r\0\n\0", 10), true},
        {utf16Mark + std::string("X\0=\0" "1\0", 6), false},
        {"\xEF\xBB\xBFX=1\n", true},
    };
    const auto file = (env.root() / "settings.ini").string();
    for (const auto& c : cases) {
        WriteFileBytes(file, c.bytes);
        EXPECT_EQ(TextFileEndsWithLineBreak(file.c_str()), c.ends) << c.bytes.size() << " bytes";
    }
    EXPECT_FALSE(TextFileEndsWithLineBreak((env.root() / "absent.ini").c_str()));
}

TEST(ImageFiles, KindsBySignature) {
    mivra::test::TestEnvironment env;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::string bmp = Encoded(image, "BMP");
    std::string badBmp = bmp;
    // Byte 2 is the low byte of the file size stored in a BMP header. Raising it by one makes the
    // header disagree with the real length, so the letters BM alone aren't enough.
    badBmp[2] = static_cast<char>(badBmp[2] + 1);
    const std::pair<std::string, int> cases[] = {
        {bmp, kImageBmp},
        {Encoded(image, "PNG"), kImagePng},
        {"GIF89a" + std::string(40, '\0'), kImageGif},
        {Encoded(image, "JPG"), kImageJpeg},
        {badBmp, kImageUnknown},
        {"BM" + std::string(29, '\0'), kImageUnknown},  // 31 bytes
        {"plain text that is long enough to be looked at", kImageUnknown},
    };
    int i = 0;
    for (const auto& [bytes, kind] : cases) {
        // The names have no extension, so the kind can only come from the content.
        const auto file = env.root() / ("image" + std::to_string(i++));
        WriteFileBytes(file, bytes);
        EXPECT_EQ(DetectImageKind(file.c_str()), kind) << "case " << i - 1;
    }
    EXPECT_EQ(DetectImageKind((env.root() / "missing").c_str()), kImageUnknown);
}

TEST(ImageFiles, JpegBecomesBmpOfTheSameSizeOthersFail) {
    mivra::test::TestEnvironment env;
    QImage image(33, 17, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const auto jpeg = env.root() / "photo.jpg";
    const auto png = env.root() / "picture.png";
    const auto bmp = env.root() / "plain.bmp";
    WriteFileBytes(jpeg, Encoded(image, "JPG"));
    WriteFileBytes(png, Encoded(image, "PNG"));
    WriteFileBytes(bmp, Encoded(image, "BMP"));
    char out[1040] = "";
    ASSERT_TRUE(ConvertImageToBmp(jpeg.c_str(), out, sizeof out));
    // The output path is returned through the buffer and keeps the base name of the JPEG.
    EXPECT_EQ(std::filesystem::path(out).filename(), "photo.bmp");
    EXPECT_EQ(DetectImageKind(out), kImageBmp);
    EXPECT_EQ(LoadGraphicFromFile(out).size(), QSize(33, 17));
    ASSERT_TRUE(ConvertImageToBmp(bmp.c_str(), out, sizeof out));
    // A file that is already a BMP is not converted: its own path comes back.
    EXPECT_STREQ(out, bmp.c_str());
    EXPECT_FALSE(ConvertImageToBmp(png.c_str(), out, sizeof out));
    EXPECT_THROW(LoadJpegFromFile((env.root() / "missing.jpg").c_str()), EConvertError);
    try {
        TUTF8FileStream stream((env.root() / "missing.jpg").c_str(), kUtf8StreamRead);
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "Cannot open UTF-8 file");
    }
}

TEST(ImageFiles, TextBitmapSizeAndInk) {
    QImage image = RenderTextBitmap("AB\r\nC");
    ASSERT_FALSE(image.isNull());
    // The width is 8 pixels for each of the two characters in the longer line. The height is 2 +
    // 16 + 16 + 2: an empty margin, two text rows and another margin.
    EXPECT_EQ(image.size(), QSize(16, 36));
    EXPECT_EQ(image.format(), QImage::Format_Mono);
    // Ink (index 1, white) lies only inside the glyph rows of each line.
    int inkRows[36] = {};
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 16; ++x) inkRows[y] += image.pixelIndex(x, y);
    EXPECT_EQ(inkRows[0] + inkRows[1] + inkRows[34] + inkRows[35], 0);
    int firstLine = 0, secondLine = 0;
    for (int y = 2; y < 18; ++y) firstLine += inkRows[y];
    for (int y = 18; y < 34; ++y) secondLine += inkRows[y];
    // Two letters need more ink than one, which shows that the lines are drawn in order from the
    // top.
    EXPECT_GT(firstLine, secondLine);
    EXPECT_GT(secondLine, 0);
    EXPECT_EQ(QColor(image.color(1)), QColor(Qt::white));
    EXPECT_TRUE(RenderTextBitmap("").isNull());
}

TEST(ImageFiles, ErosionKeepsOnlyPixelsWithFourNeighbours) {
    // 16 x 8 image, stride 2: an isolated pixel at (3,2), a 3 x 3 block at
    // columns 8..10, rows 2..4, and a set border pixel at (0,0).
    unsigned char bits[16] = {};
    // Pixels are packed with the leftmost one in the highest bit. For (9,3) that is byte 7, mask
    // 0x40.
    auto set = [&](int x, int y) { bits[y * 2 + x / 8] |= 0x80 >> (x % 8); };
    auto get = [&](int x, int y) { return (bits[y * 2 + x / 8] >> (7 - x % 8)) & 1; };
    set(3, 2);
    set(0, 0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 8; x <= 10; ++x) set(x, y);
    ASSERT_TRUE(ErodeMonoBitmap(16, 8, 2, bits));
    int count = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) count += get(x, y);
    // Only the centre of the block and the border pixel remain. The centre survives only if
    // neighbours are judged by the image as it was: rows above it lose their pixels too, and a
    // test against already eroded rows would remove it.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(get(9, 3), 1);
    // The border pixel stays although it has no set neighbours.
    EXPECT_EQ(get(0, 0), 1);
    EXPECT_FALSE(ErodeMonoBitmap(16, 8, 2, nullptr));
}

}  // namespace
