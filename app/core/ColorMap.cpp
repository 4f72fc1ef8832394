/*
 * Keeps the table of named colours and the two layer palettes computed from it. Reset and load
 * both fill the whole map and then call UpdateLayerPalettes; code that changes ColorMap directly
 * has to make that call itself. The default table supplies names as well as colours, and those
 * names are the keys in the settings file.
 */
#include "app/core/ColorMap.h"

#include <cstdio>

#include "app/core/IniSettings.h"

namespace {

constexpr const char* kSection = "DefColorMap";

}  // namespace

// The order must match ColorMapIndex, and renaming an entry orphans its stored setting. Blue is
// the high byte: 0xFF0000 is pure blue, and 0xF0CAA6 has blue F0, green CA and red A6.
const ColorMapEntry DefaultColorMap[kColorMapSize] = {
    {0x000000, "Desktop"},
    {0xFFFFFF, "Object"},
    {0xFF0000, "Gerber Top"},
    {0xFF0000, "Gerber Top Flash"},
    {0x0000FF, "Gerber Bottom"},
    {0x0000FF, "Gerber Bottom Flash"},
    {0xC0C0C0, "Traverse gray"},
    {0x808000, "Feed gray"},
    {0x000080, "Feed arc"},
    {0x800080, "Feed arc gray"},
    {0xFF0000, "Spindle"},
    {0xC0C0C0, "Border"},
    {0xFF0000, "Rubout selection"},
    {0x0000FF, "Selection rectangle"},
    {0x00FF00, "Tool path 1"},
    {0x0000FF, "Tool path 2"},
    {0xFF00FF, "Tool path 3"},
    {0xF0CAA6, "Contour 1"},
    {0x800000, "Contour 2"},
    {0x000080, "Contour 3"},
    {0xC0DCC0, "Contour 4"},
    {0xC0C0C0, "Contour 5"},
    {0x4080C0, "Mechanical selected"},
    {0xEFEFEF, "Mechanical inside"},
    {0xDFDFDF, "Mechanical outside"},
    {0xFFFF00, "Gerber vector"},
    {0x00FF00, "Polygon fill"},
    {0xFF00FF, "Non polygon fill"},
    {0x00FF00, "Tool path Top"},
    {0xFFFF00, "Tool path Bottom"},
    {0x0000FF, "Tool path top 2"},
    {0xFF0000, "Tool path bottom 2"},
    {0x008000, "Tool path 4"},
    {0x000080, "Tool path 5"},
    {0x00FFFF, "Drill"},
    {0x008000, "Drill point"},
    {0xFF0000, "Traverse"},
    {0x0000FF, "Feed"},
    {0x00E0C0, "Rubout Top from"},
    {0x00FF00, "Rubout Top to"},
    {0xE0C000, "Rubout Bottom from"},
    {0xF0CAA6, "Rubout Bottom to"},
    {0x00CFCF, "Countersink"},
    {0xC020FF, "Warning"},
    {0x00DF00, "IPD Top"},
    {0xEBEB00, "IPD Bottom"},
};

ColorMapEntry ColorMap[kColorMapSize] = {};
ColorWord LayerTracePalette[kLayerPaletteSize] = {};
ColorWord LayerFlashPalette[kLayerPaletteSize] = {};

namespace {

// The map holds the defaults from the start, before the program entry's reset.
const bool kInitialised = [] {
    ResetColorMap();
    return true;
}();

}  // namespace

void UpdateLayerPalettes() {
    // Flipping the 24 colour bits gives a contrast to the desktop: black 0x000000 becomes white
    // 0xFFFFFF. Only entries 0 to 3 of each palette are written here; the others keep their
    // values.
    const ColorWord background = ColorMap[kColorDesktop].color ^ 0xFFFFFF;
    const ColorWord highlight = ColorMap[kColorMechanicalSelected].color;
    LayerTracePalette[0] = ColorMap[kColorGerberTop].color;
    LayerTracePalette[1] = ColorMap[kColorGerberBottom].color;
    LayerTracePalette[2] = highlight;
    LayerTracePalette[3] = background;
    LayerFlashPalette[0] = ColorMap[kColorGerberTopFlash].color;
    LayerFlashPalette[1] = ColorMap[kColorGerberBottomFlash].color;
    LayerFlashPalette[2] = highlight;
    LayerFlashPalette[3] = background;
}

void ResetColorMap() {
    for (int i = 0; i < kColorMapSize; ++i) ColorMap[i] = DefaultColorMap[i];
    UpdateLayerPalettes();
}

void LoadColorMap(const char* iniPath) {
    for (int i = 0; i < kColorMapSize; ++i) {
        const int32_t value =
            IniFileReadInt(iniPath, kSection, DefaultColorMap[i].name, static_cast<int32_t>(DefaultColorMap[i].color));
        ColorMap[i] = {static_cast<ColorWord>(value), DefaultColorMap[i].name};
    }
    UpdateLayerPalettes();
}

void LoadColorMapFromSettings() {
    LoadColorMap(GetIniPath());
}

bool WriteColorMap(const char* iniPath) {
    // The write stands left of && in the loop, so one failed entry does not keep the rest from
    // being tried. Commit likewise runs before written is looked at.
    IniFileWriteBatch batch(iniPath);
    bool written = true;
    for (const ColorMapEntry& entry : ColorMap)
        written = IniFileWriteInt(iniPath, kSection, entry.name, static_cast<int32_t>(entry.color)) != 0 && written;
    return batch.Commit() && written;
}

bool SaveColorMap() {
    return WriteColorMap(GetIniPath());
}
