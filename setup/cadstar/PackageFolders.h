#pragma once
// The runtime package (the exporter and the hand-off program under
// "build/Release/"): the source folder beside the set-up program, the
// installed folder in the user's CADSTAR data folder, the verification of a
// folder against a payload catalog, publishing (a staged folder moved into
// place for a first install, the timestamp-preserving per-file update of an
// existing package), and the scan that finds the exporter's own user-tool
// entries.  Failures throw std::runtime_error with a fixed sentence.

#include <string>
#include <vector>

#include "setup/cadstar/NameRules.h"
#include "setup/cadstar/PayloadCatalogs.h"
#include "setup/cadstar/RegistryValues.h"

namespace cadstar_setup {

using cadstar::PathsEqual;

// <set-up program's folder>/../release/0.1.1-x86
std::string SourcePackageFolder();
// <data folder>/Packages
std::string PackagesRoot();
// <data folder>/Packages/0.1.1-x86
std::string InstalledPackageFolder();

void VerifyPackage(const std::string& folder, const PayloadCatalog& catalog);
void DeployRuntimePackage();

// The commands of the owned entries, in tool order.
std::vector<std::string> ScanOwnedMenuEntries(const cadstar::ValueSnapshot& menu);

}  // namespace cadstar_setup
