/*
 * Checks how empty open folders in the settings are filled from the Samples folder of a private
 * program: one Gerber file is placed there, CopySampleFolders runs on the settings, and the
 * resulting paths are compared with the data folder that GetDataPath reports.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/SampleFolders.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;

// A writable program folder is its own data folder: the samples are used
// where they ship.
TEST(SampleFolders, EmptyOpenFoldersPointAtTheSamplesThatExist) {
    mivra::test::PrivateProgram program;
    fs::create_directories(program.folder / "Samples" / "Gerbers");
    mivra::test::WriteFileBytes(program.folder / "Samples" / "Gerbers" / "board.gbr", "G04 shipped*\n");
    char data[kDataPathSize] = "";
    GetDataPath(data, sizeof data, nullptr);
    ASSERT_TRUE(data[0]);
    const fs::path copied = fs::path(data) / "Samples" / "Gerbers" / "board.gbr";

    // openPath is preset and the other paths are empty, so one call covers both a folder that must
    // survive and ones that may be filled.
    MainSettings settings;
    settings.openPath = "/my/boards";
    CopySampleFolders(settings);
    EXPECT_EQ(mivra::test::ReadFileBytes(copied), "G04 shipped*\n");
    EXPECT_EQ(settings.openPath, "/my/boards") << "a folder of the user's stays";
    EXPECT_EQ(fs::path(settings.openPath2), copied.parent_path());
    EXPECT_EQ(settings.openPathDxf, "") << "no DXF samples: stays empty";
    EXPECT_EQ(settings.odbFile, "");

    // An empty openPath gets Samples itself, two levels above board.gbr.
    MainSettings again;
    CopySampleFolders(again);
    EXPECT_EQ(fs::path(again.openPath), copied.parent_path().parent_path());
}

}  // namespace
