#pragma once
// Rules of the main window's small panels and commands, without widgets:
// the "Project Tools" caption, the automatic tool-change list's texts and
// order, and small queries other units ask.

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/ColorMap.h"

// The "Project Tools" button: "Project Tools" in blue when every tool has a
// tool-changer holder, else "Project Tools (N!)" in red.
struct ProjectToolsCaption {
    std::string text;
    ColorWord color;
};
ProjectToolsCaption MakeProjectToolsCaption(int32_t unheld);

// An entry of the automatic tool-change list: "%i %s" with its position
// (from 1) and its process's name; empty when the code is no process.
std::string AutoAtcItemText(int position, int32_t code);
// Drag and drop inside the list: the entry `from` moves to the place `to`;
// false (nothing moved) for a place outside the list or the same place.
bool MoveListEntry(std::vector<int32_t>& entries, int from, int to);

// The temperature unit of the machine state: 'C' or 'F'.
char& TemperatureUnit();
