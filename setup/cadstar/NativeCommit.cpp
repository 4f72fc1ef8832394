/*
 * Moves CADSTAR's registry values from a plan's Before state to its After state through the
 * caller's callbacks. CommitNativeChange journals each change just before writing it. A failure
 * once the writing has begun hands that journal to RestoreJournal, which walks it backwards and
 * gathers its own failures as text, so the error that leaves the commit tells whether the touched
 * values are back or need manual recovery.
 */
#include "setup/cadstar/NativeCommit.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

// Removal visits the scopes in the opposite order to installation. The first check, the writes and
// the final check all follow this one order.
std::vector<std::string> ScopeOrder(const NativePlan& plan) {
    if (plan.Removal) return {kToolbarScope, kMenuScope};
    return {kMenuScope, kToolbarScope};
}

OptionalValue CurrentValue(const ScopeReader& reader, const std::string& scope, const std::u16string& name) {
    return FindValue(reader(scope), name);
}

// Puts back every journal entry, last first; the failures, as text.
std::string RestoreJournal(const std::vector<NativeChange>& journal, const ScopeReader& reader,
                           const ScopeWriter& writer, const WriteGuard& guard) {
    std::string failures;
    for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) {
        // Caught per entry, so one value that cannot be restored does not keep the earlier ones
        // from being put back.
        try {
            guard();
            const OptionalValue current = CurrentValue(reader, entry->Scope, entry->Name);
            // Entries are journalled before their write, so a write that threw without changing
            // anything ends here with nothing to undo.
            if (SameValue(current, entry->Old)) continue;
            if (!SameValue(current, entry->New)) Fail("Concurrent value preserved");
            writer(entry->Scope, entry->Name, entry->Old);
            if (!SameValue(CurrentValue(reader, entry->Scope, entry->Name), entry->Old))
                Fail("Rollback readback failed");
        } catch (const std::exception& error) {
            failures += entry->Scope + "/" + ToUtf8(entry->Name) + ": " + error.what() + "; ";
        }
    }
    return failures;
}

}  // namespace

int CommitNativeChange(const NativePlan& plan, const ScopeReader& reader, const ScopeWriter& writer,
                       const WriteGuard& guard) {
    const std::vector<std::string> order = ScopeOrder(plan);
    for (const std::string& scope : order) {
        // Outside the try block: nothing is journalled yet, so this error carries no restore
        // outcome.
        if (reader(scope) != ScopeOf(plan.Before, scope)) Fail("Concurrent configuration change; no writes");
    }
    std::vector<NativeChange> journal;
    try {
        for (const std::string& scope : order) {
            const ValueSnapshot& before = ScopeOf(plan.Before, scope);
            const ValueSnapshot& after = ScopeOf(plan.After, scope);
            // The union of both sides covers removed and added values too. With Before {A=1, B=2}
            // and After {B=2, C=3}, A gets an absent New, B is skipped and C an absent Old, so two
            // values are written.
            std::set<std::u16string> names;
            for (const auto& entry : before) names.insert(entry.first);
            for (const auto& entry : after) names.insert(entry.first);
            for (const std::u16string& name : names) {
                NativeChange change{scope, name, FindValue(before, name), FindValue(after, name)};
                if (SameValue(change.Old, change.New)) continue;
                guard();
                if (!SameValue(CurrentValue(reader, scope, name), change.Old)) Fail("Concurrent change during commit");
                // Must come before the write: a writer that changes the value and then throws
                // would otherwise leave it out of the restore.
                journal.push_back(change);
                writer(scope, name, change.New);
                if (!SameValue(CurrentValue(reader, scope, name), change.New)) Fail("Registry value readback failed");
            }
        }
        // Compares whole scopes, so it also catches values outside the plan's names that appeared
        // during the commit.
        for (const std::string& scope : order) {
            if (reader(scope) != ScopeOf(plan.After, scope)) Fail("Final native state validation failed");
        }
    } catch (const std::exception& error) {
        const std::string failures = RestoreJournal(journal, reader, writer, guard);
        throw std::runtime_error(std::string(error.what()) +
                                 (failures.empty() ? "; touched values restored"
                                                   : "; MANUAL RECOVERY REQUIRED: " + failures));
    }
    return static_cast<int>(journal.size());
}

}  // namespace cadstar
