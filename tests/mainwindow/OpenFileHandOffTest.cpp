/*
 * Checks how argument text becomes the pending open file: HandOffOpenFile picks the quoted open
 * parameter out of the text, and GetPendingOpenFile shows the path, whether it exists and whether
 * the text was refused for its length. That record is shared between calls, so each case reads it
 * before the next hand-off. One test first sends the path through the rebuilt command line, where
 * quotes and backslashes could be lost.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/mainwindow/OpenFileHandOff.h"
#include "platform/CommandLine.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(OpenFileHandOff, RecordsTheOpenParameterAndWhetherItExists) {
    mivra::test::TestEnvironment env;
    std::string board = (env.root() / "data" / "a b.MVJ").string();
    std::ofstream(board) << "x";
    std::string folder = env.root().string();
    struct Case {
        std::string arguments;
        std::string path;
        bool exists;
    };
    // The parameter's name matches in either letter case and between other switches. A missing
    // file or a folder still has its path recorded, with exists false.
    const Case cases[] = {
        {"open=\"" + board + "\"", board, true},
        {"-x OPEN=\"" + board + "\" -y", board, true},
        {"open=\"" + folder + "/none.MVJ\"", folder + "/none.MVJ", false},
        {"open=\"" + folder + "\"", folder, false},  // a folder is no file to open
        {"", "", false},
        {"open=" + board, "", false},  // only the quoted form names a file
    };
    for (const Case& c : cases) {
        // True even for empty text and the unquoted form, so the result does not tell whether a
        // file was named; the path does.
        EXPECT_TRUE(HandOffOpenFile(c.arguments.c_str(), true)) << c.arguments;
        const PendingOpenFile& pending = GetPendingOpenFile();
        EXPECT_EQ(pending.path, c.path) << c.arguments;
        EXPECT_EQ(pending.exists, c.exists) << c.arguments;
        EXPECT_TRUE(pending.secondInstance);
        EXPECT_FALSE(pending.refusedTooLong);
    }
    EXPECT_FALSE(HandOffOpenFile(nullptr, false));
}

// The file name travels as the desktop passes it (one argument open=<path>),
// through the rebuilt Windows command line, to the parameter reader.
TEST(OpenFileHandOff, FileNameArrivesWholeThroughTheRebuiltCommandLine) {
    mivra::test::TestEnvironment env;
    for (const char* name : {"plain.MVJ", "a b.MVJ", "a\"b.MVJ", "say \"hi\" now.MVJ", "x\\\"y.MVJ", "it's.MVJ",
                             "back\\slash.MVJ", "trailing\\"}) {
        std::string board = (env.root() / name).string();
        std::ofstream(board) << "x";
        std::string open = "open=" + board;
        // The path has no quotes here although the reader takes only the quoted form, so the
        // rebuilding must add them, even for plain.MVJ.
        const char* argv[] = {"/opt/My Programs/Mivra", "-x", open.c_str()};
        std::string line = mivra::platform::BuildWindowsCommandLine(3, argv);
        std::string arguments(mivra::platform::SkipProgramName(line));
        EXPECT_TRUE(HandOffOpenFile(arguments.c_str(), false)) << arguments;
        EXPECT_EQ(GetPendingOpenFile().path, board) << arguments;
        EXPECT_TRUE(GetPendingOpenFile().exists) << arguments;
    }
}

TEST(OpenFileHandOff, TooLongArgumentsOrPathAreRefusedWithoutPendingFile) {
    // Arguments of `length` bytes that name the file "x".
    auto padded = [](size_t length) { return std::string(length - 8, ' ') + "open=\"x\""; };
    auto openArguments = [](size_t pathLength) { return "open=\"" + std::string(pathLength, 'p') + "\""; };
    struct Case {
        std::string arguments;
        bool refused;
    };
    // Both limits count the terminator, so size - 1 is the longest accepted. The 5000 letters name
    // no file and are still refused for their length.
    const Case cases[] = {
        {padded(kHandOffArgumentsSize - 1), false},
        {padded(kHandOffArgumentsSize), true},  // no room for the terminator
        {openArguments(kPendingFileSize - 1), false},
        {openArguments(kPendingFileSize), true},  // the path does not fit
        {std::string(5000, 'a'), true},
    };
    for (const Case& c : cases) {
        // Cleared so that a path or refusal left by the previous case cannot pass for this one's.
        ClearPendingOpenFile();
        EXPECT_TRUE(HandOffOpenFile(c.arguments.c_str(), false)) << c.arguments.size();
        EXPECT_EQ(GetPendingOpenFile().refusedTooLong, c.refused) << c.arguments.size();
        EXPECT_EQ(GetPendingOpenFile().path.empty(), c.refused) << c.arguments.size();
    }
}

}  // namespace
