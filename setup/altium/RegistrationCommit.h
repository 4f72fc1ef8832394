#pragma once

// The commit of one registration change: the profile text and the Global
// Projects values move together from what was read to what was planned, or
// neither moves. Nobody else may have changed either place since the plan;
// both are backed up; the file goes through a verified staged copy; values
// are applied one at a time with the key compared before each write; every
// failure puts back what this call changed and says whether that worked.

#include <functional>
#include <string>
#include <vector>

#include "setup/altium/RegistrationStore.h"

namespace altium_registration {

using RcsValidator = std::function<bool(const std::string&)>;

bool CommitRegistration(Store& store, const std::string& oldText, const std::vector<RegistryValue>& oldValues,
                        const std::string& newText, const std::vector<RegistryValue>& newValues,
                        const RcsValidator& validator, std::string& message);

// Throws "Registry changed concurrently." unless the key holds expected.
void CheckRegistryUnchanged(Store& store, const std::vector<RegistryValue>& expected);

// Brings the key from expected (kept up to date as it writes) to wanted.
// Names match ignoring case, as the registry does; a value whose name changes
// only in case is removed and written anew. ownedWrites counts the writes
// and removals made.
void ApplyRegistryValues(Store& store, std::vector<RegistryValue>& expected, const std::vector<RegistryValue>& wanted,
                         int& ownedWrites);

}  // namespace altium_registration
