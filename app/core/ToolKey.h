#pragma once
// The tool key: one signed 32-bit number that addresses every tool a job
// uses, whatever store keeps it.  The kind (which store) is the key with its
// low 16 bits cleared; the low 16 bits are the tool's number in that store.
// GetToolByKey and SetToolByKey are the one road to a tool by key.
//
// The stores: the job's eight insulation slots and its single tools (held
// here), and the rub-out and drill tool lists, which their owners create
// and hand over by pointer.

#include <cstdint>

#include "app/core/JobToolSettings.h"
#include "app/core/ToolRecord.h"

class Tarray;

constexpr int32_t kToolKeyInsulation = 0x10000;     // numbers 0..7, operation 0
constexpr int32_t kToolKeyCut = 0x20000;            // operation 2
constexpr int32_t kToolKeyStencil = 0x40000;        // operation 4
constexpr int32_t kToolKeyRubout = 0x80000;         // list entries, operation 3
constexpr int32_t kToolKeyDrill = 0x100000;         // list entries, operation 1
constexpr int32_t kToolKeyMarkingDrill = 0x200000;  // operation 1
constexpr int32_t kToolKeyDrillEp = 0x400000;       // the drill along the cut, operation 1
constexpr int32_t kToolKeyFinalCut = 0x800000;      // operation 2

// Tool types: the V bit alone marks a V-shaped tool, its low 16 bits the
// point angle in degrees.
constexpr int32_t kToolTypeEndMill = 0x10000;
constexpr int32_t kToolTypeDrill = 0x20000;
constexpr int32_t kToolTypeV = 0x80000;
constexpr int32_t kToolTypeRouter = 0x100000;

// A rub-out list entry: an 8-byte leading field, then the tool.
constexpr int kRuboutToolEntrySize = 8 + int(sizeof(ToolRecord));
constexpr int kRuboutEntryToolOffset = 8;

inline int32_t ToolKeyKind(int32_t key) {
    return key & ~0xFFFF;
}
inline int32_t ToolKeyNumber(int32_t key) {
    return key & 0xFFFF;
}

struct ToolStores {
    JobToolSettings job;            // slots and single tools of the job
    Tarray* ruboutTools = nullptr;  // not owned; kRuboutToolEntrySize-byte entries
    Tarray* drillTools = nullptr;   // not owned; kDrillToolEntrySize-byte entries
};

// The job's tool records before settings or a project replace them.
JobToolSettings InitialJobToolSettings();

ToolStores& GetToolStores();
FinalCutFeedSettings& JobFinalCutFeed();
// Initial job tools, no lists.
void ResetToolStores();

// Copies the addressed record (its TypeID becomes the key, found or not),
// gives its holder (0 when not found) and, when asked, its operation index
// (-1 for an unknown kind).  False for an unknown kind, a number outside the
// store or an entry that cannot be read.
bool GetToolByKey(int32_t key, ToolRecord& record, int32_t& holder, int32_t* operationIndex = nullptr);

// Stores the record under the key and, with propagateDepth, copies its PDZ
// to the matching tools.  False, nothing changed, for what GetToolByKey
// refuses.
bool SetToolByKey(int32_t key, const ToolRecord& record, bool propagateDepth);

// No automatic tool changer is served: every tool's holder is 0.
int32_t FindToolHolder(const ToolRecord& record);
int32_t GetToolHolderNumber(const ToolRecord& record);

// Same Type, Operation, Z, Diameter and, for V tools, ToolTip (exact).
bool ToolsEqual(const ToolRecord& a, const ToolRecord& b);
bool ToolsEqualExceptDiameter(const ToolRecord& a, const ToolRecord& b);
