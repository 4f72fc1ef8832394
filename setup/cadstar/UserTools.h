#pragma once
// CADSTAR's user-tool list (the Profile key: Item<N>Menu, User, Args,
// InitDir, Menu_Usage for tools 1 to K) and its "Custom 1 Toolbar", and the
// planner that turns their current state into a plan: both keys as found and
// as they shall be after adding, updating or removing the exporter's own
// entry, or after restoring the state an earlier removal captured.  Planning
// never writes.  Failures throw std::runtime_error with a fixed sentence.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/cadstar/HostDiscovery.h"
#include "setup/cadstar/RegistryValues.h"

namespace cadstar {

constexpr const char* kMenuScope = "Menu";
constexpr const char* kToolbarScope = "Toolbar";
constexpr const char* kBridgeCaption = "O++ - Lonvex";
constexpr const char* kOlderBridgeCaption = "O++ - Torvane Lonvex";
// The exporter inside a package folder.
constexpr const char* kExporterRelativePath = "build/Release/CadstarOdbExport";
constexpr int kMaxUserTools = 128;

using ScopedSnapshots = std::map<std::string, ValueSnapshot>;

struct NativePlan {
    ScopedSnapshots Before;
    ScopedSnapshots After;
    bool Removal = false;
    std::string ToolbarOutcome;
};

// The scope's snapshot, which must be there ("invalid map<K, T> key").
const ValueSnapshot& ScopeOf(const ScopedSnapshots& snapshots, const std::string& scope);

std::string ToolbarKey(const HostInstance& instance);
void CheckNativeUi(const HostInstance& instance);
std::vector<int> ParseUserTools(const ValueSnapshot& menu);

// The name of field `field` of user tool n ("Item3User").
std::u16string UserToolValueName(int n, const char* field);

NativePlan PlanNativeChange(const ValueSnapshot& menu, const ValueSnapshot& toolbar, const std::string& packageFolder,
                            const std::vector<std::string>& acceptedPaths, bool removal,
                            const std::optional<NativePlan>& proof);

}  // namespace cadstar
