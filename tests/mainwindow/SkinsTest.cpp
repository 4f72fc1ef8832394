// The skins: the index taken modulo the store, an empty store, the colour
// kinds with and without a main window, the combo's names and the look the
// window and other forms take.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTreeWidget>

#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/Skins.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

TEST(Skins, WithoutAMainWindowTheSystemColoursAndNoSwitch) {
    const QPalette system = QApplication::palette();
    EXPECT_EQ(GetSkinColor(SkinColour::kFace), system.color(QPalette::Button));
    EXPECT_EQ(GetSkinColor(SkinColour::kShadow), system.color(QPalette::Shadow));
    EXPECT_EQ(GetSkinColor(SkinColour::kHighlight), system.color(QPalette::Light));
    EXPECT_EQ(ChangeSkin(3), 0);
    QComboBox combo;
    EXPECT_EQ(MainFillSkinCombo(&combo), 0);
    EXPECT_EQ(combo.count(), 0);
}

TEST(Skins, TheWindowTakesTheSkinModuloTheStoreAndOtherFormsFollow) {
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nSkin=23\r\n");
    TFormCNC& w = *shown.window;
    EXPECT_EQ(ProgramMainSettings().skin, 3);
    EXPECT_EQ(ActiveSkinIndex(), 3) << "the start-up selects \"Skin\" mod 10";
    const struct { int index, used; } cases[] = {{13, 3}, {0, 0}, {9, 9}, {10, 0}, {-1, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(w.SelectSkin(c.index), c.used) << c.index;
        const Skin& skin = SkinStore()[c.used];
        EXPECT_EQ(GetSkinColor(SkinColour::kFace), skin.face) << c.index;
        EXPECT_EQ(GetSkinColor(SkinColour::kShadow), skin.shadow) << c.index;
        EXPECT_EQ(GetSkinColor(SkinColour::kHighlight), skin.highlight) << c.index;
        EXPECT_EQ(w.palette().color(QPalette::Button), skin.face) << c.index;
        EXPECT_EQ(w.TreeViewObjects->palette().color(QPalette::Base), skin.face) << c.index;
    }
    EXPECT_EQ(ChangeSkin(14), 4);
    QDialog other;
    ApplySkinToForm(&other);
    EXPECT_EQ(other.palette().color(QPalette::Window), SkinStore()[4].face);

    QComboBox combo;
    EXPECT_EQ(MainFillSkinCombo(&combo), 1);
    ASSERT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(0).toStdString(), SkinStore()[0].name);
    EXPECT_EQ(combo.currentIndex(), 3);

    // A store of two: index mod 2; an empty store leaves the look and gives -1.
    const std::vector<Skin> kept = SkinStore();
    SkinStore().resize(2);
    EXPECT_EQ(w.SelectSkin(13), 1);
    EXPECT_EQ(MainFillSkinCombo(&combo), 1);
    EXPECT_EQ(combo.count(), 2);
    SkinStore().clear();
    EXPECT_EQ(w.SelectSkin(13), -1);
    SkinStore() = kept;
}

}  // namespace
