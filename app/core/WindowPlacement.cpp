/*
 * Saves and loads a window's position and size through the ini functions, and corrects a placement
 * to fit a screen. The two Fit functions work on a FormPlacement alone: they raise the size to the
 * minimum first and only then move the window, since the position depends on the final size. Save
 * and load take height before width, unlike FormPlacement and the Fit functions.
 */
#include "app/core/WindowPlacement.h"

#include <mutex>
#include <string>

#include "app/core/IniSettings.h"

namespace {

std::mutex providerMutex;
std::function<void(int*, int*)> screenProvider;

constexpr int kSmallestUsableSize = 64;

std::string CutSection(const char* section, size_t limit) {
    std::string name(section ? section : "");
    if (name.size() > limit) name.resize(limit);
    return name;
}

// A missing key reads as 0, so a value of 0 leaves it absent.
void WriteIfChanged(const std::string& section, const char* key, int value) {
    if (IniReadInt(section.c_str(), key, 0) != value) IniWriteInt(section.c_str(), key, value);
}

void RaiseToMinimum(FormPlacement& p, int minWidth, int minHeight) {
    if (minWidth > 0 && p.width < minWidth) p.width = minWidth;
    if (minHeight > 0 && p.height < minHeight) p.height = minHeight;
}

bool UsableSize(const FormPlacement& p) {
    return p.width > kSmallestUsableSize && p.height > kSmallestUsableSize;
}

// Moves the window left (up) just enough to end at the limit, then not
// before 0.
void KeepWithin(int& position, int size, int limit) {
    // With a limit of 1920, position 1800 and size 400 give 1520; size 2000 first gives -80, which
    // the next line turns into 0.
    if (position + size > limit) position = limit - size;
    if (position < 0) position = 0;
}

}  // namespace

void SetScreenWorkSizeProvider(std::function<void(int* width, int* height)> provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    screenProvider = std::move(provider);
}

void ScreenWorkSize(int* width, int* height) {
    int w = 1920, h = 1080;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        // Called with the lock held, so a provider must not call this function or
        // SetScreenWorkSizeProvider; a size it leaves alone keeps its 1920 or 1080.
        if (screenProvider) screenProvider(&w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
}

int SaveWindowPlacement(const char* section, int left, int top, int height, int width) {
    std::string name = CutSection(section, 127);
    IniFileWriteBatch batch(GetIniPath());
    WriteIfChanged(name, "Left", left);
    WriteIfChanged(name, "Top", top);
    WriteIfChanged(name, "Width", width);
    WriteIfChanged(name, "Height", height);
    return 1;
}

void LoadWindowPlacement(const char* section, int* left, int* top, int defaultHeight, int defaultWidth, int* height,
                         int* width) {
    std::string name = CutSection(section, 126);
    int screenWidth = 0, screenHeight = 0;
    if (defaultWidth < 0 || defaultHeight < 0) ScreenWorkSize(&screenWidth, &screenHeight);
    if (defaultWidth < 0) defaultWidth = screenWidth;
    if (defaultHeight < 0) defaultHeight = screenHeight;
    if (left) *left = IniReadInt(name.c_str(), "Left", 0);
    if (top) *top = IniReadInt(name.c_str(), "Top", 0);
    if (width) *width = IniReadInt(name.c_str(), "Width", defaultWidth);
    if (height) *height = IniReadInt(name.c_str(), "Height", defaultHeight);
}

bool FitPlacementCentred(FormPlacement& p, int minWidth, int minHeight, int screenWidth, int screenHeight) {
    RaiseToMinimum(p, minWidth, minHeight);
    // On a 1920 screen, left 1800 with width 400 reaches 2200, so left becomes (1920 - 400) / 2 =
    // 760.
    if (p.left + p.width > screenWidth) p.left = (screenWidth - p.width) / 2;
    if (p.left < 0) p.left = 0;
    if (p.top + p.height > screenHeight) p.top = (screenHeight - p.height) / 2;
    if (p.top < 0) p.top = 0;
    return UsableSize(p);
}

bool FitPlacementWithin(FormPlacement& p, int minWidth, int minHeight, int screenWidth, int screenHeight,
                        int ownerWidth, int ownerHeight) {
    RaiseToMinimum(p, minWidth, minHeight);
    KeepWithin(p.left, p.width, screenWidth);
    KeepWithin(p.top, p.height, screenHeight);
    // The owner's box comes last and wins; this pass can only lower a position that is already 0
    // or more, so it does not push the window back over the screen's edge.
    KeepWithin(p.left, p.width, ownerWidth);
    KeepWithin(p.top, p.height, ownerHeight);
    return UsableSize(p);
}
