#pragma once
// ToolRecord: the 368-byte record of one tool, the same in every store that
// holds tools (job tool slots, single job tools, the rub-out and drill lists)
// and in the tool files, which carry it key by key.  Lengths in inches.  A
// record is always copied whole, reserved fields included; the in-memory
// layout is the stored one (natural alignment gives exactly 368 bytes).

#include <cstddef>
#include <cstdint>

#include "app/core/ToolLibrary.h"

struct ToolRecord {
    double Diameter;    // cutting diameter
    double FeedRate;    // inch/min; 0.000001 or less: the operation's default
    double PlungeRate;  // inch/min
    double speed;       // rpm
    int32_t Type;       // type code: 0x10000 end mill, 0x20000 drill, 0x80000 + angle V tool, 0x100000 router
    int32_t Operation;  // the operations it serves: kToolFor... flags
    char Comment[256];  // NUL-terminated 8-bit text
    int32_t reserved1;
    int32_t CounterSink;
    int64_t reserved2;
    double Z;        // nominal cutting depth, positive downwards
    double ToolTip;  // tip width of a V tool
    double reserved3[2];
    double PDZ;       // working cutting depth in this job
    int32_t ToolID;   // machine tool number; negative: not assigned
    int32_t TypeID;   // tool key under which the record was last read; -1 in files without one
    double PeckStep;  // set when 0.0001 or more
};

// The operation flags of a tool record, as the tool files store them.
constexpr int32_t kToolForInsulation = 1;
constexpr int32_t kToolForRubout = 2;
constexpr int32_t kToolForDrill = 4;
constexpr int32_t kToolForCut = 8;
constexpr int32_t kToolForStencil = 32;

static_assert(sizeof(ToolRecord) == kToolRecordSize, "ToolRecord keeps its stored size");
static_assert(offsetof(ToolRecord, Comment) == 40 && offsetof(ToolRecord, Z) == 312 &&
                  offsetof(ToolRecord, PDZ) == 344 && offsetof(ToolRecord, PeckStep) == 360,
              "ToolRecord keeps its stored layout");
