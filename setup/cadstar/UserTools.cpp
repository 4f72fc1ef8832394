/*
 * Checks CADSTAR's user-tool list and toolbars and works out, on copies in memory, how they must
 * look after the exporter's entry is added, updated, removed or restored. ParseUserTools is the
 * gate at both ends: PlanNativeChange runs it on the menu it is given and again on the menu it has
 * planned. CheckNativeUi reads the live registry for states the planner could not handle. Whatever
 * is not recognised ends in an exception, so a caller gets either a complete plan or none.
 */
#include "setup/cadstar/UserTools.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/DialogDiscovery.h"
#include "platform/AsciiText.h"
#include "setup/cadstar/NameRules.h"

using mivra::platform::EqualsNoCase;

namespace cadstar {

namespace fs = std::filesystem;

namespace {

using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

constexpr const char* kCustomToolbar = "Custom 1 Toolbar";
// These five fields make up one complete tool; parsing demands all of them and removal erases all
// of them, so both follow this list.
constexpr const char* kToolFields[] = {"Menu_Usage", "Menu", "User", "Args", "InitDir"};

std::string TextOf(const ValueSnapshot& snapshot, const std::u16string& name) {
    return RegistryString(RequiredValue(snapshot, name));
}

std::u16string ButtonValueName(std::uint32_t x, const char* field) {
    return FromUtf8("Button" + std::to_string(x) + " " + field);
}

// "Button<digits> Label" as the whole name.
bool IsButtonLabelName(const std::string& name) {
    // 13 is the shortest match: "Button" (6), one digit and " Label" (6). The digits may have any
    // length, and nothing may follow " Label".
    if (name.size() < 13 || name.rfind("Button", 0) != 0) return false;
    const std::size_t digits = DigitRun(std::string_view(name).substr(6));
    return digits > 0 && name.substr(6 + digits) == " Label";
}

bool IsBridgeCaption(const std::string& caption) {
    return caption == kBridgeCaption || caption == kOlderBridgeCaption;
}

std::string PackageOfCommand(const std::string& command) {
    // Undoes kExporterRelativePath by dropping its three parts:
    // "/p/build/Release/CadstarOdbExport" gives "/p". The number of parent_path calls must match
    // the depth of that constant.
    return fs::path(command).parent_path().parent_path().parent_path().string();
}

}  // namespace

const ValueSnapshot& ScopeOf(const ScopedSnapshots& snapshots, const std::string& scope) {
    auto found = snapshots.find(scope);
    if (found == snapshots.end()) Fail("invalid map<K, T> key");
    return found->second;
}

std::u16string UserToolValueName(int n, const char* field) {
    return FromUtf8("Item" + std::to_string(n) + field);
}

std::string ToolbarKey(const HostInstance& instance) {
    // The Toolbars key is a sibling of the Profile key, so the last part of Profile is replaced:
    // "A\B" gives "A\Toolbars\Custom 1 Toolbar".
    return instance.Profile.substr(0, instance.Profile.rfind('\\')) + "\\Toolbars\\" + kCustomToolbar;
}

void CheckNativeUi(const HostInstance& instance) {
    // Comes first, so that the folder and registry paths below are taken from an instance that has
    // just been checked.
    VerifyInstanceUnchanged(instance);
    std::string folder = fs::path(instance.Executable).parent_path().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    FindExportDialog((fs::path(folder) / "resource.dll").string());
    // The toolbar key must exist here, whereas PlanNativeChange also accepts an empty toolbar
    // snapshot.
    const ValueSnapshot toolbar = SnapshotKey(ToolbarKey(instance), false);
    const RegistryValue& count = RequiredValue(toolbar, u"ButtonCount");
    // Type and length are tested before RegistryNumber is called, so a malformed count gets this
    // message and not the accessor's own.
    if (count.type != mivra::platform::REG_DWORD || count.data.size() != 4 || RegistryNumber(count) > 128)
        Fail("Unrecognized toolbar header");
    const std::string toolbars = instance.Profile.substr(0, instance.Profile.rfind('\\')) + "\\Toolbars";
    for (const std::string& name : ListSubkeys(RegistryRoot::CurrentUser, toolbars, RegistryView::Registry32)) {
        // The custom toolbar is left to PlanNativeChange, which can take a button off it. A label
        // starting with "O++" on another toolbar has no such handling, so it stops the run.
        if (name == kCustomToolbar) continue;
        for (const auto& [valueName, value] : SnapshotKey(toolbars + "\\" + name, false)) {
            if (!IsButtonLabelName(ToUtf8(valueName))) continue;
            if (RegistryString(value).rfind("O++", 0) == 0)
                Fail("Other O++ toolbar reference requires native UI review");
        }
    }
}

// Returns the tool numbers, which are exactly 1 to K in order, or an empty list when there are no
// tools. Callers rely on this: the size of the list is also the number of the last tool.
std::vector<int> ParseUserTools(const ValueSnapshot& menu) {
    std::set<int> numbers;
    for (const auto& [name16, value] : menu) {
        const std::string name = ToUtf8(name16);
        // Taking min keeps substr within range for names shorter than four characters.
        const std::string_view rest = std::string_view(name).substr(std::min<std::size_t>(4, name.size()));
        const std::size_t digits = name.rfind("Item", 0) == 0 ? DigitRun(rest) : 0;
        const char* field = nullptr;
        // A leading zero is refused because "Item01User" and "Item1User" would otherwise mean the
        // same tool.
        if (digits > 0 && rest[0] != '0') {
            for (const char* candidate : kToolFields) {
                // The whole remainder must equal the field, so "Item12Menu_Usage" is not taken for
                // the field "Menu" of tool 12.
                if (rest.substr(digits) == candidate) field = candidate;
            }
        }
        if (!field) {
            // Names that have nothing to do with tools are skipped, but anything starting with
            // "Item" in any letter case must be understood, since a misread entry would make the
            // numbering wrong.
            if (name.size() >= 4 && EqualsNoCase(std::string_view(name).substr(0, 4), "Item"))
                Fail("Unknown native User Tool field");
            continue;
        }
        // The digit count is tested first, which keeps stoi from overflowing on long runs.
        // "Item128User" passes and "Item129User" fails.
        if (digits > 3 || std::stoi(std::string(rest.substr(0, digits))) > kMaxUserTools)
            Fail("User Tool count exceeds verified range");
        // The decoded results are dropped; the calls are made because they throw on a wrong type
        // or length.
        if (std::string_view(field) == "Menu_Usage")
            RegistryNumber(value);
        else
            RegistryString(value);
        numbers.insert(std::stoi(std::string(rest.substr(0, digits))));
    }
    std::vector<int> tools(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        // The set is sorted and free of duplicates, so each number must be its index plus one:
        // tools 1 and 3 fail at index 1, where 2 is expected.
        if (tools[i] != static_cast<int>(i) + 1) Fail("Gapped native User Tool list");
    }
    for (int n : tools) {
        for (const char* field : kToolFields) {
            if (!menu.count(UserToolValueName(n, field))) Fail("Incomplete native User Tool");
        }
    }
    return tools;
}

// First finds the exporter's own entry, then takes one of four routes: restore from a proof,
// append, update or remove. A removal with no own entry takes none of them and leaves After equal
// to Before. The proof counts only when adding with no own entry present.
NativePlan PlanNativeChange(const ValueSnapshot& menu, const ValueSnapshot& toolbar, const std::string& packageFolder,
                            const std::vector<std::string>& acceptedPaths, bool removal,
                            const std::optional<NativePlan>& proof) {
    const std::vector<int> tools = ParseUserTools(menu);
    const std::string exporter = (fs::path(packageFolder) / kExporterRelativePath).string();
    std::optional<int> own;
    for (int n : tools) {
        const std::string user = TextOf(menu, UserToolValueName(n, "User"));
        const std::string caption = TextOf(menu, UserToolValueName(n, "Menu"));
        const std::string args = TextOf(menu, UserToolValueName(n, "Args"));
        const std::string initDir = TextOf(menu, UserToolValueName(n, "InitDir"));
        const bool recognised =
            PathsEqual(user, exporter) ||
            std::any_of(acceptedPaths.begin(), acceptedPaths.end(),
                        [&](const std::string& accepted) { return PathsEqual(user, accepted); });
        if (recognised) {
            // A matching command alone is not enough. Caption, empty Args and an InitDir equal to
            // the command's package folder must fit too, otherwise someone has changed the entry
            // and it is left alone.
            if (!IsBridgeCaption(caption) || !args.empty() || !PathsEqual(initDir, PackageOfCommand(user)))
                Fail("Customized Bridge entry; no replacement");
            if (own) Fail("Duplicate Bridge entries");
            // Stored as the tool number, counted from 1, not as an index into tools.
            own = n;
        } else if (IsBridgeCaption(caption) || IsExporterCommand(user)) {
            Fail("Unverified Bridge identity; manual review required");
        }
    }
    NativePlan plan;
    plan.Before = {{kMenuScope, menu}, {kToolbarScope, toolbar}};
    plan.After = plan.Before;
    plan.Removal = removal;
    plan.ToolbarOutcome = "UNCHANGED";
    ValueSnapshot& afterMenu = plan.After[kMenuScope];
    if (!removal && !own && proof) {
        // The present state must be exactly what the earlier removal left behind; any later change
        // to either key makes the captured state out of date.
        if (!proof->Removal || proof->After != plan.Before) Fail("Removal proof no longer matches");
        // Replays the removal from the captured state and compares the results, so a proof whose
        // two halves do not belong together is refused. The replay gets no proof and asks for
        // removal, so it cannot recurse again.
        const NativePlan replay = PlanNativeChange(ScopeOf(proof->Before, kMenuScope),
                                                   ScopeOf(proof->Before, kToolbarScope), packageFolder,
                                                   acceptedPaths, true, std::nullopt);
        if (replay.After != proof->After) Fail("Invalid removal proof");
        plan.After = proof->Before;
        plan.ToolbarOutcome = "RESTORED_EXACT_CAPTURED_STATE";
    } else if (!removal && !own) {
        const int k = static_cast<int>(tools.size());
        if (k >= kMaxUserTools) Fail("No free verified User Tool slot");
        // With K tools present the new one gets number K + 1, which keeps the list free of gaps.
        // The toolbar is not touched; the outcome text says that placing a button remains to be
        // done.
        afterMenu[UserToolValueName(k + 1, "Menu")] = MakeString(kBridgeCaption);
        afterMenu[UserToolValueName(k + 1, "User")] = MakeString(exporter);
        afterMenu[UserToolValueName(k + 1, "Args")] = MakeString("");
        afterMenu[UserToolValueName(k + 1, "InitDir")] = MakeString(packageFolder);
        afterMenu[UserToolValueName(k + 1, "Menu_Usage")] = MakeNumber(0);
        plan.ToolbarOutcome = "NATIVE_TOOLBAR_PLACEMENT_REQUIRED";
    } else if (!removal) {
        // Only the two path fields move to the new package; caption, Args and Menu_Usage stay as
        // found, so an older caption survives an update.
        afterMenu[UserToolValueName(*own, "User")] = MakeString(exporter);
        afterMenu[UserToolValueName(*own, "InitDir")] = MakeString(packageFolder);
    } else if (own) {
        // Erasing a tool in the middle would leave a gap that ParseUserTools refuses, and later
        // tools are not renumbered.
        if (*own != static_cast<int>(tools.size())) Fail("Bridge is not the last User Tool; use native removal");
        const std::string caption = TextOf(menu, UserToolValueName(*own, "Menu"));
        if (!toolbar.empty()) {
            const RegistryValue& countValue = RequiredValue(toolbar, u"ButtonCount");
            const std::uint32_t count = RegistryNumber(countValue);
            if (count > 128) Fail("Unsupported toolbar count");
            std::vector<std::uint32_t> matches;
            for (std::uint32_t x = 0; x < count; ++x) {
                for (const char* field : {"ID", "Display Flag", "Width"})
                    RegistryNumber(RequiredValue(toolbar, ButtonValueName(x, field)));
                if (TextOf(toolbar, ButtonValueName(x, "Label")) == caption) matches.push_back(x);
            }
            // count - 1 is evaluated only when there is a match, so count is at least 1 and cannot
            // wrap around.
            if (matches.size() > 1 || (matches.size() == 1 && matches[0] != count - 1))
                Fail("Non-terminal/duplicate O++ placement; use native removal");
            if (matches.size() == 1) {
                // Lowering the count is the whole toolbar change: with 5 buttons and the match at
                // index 4 it becomes 4. The values of button 4 stay in the snapshot, beyond the
                // counted range.
                plan.After[kToolbarScope][u"ButtonCount"] = MakeNumber(count - 1);
                plan.ToolbarOutcome = "REMOVED_LAST_BUTTON";
            }
        }
        for (const char* field : kToolFields) afterMenu.erase(UserToolValueName(*own, field));
    }
    // The planned menu must pass the same checks as the one found, so a mistake in a route above
    // throws before the plan is returned.
    ParseUserTools(ScopeOf(plan.After, kMenuScope));
    return plan;
}

}  // namespace cadstar
