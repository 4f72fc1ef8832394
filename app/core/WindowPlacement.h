#pragma once
// Window placements kept in the main settings file: one section per window
// (named by the caller, "Window" for the main window) with the integers
// "Left", "Top", "Width" and "Height" in pixels.

#include <functional>

// The full-screen work size (width, height) of the screen, installed by the
// program; without one 1920 x 1080 is assumed.
void SetScreenWorkSizeProvider(std::function<void(int* width, int* height)> provider);
void ScreenWorkSize(int* width, int* height);

// Writes each value only when it differs from the stored one (read with
// default 0); the section name is cut to 127 characters.  Returns 1.
int SaveWindowPlacement(const char* section, int left, int top, int height, int width);

// Reads "Left" and "Top" (default 0) and "Width" and "Height" with the given
// defaults, a negative default standing for the full-screen work size; the
// section name is cut to 126 characters.
void LoadWindowPlacement(const char* section, int* left, int* top, int defaultHeight, int defaultWidth, int* height,
                         int* width);

struct FormPlacement {
    int left = 0, top = 0, width = 0, height = 0;
};

// The placement rules of a stored placement applied to a form with the given
// minimum size (0: none) on a screen of the given size.
// Centred: a window reaching past the right or bottom edge is centred on
// that axis (then kept at 0 or more).  Within (the owner-bounded form): it is
// moved left or up just enough, then kept within the owner's box from the
// screen origin.  False when width or height is 64 or less.
bool FitPlacementCentred(FormPlacement& p, int minWidth, int minHeight, int screenWidth, int screenHeight);
bool FitPlacementWithin(FormPlacement& p, int minWidth, int minHeight, int screenWidth, int screenHeight,
                        int ownerWidth, int ownerHeight);
