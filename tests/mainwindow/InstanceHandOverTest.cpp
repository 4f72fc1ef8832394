/*
 * Sends the main window the hand-over message for a work file holding a board path, then checks
 * the return value, the pending open file and that the work file is gone, for a good and an
 * oversized file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/DataFolders.h"
#include "app/core/SingleInstance.h"
#include "app/mainwindow/InstanceHandOver.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

namespace fs = std::filesystem;

using mivra::test::PrivateProgram;

TEST(InstanceHandOver, HandOverFileIsReadDeletedAndKeptAsPendingFile) {
    PrivateProgram program;
    TFormCNC window;
    fs::path board = program.env.root() / "board one.MVJ";
    std::ofstream(board) << "x";
    char work[kDataPathSize];
    // The message's last argument gives the file name in hex without padding: 0x1A2B is ~1A2B.opn,
    // 7 is ~7.opn.
    ASSERT_TRUE(GetWorkPath(work, sizeof work, "~1A2B.opn"));
    // The temporary stream closes with this statement, so the file is complete before the message
    // reads it.
    std::ofstream(work, std::ios::binary) << board.string() << '\0';
    ClearPendingOpenFile();
    EXPECT_EQ(window.HandleMessage(UM_OPEN_HANDOFF_FILE, 0, 0x1A2B), 1);
    EXPECT_EQ(GetPendingOpenFile().path, board.string());
    EXPECT_TRUE(GetPendingOpenFile().exists);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(window.HandleMessage(UM_OPEN_HANDOFF_FILE, 0, 0x1A2B), 0);  // gone: nothing to take
}

TEST(InstanceHandOver, OversizedHandOverFileIsRefusedAndRemoved) {
    PrivateProgram program;
    TFormCNC window;
    char work[kDataPathSize];
    ASSERT_TRUE(GetWorkPath(work, sizeof work, "~7.opn"));
    std::ofstream(work, std::ios::binary) << std::string(5000, 'p');
    // The pending file is held outside the window; a path left by an earlier test would fail the
    // empty check.
    ClearPendingOpenFile();
    EXPECT_EQ(window.HandleMessage(UM_OPEN_HANDOFF_FILE, 0, 7), 0);
    EXPECT_TRUE(GetPendingOpenFile().path.empty());
    EXPECT_FALSE(fs::exists(work));
}

}  // namespace
