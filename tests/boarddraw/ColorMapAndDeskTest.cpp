// The colour map and its profiles; the desk margins.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/core/ColorMap.h"
#include "app/geometry/DeskMargins.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Every call writes the same file name, so a later profile replaces the earlier one. The stream is
// a temporary that closes at the end of its statement, so the text is on disk before the path is
// returned.
std::string WriteProfile(const std::filesystem::path& folder, const std::string& text) {
    const auto path = folder / "profile.cpf";
    std::ofstream(path) << text;
    return path.string();
}

}  // namespace

TEST(ColorMap, ProfilesLoadOverTheDefaultsAndRoundTrip) {
    mivra::test::TestEnvironment environment;
    const auto folder = environment.root();
    ResetColorMap();
    // The key is a known one but stands in another section, so it must change nothing.
    LoadColorMap(WriteProfile(folder, "[Other]\nDesktop=5\n").c_str());
    for (int i = 0; i < kColorMapSize; ++i) EXPECT_EQ(ColorMap[i].color, DefaultColorMap[i].color) << i;

    // The value is decimal: 16777215 is 0xFFFFFF. Keys that the profile leaves out keep their
    // defaults, and the layer palettes are checked after the same load.
    LoadColorMap(WriteProfile(folder, "[DefColorMap]\nDesktop=16777215\n").c_str());
    EXPECT_EQ(MapColor(kColorDesktop), 0xFFFFFFu);
    EXPECT_EQ(LayerTracePalette[3], 0u);
    EXPECT_EQ(LayerFlashPalette[3], 0u);
    EXPECT_EQ(LayerTracePalette[0], 0xFF0000u);
    for (int i = 1; i < kColorMapSize; ++i) EXPECT_EQ(ColorMap[i].color, DefaultColorMap[i].color) << i;

    // Each entry gets its own value, 0x010203, 0x020406 and so on, so a swapped or dropped entry
    // shows up.
    for (int i = 0; i < kColorMapSize; ++i) ColorMap[i].color = 0x010203u * static_cast<ColorWord>(i + 1);
    const std::string saved = (folder / "saved.cpf").string();
    ASSERT_TRUE(WriteColorMap(saved.c_str()));
    // Without this reset a load that did nothing would pass, as the values would still be in
    // memory.
    ResetColorMap();
    LoadColorMap(saved.c_str());
    for (int i = 0; i < kColorMapSize; ++i) EXPECT_EQ(ColorMap[i].color, 0x010203u * static_cast<ColorWord>(i + 1));
    ResetColorMap();
}

// The table follows left = x + 1.5, right = x + 0.5 and top = height + 0.75. X is held to at most
// 50 and Y to 0 to 20: 75 becomes 50, giving 51.5 and 50.5.
TEST(DeskMargins, SettingsGiveTheMarginTable) {
    struct Case {
        double extendedX, extendedY, extendedHeight;  // NaN: key absent
        double left, right, top, x, y;
    };
    const double absent = std::nan("");
    const Case cases[] = {
        {absent, absent, absent, 5.5, 4.5, 0.75, 4, 2},
        {75, -1, 0, 51.5, 50.5, 0.75, 50, 0},
        {1, 30, 2, 2.5, 1.5, 2.75, 1, 20},
    };
    for (const Case& c : cases) {
        // Start values for each row; the first row, with no keys, ends with the same 4 and 2.
        ExtendedDeskX = 4.0, ExtendedDeskY = 2.0;
        // Stands in for the settings store; a key other than the two named here gets the height.
        LoadExtendedDeskSettings([&](const char* key, double fallback) {
            const std::string k = key;
            const double v = k == "ExtendedDesk[in]"    ? c.extendedX
                             : k == "ExtendedDeskY[in]" ? c.extendedY
                                                        : c.extendedHeight;
            return std::isnan(v) ? fallback : v;
        });
        EXPECT_EQ(DeskMarginLeft, c.left);
        EXPECT_EQ(DeskMarginRight, c.right);
        EXPECT_EQ(DeskMarginTop, c.top);
        EXPECT_EQ(DeskMarginBottom, 0.75);
        EXPECT_EQ(ExtendedDeskX, c.x);
        EXPECT_EQ(ExtendedDeskY, c.y);
    }
    SetDeskMargins(4, 0);
    DeskWidth = 20;
    // The margins are 5.5 and 4.5, so 20 leaves 10. A desk narrower than its margins gives a
    // negative width, not 0.
    EXPECT_EQ(GetDeskUsableWidth(), 10);
    DeskWidth = 5;
    EXPECT_EQ(GetDeskUsableWidth(), -5);
    EXPECT_EQ(GetExtendedDeskOffset(), 0);
    CentralLineOffsetY = 7;
    EXPECT_EQ(GetDeskMarginY(), -3);
    // The last row loaded a height of 2; this global is put back for tests that follow.
    ExtendedDeskHeight = 0;
}
