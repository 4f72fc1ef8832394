#pragma once
// The job's slot tables of tools: the eight insulation tools
// ("InsulationToolTable2.tbl", the job's slots of ToolStores) and the eight
// slots of the rub-out tools dialog ("RuboutToolTable2.tbl"), which are
// filled from the rub-out tool list before each run of the dialog and turned
// back into it afterwards.  Each slot is a tool with an enabled byte.

#include <array>
#include <cstdint>
#include <string>

#include "app/core/ToolRecord.h"

struct ToolSlot {
    ToolRecord tool{};
    uint8_t enabled = 0;
};
using ToolSlotArray = std::array<ToolSlot, 8>;

// "InsulationToolTable2.tbl": the job's eight insulation tools with their
// enabled flags; a missing entry leaves its tool and reads as disabled.
bool LoadInsulationToolTable();
bool SaveInsulationToolTable(std::string* error = nullptr);

// The rub-out dialog's slots, for the program's lifetime.
ToolSlotArray& RuboutDialogSlots();
bool RuboutDialogSlotsPrepared();
// The rub-out tool list's entries, in list order, into the first slots (at
// most 8), each enabled; a bare entry becomes an end mill of its diameter.
// Slots after the last entry keep their contents.  False without a list.
bool PrepareRuboutDialogTools();
void PrepareRuboutDialog();
// The enabled slots become the rub-out tool list (by key, key 0 skipped, a
// later slot replacing an earlier of the same key), marked modified; then
// the usable list is rebuilt.
void StoreRuboutDialogTools();
// Enabled slots by ascending diameter, then the disabled ones; of two
// enabled neighbours closer than 0.000999999999 in the second is disabled,
// until none are.
void SortRuboutDialogSlots(ToolSlotArray& slots);
// "RuboutToolTable2.tbl": the eight slots with their enabled flags.
bool SaveRuboutToolTable(std::string* error = nullptr);
bool LoadRuboutToolTable();

void ResetRuboutDialogSlotsForTesting();
