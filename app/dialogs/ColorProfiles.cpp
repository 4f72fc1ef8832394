/*
 * Applies and stores the colour map of the settings dialog, and finds the display panel that fits
 * a screen. ApplyEditedColorMap puts edited colours into the global ColorMap, and SaveColorProfile
 * then writes that map to the data folder, so colours must be applied before they are saved.
 * ListColorProfiles and ColorProfilePath find the stored files again. The panel functions share
 * nothing with the colours: they work on the constant table kDisplayPanels, where DisplayPanelDpi
 * derives the density that SelectDisplayPanel compares.
 */
#include "app/dialogs/ColorProfiles.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/TextBuffer.h"
#include "app/core/TextRewrites.h"
#include "app/core/TrackedHeap.h"

const ColorWord kEditedPaletteColors[13] = {0x0080FF, 0x800000, 0x000080, 0x0080DF, 0xDF8000, 0xFFFFEF, 0xEFFFFF,
                                            0x0080BF, 0xBF8000, 0x0080FF, 0x0080FF, 0x0080FF, 0x00A0FF};

// The map is filled before UpdateLayerPalettes so that the palettes are refreshed from the new
// colours.
void ApplyEditedColorMap(const ColorWord (&colors)[kColorMapSize]) {
    for (int i = 0; i < kColorMapSize; ++i) ColorMap[i].color = colors[i];
    UpdateLayerPalettes();
    // Comes after UpdateLayerPalettes so that the fixed colours stand whatever that call left in
    // these entries. Index 0 lands in entry 9 and index 12 in entry 21.
    for (int i = 0; i < 13; ++i) {
        LayerTracePalette[9 + i] = kEditedPaletteColors[i];
        LayerFlashPalette[9 + i] = kEditedPaletteColors[i];
    }
}

// A name that gives no usable path yields an empty string instead of an exception.
std::string ColorProfilePath(const std::string& name) {
    char path[kDataPathSize] = "";
    try {
        GetDataPath(path, sizeof path, name.c_str());
    } catch (const EConvertError&) {
        return {};
    }
    return path;
}

bool SaveColorProfile(const std::string& name, std::string& currentName) {
    if (name.empty()) return false;
    // MakeFileNameSafe changes its text in place, so it gets a writable, zero-terminated copy and
    // the caller's name stays as it was.
    std::vector<char> safe(name.begin(), name.end());
    safe.push_back('\0');
    MakeFileNameSafe(safe.data());
    char path[kDataPathSize] = "";
    try {
        GetDataPath(path, sizeof path, safe.data());
        if (path[0] == '\0') return false;
        ChangeFileExtInPlace(path, sizeof path, ".cpf");
    } catch (const EConvertError&) {
        return false;  // a name too long for a path
    }
    // Success needs both a good result from the write and a file that is really there afterwards.
    if (!WriteColorMap(path) || !PathExists(path)) return false;
    // The extension was changed in path only, so currentName receives the cleaned name as it was
    // before ".cpf" was forced.
    currentName = safe.data();
    return true;
}

std::string ListColorProfiles() {
    char pattern[kDataPathSize] = "";
    GetDataPath(pattern, sizeof pattern, "*.cpf");
    // Declared outside the try block so that names gathered before an exception can still be
    // copied and freed below.
    TextBuffer names = nullptr;
    try {
        ListFolderFiles(pattern, nullptr, &names);
    } catch (const EConvertError&) {
        // a listing that broke off offers what it found
    }
    // The text is copied into the string before the buffer is released.
    std::string text = names ? names : "";
    TrackedFree(&names);
    return text;
}

