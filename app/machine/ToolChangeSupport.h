#pragma once
// Small operations around a tool change: moving to a position and making
// sure the machine got there, the park position at the far corner of the
// usable desk, the reset of the broken-tool state, and the one-line texts
// that describe a tool.  No automatic tool changer is served: every tool's
// holder number is 0.

#include <cstdint>
#include <functional>
#include <string>

#include "app/core/ToolRecord.h"

class MachineCommandLayer;

// True when the machine stands at (x, y, z) steps and is not halted; moves
// there at speed (steps per second) when it does not, and looks once more
// after settleMs (50 when below 1).
bool MoveToAndVerify(MachineCommandLayer& machine, int32_t x, int32_t y, int32_t z, int32_t speed, int32_t settleMs);
// The same, tried once more when the first attempt fails and the machine
// is not halted.
bool MoveToAndVerifyRetry(MachineCommandLayer& machine, int32_t x, int32_t y, int32_t z, int32_t speed,
                          int32_t settleMs);
// Inches: the usable desk width less the park offset, and the desk height
// less the park offset and both Y margins.
void ComputeToolParkPosition(const MachineCommandLayer& machine, double* parkX, double* parkY);
// Clears the broken-tool state and says so in the debug log.
void ResetBrokenTool(MachineCommandLayer& machine);

// What the tool texts take from the tool tables and the project: type names,
// operation lists and the project's tool counts.  The defaults use the
// writers' name tables and count no tools.
struct ToolTextServices {
    std::function<std::string(int32_t type)> toolTypeName;
    std::function<std::string(int32_t operations)> operationList;
    std::function<void(int32_t* inHolders, int32_t* undefined)> countProjectTools;
};
const ToolTextServices& DefaultToolTextServices();

// The project tools list's summary of a tool (form 0 all, 1 without the
// speeds and rates, 2 only those); true when the text is not empty.  The
// record is never changed: the comment is made fit for G-code in a copy.
bool FormatToolSummaryFull(std::string* text, const ToolRecord& tool, int form,
                           const ToolTextServices& services = DefaultToolTextServices());
// The tool dialogs' summary: a V tool shows its tip only, no operations,
// speed and rates always (defaults where the tool has none), no comment.
bool FormatToolSummary(std::string* text, const ToolRecord& tool, int form,
                       const ToolTextServices& services = DefaultToolTextServices());
// "Project tools: %i in ATC tool holders, %i in undefined location".
std::u16string* FormatProjectToolsCount(std::u16string* text,
                                        const ToolTextServices& services = DefaultToolTextServices());
// The main window's hook for polling a tool changer: 0.
int AtcPoll();
