#pragma once
// The texts of the main window's status bar and its balloons, without
// widgets: the warnings balloon, the title panel and the run-time balloon.

#include <string>

// "%s  total warnings: %i".
std::string FormatWarningsTip(const std::string& text, int count);
// " %s %sv%s": the product, the edition and the version.
std::string FormatTitlePanel(const char* product, const char* edition, const char* version);
// "Run time: %s (%is)\nTool paths: %s (#%i)\nTools: %i" with the rounded
// seconds as a duration (FormatDurationUnits) and the tool-path length in
// millimetres or inches.
std::string FormatRunTimeInfo(double seconds, double lengthIn, bool millimetres, int paths, int tools);
