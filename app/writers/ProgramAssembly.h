#pragma once
// The job's programs, one per process and board side, and the process list
// that offers them in machining order.  BuildAllPrograms regenerates every
// program slot in one fixed order through the builders the caller supplies
// (the main window fills in what it builds); each finished program text
// moves from GcodeBuffer into its process's slot.  Everything runs on the
// GUI thread: GcodeBuffer has no lock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ToolRecord.h"

// One bit per process and side (code 64 is unused).
enum ProcessCode : int32_t {
    kProcessInsulationTop = 1,
    kProcessInsulationBottom = 2,
    kProcessDrillTop = 4,
    kProcessDrillBottom = 8,
    kProcessCutTop = 16,
    kProcessCutBottom = 32,
    kProcessRuboutTop = 128,
    kProcessRuboutBottom = 256,
    kProcessCountersinkTop = 512,
    kProcessCountersinkBottom = 1024,
    kProcessStencilTop = 2048,
    kProcessStencilBottom = 4096,
    kProcessMarkingDrillTop = 8192,
    kProcessMarkingDrillBottom = 16384,
    kProcessDrillEpTop = 32768,
    kProcessDrillEpBottom = 65536,
    kProcessFinalCutTop = 524288,
    kProcessFinalCutBottom = 1048576,
};

struct ProcessInfo {
    int32_t code;
    const char* listText;  // as the process list shows it
    int side;              // 0 top, 1 bottom
    int operation;         // the profile its builder writes under
};

constexpr int kProcessCount = 18;
extern const std::array<ProcessInfo, kProcessCount> kProcesses;
// The entry of a code; null for a code that is no process.
const ProcessInfo* FindProcess(int32_t code);
// The code of a process kind on a side: `topCode` for side 0, twice it
// (the bottom code) for any other side.
int32_t SideCode(int32_t topCode, int side);

// The nine codes of a side in list order: insulation, rub-out, marking
// drill, drill, countersink, stencil, entry-point drill, cut, final cut;
// with drill first the three hole processes lead.
const std::array<int32_t, 9>& ProcessOrder(int side, bool drillFirst);

// A place where the first insulation tool leaves two copper islands
// joined: where its side's insulation program puts it on the machine
// (inches), and the item (its id) whose copper it lies in.
struct JoinedCopperMark {
    int side = 0;  // 0 top, 1 bottom
    uint32_t item = 0;
    double xIn = 0, yIn = 0;
};

// One program text per process code; empty until a build fills it.  The
// joined copper of the programs built goes with them.
class ProgramSlots {
public:
    bool Has(int32_t code) const;
    // The slot's text, null when empty or no process.
    const std::string* Text(int32_t code) const;
    void Set(int32_t code, std::string text);
    // Every slot empty, no joined copper.
    void FreeProgramTexts();
    const std::vector<JoinedCopperMark>& JoinedCopper() const { return joined_; }
    void SetJoinedCopper(std::vector<JoinedCopperMark> marks) { joined_ = std::move(marks); }

private:
    std::array<std::optional<std::string>, kProcessCount> texts_;
    std::vector<JoinedCopperMark> joined_;
};

// What BuildAllPrograms asks of the job.  Every builder writes one program
// into GcodeBuffer (header, body, footer) for a side and reports whether it
// wrote one; the defaults build nothing, so a caller overrides only the
// processes it has.
class ProgramBuilders {
public:
    virtual ~ProgramBuilders() = default;

    // Settings that decide which programs are built.
    virtual int DefDrillLayer() const { return 0; }             // "DefDrillLayer": 0 top, 1 bottom
    virtual bool MarkingDrillEnabled() const { return false; }  // "SDE"
    virtual bool FinalCutEnabled() const { return false; }      // the cut tool's final-cut flag

    // The tools the set's programs call, in the set's order: the table
    // every program of the set numbers its tools by (SetToolScope).
    virtual std::vector<ToolRecord> SetTools() { return {}; }

    // The program-generation bracket of the main window.
    virtual void EnterProgramGeneration() {}
    virtual void LeaveProgramGeneration() {}

    virtual bool BuildInsulationProgram(int) { return false; }
    virtual bool BuildDrillProgram(int) { return false; }
    virtual bool BuildMarkingDrillProgram(int) { return false; }
    virtual bool BuildCountersinkProgram(int) { return false; }
    virtual bool BuildRuboutProgram(int) { return false; }
    virtual void BeginEntryPointCollection(int) {}
    virtual bool BuildCutProgram(int) { return false; }
    virtual bool BuildFinalCutProgram(int) { return false; }
    virtual bool WriteEntryPointProgram(int) { return false; }
    virtual void EndEntryPointCollection(int) {}
    virtual bool WriteStencilProgram(int) { return false; }

    // The joined copper the insulation programs built since the last call
    // left, handed over once.
    virtual std::vector<JoinedCopperMark> TakeJoinedCopper() { return {}; }
};

// Frees every slot, then runs the builders in their fixed order with the
// operation index each needs, moving each successful program into its
// slot; every program calls its tools by the numbers of the set's table
// (SetTools), and the slots take the joined copper (TakeJoinedCopper).  The operation index is -1 and GcodeBuffer empty
// afterwards. The elapsed time goes to the debug log ("G-code time: %ims").  Always true.
bool BuildAllPrograms(ProgramBuilders& builders, ProgramSlots& slots);

// An entry of the process list: its code and the text shown.
struct ProcessListEntry {
    int32_t code;
    const char* text;
};
constexpr int kProcessListLimit = 24;

// The programs that exist, in list order: the top side's table, then the
// bottom side's.
std::vector<ProcessListEntry> MakeProcessList(const ProgramSlots& slots, bool drillFirst);

// The text the program editor shows for a code: the slot's program, or
// "( none )" when the slot is empty.
std::string SelectedProgramText(const ProgramSlots& slots, int32_t code);
