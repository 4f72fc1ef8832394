/*
 * Carries a planned change through file and registry, and undoes it on failure. CommitRegistration
 * checks that both places still match the plan, backs up, stages and verifies the new text,
 * replaces the file and then applies the registry values. The list named expected follows each
 * registry write, so it describes what the key should hold at that moment. Any exception leads to
 * the recovery part, which uses that list and the write count to decide what to put back.
 */
#include "setup/altium/RegistrationCommit.h"

#include <algorithm>
#include <stdexcept>

#include "setup/altium/GlobalProjects.h"

namespace altium_registration {

namespace {

// The iterator points into the given list, so an erase or push_back there can invalidate it.
std::vector<RegistryValue>::iterator FindNamed(std::vector<RegistryValue>& values, const std::u16string& name) {
    const std::u16string lower = LowerName(name);
    return std::find_if(values.begin(), values.end(),
                        [&](const RegistryValue& value) { return LowerName(value.name) == lower; });
}

void Fail(const char* message) {
    throw std::runtime_error(message);
}

}  // namespace

void CheckRegistryUnchanged(Store& store, const std::vector<RegistryValue>& expected) {
    if (!SameRegistryValues(store.ReadRegistry(), expected)) Fail("Registry changed concurrently.");
}

// Works in two passes: first write what is new or different, then remove what is not wanted.
// Because expected is updated after each step, the next comparison accepts this call's own writes
// and still notices foreign ones.
void ApplyRegistryValues(Store& store, std::vector<RegistryValue>& expected, const std::vector<RegistryValue>& wanted,
                         int& ownedWrites) {
    for (const RegistryValue& value : wanted) {
        CheckRegistryUnchanged(store, expected);
        auto present = FindNamed(expected, value.name);
        // Equality covers spelling, type and bytes; a matching value costs no write and is not
        // counted.
        if (present != expected.end() && *present == value) continue;
        if (present != expected.end() && present->name != value.name) {
            // The registry keeps a name's first spelling: a new spelling
            // needs the old value gone first.
            store.RemoveValue(present->name);
            ++ownedWrites;
            expected.erase(present);
            CheckRegistryUnchanged(store, expected);
            // The erase invalidated the iterator; the new end sends the value to push_back below.
            present = expected.end();
        }
        store.WriteValue(value);
        ++ownedWrites;
        if (present != expected.end())
            *present = value;
        else
            expected.push_back(value);
    }
    // The index advances only past wanted values, since an erase moves the next value into the
    // same slot.
    for (size_t i = 0; i < expected.size();) {
        const bool isWanted = std::any_of(wanted.begin(), wanted.end(), [&](const RegistryValue& value) {
            return LowerName(value.name) == LowerName(expected[i].name);
        });
        if (isWanted) {
            ++i;
            continue;
        }
        CheckRegistryUnchanged(store, expected);
        store.RemoveValue(expected[i].name);
        ++ownedWrites;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool CommitRegistration(Store& store, const std::string& oldText, const std::vector<RegistryValue>& oldValues,
                        const std::string& newText, const std::vector<RegistryValue>& newValues,
                        const RcsValidator& validator, std::string& message) {
    std::vector<RegistryValue> expected = oldValues;
    bool replacedHere = false;
    int ownedWrites = 0;
    try {
        // Nothing has been written yet, so a failure in these checks leaves nothing to undo.
        if (store.ReadRcs() != oldText) Fail("Source file changed before commit.");
        store.VerifySecurity();
        CheckRegistryUnchanged(store, expected);
        if (!validator(newText)) Fail("In-memory validation failed.");
        // Tested after validation, so even an unchanged text has to pass the validator.
        if (newText == oldText && SameRegistryValues(newValues, oldValues)) {
            message = "Idempotent: no changes.";
            store.Log(message);
            return true;
        }
        store.Backup(oldText, oldValues);
        store.PrepareReplacement(newText);
        if (store.ReadReplacement() != newText || !validator(store.ReadReplacement()))
            Fail("Temporary file validation failed.");
        // Both places are compared again because backup and staging took time in which another
        // program could have written.
        if (store.ReadRcs() != oldText) Fail("Source changed before replacement.");
        CheckRegistryUnchanged(store, expected);
        // A change of registry values alone leaves the file untouched.
        if (newText != oldText) {
            store.CommitRcs(oldText);
            replacedHere = true;
        }
        // The file must read back correctly before the first registry write.
        if (store.ReadRcs() != newText) Fail("Final file readback mismatch.");
        ApplyRegistryValues(store, expected, newValues, ownedWrites);
        if (!validator(store.ReadRcs()) || !SameRegistryValues(store.ReadRegistry(), newValues))
            Fail("Final state validation failed.");
        store.VerifySecurity();
        message = "Commit validated; file and registry updated.";
        store.Log(message);
        return true;
    } catch (const std::exception& e) {
        message = e.what();
    }
    // Registry and file are recovered in separate try blocks, so a blocked registry recovery does
    // not keep the file from being put back.
    bool complete = true;
    // Only values this call wrote are put back: a key changed by someone
    // else before any write of ours is theirs, not a recovery to make.
    if (ownedWrites > 0) {
        try {
            CheckRegistryUnchanged(store, expected);
            int restoreWrites = 0;
            // Same routine with the old values as target. If A=1 was changed to A=2 and B=3 was
            // added, this writes A=1 and removes B. A foreign change makes it throw instead of
            // overwriting.
            ApplyRegistryValues(store, expected, oldValues, restoreWrites);
        } catch (const std::exception& e) {
            complete = false;
            message += std::string(" Registry recovery blocked: ") + e.what();
        }
    }
    try {
        // Replaced is asked too, because CommitRcs may throw after the file was already swapped,
        // before replacedHere is set.
        if (replacedHere || store.Replaced()) store.RollbackRcs(newText, oldText);
    } catch (const std::exception& e) {
        complete = false;
        message += std::string(" File recovery blocked: ") + e.what();
    }
    message += complete ? " Rollback complete (or no owned writes)." : " MANUAL RECOVERY REQUIRED; backups retained.";
    // A failing log must not hide the outcome; message and false still reach the caller.
    try {
        store.Log(message);
    } catch (const std::exception&) {
    }
    return false;
}

}  // namespace altium_registration
