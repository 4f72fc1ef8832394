/*
 * Checks how G-code templates travel between a memo, a list of lines and a file in the private
 * data folder, and the built-in tool change commands. Saving tidies the lines and replaces the
 * file whole, or removes it when no text is left.
 */
#include <QPlainTextEdit>

#include "app/dialogs/GCodeTemplates.h"
#include "app/dialogs/TFormSetup.h"
#include "platform/AtomicFileWrite.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

using Templates = DialogTest;

TEST_F(Templates, MemoLinesBecomeTheFile) {
    struct Case {
        std::vector<std::string> lines;
        std::string file;  // "" when no file is left
    };
    const std::string longLine(300, 'X');
    const Case cases[] = {
        {{"G21", " ", ""}, "G21\r\n"},
        {{"", "   ", ""}, ""},
        {{"G90  ", "", "M3 S1000"}, "G90\r\nM3 S1000\r\n"},
        {{longLine}, std::string(255, 'X') + "\r\n"},
        {{std::string(254, 'Y') + "  Z"}, std::string(254, 'Y') + "\r\n"},
    };
    for (const Case& c : cases) {
        // An older file is present each time, so the case without text proves that it is removed.
        Write("HEADER.GC", "old\r\n");
        bool written = SaveTemplateText("HEADER.GC", c.lines);
        EXPECT_EQ(written, !c.file.empty());
        EXPECT_EQ(std::filesystem::exists(Data("HEADER.GC")), !c.file.empty());
        if (!c.file.empty()) {
            EXPECT_EQ(Read("HEADER.GC"), c.file);
        }
    }
}

TEST_F(Templates, FailedWriteKeepsTheOldFile) {
    Write("FOOTER.GC", "M30\r\n");
    // Makes the replacement fail after two bytes; -1 below switches this off again.
    mivra::platform::FailReplacementAfterBytesForTesting(2);
    EXPECT_FALSE(SaveTemplateText("FOOTER.GC", {"M05", "M02"}));
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_EQ(Read("FOOTER.GC"), "M30\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Templates, MemosShowTheFileOrNothing) {
    QPlainTextEdit memo;
    EXPECT_FALSE(TFormSetup::LoadTemplate("HEADER.GC", &memo));
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    // The file holds é as the single byte E9, and saving must restore that byte, not UTF-8.
    Write("HEADER.GC", "G21\r\nG90\r\n( caf\xE9 )\r\n");
    ASSERT_TRUE(TFormSetup::LoadTemplate("HEADER.GC", &memo));
    EXPECT_EQ(memo.toPlainText(), QString::fromUtf8("G21\nG90\n( café )"));
    ASSERT_TRUE(TFormSetup::SaveTemplate("HEADER.GC", &memo));
    EXPECT_EQ(Read("HEADER.GC"), "G21\r\nG90\r\n( caf\xE9 )\r\n");
}

TEST_F(Templates, ToolChangeCommandsOfEachMode) {
    EXPECT_STREQ(ToolChangeCommandsText(0), "M05\nT{ToolNumber} M06\nS{SpindleSpeed}\nM03");
    EXPECT_STREQ(ToolChangeCommandsText(1),
                 "M05\nT{ToolNumber}\nM00 ( Tool {ToolNumber}: {ToolDescription} )\nS{SpindleSpeed}\nM03");
}

}  // namespace
