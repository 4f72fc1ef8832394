// The configuration commit over an in-memory pair of keys whose writer and
// reader can be made to fail or to meet a foreign change.

#include "setup/cadstar/NativeCommit.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

namespace {

using cadstar::MakeNumber;
using cadstar::MakeString;

// Two scopes in memory with a log of the writes and hooks for faults.
struct MemoryKeys {
    // Reader and Writer both work on this one map, so each write shows up in the next read of its
    // scope.
    cadstar::ScopedSnapshots keys;
    std::vector<std::string> writes;  // "scope/name"
    // Zero switches this fault and the next one off: the count compared with them is at least 1 by
    // the time of the test.
    int failWrite = 0;                // the n-th write throws (after it changed nothing)
    int foreignBeforeRestore = 0;     // after this many writes, somebody changes the first written value
    // Counted apart from the writes, so a test can tell that the commit asks its guard once for
    // each write.
    int guardCalls = 0;

    // The lambda returns its snapshot by value, so a reading the commit holds does not change
    // under later writes. An unknown scope throws from at().
    cadstar::ScopeReader Reader() {
        return [this](const std::string& scope) { return keys.at(scope); };
    }
    cadstar::ScopeWriter Writer() {
        return [this](const std::string& scope, const std::u16string& name, const cadstar::OptionalValue& value) {
            // The attempt is logged before the fault is tested: with failWrite 3 the third call
            // throws while two values are already changed.
            writes.push_back(scope + "/" + cadstar::ToUtf8(name));
            if (static_cast<int>(writes.size()) == failWrite) throw std::runtime_error("Native registry write/flush failed");
            // A value is set, an empty optional deletes the name. That is how a commit takes a new
            // value away again.
            if (value)
                keys[scope][name] = *value;
            else
                keys[scope].erase(name);
            // Tested for equality, so the fault strikes once and the restoring writes that follow,
            // the fifth onwards in the case of 4, go through.
            if (static_cast<int>(writes.size()) == foreignBeforeRestore) {
                const std::string first = writes.front();
                // "Menu/Item1Args" splits at position 4 into the scope "Menu" and the value name
                // "Item1Args".
                const std::size_t slash = first.find('/');
                keys[first.substr(0, slash)][cadstar::FromUtf8(first.substr(slash + 1))] = MakeString("foreign");
                throw std::runtime_error("Registry value readback failed");
            }
        };
    }
    cadstar::WriteGuard Guard() {
        return [this] { ++guardCalls; };
    }
};

// Five values are added to Menu and Toolbar stays equal, which is where the five expected writes
// come from.
cadstar::NativePlan InstallPlan() {
    cadstar::NativePlan plan;
    plan.Before = {{"Menu", {{u"Other", MakeString("kept")}}}, {"Toolbar", {{u"ButtonCount", MakeNumber(1)}}}};
    plan.After = plan.Before;
    // The fields are not listed in name order, so the sorted order the first test expects does not
    // come from this list.
    for (const char* field : {"User", "Menu", "Args", "InitDir", "Menu_Usage"})
        plan.After["Menu"][cadstar::FromUtf8(std::string("Item1") + field)] = MakeString(field);
    return plan;
}

}  // namespace

TEST(NativeCommitTest, WritesInNameOrderScopeByScope) {
    MemoryKeys memory;
    cadstar::NativePlan plan = InstallPlan();
    memory.keys = plan.Before;
    EXPECT_EQ(cadstar::CommitNativeChange(plan, memory.Reader(), memory.Writer(), memory.Guard()), 5);
    EXPECT_EQ(memory.writes, std::vector<std::string>({"Menu/Item1Args", "Menu/Item1InitDir", "Menu/Item1Menu",
                                                       "Menu/Item1Menu_Usage", "Menu/Item1User"}));
    EXPECT_EQ(memory.keys, plan.After);
    EXPECT_EQ(memory.guardCalls, 5);

    // The reverse, as a removal: the toolbar first, six writes.
    MemoryKeys removal;
    cadstar::NativePlan back;
    // The flag turns the scope order round: Toolbar is written first here although Menu sorts
    // before it.
    back.Removal = true;
    back.Before = plan.After;
    back.After = plan.Before;
    // Lowering the count from 1 to 0 is the sixth write, beside the five deletions in Menu.
    back.After["Toolbar"][u"ButtonCount"] = MakeNumber(0);
    removal.keys = back.Before;
    EXPECT_EQ(cadstar::CommitNativeChange(back, removal.Reader(), removal.Writer(), removal.Guard()), 6);
    EXPECT_EQ(removal.writes.front(), "Toolbar/ButtonCount");
    EXPECT_EQ(removal.keys, back.After);

    // Nothing to change: no guard, no write.
    MemoryKeys same;
    same.keys = plan.Before;
    cadstar::NativePlan none{plan.Before, plan.Before, false, "UNCHANGED"};
    EXPECT_EQ(cadstar::CommitNativeChange(none, same.Reader(), same.Writer(), same.Guard()), 0);
    EXPECT_EQ(same.guardCalls, 0);
}

TEST(NativeCommitTest, FailuresRestoreWhatWasTouchedAndKeepForeignChanges) {
    struct Case {
        const char* what;
        int failWrite;
        int foreign;
        bool changedBefore;
        std::string failure;
    };
    const Case cases[] = {
        {"third write fails", 3, 0, false, "Native registry write/flush failed; touched values restored"},
        {"first write fails", 1, 0, false, "Native registry write/flush failed; touched values restored"},
        {"foreign change before the restore", 0, 4, false,
         "Registry value readback failed; MANUAL RECOVERY REQUIRED: Menu/Item1Args: Concurrent value preserved; "},
        {"changed between plan and commit", 0, 0, true, "Concurrent configuration change; no writes"},
    };
    for (const Case& c : cases) {
        MemoryKeys memory;
        cadstar::NativePlan plan = InstallPlan();
        memory.keys = plan.Before;
        // The plan expects a ButtonCount of 1, so a 2 found at commit time must stop it before the
        // first write.
        if (c.changedBefore) memory.keys["Toolbar"][u"ButtonCount"] = MakeNumber(2);
        // Taken after the foreign change above, because that change has to survive the refusal as
        // well.
        const cadstar::ScopedSnapshots start = memory.keys;
        memory.failWrite = c.failWrite;
        memory.foreignBeforeRestore = c.foreign;
        EXPECT_EQ(ErrorOf([&] { cadstar::CommitNativeChange(plan, memory.Reader(), memory.Writer(), memory.Guard()); }),
                  c.failure)
            << c.what;
        cadstar::ScopedSnapshots expected = start;
        // Four values were written before the fault. Item1Args keeps the foreign text, the other
        // three disappear again.
        if (c.foreign) expected["Menu"][u"Item1Args"] = MakeString("foreign");
        EXPECT_EQ(memory.keys, expected) << c.what;
    }
}

}  // namespace cadstar_setup_test
