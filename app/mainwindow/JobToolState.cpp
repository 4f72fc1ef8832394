/*
 * Keeps one process-wide record of the extra job tools and moves the job's tools to and from
 * numbered "Tool" sections of the settings file. Reading and writing share the same entry numbers,
 * so changing a number cuts off the tools already saved under it. Reading leaves tools without an
 * entry alone, so the values the caller passes in act as the defaults.
 */
#include "app/mainwindow/JobToolState.h"

#include <string>

#include "app/core/IniSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableEntry.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr int kSlotZeroEntry = 1;
constexpr int kFirstSlotEntry = 101;  // slots 1 to 7
constexpr int kCutEntry = 8;
constexpr int kStencilEntry = 32;
constexpr int kRouterEntry = 4;
constexpr int kMarkingEntry = 128;

// Slot 0 has its own entry apart from the run of the others: slot 1 gives 101 and slot 7 gives 101
// + 7 - 1 = 107.
int SlotEntry(int slot) {
    return slot == 0 ? kSlotZeroEntry : kFirstSlotEntry + slot - 1;
}

// The default of -1 stands for a missing section or key, so a stored negative "Operation" also
// counts as no entry.
bool HasEntry(const char* iniPath, int entry) {
    const std::string section = "Tool" + std::to_string(entry);
    return IniFileReadInt(iniPath, section.c_str(), "Operation", -1) >= 0;
}

}  // namespace

JobToolState& MainJobToolState() {
    static JobToolState state;
    return state;
}

bool InitJobToolSlotTable() {
    JobToolState& state = MainJobToolState();
    return InitToolSlotTable(GetToolStores().job, state.defaultRouter, state.stencilDiameterMil);
}

void ReadJobToolEntries(const char* iniPath, JobToolSettings& job, ToolRecord& defaultRouter) {
    const IniFileWriteBatch batch(iniPath);  // one look at the file for all entries
    for (int slot = 0; slot < 8; ++slot) {
        if (!HasEntry(iniPath, SlotEntry(slot))) continue;
        int enabled = 0;
        ReadToolTableEntry(iniPath, SlotEntry(slot), job.slots.tool[slot], nullptr, nullptr, &enabled);
        // Slot 0 stays enabled whatever its stored flag says; the other slots follow the file.
        job.slots.enabled[slot] = slot == 0 || enabled != 0 ? 1 : 0;
    }
    if (!HasEntry(iniPath, kCutEntry))
        SetToolDiameter(job.tools.cutTool,
                        Length::FromMil(IniFileReadDouble(iniPath, kMainSettingsSection, "CutTool[mil]", 62.5)));
    const struct {
        int entry;
        ToolRecord* tool;
    } singles[] = {{kCutEntry, &job.tools.cutTool},
                   {kStencilEntry, &job.tools.singleTool},
                   {kRouterEntry, &defaultRouter},
                   {kMarkingEntry, &job.tools.markingDrillTool}};
    for (const auto& single : singles) ReadToolTableEntry(iniPath, single.entry, *single.tool);
}

void WriteJobToolEntries(const char* iniPath, const JobToolSettings& job, const ToolRecord& defaultRouter) {
    const IniFileWriteBatch batch(iniPath);
    for (int slot = 0; slot < 8; ++slot)
        WriteToolTableEntry(iniPath, SlotEntry(slot), job.slots.tool[slot], -1, nullptr, job.slots.enabled[slot]);
    WriteToolTableEntry(iniPath, kCutEntry, job.tools.cutTool, -1, nullptr, 1);
    WriteToolTableEntry(iniPath, kStencilEntry, job.tools.singleTool, -1, nullptr, 1);
    WriteToolTableEntry(iniPath, kRouterEntry, defaultRouter, -1, nullptr, 1);
    WriteToolTableEntry(iniPath, kMarkingEntry, job.tools.markingDrillTool, -1, nullptr, 1);
}
