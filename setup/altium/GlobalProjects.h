#pragma once

// The Global Projects values of an Altium instance: the script projects its
// scripting system opens on start, one REG_SZ value ItemN per project. Other
// values of the key are foreign and are carried through unchanged. The plan
// is a pure computation from the values read to the values wanted.

#include <string>
#include <vector>

#include "setup/altium/RegistrationStore.h"

namespace altium_registration {

inline constexpr uint32_t kRegSz = 1;

// The wanted list: foreign values in their order, then the project entries
// renumbered Item0.. in their old order with at most one naming the project,
// then (installing, when missing) a new entry for it. False with the message.
bool PlanGlobalProjects(const std::vector<RegistryValue>& values, const std::u16string& projectPath, bool install,
                        std::vector<RegistryValue>& out, std::string& error);

// True with the number for "Item" (any case) followed by decimal digits;
// throws "ItemN index too large." past the bound.
bool ParseItemIndex(const std::u16string& name, unsigned long& number);

// The entry's text; throws on an entry that is not a terminated REG_SZ or
// that holds a NUL before its terminator.
std::u16string ItemText(const RegistryValue& value);

RegistryValue MakeItemValue(const std::u16string& name, const std::u16string& text);

// '/' as '\', then every unit through towlower.
std::u16string NormalizeProjectPath(std::u16string path);

// Same values regardless of order; names, types and bytes compared exactly.
bool SameRegistryValues(std::vector<RegistryValue> a, std::vector<RegistryValue> b);

// Each unit through towlower.
std::u16string LowerName(std::u16string name);

}  // namespace altium_registration
