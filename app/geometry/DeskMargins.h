#pragma once
// The desk (the machine's work table) as the board view shows it: margins
// along its edges that boards do not use, widened on an extended desk, and
// the usable extents.  Inches, process-wide; set on the GUI thread at
// start-up and only read afterwards.

#include <functional>

extern double ExtendedDeskX;
extern double ExtendedDeskY;
extern double ExtendedDeskHeight;
extern double DeskMarginLeft;
extern double DeskMarginRight;
extern double DeskMarginBottom;
extern double DeskMarginTop;

// What the margins read from the main window: the desk's size and depth
// (inches) and the central-line Y offset as set (before negation).
extern double DeskWidth;
extern double DeskHeight;
extern double DeskDepth;
extern double CentralLineOffsetY;

// A reader of the main settings: the value of a key, or the default.
using DeskSettingReader = std::function<double(const char* key, double defaultValue)>;

void LoadExtendedDeskSettings(const DeskSettingReader& read);
void SetDeskMargins(double extendedWidth, double extendedHeight);
void UpdateDeskMargin();
double GetDeskUsableWidth();
double GetDeskUsableHeight();
double GetExtendedDeskOffset();
// The central-line Y offset negated and held within -3 .. 3 inches.
double GetDeskMarginY();
