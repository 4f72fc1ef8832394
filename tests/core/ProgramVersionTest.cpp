/*
 * Checks how the program's version text is built from its version block, cached, and replaced by a
 * default when the block cannot be read. The reset call chooses the file to read and must come
 * before GetFileVersionText, which keeps its answer between calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/ProgramVersion.h"
#include "app/core/TextBuffer.h"
#include "app/core/TrackedHeap.h"
#include "platform/VersionBlock.h"
#include "tests/support/TestEnvironment.h"

namespace {

// This test program carries the version block FileVersion=4.2.1.0 followed
// by a line break, as Mivra does.
TEST(ProgramVersion, OwnVersionBlockGivesTheVersionText) {
    ResetFileVersionTextForTesting(mivra::platform::kOwnProgramFile);
    const char* text = GetFileVersionText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "4.2.1.0.VRKE");
    // Comparing the pointers shows that the second call returns the cached text and does not build
    // a new one.
    EXPECT_EQ(GetFileVersionText(), text);
}

TEST(ProgramVersion, UnreadableBlockGivesNullOnceThenTheDefault) {
    mivra::test::TestEnvironment env;
    ResetFileVersionTextForTesting((env.root() / "missing").string());
    EXPECT_EQ(GetFileVersionText(), nullptr);
    EXPECT_STREQ(GetFileVersionText(), "1.0.0.0");
    EXPECT_STREQ(GetFileVersionText(), "1.0.0.0");
    // Points the cached state back at the program's own file, since it outlives this test.
    ResetFileVersionTextForTesting(mivra::platform::kOwnProgramFile);
}

// A space is not a control character and stays, while a tab ends the text. Sixty nines are cut to
// 42, so that with the 5 characters of .VRKE the result is 47 long.
TEST(ProgramVersion, TextIsTheValueUpToItsFirstControlCharacter) {
    struct Case {
        std::string value;
        std::string text;
    };
    const Case cases[] = {
        {"4.2.1.0", "4.2.1.0.VRKE"},
        {"4.2.1.0\r", "4.2.1.0.VRKE"},
        {"4.2.1.0\r\nmore", "4.2.1.0.VRKE"},
        {"4.2\t1", "4.2.VRKE"},
        {"", ".VRKE"},
        {"4.2.1.0 beta", "4.2.1.0 beta.VRKE"},
        {std::string(60, '9'), std::string(42, '9') + ".VRKE"},
    };
    for (const Case& c : cases) {
        std::string text = VersionTextFromValue(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_LT(text.size(), static_cast<size_t>(kVersionTextSize));
    }
}

// The caller owns the returned text and frees it before reusing the pointer. A block without
// FileVersion still succeeds, with an error line as its text; only an unreadable file returns
// false and leaves null.
TEST(ProgramVersion, VersionBlockTextListsTheValuesOrTheirError) {
    TextBuffer text = nullptr;
    EXPECT_TRUE(ReadVersionBlockText(&text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "4.2.1.0\r\n");
    TrackedFree(&text);

    EXPECT_TRUE(AppendVersionValues("ProductName=Mivra\n", &text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Error 1814\r\n");
    TrackedFree(&text);

    mivra::test::TestEnvironment env;
    EXPECT_FALSE(ReadVersionBlockTextOf((env.root() / "missing").string(), &text));
    EXPECT_EQ(text, nullptr);
}

}  // namespace
