// The user-tool planner: one table of menu and toolbar states with the plan
// or refusal each gives.

#include "setup/cadstar/UserTools.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

namespace {

using cadstar::MakeNumber;
using cadstar::MakeString;

// The exporter lies three levels below the package root, and AddTool counts on that depth when it
// works out a folder.
const std::string kPackage = "/home/u/.local/share/Torvane/CadstarOdbExport/Packages/0.1.1-x86";
const std::string kExporter = kPackage + "/build/Release/CadstarOdbExport";

// Writes the five values that make up user tool n, under names such as Item2Menu. A number already
// in use is overwritten, which is how the ownMiddle menu below gets its order.
void AddTool(cadstar::ValueSnapshot& menu, int n, const std::string& caption, const std::string& user,
             const std::string& args = "", std::string initDir = "") {
    // Without a given folder, three path parts are cut from the program: kExporter gives kPackage,
    // and "/usr/bin/editor" gives "/".
    if (initDir.empty()) initDir = std::filesystem::path(user).parent_path().parent_path().parent_path().string();
    menu[cadstar::UserToolValueName(n, "Menu")] = MakeString(caption);
    menu[cadstar::UserToolValueName(n, "User")] = MakeString(user);
    menu[cadstar::UserToolValueName(n, "Args")] = MakeString(args);
    menu[cadstar::UserToolValueName(n, "InitDir")] = MakeString(initDir);
    // A usage count other than 0 lets the checks tell a kept entry from a newly written one, which
    // starts at 0.
    menu[cadstar::UserToolValueName(n, "Menu_Usage")] = MakeNumber(7);
}

// Builds a toolbar snapshot with buttons numbered from 0, four values to a button. With no labels
// it holds only a ButtonCount of 0.
cadstar::ValueSnapshot Toolbar(const std::vector<std::string>& labels) {
    cadstar::ValueSnapshot toolbar{{u"ButtonCount", MakeNumber(static_cast<std::uint32_t>(labels.size()))}};
    for (std::size_t x = 0; x < labels.size(); ++x) {
        const std::string button = "Button" + std::to_string(x) + " ";
        toolbar[cadstar::FromUtf8(button + "ID")] = MakeNumber(100 + static_cast<std::uint32_t>(x));
        toolbar[cadstar::FromUtf8(button + "Display Flag")] = MakeNumber(1);
        toolbar[cadstar::FromUtf8(button + "Width")] = MakeNumber(24);
        toolbar[cadstar::FromUtf8(button + "Label")] = MakeString(labels[x]);
    }
    return toolbar;
}

// Folds both ways a plan can end into one string, the toolbar outcome or the text of the
// exception, so that one table column can hold either. No removal proof is passed here.
std::string Outcome(const cadstar::ValueSnapshot& menu, const cadstar::ValueSnapshot& toolbar, bool removal,
                    const std::vector<std::string>& accepted = {}) {
    try {
        return cadstar::PlanNativeChange(menu, toolbar, kPackage, accepted, removal, std::nullopt).ToolbarOutcome;
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

TEST(UserToolsTest, PlannerTable) {
    cadstar::ValueSnapshot empty, twoForeign, ownLast, ownMiddle, gapped, incomplete, badField, customized, copy,
        duplicate, caseShifted;
    AddTool(twoForeign, 1, "Notepad", "/usr/bin/editor");
    AddTool(twoForeign, 2, "Viewer", "/usr/bin/viewer");
    ownLast = twoForeign;
    AddTool(ownLast, 3, "O++ - Lonvex", kExporter);
    ownMiddle = ownLast;
    // Overwriting 2 and 3 swaps the last two tools: the exporter becomes number 2 and the viewer
    // number 3.
    AddTool(ownMiddle, 2, "O++ - Lonvex", kExporter);
    AddTool(ownMiddle, 3, "Viewer", "/usr/bin/viewer");
    gapped = twoForeign;
    // The numbers are now 1, 2 and 4, with nothing at 3.
    AddTool(gapped, 4, "Late", "/usr/bin/late");
    incomplete = twoForeign;
    // One of the five values missing is enough for item 2 to be refused.
    incomplete.erase(u"Item2Menu_Usage");
    badField = twoForeign;
    // The correct Item2Menu is still there; this second name differs only in the case of one
    // letter and must not pass for it.
    badField[u"Item2menu"] = MakeString("x");
    customized = twoForeign;
    // Caption and program are those of the own entry, so only the arguments cause the refusal.
    AddTool(customized, 3, "O++ - Lonvex", kExporter, "--mine");
    copy = ownLast;
    // The file name is the exporter's, but the path is neither under kPackage nor in the accepted
    // list.
    AddTool(copy, 4, "Copy", "/opt/copy/build/Release/CadstarOdbExport");
    duplicate = ownLast;
    AddTool(duplicate, 4, "O++ - Torvane Lonvex", kExporter);
    caseShifted = twoForeign;
    // The same file by another spelling. The derived folder is kPackage followed by "/.", so both
    // paths have to be normalized before they are compared.
    AddTool(caseShifted, 3, "O++ - Lonvex", kPackage + "/./build//Release/CadstarOdbExport");

    struct Case {
        const char* what;
        // The menus are locals that outlive the table, so a reference is enough; the toolbars are
        // built in place and held by value.
        const cadstar::ValueSnapshot& menu;
        cadstar::ValueSnapshot toolbar;
        bool removal;
        std::string outcome;
    };
    // The outcome describes the toolbar, so UNCHANGED says nothing about the menu values. Those
    // are compared after the table.
    const Case cases[] = {
        {"first tool in an empty profile", empty, Toolbar({}), false, "NATIVE_TOOLBAR_PLACEMENT_REQUIRED"},
        {"tool K+1", twoForeign, Toolbar({}), false, "NATIVE_TOOLBAR_PLACEMENT_REQUIRED"},
        {"update own entry", ownLast, Toolbar({}), false, "UNCHANGED"},
        {"spelt differently", caseShifted, Toolbar({}), false, "UNCHANGED"},
        {"remove own last entry", ownLast, Toolbar({}), true, "UNCHANGED"},
        {"remove with the last button", ownLast, Toolbar({"A", "B", "C", "D", "O++ - Lonvex"}), true,
         "REMOVED_LAST_BUTTON"},
        {"button not last", ownLast, Toolbar({"A", "B", "O++ - Lonvex", "D", "E"}), true,
         "Non-terminal/duplicate O++ placement; use native removal"},
        {"own entry not last", ownMiddle, Toolbar({}), true, "Bridge is not the last User Tool; use native removal"},
        {"gapped list", gapped, Toolbar({}), false, "Gapped native User Tool list"},
        {"missing counter", incomplete, Toolbar({}), false, "Incomplete native User Tool"},
        {"lower-case field word", badField, Toolbar({}), false, "Unknown native User Tool field"},
        {"customized arguments", customized, Toolbar({}), false, "Customized Bridge entry; no replacement"},
        {"exporter copy elsewhere", copy, Toolbar({}), false, "Unverified Bridge identity; manual review required"},
        {"two own entries", duplicate, Toolbar({}), false, "Duplicate Bridge entries"},
        {"nothing to remove", twoForeign, Toolbar({}), true, "UNCHANGED"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(c.menu, c.toolbar, c.removal), c.outcome) << c.what;

    // What the plans write.
    cadstar::NativePlan added = cadstar::PlanNativeChange(twoForeign, Toolbar({}), kPackage, {}, false, std::nullopt);
    // The expected entry is spelt out by hand, because AddTool would give it a usage count of 7
    // where a new entry has 0.
    cadstar::ValueSnapshot expected = twoForeign;
    expected[u"Item3Menu"] = MakeString("O++ - Lonvex");
    expected[u"Item3User"] = MakeString(kExporter);
    expected[u"Item3Args"] = MakeString("");
    expected[u"Item3InitDir"] = MakeString(kPackage);
    expected[u"Item3Menu_Usage"] = MakeNumber(0);
    EXPECT_EQ(added.After.at("Menu"), expected);
    cadstar::NativePlan removed =
        cadstar::PlanNativeChange(ownLast, Toolbar({"A", "O++ - Lonvex"}), kPackage, {}, true, std::nullopt);
    // No Item3 value may stay behind, or the snapshots would differ.
    EXPECT_EQ(removed.After.at("Menu"), twoForeign);
    cadstar::ValueSnapshot shorter = Toolbar({"A", "O++ - Lonvex"});
    // Removing the last button only lowers the count from 2 to 1; the Button1 values stay in the
    // snapshot.
    shorter[u"ButtonCount"] = MakeNumber(1);
    EXPECT_EQ(removed.After.at("Toolbar"), shorter);

    // An entry of an earlier package: only its program and folder change.
    cadstar::ValueSnapshot older = twoForeign;
    const std::string olderExporter = "/pk/0.1.0-x86/build/Release/CadstarOdbExport";
    AddTool(older, 3, "O++ - Torvane Lonvex", olderExporter);
    // The older path is recognised because it is passed as accepted; the planner refuses an
    // exporter path it does not know, as in the table.
    cadstar::NativePlan migrated =
        cadstar::PlanNativeChange(older, Toolbar({}), kPackage, {olderExporter}, false, std::nullopt);
    // Caption and usage count stay those of the older entry, even though a new entry would get
    // another caption and a count of 0.
    cadstar::ValueSnapshot migratedMenu = older;
    migratedMenu[u"Item3User"] = MakeString(kExporter);
    migratedMenu[u"Item3InitDir"] = MakeString(kPackage);
    EXPECT_EQ(migrated.After.at("Menu"), migratedMenu);

    // The removal above restored later, exactly, from its proof; a changed
    // key since then refuses the proof.
    cadstar::NativePlan restored = cadstar::PlanNativeChange(removed.After.at("Menu"), removed.After.at("Toolbar"),
                                                             kPackage, {}, false, removed);
    EXPECT_EQ(restored.ToolbarOutcome, "RESTORED_EXACT_CAPTURED_STATE");
    // The whole captured state returns, including the usage count of 7 that a newly planned entry
    // would lose.
    EXPECT_EQ(restored.After, removed.Before);
    cadstar::ValueSnapshot touched = removed.After.at("Toolbar");
    // A single added value, unrelated to the removed button, is enough to make the state differ
    // from the proof.
    touched[u"Extra"] = MakeNumber(1);
    EXPECT_EQ(ErrorOf([&] {
                  cadstar::PlanNativeChange(removed.After.at("Menu"), touched, kPackage, {}, false, removed);
              }),
              "Removal proof no longer matches");
}

}  // namespace cadstar_setup_test
