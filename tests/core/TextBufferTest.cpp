/*
 * Exercises a growable text buffer that callers hold as a pointer, null while empty, and a global
 * G-code buffer that keeps its own length. Text is appended, formatted, cut and saved, and the
 * returned counts are compared with the bytes that result. A caller releases a TextBuffer with
 * TrackedFree, while the G-code buffer is shared state and is cleared around each of its tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/BoundedFormat.h"
#include "app/core/GcodeBuffer.h"
#include "app/core/TextBuffer.h"
#include "app/core/TrackedHeap.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

namespace fs = std::filesystem;

TEST(TextBuffer, WriteAtTable) {
    struct Case {
        const char* initial;  // null: an empty buffer
        unsigned position;
        const char* data;
        unsigned length;
        unsigned written;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, 100, "ab", 2, 2, "ab"},  // the first write lands at 0
        {"xyz", 1, "ab", 2, 2, "xab"},     // what followed is cut
        {"xyz", 3, "ab", 2, 2, "xyzab"},  {"xyz", 0, "a\0b", 3, 3, "a"},
        {"xyz", 10, "ab", 2, 2, "xyz"},  // past the end: the text still ends at its NUL
        {"xyz", 1, nullptr, 2, 0, "xyz"}, {"xyz", 1, "ab", 0, 0, "xyz"},
        {nullptr, 0, "", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        TextBuffer buffer = nullptr;
        if (c.initial) TextBufferAppendText(&buffer, c.initial);
        EXPECT_EQ(TextBufferWriteAt(&buffer, c.position, c.data, c.length), c.written) << c.initial << c.position;
        if (c.text) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        // The string comparison above stops at the NUL at offset 3, so the two bytes written at
        // offset 10 have to be read from there.
        if (c.position == 10 && c.written) {
            EXPECT_EQ(std::string(buffer + 10), "ab");
        }
        TrackedFree(&buffer);
    }
    EXPECT_EQ(TextBufferWriteAt(nullptr, 0, "a", 1), 0u);
}

// The source pointer lies inside the buffer that grows, so the append must still find the old text
// if the block moves. Each round doubles the text: 10, 20, 40 and so on to 163840, then 327680
// ends the loop.
TEST(TextBuffer, AppendingItsOwnTextSurvivesGrowth) {
    TextBuffer buffer = nullptr;
    TextBufferAppendText(&buffer, "0123456789");
    std::string expected = "0123456789";
    while (expected.size() < 200000) {
        unsigned length = static_cast<unsigned>(std::strlen(buffer));
        ASSERT_EQ(TextBufferAppend(&buffer, buffer, length), length);
        expected += expected;
    }
    EXPECT_EQ(std::string(buffer), expected);
    TrackedFree(&buffer);
}

TEST(TextBuffer, RefusedGrowthKeepsTheText) {
    TextBuffer buffer = nullptr;
    TextBufferAppendText(&buffer, "kept");
    std::string big(10000, 'b');
    SetTrackedHeapFailuresForTesting(1);
    EXPECT_EQ(TextBufferAppendText(&buffer, big.c_str()), 0u);
    // The failure setting outlives the call, so it is set back before other code needs the heap.
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_STREQ(buffer, "kept");
    TrackedFree(&buffer);
}

TEST(TextBuffer, FormattingAppendsWritesAtAndCutsLongTexts) {
    TextBuffer buffer = nullptr;
    EXPECT_EQ(TextBufferPrintf(&buffer, "X%dY%.3f", 12, 0.5), 9);
    EXPECT_EQ(TextBufferPrintf(&buffer, "|%s", "end"), 4);
    EXPECT_STREQ(buffer, "X12Y0.500|end");
    // Writing at 3 replaces the Y and cuts the rest, which leaves the four characters that the
    // size check below adds to 32767.
    EXPECT_EQ(TextBufferPrintfAt(&buffer, 3, "%c", 'Z'), 1);
    EXPECT_STREQ(buffer, "X12Z");
    std::string huge(40000, 'h');
    EXPECT_EQ(TextBufferPrintf(&buffer, "%s", huge.c_str()), 32767);
    std::string text(buffer);
    EXPECT_EQ(text.size(), 4u + 32767u);
    // The cut marker is part of the 32767 characters, not added after them.
    EXPECT_EQ(text.substr(text.size() - std::strlen(kCutMarker)), kCutMarker);
    EXPECT_EQ(TextBufferPrintf(&buffer, "%s", ""), 0);
    TrackedFree(&buffer);
}

class GcodeBufferTest : public testing::Test {
protected:
    void SetUp() override { ClearGcodeBuffer(); }
    void TearDown() override { ClearGcodeBuffer(); }
};

TEST_F(GcodeBufferTest, TruncateTable) {
    const std::string program = "G0 X1\r\nG1 Y2\r\n";
    struct Case {
        int position;
        int length;
    };
    // Each program line takes 7 bytes with its CRLF. Position 7 therefore keeps just the first
    // line, while 20 and -1 lie outside the text and change nothing.
    const Case cases[] = {{14, 14}, {20, 14}, {-1, 14}, {7, 7}, {0, 0}};
    for (const Case& c : cases) {
        ClearGcodeBuffer();
        ASSERT_EQ(AppendGcodeBuffer(program.data(), static_cast<int>(program.size())), 14);
        TruncateGcodeBuffer(c.position);
        EXPECT_EQ(GetGcodeBufferLength(), c.length) << c.position;
        // Cutting to 0 still leaves a readable empty string, unlike a cleared buffer, whose text
        // this test doesn't read.
        ASSERT_NE(GcodeBuffer.text, nullptr);
        EXPECT_EQ(std::string(GcodeBuffer.text), program.substr(0, static_cast<size_t>(c.length)));
    }
    ClearGcodeBuffer();
    TruncateGcodeBuffer(0);
    EXPECT_EQ(GetGcodeBufferLength(), 0);
}

TEST_F(GcodeBufferTest, AppendAndPrintfKeepTheLength) {
    EXPECT_EQ(AppendGcodeBuffer("ignored", 0), 0);
    EXPECT_EQ(AppendGcodeBuffer("ignored", -3), 0);
    // The count includes the line break: 4 for "G1 X", 6 for "1.2500" and 2 for CRLF.
    EXPECT_EQ(GcodeBufferPrintf("G1 X%.4f\r\n", 1.25), 12);
    EXPECT_EQ(AppendGcodeBuffer("M30\r\n", 5), 5);
    EXPECT_EQ(GetGcodeBufferLength(), 17);
    EXPECT_STREQ(GcodeBuffer.text, "G1 X1.2500\r\nM30\r\n");
    std::string huge(50000, '(');
    EXPECT_EQ(GcodeBufferPrintf("%s", huge.c_str()), 32767);
    EXPECT_EQ(GetGcodeBufferLength(), 17 + 32767);
}

TEST_F(GcodeBufferTest, SaveWritesTheWholeTextOrNothing) {
    mivra::test::TestEnvironment env;
    const std::string target = (env.root() / "out.nc").string();
    EXPECT_FALSE(SaveGcodeBuffer(target.c_str()));
    EXPECT_FALSE(fs::exists(target));

    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the save replaces it.
    std::ofstream(target) << "previous program";
    GcodeBufferPrintf("G0 Z1\r\n");
    ASSERT_TRUE(SaveGcodeBuffer(target.c_str()));
    EXPECT_EQ(ReadFileBytes(target), "G0 Z1\r\n");

    EXPECT_FALSE(SaveGcodeBuffer((env.root() / "missing" / "out.nc").c_str()));
    // The bytes C0 80 are an overlong form that UTF-8 forbids, so the name can't be converted.
    EXPECT_FALSE(SaveGcodeBuffer("bad\xC0\x80name.nc"));
    ClearGcodeBuffer();
    EXPECT_FALSE(SaveGcodeBuffer(target.c_str()));
    EXPECT_EQ(ReadFileBytes(target), "G0 Z1\r\n");
    // One remaining file shows that neither the successful save nor the refused ones left a second
    // file in the directory.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(env.root())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

}  // namespace
