/*
 * Checks that a timer resolution setting is loaded through replaceable read and write hooks,
 * limited to its range, kept in memory and saved again. A fake setting stands behind the hooks and
 * records what they were given. The value in memory outlives a test, so each test that depends on
 * it loads its own first.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/core/TimerResolution.h"

namespace {

// The settings file as the hooks see it: one optional stored value.
struct FakeSetting {
    std::optional<int> stored;
    int defaultSeen = -1;
    std::optional<int> written;
    std::string section, key;
};

// The hooks hold a reference to the setting, so it must live until other hooks replace them or
// they are removed.
void Install(FakeSetting& setting) {
    SetTimerResolutionSettingIo(
        [&setting](const char* section, const char* key, int defaultValue) {
            setting.section = section;
            setting.key = key;
            setting.defaultSeen = defaultValue;
            return setting.stored.value_or(defaultValue);
        },
        [&setting](const char*, const char*, int value) { setting.written = value; });
}

TEST(TimerResolution, StoredValueIsClampedKeptAndWrittenBack) {
    struct Case {
        std::optional<int> stored;
        unsigned kept;
    };
    // Nonzero values below 500 rise to 500 and values above 10000 fall to it. Zero is kept as it
    // is, and -5 ends at the upper limit, not the lower.
    const Case cases[] = {
        {300, 500}, {500, 500}, {1000, 1000}, {10000, 10000}, {20000, 10000}, {-5, 10000}, {0, 0}, {1, 500},
    };
    for (const Case& c : cases) {
        FakeSetting setting;
        setting.stored = c.stored;
        Install(setting);
        // No system call to change the resolution exists here: never applied.
        EXPECT_FALSE(LoadTimerResolutionSetting());
        EXPECT_EQ(setting.section, "WinSysTimer");
        EXPECT_EQ(setting.key, "Res[ns]");
        EXPECT_EQ(TimerResolutionSettingUs(), c.kept) << *c.stored;
        SaveTimerResolutionSetting();
        EXPECT_EQ(setting.written, std::optional<int>(static_cast<int>(c.kept))) << *c.stored;
    }
    SetTimerResolutionSettingIo(nullptr, nullptr);
}

TEST(TimerResolution, MissingKeyKeepsTheValueInMemory) {
    FakeSetting first;
    first.stored = 700;
    Install(first);
    LoadTimerResolutionSetting();
    FakeSetting missing;
    Install(missing);
    LoadTimerResolutionSetting();
    // The value in memory is passed as the default, so a missing key hands back the 700 loaded
    // before.
    EXPECT_EQ(missing.defaultSeen, 700);
    EXPECT_EQ(TimerResolutionSettingUs(), 700u);

    SetTimerResolutionSettingIo(nullptr, nullptr);
    EXPECT_FALSE(LoadTimerResolutionSetting());
    EXPECT_EQ(TimerResolutionSettingUs(), 700u);
    // Without hooks, saving must simply return.
    SaveTimerResolutionSetting();
}

TEST(TimerResolution, SystemCallsAreNotOffered) {
    unsigned current = 12345, coarsest = 1, finest = 2;
    EXPECT_FALSE(SetTimerResolution(10000, true, &current));
    EXPECT_FALSE(QueryTimerResolution(&coarsest, &finest, &current));
    EXPECT_FALSE(ApplyTimerResolution(&current));
    EXPECT_EQ(current, 0u);
}

}  // namespace
