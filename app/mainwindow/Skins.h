#pragma once
// The skins: a store of up to 10 looks, each a name and three colours (the
// button face, its shadow and its highlight), one of which the main window
// makes active (setting "Skin", taken modulo the store's size).  Other
// forms take the active skin through ApplySkinToForm; its colours are asked
// through GetSkinColor.  GUI thread only.

#include <QColor>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

struct Skin {
    std::string name;
    QColor face, shadow, highlight;
};

// The store the main window selects from (at most 10 are used).
std::vector<Skin>& SkinStore();
// The index of the active skin; -1 while none is.
int ActiveSkinIndex();
void SetActiveSkinIndex(int index);

enum class SkinColour { kFace, kShadow, kHighlight };
// The active skin's button face, its shadow or its highlight; without a
// main window (or an active skin) the system's colours.
QColor GetSkinColor(SkinColour colour);
// The settings dialog's switch: the main window's SelectSkin, then the
// calculator's look; 0 without a main window.
int ChangeSkin(int index);
// The main window's FillSkinCombo for other forms; nothing (0) without a
// main window.
int MainFillSkinCombo(QComboBox* combo);
// The active skin on another form; failures are swallowed.
void ApplySkinToForm(QWidget* form);
