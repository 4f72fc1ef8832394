// The Unix compress decoder against the reference compressor (ncompress)
// and gzip's reading of the same files, and against streams of the test
// encoder for what ncompress cannot make.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/odbpp/UnixCompress.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/odbpp/UnixCompressEncoder.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

using namespace odb_prepare;

struct Decoded {
    int result;
    std::vector<uint8_t> bytes;
};

Decoded Decode(const std::vector<uint8_t>& input, uint32_t limit = 0xFFFFFFFFu) {
    unsigned char* output = reinterpret_cast<unsigned char*>(1);
    uint32_t size = 12345;
    Decoded decoded;
    decoded.result = DecodeUnixCompress(input.data(), input.size(), &output, &size, limit);
    if (output) decoded.bytes.assign(output, output + size);
    std::free(output);
    return decoded;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(UnixCompress, HeaderAndShortStreamCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        int result;
    };
    const Case cases[] = {
        {"header only", {0x1F, 0x9D, 0x90}, kUnixCompressOk},
        {"four bytes", {0x1F, 0x9D, 0x90, 0x41}, kUnixCompressIncompleteCode},
        {"wrong magic", {0x1F, 0x8B, 0x90, 0x41, 0x00}, kUnixCompressBadHeader},
        {"two bytes", {0x1F, 0x9D}, kUnixCompressBadHeader},
        {"flag bit 5", {0x1F, 0x9D, 0x90 | 0x20, 0x41, 0x00}, kUnixCompressBadHeader},
        {"flag bit 6", {0x1F, 0x9D, 0x90 | 0x40, 0x41, 0x00}, kUnixCompressBadHeader},
        {"width 8", {0x1F, 0x9D, 0x88, 0x41, 0x00}, kUnixCompressBadHeader},
        {"width 17", {0x1F, 0x9D, 0x91, 0x41, 0x00}, kUnixCompressBadHeader},
        {"first code 256", {0x1F, 0x9D, 0x90, 0x00, 0x01}, kUnixCompressBadCode},
        {"first code 'A'", {0x1F, 0x9D, 0x90, 0x41, 0x00}, kUnixCompressOk},
        // 'A', then code 300 while the table's last entry is 256.
        {"code beyond the table", {0x1F, 0x9D, 0x90, 0x41, 0x58, 0x02}, kUnixCompressBadCode},
    };
    for (const Case& c : cases) {
        const Decoded decoded = Decode(c.input);
        EXPECT_EQ(decoded.result, c.result) << c.what;
        if (c.result == kUnixCompressOk) {
            EXPECT_LE(decoded.bytes.size(), 1u) << c.what;
        }
    }
    EXPECT_TRUE(Decode({0x1F, 0x9D, 0x90}).bytes.empty());
    EXPECT_EQ(Decode({0x1F, 0x9D, 0x90, 0x41, 0x00}).bytes, Bytes("A"));
    EXPECT_STREQ(UnixCompressErrorText(kUnixCompressIncompleteCode), "incomplete Unix-compress code");
    EXPECT_STREQ(UnixCompressErrorText(7), "Unix-compress decoding failed");
}

TEST(UnixCompress, OutputLimitIsExactAndTruncationIsIncomplete) {
    const std::vector<uint8_t> original = Bytes(LayerLikeText(20000, 1));
    const std::vector<uint8_t> stream = EncodeUnixCompress(original, CompressStream{});
    const uint32_t size = static_cast<uint32_t>(original.size());
    EXPECT_EQ(Decode(stream, size).result, kUnixCompressOk);
    EXPECT_EQ(Decode(stream, size).bytes, original);
    const Decoded overLimit = Decode(stream, size - 1);
    EXPECT_EQ(overLimit.result, kUnixCompressLimitExceeded);
    EXPECT_LE(overLimit.bytes.size(), size - 1);
    EXPECT_EQ(Decode(stream, 0).result, kUnixCompressLimitExceeded);
    EXPECT_EQ(Decode(stream, 1).result, kUnixCompressLimitExceeded);

    // Cut short: a cut either ends inside a code or leaves fewer bits than
    // a code after the last whole one, and decodes a prefix of the original.
    int incomplete = 0;
    for (size_t cut = 6; cut < 200; ++cut) {
        const Decoded part = Decode(std::vector<uint8_t>(stream.begin(), stream.begin() + cut));
        ASSERT_TRUE(part.result == kUnixCompressOk || part.result == kUnixCompressIncompleteCode) << cut;
        ASSERT_LE(part.bytes.size(), original.size());
        EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), original.begin())) << cut;
        if (part.result == kUnixCompressIncompleteCode) ++incomplete;
    }
    EXPECT_GT(incomplete, 10);
}

