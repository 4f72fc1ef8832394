/*
 * Makes the caption and list texts, reorders the tool-change list and holds the temperature unit.
 * Only the unit is state kept here; callers get a reference to it, so a write through it changes
 * the unit for everyone.
 */
#include "app/mainwindow/SmallCommandRules.h"

#include <cstdio>

#include "app/writers/ProgramAssembly.h"

ProjectToolsCaption MakeProjectToolsCaption(int32_t unheld) {
    if (unheld <= 0) return {"Project Tools", 0xFF0000};  // blue
    char text[48];
    std::snprintf(text, sizeof text, "Project Tools (%i!)", unheld);
    return {text, 0x0000FF};  // red
}

std::string AutoAtcItemText(int position, int32_t code) {
    const ProcessInfo* process = FindProcess(code);
    if (!process) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%i %s", position, process->listText);
    return text;
}

bool MoveListEntry(std::vector<int32_t>& entries, int from, int to) {
    const int n = static_cast<int>(entries.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
    const int32_t moved = entries[from];
    entries.erase(entries.begin() + from);
    // The place counts in the list after the removal, so the entry ends up exactly there: moving 0
    // to 2 in A B C D gives B C A D.
    entries.insert(entries.begin() + to, moved);
    return true;
}

char& TemperatureUnit() {
    static char unit = 'C';
    return unit;
}
