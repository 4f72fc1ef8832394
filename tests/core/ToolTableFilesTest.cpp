/*
 * Checks whole tool tables, where the entries are sections numbered from 1 without gaps. The list
 * functions save and read a table of any length, and a save replaces the file as a unit or leaves
 * it untouched. The last test runs tables with the older index codes through both the list reader
 * and the fixed eight-slot reader, which have to agree on type, operation and depth.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"
#include "platform/AtomicFileWrite.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

// Entry i has diameter 0.01 * (i + 1) and a hole twice that size, so a swap of the two fields or
// of two entries shows. All have an operation, since a section without one is no tool.
std::vector<ListToolEntry> Entries(int n) {
    std::vector<ListToolEntry> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        entries[static_cast<size_t>(i)].Tool.Diameter = 0.01 * (i + 1);
        entries[static_cast<size_t>(i)].Tool.Operation = 4;
        entries[static_cast<size_t>(i)].HoleInch = 0.02 * (i + 1);
    }
    return entries;
}

}  // namespace

TEST(ListToolTable, ASaveReplacesTheWholeTable) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "ToolTable.tbl").string();
    std::string error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(), Entries(5), &error)) << error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(), Entries(2), &error)) << error;
    const auto back = ReadListToolTable(path.c_str());
    ASSERT_EQ(back.size(), 2u);  // the old entries 3 to 5 are gone
    EXPECT_DOUBLE_EQ(back[1].Tool.Diameter, 0.02);
    EXPECT_DOUBLE_EQ(back[1].HoleInch, 0.04);
    // An empty list is a valid save: it succeeds and leaves a table that reads as empty.
    ASSERT_TRUE(SaveListToolTable(path.c_str(), {}, &error)) << error;
    EXPECT_TRUE(ReadListToolTable(path.c_str()).empty());
}

TEST(ListToolTable, ReadingEndsAtAMissingOrDisabledEntry) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "t.tbl").string();
    std::ofstream(path)
        << "[Tool1]\nOperation=1\nDiameter=12.5\n[Tool2]\nOperation=2\nEnabled=0\n[Tool3]\nOperation=4\n";
    // Tool3 is sound, but the disabled Tool2 ends the reading before it. In the second table a
    // Tool2 without an operation does the same.
    auto entries = ReadListToolTable(path.c_str());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_DOUBLE_EQ(entries[0].Tool.Diameter, 0.0125);
    std::ofstream(path) << "[Tool1]\nOperation=1\n[Tool2]\nDiameter=1\n[Tool3]\nOperation=4\n";
    EXPECT_EQ(ReadListToolTable(path.c_str()).size(), 1u);
}

TEST(ListToolTable, AFailedSaveKeepsTheOldTableAndSaysSo) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "ToolTable.tbl").string();
    std::string error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(), Entries(3), &error));
    const std::string before = ReadFileBytes(path);
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    EXPECT_FALSE(SaveListToolTable(path.c_str(), Entries(1), &error));
    // The forced failure is global to the process, so it is switched off before anything else
    // writes a file.
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_NE(error.find("cannot save the tool table"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Tables of earlier releases: Type 0 drill, 1 V tool, 2 end mill; Operation
// 0 insulate, 1 drill, 2 cut, 3 rub-out.
TEST(ToolTables, IndexCodedTablesReadAsWhatTheirCodesMeant) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "t.tbl").string();
    // Every section has Z=0.004, which makes the depth rule visible below. The extra text comes
    // last and so lands in the same section.
    auto section = [](int n, int type, int operation, const char* more = "") {
        return "[Tool" + std::to_string(n) + "]\r\nType=" + std::to_string(type) +
               "\r\nOperation=" + std::to_string(operation) + "\r\nZ=0.004\r\nDiameter=0.008\r\n" + more;
    };
    constexpr int32_t kV60 = kToolTypeV + 60;
    struct Tool {
        int32_t type, operation;
        double pdz;
    };
    // Type 0 with Operation 1 is a drilling drill in index codes but an undefined insulating tool
    // in flag codes, so the other sections decide: beside index codes it reads as a drill, beside
    // flag codes alone it stays. An index-coded V tool takes its missing PDZ from Z, 0.004; the
    // flag-coded one keeps 0. Type 2 becomes a router for cutting and an end mill for rub-out.
    const struct {
        const char* name;
        std::string text;
        std::vector<Tool> read;
    } cases[] = {
        {"the earlier tool library",
         section(1, 1, 0) + section(2, 0, 1) + section(3, 2, 2) + section(4, 2, 3),
         {{kV60, 0x1, 0.004}, {kToolTypeDrill, 0x4, 0}, {kToolTypeRouter, 0x8, 0}, {kToolTypeEndMill, 0x2, 0}}},
        {"a set depth stays", section(1, 1, 0, "PDZ=0.002\r\n"), {{kV60, 0x1, 0.002}}},
        {"flag codes: an undefined tool that insulates stays one",
         section(1, 0, 1) + section(2, kToolTypeDrill, 4),
         {{0, 0x1, 0}, {kToolTypeDrill, 0x4, 0}}},
        {"edited in part: flag codes stay, index codes are read",
         section(1, kV60, 1) + section(2, 0, 1) + section(3, 2, 3),
         {{kV60, 0x1, 0}, {kToolTypeDrill, 0x4, 0}, {kToolTypeEndMill, 0x2, 0}}},
    };
    for (const auto& c : cases) {
        // Binary mode keeps the line ends as written, and the temporary stream closes at the end
        // of the statement, so the text is on disk before the readers open it.
        std::ofstream(path, std::ios::binary) << c.text;
        const std::vector<ListToolEntry> list = ReadListToolTable(path.c_str());
        ToolRecord slots[8] = {};
        uint8_t enabled[8] = {};
        ReadToolSlotTable(path.c_str(), slots, enabled, 8);
        // This has to stop the test on a mismatch, because the loop below indexes the list by the
        // expected count.
        ASSERT_EQ(list.size(), c.read.size()) << c.name;
        for (size_t i = 0; i < c.read.size(); ++i) {
            for (const ToolRecord& tool : {list[i].Tool, slots[i]}) {
                EXPECT_EQ(tool.Type, c.read[i].type) << c.name << " tool " << i + 1;
                EXPECT_EQ(tool.Operation, c.read[i].operation) << c.name << " tool " << i + 1;
                EXPECT_DOUBLE_EQ(tool.PDZ, c.read[i].pdz) << c.name << " tool " << i + 1;
            }
        }
    }
}
