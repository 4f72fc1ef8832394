#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/ToolTableFiles.h"
#include "platform/AtomicFileWrite.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    ASSERT_TRUE(SaveListToolTable(path.c_str(), {}, &error)) << error;
    EXPECT_TRUE(ReadListToolTable(path.c_str()).empty());
}

TEST(ListToolTable, ReadingEndsAtAMissingOrDisabledEntry) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "t.tbl").string();
    std::ofstream(path)
        << "[Tool1]\nOperation=1\nDiameter=12.5\n[Tool2]\nOperation=2\nEnabled=0\n[Tool3]\nOperation=4\n";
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
    const std::string before = ReadText(path);
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    EXPECT_FALSE(SaveListToolTable(path.c_str(), Entries(1), &error));
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_NE(error.find("cannot save the tool table"), std::string::npos) << error;
    EXPECT_EQ(ReadText(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
