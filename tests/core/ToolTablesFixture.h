/*
 * Builds a folder under the test environment's root, names it as the program folder and resets the
 * stores that tests share, both before and after a test runs. Tests put table files into the
 * folder with Write, make up records with Tool and look at the stored bytes with Read.
 */
#pragma once
// Tool-table tests run with a private program folder, which is also the data
// folder, fresh job tools and no rub-out lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolSlotTables.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

// Tool kinds as the stored tables write them (a V cutter carries its angle).
constexpr int32_t kEndMill = 0x10000, kDrill = 0x20000, kV45 = 0x8002D, kV60 = 0x8003C, kRouter = 0x100000;

class ToolTablesTest : public ::testing::Test {
public:
    ToolTablesTest() : folder(env.root() / "program") {
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        ResetToolStores();
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
    }
    ~ToolTablesTest() override {
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
        ResetToolStores();
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
    }

    std::filesystem::path Data(const std::string& name) const { return folder / name; }
    std::string Read(const std::string& name) const { return mivra::test::ReadFileBytes(Data(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        mivra::test::WriteFileBytes(Data(name), bytes);
    }

    // The record starts zeroed and strncpy copies at most one byte less than Comment holds, so a
    // comment that is too long is cut and still ends in NUL. Both ids start at -1 instead of the 0
    // that zeroing would leave.
    static ToolRecord Tool(double diameter, int32_t type, int32_t operation, const char* comment = "") {
        ToolRecord tool{};
        tool.Diameter = diameter;
        tool.Type = type;
        tool.Operation = operation;
        tool.ToolID = -1;
        tool.TypeID = -1;
        std::strncpy(tool.Comment, comment, sizeof tool.Comment - 1);
        return tool;
    }

    // Declared before folder because the constructor builds folder from env.root(), and members
    // are initialised in this order.
    mivra::test::TestEnvironment env;
    std::filesystem::path folder;
};
