#pragma once
// The colour map of the board view, the tool-path preview and the splash
// form: 46 named colours in a fixed order.  Colours are Windows colour words
// 0x00BBGGRR (red in the low byte), as the settings files store them.  The
// two layer palettes are derived from the map after every change.

#include <cstdint>

using ColorWord = uint32_t;

struct ColorMapEntry {
    ColorWord color;
    const char* name;
};

constexpr int kColorMapSize = 46;

// Indexes of the entries by name.
enum ColorMapIndex : int {
    kColorDesktop = 0,
    kColorObject = 1,
    kColorGerberTop = 2,
    kColorGerberTopFlash = 3,
    kColorGerberBottom = 4,
    kColorGerberBottomFlash = 5,
    kColorRuboutSelection = 12,
    kColorSelectionRectangle = 13,
    kColorToolPath1 = 14,
    kColorToolPath2 = 15,
    kColorToolPath3 = 16,
    kColorContour1 = 17,
    kColorContour2 = 18,
    kColorContour3 = 19,
    kColorContour4 = 20,
    kColorContour5 = 21,
    kColorMechanicalSelected = 22,
    kColorGerberVector = 25,
    kColorPolygonFill = 26,
    kColorNonPolygonFill = 27,
    kColorToolPathTop = 28,
    kColorToolPathBottom = 29,
    kColorToolPathTop2 = 30,
    kColorToolPath4 = 32,
    kColorToolPath5 = 33,
    kColorDrill = 34,
    kColorDrillPoint = 35,
    kColorTraverse = 36,
    kColorFeed = 37,
    kColorRuboutTopFrom = 38,
    kColorRuboutBottomFrom = 40,
    kColorCountersink = 42,
};

extern ColorMapEntry ColorMap[kColorMapSize];
extern const ColorMapEntry DefaultColorMap[kColorMapSize];
// Entry 0 top side, 1 bottom side, 2 highlight, 3 the inverted background;
// entries 9 to 21 the fixed colours of the extra layer kinds (set by the
// colour editing of the settings dialog).
constexpr int kLayerPaletteSize = 22;
extern ColorWord LayerTracePalette[kLayerPaletteSize];
extern ColorWord LayerFlashPalette[kLayerPaletteSize];

void ResetColorMap();
// Reads every entry from section "DefColorMap" of the INI file, a missing
// key giving the built-in default; then derives the palettes.
void LoadColorMap(const char* iniPath);
void LoadColorMapFromSettings();
// Writes the 46 colours as decimal integers; false when a write failed.
bool WriteColorMap(const char* iniPath);
bool SaveColorMap();
void UpdateLayerPalettes();

inline ColorWord MapColor(int index) {
    return ColorMap[index].color;
}
