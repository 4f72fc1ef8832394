/*
 * Translates tool types, operation flags and tool keys into the names, masks and numbers used in
 * programs. The names and masks come from constant tables; the called number depends on whether a
 * tool set is open and on the tool found for the key. ResolveToolNumber works out a key's
 * operation and place, then leaves the number to CalledNumberOfKey.
 */
#include "app/writers/ToolNames.h"

#include "app/core/MachineOperation.h"
#include "app/core/ToolKey.h"
#include "app/writers/CalledToolNumber.h"

namespace {

struct Named {
    int32_t value;
    const char* name;
};

// The order matters to OperationList, since 43 and 47 share bits with the single operations before
// them. By the time 47 is reached its bits have all been taken away, so "All" comes only from
// OperationName.
constexpr Named kOperationNames[] = {{1, "Insulate"},   {2, "Rubout"}, {4, "Drill"},           {8, "Cut"},
                                     {43, "Stencil"},   {47, "All"},   {128, "Marking Drill"}, {256, "Drill EP"},
                                     {512, "Final Cut"}};

// Matched by index with kVNames, so an angle and its name must be added at the same place in both.
constexpr int kVAngles[] = {10, 15, 20, 25, 30, 40, 45, 60, 90, 100, 108, 120};
constexpr const char* kVNames[] = {"V10", "V15", "V20", "V25",  "V30",  "V40",
                                   "V45", "V60", "V90", "V100", "V108", "V120"};

}  // namespace

const char* ToolTypeName(int32_t type) {
    switch (type) {
        case 0:
            return "undefined";
        case kToolTypeDrill:
            return "Drill bit";
        case kToolTypeRouter:
            return "Router bit";
        case kToolTypeEndMill:
            return "Stub End Mill";
        default:
            break;
    }
    // The upper bits must be exactly the V flag and the lower 16 an angle from the table; a V tool
    // of any other angle is "unknown".
    if ((type & ~0xFFFF) == kToolTypeV)
        for (size_t i = 0; i < std::size(kVAngles); ++i)
            if ((type & 0xFFFF) == kVAngles[i]) return kVNames[i];
    return "unknown";
}

const char* OperationName(int32_t operation) {
    for (const Named& named : kOperationNames)
        if (named.value == operation) return named.name;
    return nullptr;
}

std::string OperationList(int32_t flags) {
    if (flags == 4) return "Drill";
    std::string list;
    int32_t remaining = flags;
    for (const Named& named : kOperationNames) {
        if (!(named.value & remaining)) continue;
        if (!list.empty()) list += ',';
        list += named.name;
        // Takes away every bit of the entry, even those not set in the flags. For 0x2F the first
        // four names leave 0x20, which 43 (0x2B) still matches.
        remaining &= ~named.value;
    }
    return list;
}

namespace {

// Which tool types suit which operation: (operation flag, type mask).
struct OperationTypes {
    int32_t operation;
    int32_t typeMask;
};
constexpr OperationTypes kOperationTypes[] = {
    {0x4, 0x20000}, {0x4, 0x100000}, {0x8, 0x100000}, {0x1, 0x90000}, {0x2, 0x10000}, {0x20, 0x190000},
};

}  // namespace

// The operation must equal a table entry, so several flags together give 0. Operation 0x4 has two
// entries and gives 0x20000 | 0x100000 = 0x120000.
int32_t OperationTypeMask(int32_t operation) {
    int32_t mask = 0;
    for (const OperationTypes& pair : kOperationTypes)
        if (pair.operation == operation) mask |= pair.typeMask;
    return mask;
}

// Here a shared bit is enough: type 0x100000 matches entries of 0x4, 0x8 and 0x20 and gives 0x2C.
int32_t TypeOperationMask(int32_t type) {
    int32_t mask = 0;
    for (const OperationTypes& pair : kOperationTypes)
        if (pair.typeMask & type) mask |= pair.operation;
    return mask;
}

char* SanitizeGCodeComment(char* text) {
    if (!text) return text;
    for (char* c = text; *c; ++c) {
        if (*c == '(') *c = '{';
        if (*c == ')') *c = '}';
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // blanked as control characters.
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = ' ';
    }
    return text;
}

// Either output may be null, and both are left alone when the key's kind is not handled. Kinds
// that do not set `place` keep 0.
bool ResolveToolNumber(int32_t key, int32_t* operationIndex, int32_t* toolNumber) {
    const int32_t number = ToolKeyNumber(key);
    int32_t operation = -1;
    // The tool's place among its program's tools, as the writers call it.
    int32_t place = 0;
    switch (ToolKeyKind(key)) {
        case kToolKeyInsulation:
            operation = kOperationRoute;
            place = number;
            break;
        case kToolKeyDrill:
            operation = kOperationDrill;
            place = number;
            break;
        case kToolKeyRubout:
            operation = kOperationRubout;
            place = number;
            break;
        case kToolKeyCut:
            operation = kOperationCut;
            break;
        case kToolKeyStencil:
            operation = kOperationStencil;
            break;
        case kToolKeyMarkingDrill:
        case kToolKeyDrillEp:
            operation = kOperationDrill;
            break;
        default:
            return false;
    }
    if (operationIndex) *operationIndex = operation;
    if (toolNumber) *toolNumber = CalledNumberOfKey(key, place);
    return true;
}

int32_t CalledNumberOfKey(int32_t key, int32_t place) {
    ToolRecord tool{};
    int32_t holder = 0;
    // The key is looked up only when a set is open; with no set, or no tool found, the number
    // follows from the place alone.
    if (!SetToolsOpen() || !GetToolByKey(key, tool, holder)) return CalledToolNumber(0, place);
    // Changes only the local copy, so the tool's own record keeps its number.
    tool.ToolID = -1;
    // A hole size without a tool is drilled by a drill of its own size.
    if (ToolKeyKind(key) == kToolKeyDrill && (tool.Type == 0 || tool.Diameter == 0)) tool.Type = kToolTypeDrill;
    return ToolNumberInSet(tool, place);
}
