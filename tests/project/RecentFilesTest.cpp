/*
 * Checks the list of recent projects: its order, its limit of eight, its menu captions and its way
 * through the settings. Load and Save take callbacks, so a plain map can stand in for the settings
 * store.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/project/RecentFiles.h"

namespace {

std::vector<std::string> Paths(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

TEST(RecentFilesTest, AddRemoveAndTheLimit) {
    RecentFiles list;
    for (const char* p : {"/a.MVJ", "/b.MVJ", "/c.MVJ"}) EXPECT_TRUE(list.Add(p));
    EXPECT_EQ(list.Entries(), Paths({"/c.MVJ", "/b.MVJ", "/a.MVJ"}));
    EXPECT_FALSE(list.Add("/c.MVJ"));  // already first: untouched
    EXPECT_TRUE(list.Add("/a.MVJ"));   // third becomes first, count kept
    EXPECT_EQ(list.Entries(), Paths({"/a.MVJ", "/c.MVJ", "/b.MVJ"}));
    EXPECT_TRUE(list.Add("/A.MVJ"));  // another name on Linux
    EXPECT_EQ(list.Entries().size(), 4u);
    // Four of these fill the list to eight, and /more4 then pushes out the last entry, /b.MVJ,
    // which leaves /c.MVJ at the end.
    for (int i = 0; i < 5; ++i) list.Add("/more" + std::to_string(i));
    ASSERT_EQ(list.Entries().size(), 8u);  // the ninth drops the oldest
    EXPECT_EQ(list.Entries().back(), "/c.MVJ");
    EXPECT_TRUE(list.Remove("/A.MVJ"));
    EXPECT_FALSE(list.Remove("/A.MVJ"));
    EXPECT_EQ(list.Entries().size(), 7u);
    // Entry counts from 1: with seven paths left, 0 and 8 both lie outside and give null.
    ASSERT_NE(list.Entry(1), nullptr);
    EXPECT_EQ(*list.Entry(1), "/more4");
    EXPECT_EQ(list.Entry(0), nullptr);
    EXPECT_EQ(list.Entry(8), nullptr);
    EXPECT_EQ(RecentFiles::Caption(2, "/w/AutoSave/Mivra.MVJ", "/w/AutoSave/Mivra.MVJ"), "&2: Recent Project");
    EXPECT_EQ(RecentFiles::Caption(3, "/x.MVJ", "/w/AutoSave/Mivra.MVJ"), "&3: /x.MVJ");
}

TEST(RecentFilesTest, SettingsKeysRoundTripMostRecentFirst) {
    // File1 is not accepted as a path and File5 repeats File0, so four keys give two entries.
    std::map<std::string, std::string> keys = {
        {"File0", "/new.MVJ"}, {"File1", "x"}, {"File2", "/old.MVJ"}, {"File5", "/new.MVJ"}};
    RecentFiles list;
    list.Load([&](const std::string& key) { return keys.count(key) ? keys[key] : std::string(); });
    EXPECT_EQ(list.Entries(), Paths({"/new.MVJ", "/old.MVJ"}));
    std::map<std::string, std::string> saved;
    list.Save([&](const std::string& key, const std::string& value) { saved[key] = value; });
    // All eight keys are written, the unused ones empty, so a shorter list leaves no old paths
    // behind.
    EXPECT_EQ(saved.size(), 8u);
    EXPECT_EQ(saved["File0"], "/new.MVJ");
    EXPECT_EQ(saved["File1"], "/old.MVJ");
    EXPECT_EQ(saved["File7"], "");
}

}  // namespace
