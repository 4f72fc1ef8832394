#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"
#include "platform/AtomicFileWrite.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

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

namespace {

// Three tools whose every value tells a cut one (a truncated number is
// neither the value nor the default of a missing key).
std::vector<ListToolEntry> DistinctTools() {
    std::vector<ListToolEntry> entries(3);
    for (int i = 0; i < 3; ++i) {
        ToolRecord& t = entries[static_cast<size_t>(i)].Tool;
        t.Z = 0.0125 + i;
        t.Diameter = 0.0315 + 0.01 * i;
        t.FeedRate = 12.5 + i;
        t.PlungeRate = 7.25 + i;
        t.speed = 24000 + i;
        t.ToolTip = 0.0045 + i;
        t.Type = kToolTypeDrill;
        t.Operation = 4;
        std::snprintf(t.Comment, sizeof t.Comment, "tool %i", i + 1);
        t.PDZ = 3.25 + i;
        t.ToolID = 1234 + i;
        t.TypeID = 5678 + i;
        t.PeckStep = 2.5 + i;
        entries[static_cast<size_t>(i)].HoleInch = 1.75 + i;
    }
    return entries;
}

}  // namespace

// A table cut at every byte reads the saved tools, fewer of them, each
// field either as saved or, where its whole line is missing, as a missing
// key reads; never a value that lost digits.
TEST(ToolTables, ACutTableNeverReadsAValueThatLostDigits) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "ToolTable.tbl").string();
    const std::vector<ListToolEntry> saved = DistinctTools();
    std::string error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(), saved, &error)) << error;
    const std::string list = ReadFileBytes(path);
    ToolRecord slots[3];
    uint8_t on[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) slots[i] = saved[static_cast<size_t>(i)].Tool;
    ASSERT_TRUE(SaveToolSlotTable(path.c_str(), slots, on, 3, &error)) << error;
    const std::string slotTable = ReadFileBytes(path);

    // Whether a read tool is the saved one, the fields behind "Operation"
    // (written after it) allowed their missing-key values.
    const auto matches = [](const ToolRecord& r, const ToolRecord& s, std::string& why) {
        const auto same = [&](const char* name, double read, double want, std::optional<double> missing) {
            if (read == want || (missing && read == *missing)) return true;
            why = std::string(name) + " " + std::to_string(read);
            return false;
        };
        return same("Z", r.Z, s.Z, {}) && same("Diameter", r.Diameter, s.Diameter, {}) &&
               same("FeedRate", r.FeedRate, s.FeedRate, {}) && same("PlungeRate", r.PlungeRate, s.PlungeRate, {}) &&
               same("speed", r.speed, s.speed, {}) && same("ToolTip", r.ToolTip, s.ToolTip, {}) &&
               same("Type", r.Type, s.Type, {}) && same("Operation", r.Operation, s.Operation, {}) &&
               same("Comment",
                    std::strcmp(r.Comment, s.Comment) == 0 ? 0
                    : r.Comment[0]                         ? 1
                                                           : 2,
                    0, 2) &&
               same("PDZ", r.PDZ, s.PDZ, 0.0) && same("ToolID", r.ToolID, s.ToolID, -1) &&
               same("TypeID", r.TypeID, s.TypeID, -1) && same("PeckStep", r.PeckStep, s.PeckStep, 0.0);
    };
    for (size_t cut = 0; cut <= list.size(); ++cut) {
        mivra::test::WriteFileBytes(path, list.substr(0, cut));
        const std::vector<ListToolEntry> read = ReadListToolTable(path.c_str());
        ASSERT_LE(read.size(), 3u);
        for (size_t i = 0; i < read.size(); ++i) {
            std::string why;
            EXPECT_TRUE(matches(read[i].Tool, saved[i].Tool, why))
                << "list cut at " << cut << ", tool " << i << ": " << why;
            EXPECT_TRUE(read[i].HoleInch == saved[i].HoleInch || read[i].HoleInch == 0.0)
                << "list cut at " << cut << ", hole " << read[i].HoleInch;
        }
        if (cut == list.size()) EXPECT_EQ(read.size(), 3u);
    }
    ToolRecord sentinel{};
    sentinel.Diameter = 99;
    for (size_t cut = 0; cut <= slotTable.size(); ++cut) {
        mivra::test::WriteFileBytes(path, slotTable.substr(0, cut));
        ToolRecord read[3] = {sentinel, sentinel, sentinel};
        uint8_t enabled[3] = {};
        ReadToolSlotTable(path.c_str(), read, enabled, 3);
        for (size_t i = 0; i < 3; ++i) {
            std::string why;
            if (read[i].Diameter == 99) continue;  // read as missing: the record kept
            EXPECT_TRUE(matches(read[i], saved[i].Tool, why))
                << "slots cut at " << cut << ", slot " << i << ": " << why;
        }
        if (cut == slotTable.size()) EXPECT_EQ(enabled[2], 1);
    }
}

TEST(ListToolTable, AFailedSaveKeepsTheOldTableAndSaysSo) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "ToolTable.tbl").string();
    std::string error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(), Entries(3), &error));
    const std::string before = ReadFileBytes(path);
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    EXPECT_FALSE(SaveListToolTable(path.c_str(), Entries(1), &error));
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
    auto section = [](int n, int type, int operation, const char* more = "") {
        return "[Tool" + std::to_string(n) + "]\r\nType=" + std::to_string(type) +
               "\r\nOperation=" + std::to_string(operation) + "\r\nZ=0.004\r\nDiameter=0.008\r\n" + more;
    };
    constexpr int32_t kV60 = kToolTypeV + 60;
    struct Tool {
        int32_t type, operation;
        double pdz;
    };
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
        std::ofstream(path, std::ios::binary) << c.text;
        const std::vector<ListToolEntry> list = ReadListToolTable(path.c_str());
        ToolRecord slots[8] = {};
        uint8_t enabled[8] = {};
        ReadToolSlotTable(path.c_str(), slots, enabled, 8);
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
