/*
 * Checks GZipCompress and GZipDecompress, whose stream is a raw deflate body followed by eight
 * bytes: the CRC-32 and the length of the plain data, both little-endian, with no gzip header in
 * front. Both calls hand out blocks of the tracked heap that the caller frees; the Compress and
 * Decompress helpers copy such a block into a vector and free it. The first tests cover round
 * trips, damage, the output limit and a refused allocation. The later ones exchange files with
 * Python's zlib and the gzip program, and skip themselves where the program is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/core/TGZip32.h"
#include "app/core/TrackedHeap.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns an empty vector when no block came back; the failed expectation is recorded by then, and
// the calling test carries on.
Bytes Compress(const Bytes& input) {
    void* block = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(GZipCompress(input.data(), uint32_t(input.size()), &block, &length), 1);
    if (!block) return {};
    Bytes stream(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    TrackedFree(&block);
    return stream;
}

// The decoded bytes, or nothing when the call fails (which also must hand out no block).
std::optional<Bytes> Decompress(const Bytes& stream, uint32_t limit = kGZipOutputLimit) {
    void* block = nullptr;
    // Starts at a value no test expects, so a successful call that left the length alone would
    // show up, most plainly for empty output.
    uint32_t length = 12345;
    if (GZipDecompress(stream.data(), uint32_t(stream.size()), &block, &length, limit) != 1) {
        EXPECT_EQ(block, nullptr);
        return std::nullopt;
    }
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The block is at least one byte longer than the reported length, and that byte must be zero.
    EXPECT_EQ(bytes[length], 0) << "NUL behind the output";
    Bytes out(bytes, bytes + length);
    TrackedFree(&block);
    return out;
}

Bytes RandomBytes(size_t count, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

// Repetitive but not constant text: the first lines are X1000Y2000D01* and X1037Y2053D01*. The
// final resize may cut the last line short.
Bytes GerberLikeText(size_t count) {
    std::string text;
    for (int i = 0; text.size() < count; ++i)
        text += "X" + std::to_string(1000 + i * 37 % 9000) + "Y" + std::to_string(2000 + i * 53 % 7000) + "D01*\n";
    text.resize(count);
    return Bytes(text.begin(), text.end());
}

TEST(TGZip32, RoundTripKeepsBytesAndLength) {
    const Bytes inputs[] = {
        Bytes{'x'},
        GerberLikeText(1000),
        GerberLikeText(300000),  // several output flushes
        RandomBytes(200000, 7),  // incompressible: stored blocks
        Bytes(1 << 20, 0),       // a long run: one small stream, a large output
    };
    for (const Bytes& input : inputs) {
        Bytes stream = Compress(input);
        // Ten bytes is the least possible: two for an empty body and eight for the trailer.
        ASSERT_GE(stream.size(), 10u);
        EXPECT_FALSE(stream[0] == 0x1F && stream[1] == 0x8B) << "no gzip header";
        auto output = Decompress(stream);
        ASSERT_TRUE(output.has_value()) << input.size();
        EXPECT_EQ(*output, input);
    }
}

TEST(TGZip32, EmptyInputIsOneEmptyFinalBlockAndZeroTrailer) {
    Bytes stream = Compress({});
    // 03 00 is a final block with fixed codes: three header bits and the seven zero bits that end
    // the block, padded to 16. The CRC and length of no data are both zero.
    EXPECT_EQ(stream, (Bytes{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto output = Decompress(stream);
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(output->empty());
}

TEST(TGZip32, DamagedStreamsFail) {
    const Bytes input = GerberLikeText(5000);
    const Bytes good = Compress(input);
    // Positions count back from the end: n - 8 is the lowest byte of the CRC and n - 4 the lowest
    // byte of the length. Flipping one bit in either leaves the body decodable, so only the
    // trailer check can reject the stream.
    const size_t n = good.size();
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases;
    Bytes crc = good;
    crc[n - 8] ^= 0x01;
    cases.push_back({"trailer CRC", crc});
    Bytes length = good;
    length[n - 4] ^= 0x01;
    cases.push_back({"trailer length", length});
    cases.push_back({"no trailer", Bytes(good.begin(), good.end() - 8)});
    cases.push_back({"half a trailer", Bytes(good.begin(), good.end() - 4)});
    cases.push_back({"empty", {}});
    // Read as deflate, 0x1F has its three lowest bits set: a final block of type 3, which is
    // reserved. A gzip header is therefore refused at its first byte, just as the 0x07 of the next
    // case is.
    cases.push_back({"gzip header", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF}});
    cases.push_back({"reserved block type", Bytes{0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    for (const Case& c : cases) EXPECT_FALSE(Decompress(c.stream).has_value()) << c.what;
    // Every cut of the stream fails without reading past its end.
    for (size_t cut = 0; cut < n; ++cut) EXPECT_FALSE(Decompress(Bytes(good.begin(), good.begin() + cut)).has_value());
    // Garbage never decodes with a matching trailer.
    for (unsigned seed = 1; seed <= 200; ++seed) EXPECT_FALSE(Decompress(RandomBytes(64, seed)).has_value());
}

TEST(TGZip32, OutputLimitIsEnforced) {
    const Bytes input(1 << 20, 'A');
    const Bytes stream = Compress(input);
    // The limit is inclusive: 1,048,576 bytes of output fail with a limit of 1,048,575 and pass
    // with 1,048,576.
    EXPECT_FALSE(Decompress(stream, uint32_t(input.size()) - 1).has_value());
    auto exact = Decompress(stream, uint32_t(input.size()));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), input.size());
}

TEST(TGZip32, FailedAllocationHandsOutNothing) {
    const Bytes input = GerberLikeText(1000);
    void* block = nullptr;
    uint32_t length = 0;
    int blocks = TrackedBlocksInUse();
    // Refuses an allocation inside the compressor. The block count is compared afterwards, since
    // buffers obtained before the refusal must be given back too.
    SetTrackedHeapFailuresForTesting(1);
    EXPECT_EQ(GZipCompress(input.data(), uint32_t(input.size()), &block, &length), 0);
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
}

// --- Interoperation with zlib's own tools --------------------------------

bool HaveProgram(const char* name) {
    // The shell's "command -v" exits with 0 when it finds the program; its output is thrown away
    // to keep the test log quiet.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Binary mode keeps line ends and other bytes as they are.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end iterator. A file that cannot be opened yields an empty vector,
    // which the comparisons in the tests then reject.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a Python script with the given file arguments; true when it exits 0.
bool RunPython(const std::filesystem::path& folder, const std::string& script,
               std::initializer_list<std::filesystem::path> arguments) {
    WriteFile(folder / "script.py", Bytes(script.begin(), script.end()));
    std::string command = "python3 " + (folder / "script.py").string();
    for (const auto& argument : arguments) command += " '" + argument.string() + "'";
    return std::system(command.c_str()) == 0;
}

TEST(TGZip32, PythonZlibInflatesOurStreamAndChecksItsTrailer) {
    if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    mivra::test::TestEnvironment env;
    const Bytes input = GerberLikeText(400000);
    WriteFile(env.root() / "in.bin", input);
    WriteFile(env.root() / "stream.bin", Compress(input));
    // A window value of -15 tells zlib to expect raw deflate without a header. It stops at the
    // final block and leaves the rest in unused_data, which must be exactly the eight trailer
    // bytes.
    const std::string script =
        "import sys, zlib\n"
        "s = open(sys.argv[1], 'rb').read(); want = open(sys.argv[2], 'rb').read()\n"
        "d = zlib.decompressobj(-15); out = d.decompress(s)\n"
        "t = d.unused_data\n"
        "ok = d.eof and out == want and len(t) == 8 and "
        "int.from_bytes(t[:4], 'little') == zlib.crc32(out) and int.from_bytes(t[4:], 'little') == len(out)\n"
        "sys.exit(0 if ok else 1)\n";
    EXPECT_TRUE(RunPython(env.root(), script, {env.root() / "stream.bin", env.root() / "in.bin"}));
}

TEST(TGZip32, ReadsRawDeflateWrittenByZlibTools) {
    if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    mivra::test::TestEnvironment env;
    const Bytes input = GerberLikeText(250000);
    WriteFile(env.root() / "in.bin", input);
    // Level 9 with a small memory level: a different encoder setting than ours.
    const std::string script =
        "import sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, -15, 2)\n"
        "body = c.compress(data) + c.flush()\n"
        "open(sys.argv[2], 'wb').write(body + zlib.crc32(data).to_bytes(4, 'little') + len(data).to_bytes(4, "
        "'little'))\n";
    // The script reads its first argument and writes the second, so stream.bin exists only after
    // it has succeeded.
    ASSERT_TRUE(RunPython(env.root(), script, {env.root() / "in.bin", env.root() / "stream.bin"}));
    auto output = Decompress(ReadFile(env.root() / "stream.bin"));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, input);
}

TEST(TGZip32, GzipMemberBodyReadsBackAndOursDecodesBehindAGzipHeader) {
    if (!HaveProgram("gzip")) GTEST_SKIP() << "gzip is not installed";
    mivra::test::TestEnvironment env;
    const Bytes input = GerberLikeText(100000);
    WriteFile(env.root() / "in.bin", input);
    // -n leaves the file name out of the header, which keeps it at ten bytes; -k keeps in.bin for
    // later.
    ASSERT_EQ(std::system(("gzip -1 -n -k " + (env.root() / "in.bin").string()).c_str()), 0);
    Bytes member = ReadFile(env.root() / "in.bin.gz");
    ASSERT_GT(member.size(), 18u);
    // Behind the ten header bytes a gzip member has the same layout as our stream: body, CRC,
    // length. Ten and the eight of the trailer make the 18 checked above.
    auto output = Decompress(Bytes(member.begin() + 10, member.end()));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, input);

    // A minimal gzip header: the two magic bytes, method 8 for deflate, no flags, no time, and
    // 0xFF for an unknown system.
    Bytes ours = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    const Bytes stream = Compress(input);
    ours.insert(ours.end(), stream.begin(), stream.end());
    WriteFile(env.root() / "ours.gz", ours);
    const std::string command =
        "gzip -dc " + (env.root() / "ours.gz").string() + " > " + (env.root() / "back.bin").string();
    // gzip checks the CRC and length itself and exits with an error on a mismatch, so a zero here
    // already confirms the trailer.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(env.root() / "back.bin"), input);
}

}  // namespace
