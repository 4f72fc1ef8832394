/*
 * Keeps the table of looks and the index of the active one, and hands its colours to other forms.
 * A skin counts only while a main window exists and the index lies inside the store; otherwise
 * colour queries fall back to the application palette and forms stay unchanged. Switching goes
 * through the main window.
 */
#include "app/mainwindow/Skins.h"

#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <exception>

#include "app/mainwindow/CalculatorHooks.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

int activeSkin = -1;

TFormCNC* MainWindow() {
    // Null both when no message target is set and when the target is some other kind of object.
    return qobject_cast<TFormCNC*>(MainWindowMessageTarget());
}

// The index is checked here at each use, since SetActiveSkinIndex stores any number and callers
// can change the store. The pointer leads into the vector, so it must not be kept across a change
// of the store.
const Skin* ActiveSkin() {
    const std::vector<Skin>& store = SkinStore();
    return activeSkin >= 0 && activeSkin < static_cast<int>(store.size()) ? &store[activeSkin] : nullptr;
}

}  // namespace

std::vector<Skin>& SkinStore() {
    static std::vector<Skin> store = {
        {"Classic", QColor(0xD4, 0xD0, 0xC8), QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xFF, 0xFF)},
        {"Silver", QColor(0xE0, 0xDF, 0xE3), QColor(0x9D, 0x9D, 0xA1), QColor(0xFF, 0xFF, 0xFF)},
        {"Olive", QColor(0xE2, 0xE5, 0xC8), QColor(0x8F, 0x98, 0x6A), QColor(0xF7, 0xF9, 0xEC)},
        {"Sky", QColor(0xD6, 0xE4, 0xF5), QColor(0x7A, 0x96, 0xBE), QColor(0xF3, 0xF8, 0xFF)},
        {"Sand", QColor(0xEC, 0xE2, 0xCC), QColor(0xA8, 0x93, 0x6C), QColor(0xFB, 0xF7, 0xEE)},
        {"Slate", QColor(0xB8, 0xC0, 0xC8), QColor(0x5E, 0x68, 0x72), QColor(0xE4, 0xE9, 0xEE)},
        {"Rose", QColor(0xF0, 0xDD, 0xDE), QColor(0xA8, 0x7A, 0x7D), QColor(0xFD, 0xF5, 0xF5)},
        {"Mint", QColor(0xD9, 0xEE, 0xE1), QColor(0x6F, 0x9F, 0x82), QColor(0xF4, 0xFC, 0xF7)},
        {"Graphite", QColor(0x5A, 0x5E, 0x63), QColor(0x30, 0x33, 0x36), QColor(0x8A, 0x8F, 0x95)},
        {"Steel", QColor(0xC9, 0xD1, 0xD9), QColor(0x6B, 0x77, 0x84), QColor(0xEE, 0xF2, 0xF6)},
    };
    return store;
}

int ActiveSkinIndex() {
    return activeSkin;
}

void SetActiveSkinIndex(int index) {
    activeSkin = index;
}

QColor GetSkinColor(SkinColour colour) {
    // Without a main window even a valid index is ignored.
    const Skin* skin = MainWindow() ? ActiveSkin() : nullptr;
    const QPalette system = QApplication::palette();
    switch (colour) {
        case SkinColour::kFace:
            return skin ? skin->face : system.color(QPalette::Button);
        case SkinColour::kShadow:
            return skin ? skin->shadow : system.color(QPalette::Shadow);
        case SkinColour::kHighlight:
            return skin ? skin->highlight : system.color(QPalette::Light);
    }
    // Reached only by a value that is none of the enumerators.
    return system.color(QPalette::Button);
}

int ChangeSkin(int index) {
    TFormCNC* window = MainWindow();
    if (!window) return 0;
    const int used = window->SelectSkin(index);
    // Runs after the main window has selected the skin, so that the calculator is refreshed with
    // the new choice in place.
    InstalledCalculatorHooks().refreshLook();
    return used;
}

int MainFillSkinCombo(QComboBox* combo) {
    TFormCNC* window = MainWindow();
    return window ? window->FillSkinCombo(combo) : 0;
}

void ApplySkinToForm(QWidget* form) {
    const Skin* skin = MainWindow() ? ActiveSkin() : nullptr;
    if (!skin || !form) return;
    try {
        // Starting from the form's own palette keeps the roles not set below, such as the text
        // colours. The three skin colours cover five roles: the face serves window and button, the
        // shadow serves shadow and dark.
        QPalette palette = form->palette();
        palette.setColor(QPalette::Window, skin->face);
        palette.setColor(QPalette::Button, skin->face);
        palette.setColor(QPalette::Shadow, skin->shadow);
        palette.setColor(QPalette::Dark, skin->shadow);
        palette.setColor(QPalette::Light, skin->highlight);
        form->setPalette(palette);
    } catch (const std::exception&) {
        // A form that cannot take the skin keeps its look.
    }
}
