/*
 * Drives the settings dialog offscreen to check how colour profiles, ini-style files with a
 * DefColorMap section, are loaded, written and named. Each fixture test puts the files or global
 * values it needs in place before it constructs the dialog, edits through the controls and, where
 * saving matters, calls close() before looking at the disk. ColorMap, the layer palettes and the
 * main settings are globals the dialog shares with the tests. The last test needs no dialog: it
 * checks which row of the display panel list is chosen for a screen.
 */
#include <QComboBox>
#include <QToolButton>

#include "app/dialogs/ColorProfiles.h"
#include "app/dialogs/ColorScheme.h"
#include "app/dialogs/TFormSetup.h"
#include "platform/IniFile.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

using ColorProfiles = DialogTest;

// Entries count from 0 as in ColorMap while the controls count from 1, so entry 0 is "ColorBoxC1".
// Callers use the result without a null check.
ColorBox* Box(TFormSetup& dialog, int entry) {
    return dialog.findChild<ColorBox*>(QString("ColorBoxC%1").arg(entry + 1));
}

// "missing" is the fallback for an absent key, so it cannot be mistaken for a stored decimal
// colour.
std::string ProfileValue(const std::filesystem::path& file, const char* key) {
    return mivra::platform::GetPrivateProfileText("DefColorMap", key, "missing", file.string().c_str());
}

TEST_F(ColorProfiles, ProfileWithOnlyDesktopLoadsDefaultsForTheRest) {
    Write("Only.cpf", "[DefColorMap]\r\nDesktop=16777215\r\n");
    TFormSetup dialog(nullptr);
    auto* profiles = dialog.findChild<QComboBox*>("ComboBoxColorProfiles");
    ASSERT_NE(profiles->findText("Only.cpf"), -1);
    profiles->setCurrentIndex(profiles->findText("Only.cpf"));
    // Qt emits activated() only when the user picks an item, so setCurrentIndex() alone would not
    // stand for a choice.
    Q_EMIT profiles->activated(profiles->currentIndex());
    EXPECT_EQ(Box(dialog, 0)->Color(), 0xFFFFFFu);
    for (int i = 1; i < kColorMapSize; ++i) EXPECT_EQ(Box(dialog, i)->Color(), DefaultColorMap[i].color) << i;
    EXPECT_GT(dialog.ColorChangeCount(), 0);
}

TEST_F(ColorProfiles, DefaultColorsAndCloseWritesTheDefaultProfile) {
    // Any colour other than the default will do; Desktop's default is 0, as the last check shows.
    ColorMap[kColorDesktop].color = 0x112233;
    TFormSetup dialog(nullptr);
    dialog.findChild<QToolButton*>("TntSpeedButtonDefColors")->click();
    dialog.close();
    ASSERT_TRUE(std::filesystem::exists(Data("Default.cpf")));
    for (const ColorMapEntry& entry : DefaultColorMap)
        EXPECT_EQ(ProfileValue(Data("Default.cpf"), entry.name), std::to_string(entry.color)) << entry.name;
    EXPECT_EQ(ProgramMainSettings().colorProfile, "Default.cpf");
    EXPECT_EQ(ColorMap[kColorDesktop].color, 0u);
}

TEST_F(ColorProfiles, TypedNameBecomesAProfileFileAndTheCurrentProfile) {
    {
        TFormSetup dialog(nullptr);
        dialog.findChild<QComboBox*>("ComboBoxColorProfiles")->setEditText("Night");
        Box(dialog, 1)->SetColor(0x202020);
        dialog.close();
    }
    ASSERT_TRUE(std::filesystem::exists(Data("Night.cpf")));
    // Colours are stored in decimal: 0x202020 is 32 * 65536 + 32 * 256 + 32 = 2105376.
    EXPECT_EQ(ProfileValue(Data("Night.cpf"), "Object"), "2105376");
    // The setting keeps the name as typed, without ".cpf", while the list offers the file name.
    EXPECT_EQ(ProgramMainSettings().colorProfile, "Night");
    TFormSetup again(nullptr);
    auto* profiles = again.findChild<QComboBox*>("ComboBoxColorProfiles");
    EXPECT_EQ(profiles->currentText(), "Night");
    EXPECT_NE(profiles->findText("Night.cpf"), -1);
}

TEST_F(ColorProfiles, UnsafeNameIsMadeSafe) {
    std::string current = "Default.cpf";
    ASSERT_TRUE(SaveColorProfile("a/b:c*d", current));
    EXPECT_EQ(current, "a-b-c_d");
    EXPECT_TRUE(std::filesystem::exists(Data("a-b-c_d.cpf")));
    // An empty name is refused and leaves the current profile as it was.
    EXPECT_FALSE(SaveColorProfile("", current));
    EXPECT_EQ(current, "a-b-c_d");
}

TEST_F(ColorProfiles, AnyColourEditSetsTheFixedPaletteEntries) {
    // 0x999999 is none of the expected colours, so an entry that was not written shows up.
    for (int i = 9; i <= 21; ++i) LayerTracePalette[i] = LayerFlashPalette[i] = 0x999999;
    TFormSetup dialog(nullptr);
    Box(dialog, 2)->SetColor(0x00AA00);
    dialog.close();
    const ColorWord fixed[13] = {0x0080FF, 0x800000, 0x000080, 0x0080DF, 0xDF8000, 0xFFFFEF, 0xEFFFFF,
                                 0x0080BF, 0xBF8000, 0x0080FF, 0x0080FF, 0x0080FF, 0x00A0FF};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(LayerTracePalette[9 + i], fixed[i]) << 9 + i;
        EXPECT_EQ(LayerFlashPalette[9 + i], fixed[i]) << 9 + i;
    }
    EXPECT_EQ(LayerTracePalette[0], 0x00AA00u);
    const std::string ini = Data("Mivra.INI").string();
    // 0x00AA00 is 170 * 256 = 43520.
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("DefColorMap", "Gerber Top", "", ini.c_str()), "43520");
}

TEST(DisplayPanels, ScreenListSelection) {
    struct Case {
        double dpi;
        int width, height;
        const char* row;  // nullptr: none
    };
    const Case cases[] = {
        {127.3, 1920, 1080, "17.3in 1920x1080 Wide FullHD"},
        {129.6, 1920, 1080, "17.0in 1920x1080 Wide FullHD"},
        {127.3, 800, 600, "17.3in 1920x1080 Wide FullHD"},  // the resolution first
        {50.0, 1024, 600, "8.9in 1024x600 Wide WSVGA"},     // then the screen size
        {50.0, 640, 480, nullptr},
    };
    // The 1920x1080 diagonal is 2203 pixels, so 127.3 dpi gives 17.3 inches and 129.6 dpi gives
    // 17.0.
    for (const Case& c : cases) {
        int row = SelectDisplayPanel(c.dpi, c.width, c.height);
        if (!c.row) {
            EXPECT_EQ(row, -1);
            continue;
        }
        ASSERT_GE(row, 0) << c.row;
        EXPECT_EQ(DisplayPanelText(kDisplayPanels[row]), c.row);
    }
    EXPECT_DOUBLE_EQ(DisplayPanelDpi(kDisplayPanels[38]), 127.3);
}

}  // namespace