// Rows run by rising diagonal, and SelectDisplayPanel returns the first match, so the order
// decides which of several equal panels wins.
const DisplayPanel kDisplayPanels[kDisplayPanelCount] = {
    {7.2, 1280, 768, true, "WXGA"},     {8.4, 800, 600, false, "SVGA"},     {8.9, 1024, 600, true, "WSVGA"},
    {10.4, 1024, 768, false, "XGA"},    {10.6, 1280, 768, true, "WXGA"},    {11.1, 1366, 768, true, "WXGA"},
    {12.1, 1024, 768, false, "XGA"},    {12.1, 1280, 768, true, "WXGA"},    {12.1, 1280, 800, true, "WXGA"},
    {12.1, 1400, 1050, true, "SXGA+"},  {13.3, 1024, 768, false, "XGA"},    {13.3, 1280, 768, true, "WXGA"},
    {13.3, 1280, 800, true, "WXGA"},    {14.1, 1024, 768, false, "XGA"},    {14.1, 1280, 768, true, "WXGA"},
    {14.1, 1280, 800, true, "WXGA"},    {14.1, 1400, 1050, true, "SXGA+"},  {14.1, 1440, 900, true, "WXGA+"},
    {15.0, 1024, 768, false, "XGA"},    {15.0, 1280, 800, true, "WXGA"},    {15.0, 1280, 1024, false, "XGA+"},
    {15.0, 1400, 1050, false, "SXGA+"}, {15.0, 1440, 1050, false, "SXGA+"}, {15.0, 1600, 1200, false, "UXGA"},
    {15.4, 1024, 768, false, "XGA"},    {15.4, 1200, 800, true, "WXGA"},    {15.4, 1280, 768, true, "WXGA"},
    {15.4, 1280, 800, true, "WXGA"},    {15.4, 1366, 768, true, "HDReady"}, {15.4, 1680, 1050, true, "WSXGA+"},
    {15.4, 1680, 1200, true, "WSXGA+"}, {15.4, 1920, 1200, true, "WUXGA"},  {17.0, 1440, 900, true, "WXGA+"},
    {17.0, 1440, 990, true, "WXGA+"},   {17.0, 1600, 900, true, "WXGA+"},   {17.0, 1680, 1050, true, "WSXGA+"},
    {17.0, 1920, 1080, true, "FullHD"}, {17.0, 1920, 1200, true, "WUXGA"},  {17.3, 1920, 1080, true, "FullHD"},
    {19.0, 1680, 1050, true, "WSXGA+"}, {20.0, 1680, 1050, true, "WSXGA+"}, {21.5, 1920, 1080, true, "FullHD"},
    {22.0, 1920, 1080, true, "FullHD"}, {23.0, 1920, 1080, true, "FullHD"},
};

double DisplayPanelDpi(const DisplayPanel& panel) {
    double dpi = std::sqrt(double(panel.width) * panel.width + double(panel.height) * panel.height) / panel.diagonalIn;
    // Adding 0.5 before floor rounds to the nearest tenth: a 15.4 inch panel of 1280x800 has a
    // diagonal of about 1509.4 pixels, which gives 98.02 and so 98.0.
    return std::floor(dpi * 10 + 0.5) / 10;
}

std::string DisplayPanelText(const DisplayPanel& panel) {
    char text[96];
    std::snprintf(text, sizeof text, "%3.1fin %ix%i %s %s", panel.diagonalIn, panel.width, panel.height,
                  panel.wide ? "Wide" : "Std", panel.name);
    return text;
}

int SelectDisplayPanel(double screenDpi, int width, int height) {
    // Table densities are whole tenths, so a tolerance of half a tenth absorbs floating-point
    // noise without reaching the neighbouring value.
    auto sameDpi = [&](const DisplayPanel& p) { return std::fabs(DisplayPanelDpi(p) - screenDpi) < 0.05; };
    auto sameSize = [&](const DisplayPanel& p) { return p.width == width && p.height == height; };
    for (int i = 0; i < kDisplayPanelCount; ++i)
        if (sameDpi(kDisplayPanels[i]) && sameSize(kDisplayPanels[i])) return i;
    // Density outranks pixel size, so a panel with the right density but another size is taken
    // before one with only the right size.
    for (int i = 0; i < kDisplayPanelCount; ++i)
        if (sameDpi(kDisplayPanels[i])) return i;
    // For 1024x768 with no matching density this gives index 3, the 10.4 inch row, although larger
    // panels share that size.
    for (int i = 0; i < kDisplayPanelCount; ++i)
        if (sameSize(kDisplayPanels[i])) return i;
    return -1;
}
