#pragma once
// The texts of a tool's five job values (cutting depth, spindle speed, feed
// rate, plunge rate, peck step) as the project tool lists show them.  A value
// the tool does not carry itself, so that its operation's default applies,
// is shown in parentheses; the texts of a default alone are always in
// parentheses.  Depths and peck steps are held in inches, rates in inches
// per minute, speeds in rpm; with metric display lengths show in
// millimetres ("%.3fmm") and rates in millimetres per second, otherwise
// lengths in mils ("%.1fmil") and rates in inches per minute.  Every shown
// number is rounded half up at its precision, and printed under the "C"
// rules whatever the locale.

#include <cstdint>
#include <string>

// ---- one value ------------------------------------------------------------

std::string FormatDepthMmMil(double inches, bool parenthesised, bool metric);
std::string FormatSpeedValue(double rpm, bool parenthesised);
std::string FormatRateValue(double inchesPerMinute, bool parenthesised, bool metric);
std::string FormatPlungeValue(double inchesPerMinute, bool parenthesised, bool metric);
// A parenthesised step of 0 or less is "(none)".
std::string FormatPeckValue(double inches, bool parenthesised, bool metric);

// ---- a tool's value -------------------------------------------------------

// The effective value of the keyed tool for its operation, in parentheses
// when the tool carries none of its own; for a key that finds no tool the
// given value, in parentheses when it is not set.
std::string FormatToolDepthText(double inches, int32_t key, bool metric);
std::string FormatToolSpeedText(double rpm, int32_t key);
std::string FormatToolFeedText(double inchesPerMinute, int32_t key, bool metric);
std::string FormatToolPlungeText(double inchesPerMinute, int32_t key, bool metric);
// A given step below -0.00001 (no pecking) is "none"; otherwise as above,
// a given step of exactly 0 counting as not set.
std::string FormatToolPeckText(double inches, int32_t key, bool metric);

// ---- a tool's default -----------------------------------------------------

// The value the keyed tool would have without its own, in parentheses; a
// parenthesised 0 for a key that finds no tool.
std::string FormatToolDepthForKey(int32_t key, bool metric);
std::string FormatToolSpeedForKey(int32_t key);
std::string FormatToolFeedForKey(int32_t key, bool metric);
std::string FormatToolPlungeForKey(int32_t key, bool metric);
std::string FormatToolPeckForKey(int32_t key, bool metric);

// ---- the key ----------------------------------------------------------------

// The list label of a tool key: "Insulate T%i" of the slot, "Cut T0",
// "Stencil T0", "Rubout T%i" and "Drill T%i" of the entry + 1, "Marking
// Drill T1", "Drill EP T1", "Final Cut T1"; empty for an unknown kind.
std::string ToolKeyLabel(int32_t key);
// The label of a row that shows the number the programs call the tool by:
// the operation's name and that number ("Insulate T1", "Cut T7"); empty for
// an unknown kind.
std::string CalledToolLabel(int32_t key, int32_t number);
