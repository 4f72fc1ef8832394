/*
 * Regenerates the job's programs one after another through the single shared GcodeBuffer and keeps
 * each finished text in a slot. BuildAllPrograms empties the slots, then runs the caller's
 * builders in a fixed order; Build sets the operation index, lets the builder fill the buffer and
 * stores the result. A code's row in kProcesses is also its slot number, so lookup, storage and
 * listing all rest on that table.
 */
#include "app/writers/ProgramAssembly.h"

#include <functional>

#include "app/core/DebugLog.h"
#include "app/core/GcodeBuffer.h"
#include "app/core/ProgramClock.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/WriterGlobals.h"

// A new process needs a row here and a larger kProcessCount, or its text has no slot.
// BuildAllPrograms passes each operation index itself instead of reading it from this table, so
// the two must change together.
const std::array<ProcessInfo, kProcessCount> kProcesses = {{
    {kProcessInsulationTop, "Insulation (Top)", 0, kOperationRoute},
    {kProcessInsulationBottom, "Insulation (Bottom)", 1, kOperationRoute},
    {kProcessDrillTop, "Drill (Top)", 0, kOperationDrill},
    {kProcessDrillBottom, "Drill (Bottom)", 1, kOperationDrill},
    {kProcessCutTop, "Cut (Top)", 0, kOperationCut},
    {kProcessCutBottom, "Cut (Bottom)", 1, kOperationCut},
    {kProcessRuboutTop, "Rubout (Top)", 0, kOperationRubout},
    {kProcessRuboutBottom, "Rubout (Bottom)", 1, kOperationRubout},
    {kProcessCountersinkTop, "Countersink (Top)", 0, kOperationDrill},
    {kProcessCountersinkBottom, "Countersink (Bottom)", 1, kOperationDrill},
    {kProcessStencilTop, "Stencil (Top)", 0, kOperationStencil},
    {kProcessStencilBottom, "Stencil (Bottom)", 1, kOperationStencil},
    {kProcessMarkingDrillTop, "Marking Drill (Top)", 0, kOperationDrill},
    {kProcessMarkingDrillBottom, "Marking Drill (Bottom)", 1, kOperationDrill},
    {kProcessDrillEpTop, "Drill EP (Top)", 0, kOperationCut},
    {kProcessDrillEpBottom, "Drill EP (Bottom)", 1, kOperationCut},
    {kProcessFinalCutTop, "Final Cut (Top)", 0, kOperationCut},
    {kProcessFinalCutBottom, "Final Cut (Bottom)", 1, kOperationCut},
}};

namespace {

// Gives -1 for a code without a row, such as 64; callers must test for that before they index.
int SlotIndex(int32_t code) {
    for (int i = 0; i < kProcessCount; ++i)
        if (kProcesses[static_cast<size_t>(i)].code == code) return i;
    return -1;
}

// Each bottom code is twice the top code at the same place (8192 and 16384), as SideCode computes
// it, so the four tables must be kept in step.
constexpr std::array<int32_t, 9> kTopNormal = {1, 128, 8192, 4, 512, 2048, 32768, 16, 524288};
constexpr std::array<int32_t, 9> kTopDrillFirst = {8192, 4, 512, 1, 128, 2048, 32768, 16, 524288};
constexpr std::array<int32_t, 9> kBottomNormal = {2, 256, 16384, 8, 1024, 4096, 65536, 32, 1048576};
constexpr std::array<int32_t, 9> kBottomDrillFirst = {16384, 8, 1024, 2, 256, 4096, 65536, 32, 1048576};

// Runs one builder under its operation index on an empty buffer; its
// program moves into the slot when it reports success.
void Build(ProgramSlots& slots, int32_t code, int operation, const std::function<bool()>& builder) {
    WriterGlobals.Profile.CurrentOperation = operation;
    ClearGcodeBuffer();
    // On failure the slot keeps what it had, and the next clearing of the buffer drops any partial
    // text.
    if (!builder()) return;
    const int length = GetGcodeBufferLength();
    // Success with an empty buffer still stores an empty text: the process then appears in the
    // list, but the export writes no file for it.
    slots.Set(code, GcodeBuffer.text && length > 0 ? std::string(GcodeBuffer.text, static_cast<size_t>(length)) : "");
    ClearGcodeBuffer();
}

}  // namespace

const ProcessInfo* FindProcess(int32_t code) {
    const int index = SlotIndex(code);
    return index < 0 ? nullptr : &kProcesses[static_cast<size_t>(index)];
}

int32_t SideCode(int32_t topCode, int side) {
    return side == 0 ? topCode : topCode * 2;
}