TEST(UnixCompress, ReferenceCompressorOutputDecodesAtEveryWidth) {
    if (!HaveProgram("compress") || !HaveProgram("gzip")) GTEST_SKIP() << "ncompress or gzip is not installed";
    TestEnvironment env;
    const fs::path text = env.root() / "text";
    const fs::path random = env.root() / "random";
    // Long enough to fill a 16-bit table, after which ncompress clears it
    // whenever the ratio stops improving.
    WriteText(text, LayerLikeText(1 << 20, 2));
    WriteBytes(random, RandomBytes(300000, 3));
    for (const fs::path& input : {text, random}) {
        const std::vector<uint8_t> original = ReadBytes(input);
        for (int width = 10; width <= 16; ++width) {
            const fs::path packed = env.root() / ("packed" + std::to_string(width) + ".Z");
            const std::vector<uint8_t> stream = ReferenceCompress(input, width, packed);
            ASSERT_FALSE(stream.empty()) << width;
            ASSERT_EQ(stream[2] & 0x1F, width);
            const Decoded decoded = Decode(stream);
            EXPECT_EQ(decoded.result, kUnixCompressOk) << input << " -b " << width;
            EXPECT_TRUE(decoded.bytes == original) << input << " -b " << width;
            const fs::path unpacked = env.root() / "unpacked";
            ASSERT_EQ(RunCommand("gzip -dc < " + Quoted(packed) + " > " + Quoted(unpacked) + "; echo $?").output,
                      "0\n");
            EXPECT_TRUE(ReadBytes(unpacked) == decoded.bytes) << width;
        }
    }
}

TEST(UnixCompress, TestEncoderAgreesWithTheReferenceDecoder) {
    // The encoder that makes the streams ncompress cannot make is itself
    // checked against gzip on the streams it can read.
    if (!HaveProgram("gzip")) GTEST_SKIP() << "gzip is not installed";
    TestEnvironment env;
    const std::vector<uint8_t> original = Bytes(LayerLikeText(400000, 4));
    WriteBytes(env.root() / "original", original);
    for (int width : {10, 12, 16}) {
        for (size_t clearAfter : {size_t{0}, size_t{150000}}) {
            const fs::path packed = env.root() / "encoded.Z";
            WriteBytes(packed, EncodeUnixCompress(original, {width, width, true, clearAfter}));
            EXPECT_EQ(RunCommand("gzip -dc < " + Quoted(packed) + " | cmp -s - " + Quoted(env.root() / "original") +
                                 "; echo $?")
                          .output,
                      "0\n")
                << width << " " << clearAfter;
        }
    }
}

TEST(UnixCompress, StreamsOnlyTheTestEncoderMakes) {
    const std::vector<uint8_t> text = Bytes(LayerLikeText(300000, 5));
    const std::vector<uint8_t> random = RandomBytes(100000, 6);
    struct Case {
        const char* what;
        CompressStream stream;
    };
    const Case cases[] = {
        // The header's width 9 is read as 10: codes grow to 10 bits.
        {"width 9 read as 10", {9, 10, true, 0}},
        {"width 9 without block mode", {9, 10, false, 0}},
        {"no block mode, width 12", {12, 12, false, 0}},
        {"no block mode, width 16", {16, 16, false, 0}},
        {"block mode with a clear", {16, 16, true, 100000}},
        {"width 11 with a clear", {11, 11, true, 50000}},
    };
    for (const Case& c : cases) {
        for (const auto* original : {&text, &random}) {
            const Decoded decoded = Decode(EncodeUnixCompress(*original, c.stream));
            EXPECT_EQ(decoded.result, kUnixCompressOk) << c.what;
            EXPECT_TRUE(decoded.bytes == *original) << c.what;
        }
    }
    // Read as 9 bits, the same stream would not decode: the header rule matters.
    std::vector<uint8_t> stream = EncodeUnixCompress(text, {9, 10, true, 0});
    EXPECT_TRUE(Decode(stream).bytes == text);
    std::vector<uint8_t> nine = EncodeUnixCompress(text, {9, 9, true, 0});
    EXPECT_FALSE(Decode(nine).bytes == text);
}

TEST(UnixCompress, StreamEndingWhereTheWidthGrowsEndsWithSuccess) {
    // 257 literals with no repeated pair fill the 9-bit table of a stream
    // without block mode in the middle of a group; the stream ends with the
    // rest of that group, which the width change skips.
    std::vector<uint8_t> literals(257);
    for (int i = 0; i < 257; ++i) literals[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> stream = EncodeUnixCompress(literals, {12, 12, false, 0});
    ASSERT_EQ(stream.size(), 3u + 33 * 9);
    const Decoded decoded = Decode(stream);
    EXPECT_EQ(decoded.result, kUnixCompressOk);
    EXPECT_TRUE(decoded.bytes == literals);
    // Cut inside that rest, the skip passes the end: done just the same.
    const Decoded cut = Decode(std::vector<uint8_t>(stream.begin(), stream.end() - 2));
    EXPECT_EQ(cut.result, kUnixCompressOk);
    EXPECT_TRUE(cut.bytes == literals);
}

}  // namespace
}  // namespace mivra::test
