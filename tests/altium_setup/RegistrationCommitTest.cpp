// The registration commit against a store over memory, with another writer
// or a failing operation injected at each step: the result, the exact
// message, what the file and the key hold afterwards, whether a backup was
// taken and what the log says.

#include <gtest/gtest.h>

#include "MemoryStore.h"
#include "setup/altium/GlobalProjects.h"
#include "setup/altium/RegistrationCommit.h"

namespace registration_commit_test {

using namespace altium_registration;

const std::string kOldText = "Tree A End\n";
const std::string kNewText = "Tree A End\nTree B End\n";
const std::string kOtherText = "Tree Other End\n";
const char* const kComplete = " Rollback complete (or no owned writes).";
const char* const kManual = " MANUAL RECOVERY REQUIRED; backups retained.";

// The explicit length 4 keeps the three zero bytes, which a plain literal would lose at the first
// NUL. The value stands in both the old and the new list, so a commit has to leave it alone.
const RegistryValue kForeign{u"Count", 4, std::string("\1\0\0\0", 4)};
const RegistryValue kOldItem = MakeItemValue(u"Item0", u"C:\\Old.PrjScr");
// In neither the old nor the new list, so finding it in the key means another writer was there.
const RegistryValue kStranger = MakeItemValue(u"Item7", u"C:\\Stranger.PrjScr");

std::vector<RegistryValue> OldValues() {
    return {kForeign, kOldItem};
}
// Changes Item0 and adds Item1, so moving from OldValues takes two writes and leaves a point
// between them where the key matches neither list.
std::vector<RegistryValue> NewValues() {
    return {kForeign, MakeItemValue(u"Item0", u"C:\\New.PrjScr"), MakeItemValue(u"Item1", u"C:\\Bridge.PrjScr")};
}

// Runs hook on the n-th call (counting from 1) of operation.
std::function<void(const std::string&)> OnCall(const std::string& operation, int n, std::function<void()> hook) {
    // The counter is shared because std::function copies the lambda, and a counter held by value
    // would be const inside it.
    auto count = std::make_shared<int>(0);
    return [=](const std::string& called) {
        // Other operations do not advance the count, since && stops at the name. The hook runs
        // once: with n = 2 the first and third matching calls pass untouched, so a call made
        // later, during a rollback, does not fail again.
        if (called == operation && ++*count == n) hook();
    };
}

// Rows are filled by position, so the order of the fields matters. The fields up to
// validatorAccepts set up the commit; those from result on are what must hold afterwards.
struct CommitCase {
    const char* name;
    std::string newText;
    std::vector<RegistryValue> newValues;
    // Runs once, after the store is filled and before the commit starts. Changing the store
    // directly stands for a change since the plan; setting before or after delays the interference
    // to a step inside the commit. Null means none.
    std::function<void(MemoryStore&)> interfere;
    bool validatorAccepts;
    bool result;
    std::string message;
    std::string finalFile;
    std::vector<RegistryValue> finalKey;
    bool backedUp;
};

TEST(RegistrationCommit, InterferenceAtEachStepGivesItsMessageAndFinalState) {
    // A message ends in kComplete when nothing of the commit's own is left behind, even if another
    // writer's file or value remains. It ends in kManual when a foreign change sits on top of
    // something the commit wrote: that place is then left as found, while the other one is still
    // put back.
    const CommitCase cases[] = {
        {"unchanged", kOldText, OldValues(), nullptr, true, true, "Idempotent: no changes.", kOldText, OldValues(),
         false},
        {"clean commit", kNewText, NewValues(), nullptr, true, true, "Commit validated; file and registry updated.",
         kNewText, NewValues(), true},
        {"file changed since the plan", kNewText, NewValues(), [](MemoryStore& s) { s.file = kOtherText; }, true, false,
         std::string("Source file changed before commit.") + kComplete, kOtherText, OldValues(), false},
        {"value added since the plan",
         kNewText,
         NewValues(),
         [](MemoryStore& s) { s.key.push_back(kStranger); },
         true,
         false,
         std::string("Registry changed concurrently.") + kComplete,
         kOldText,
         {kForeign, kOldItem, kStranger},
         false},
        {"validator rejects", kNewText, NewValues(), nullptr, false, false,
         std::string("In-memory validation failed.") + kComplete, kOldText, OldValues(), false},
        {"file changed while staging", kNewText, NewValues(),
         [](MemoryStore& s) { s.before = OnCall("ReadReplacement", 1, [&s] { s.file = kOtherText; }); }, true, false,
         std::string("Source changed before replacement.") + kComplete, kOtherText, OldValues(), true},
        {"staged copy damaged", kNewText, NewValues(),
         [](MemoryStore& s) { s.before = OnCall("ReadReplacement", 1, [&s] { s.staged = kOtherText; }); }, true, false,
         std::string("Temporary file validation failed.") + kComplete, kOldText, OldValues(), true},
        {"replacement fails after the switch", kNewText, NewValues(),
         [](MemoryStore& s) {
             // The hook ignores the operation's name, so it throws the first time the store runs
             // it. The old text must be back although the switch had already happened.
             s.after = [](const std::string&) { throw std::runtime_error("Cannot restore replacement security."); };
         },
         true, false, std::string("Cannot restore replacement security.") + kComplete, kOldText, OldValues(), true},
        {"value changed by another writer after the first write",
         kNewText,
         NewValues(),
         [](MemoryStore& s) { s.before = OnCall("WriteValue", 1, [&s] { s.key.push_back(kStranger); }); },
         true,
         false,
         std::string("Registry changed concurrently. Registry recovery blocked: Registry changed concurrently.") +
             kManual,
         kOldText,
         {kForeign, MakeItemValue(u"Item0", u"C:\\New.PrjScr"), kStranger},
         true},
        {"failure after two writes", kNewText, NewValues(),
         [](MemoryStore& s) {
             s.before = OnCall("VerifySecurity", 2, [] { throw std::runtime_error("Profile security changed."); });
         },
         true, false, std::string("Profile security changed.") + kComplete, kOldText, OldValues(), true},
        {"file changed after the replacement", kNewText, NewValues(),
         [](MemoryStore& s) {
             // The file is changed before the throw, so the rollback meets kOtherText where it
             // expects kNewText. It must not overwrite that text, yet the key still returns to
             // OldValues.
             s.before = OnCall("VerifySecurity", 2, [&s] {
                 s.file = kOtherText;
                 throw std::runtime_error("Profile security changed.");
             });
         },
         true, false,
         std::string("Profile security changed. File recovery blocked: Profile changed after the replacement.") +
             kManual,
         kOtherText, OldValues(), true},
        {"only the key changes", kOldText, NewValues(),
         [](MemoryStore& s) {
             s.before = OnCall("VerifySecurity", 2, [] { throw std::runtime_error("Profile security changed."); });
         },
         true, false, std::string("Profile security changed.") + kComplete, kOldText, OldValues(), true},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore store;
        store.file = kOldText;
        store.key = OldValues();
        if (c.interfere) c.interfere(store);
        std::string message;
        const bool accepts = c.validatorAccepts;
        // The commit is given the planned old state, not what the store holds now; the difference
        // between the two is how it can notice interference.
        const bool result = CommitRegistration(
            store, kOldText, OldValues(), c.newText, c.newValues, [accepts](const std::string&) { return accepts; },
            message);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(store.file, c.finalFile);
        EXPECT_TRUE(SameRegistryValues(store.key, c.finalKey));
        EXPECT_EQ(store.backedUp, c.backedUp);
        if (c.backedUp) {
            // Guards back() on the next line, which is undefined for an empty log. A failure here
            // ends the whole test, so the remaining rows do not run.
            ASSERT_FALSE(store.log.empty());
            EXPECT_EQ(store.log.back(), c.message);
        }
        if (c.newText == kOldText) {
            // A file rewritten with the same text would look untouched in the checks above, so the
            // calls themselves are counted. This covers the unchanged row and the one where only
            // the key changes.
            EXPECT_EQ(std::count(store.calls.begin(), store.calls.end(), "CommitRcs"), 0);
            EXPECT_EQ(std::count(store.calls.begin(), store.calls.end(), "RollbackRcs"), 0);
        }
    }
}

// The registry keeps a name's first spelling: a plan that renames item0 to
// Item0 removes the old spelling first, and the commit then finds the key as
// it expects.
TEST(RegistrationCommit, ValueRenamedOnlyInCaseIsRemovedAndWrittenAnew) {
    MemoryStore store;
    store.file = kOldText;
    store.key = {MakeItemValue(u"item0", u"C:\\Other.PrjScr")};
    std::vector<RegistryValue> planned;
    std::string error, message;
    ASSERT_TRUE(PlanGlobalProjects(store.key, u"C:\\Bridge.PrjScr", true, planned, error)) << error;
    // The same text is passed as old and new, so the key is all there is to commit.
    ASSERT_TRUE(CommitRegistration(
        store, kOldText, store.key, kOldText, planned, [](const std::string&) { return true; }, message))
        << message;
    // Comparing the vectors also fixes the order: the renamed entry keeps its path and comes
    // before the added one.
    EXPECT_EQ(store.key, (std::vector<RegistryValue>{MakeItemValue(u"Item0", u"C:\\Other.PrjScr"),
                                                     MakeItemValue(u"Item1", u"C:\\Bridge.PrjScr")}));
}

}  // namespace registration_commit_test