const std::array<int32_t, 9>& ProcessOrder(int side, bool drillFirst) {
    if (side == 0) return drillFirst ? kTopDrillFirst : kTopNormal;
    return drillFirst ? kBottomDrillFirst : kBottomNormal;
}

bool ProgramSlots::Has(int32_t code) const {
    return Text(code) != nullptr;
}

// The pointer is into the slot itself, so it goes stale once that slot is set again or freed.
const std::string* ProgramSlots::Text(int32_t code) const {
    const int index = SlotIndex(code);
    if (index < 0 || !texts_[static_cast<size_t>(index)]) return nullptr;
    return &*texts_[static_cast<size_t>(index)];
}

void ProgramSlots::Set(int32_t code, std::string text) {
    const int index = SlotIndex(code);
    if (index >= 0) texts_[static_cast<size_t>(index)] = std::move(text);
}

void ProgramSlots::FreeProgramTexts() {
    for (auto& text : texts_) text.reset();
    joined_.clear();
}

bool BuildAllPrograms(ProgramBuilders& b, ProgramSlots& slots) {
    b.EnterProgramGeneration();
    // Stays in force until the function returns, so the builders below all run under the same tool
    // table.
    const SetToolScope toolTable(b.SetTools());
    const uint32_t start = GetTicks2ms();
    // A failed or skipped process never has its slot written, so without this its program from the
    // previous run would survive.
    slots.FreeProgramTexts();

    for (int side : {0, 1})
        Build(slots, SideCode(kProcessInsulationTop, side), kOperationRoute,
              [&] { return b.BuildInsulationProgram(side); });
    // Any setting but 1 means the top; the other side's drill and marking drill slots stay empty.
    const int drillSide = b.DefDrillLayer() == 1 ? 1 : 0;
    Build(slots, SideCode(kProcessDrillTop, drillSide), kOperationDrill,
          [&] { return b.BuildDrillProgram(drillSide); });
    if (b.MarkingDrillEnabled())
        Build(slots, SideCode(kProcessMarkingDrillTop, drillSide), kOperationDrill,
              [&] { return b.BuildMarkingDrillProgram(drillSide); });
    for (int side : {0, 1})
        Build(slots, SideCode(kProcessCountersinkTop, side), kOperationDrill,
              [&] { return b.BuildCountersinkProgram(side); });
    for (int side : {0, 1})
        Build(slots, SideCode(kProcessRuboutTop, side), kOperationRubout, [&] { return b.BuildRuboutProgram(side); });
    for (int side : {0, 1}) {
        // BeginEntryPointCollection runs outside Build, so the operation index must be set by hand
        // first. The entry-point program is built last, after both cuts but before the collection
        // ends.
        WriterGlobals.Profile.CurrentOperation = kOperationCut;
        b.BeginEntryPointCollection(side);
        Build(slots, SideCode(kProcessCutTop, side), kOperationCut, [&] { return b.BuildCutProgram(side); });
        if (b.FinalCutEnabled())
            Build(slots, SideCode(kProcessFinalCutTop, side), kOperationCut,
                  [&] { return b.BuildFinalCutProgram(side); });
        Build(slots, SideCode(kProcessDrillEpTop, side), kOperationCut, [&] { return b.WriteEntryPointProgram(side); });
        b.EndEntryPointCollection(side);
    }
    for (int side : {0, 1})
        Build(slots, SideCode(kProcessStencilTop, side), kOperationStencil,
              [&] { return b.WriteStencilProgram(side); });

    slots.SetJoinedCopper(b.TakeJoinedCopper());
    WriterGlobals.Profile.CurrentOperation = -1;
    ClearGcodeBuffer();
    DebugPrintf("G-code time: %ims\r\n", static_cast<int>((GetTicks2ms() - start) * 2));
    b.LeaveProgramGeneration();
    return true;
}

// Has is true only for codes with a row, so FindProcess cannot give null here. Two orders of nine
// codes make at most 18 entries, below the limit of 24.
std::vector<ProcessListEntry> MakeProcessList(const ProgramSlots& slots, bool drillFirst) {
    std::vector<ProcessListEntry> list;
    for (int side : {0, 1})
        for (int32_t code : ProcessOrder(side, drillFirst))
            if (slots.Has(code) && list.size() < kProcessListLimit) list.push_back({code, FindProcess(code)->listText});
    return list;
}

// A slot that holds an empty text gives an empty string, not "( none )".
std::string SelectedProgramText(const ProgramSlots& slots, int32_t code) {
    const std::string* text = slots.Text(code);
    return text ? *text : "( none )";
}
