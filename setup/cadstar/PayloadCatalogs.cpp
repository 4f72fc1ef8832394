/*
 * Holds the catalogs that package verification works from: one for the current package, replaced
 * as a whole at start-up, and a list for earlier releases, looked up by exact name. Both sit in
 * function-local statics reached through Current and Historical, and the accessors hand out
 * references or pointers into them rather than copies.
 */
#include "setup/cadstar/PayloadCatalogs.h"

#include <algorithm>

namespace cadstar_setup {

namespace {

// Created on first call, so InstallCurrentCatalog works even when it runs during static
// initialization, whatever the order of the source files. Until then the catalog has its name but
// no entries.
PayloadCatalog& Current() {
    static PayloadCatalog catalog{kPackageName, {}};
    return catalog;
}

// The releases before this one, with their files as each shipped them.  No
// sizes and digests of theirs exist in this build, so none verifies.
std::vector<PayloadCatalog>& Historical() {
    static std::vector<PayloadCatalog> catalogs = [] {
        const std::vector<std::string> twoPrograms = {"build/Release/CadstarOdbExport.exe",
                                                      "build/Release/CadstarExportHandoff.exe"};
        const std::vector<std::string> signedRelease = {
            "runtime/NativeMonitor.cs",        "runtime/Export.mac.in",          "runtime/ExportWorker.ps1",
            "runtime/ValidateJob.ps1",         "runtime/Completion.ps1",         "runtime/Invoke-Bridge.ps1",
            "runtime/Recover-Bridge.ps1",      "runtime/Hash.ps1",               "runtime/RuleSpace.cs",
            "runtime/Rules.mac.in",            "runtime/DialogCapabilities.cs",  "build/Release/CadstarExportProbe.exe",
            "build/Release/CadstarExportHandoff.exe", "build/Release/CadstarOdbExport.exe",
            "README_CADSTAR_Runtime.md",       "SHA256.json"};
        // Size 0 and an empty digest mark a file as known by name only; VerifyPackage refuses an
        // empty digest even where the size happens to match.
        auto make = [](const char* name, const std::vector<std::string>& paths) {
            PayloadCatalog catalog{name, {}};
            for (const std::string& path : paths) catalog.Entries.push_back({path, 0, ""});
            return catalog;
        };
        return std::vector<PayloadCatalog>{make("0.1.0-x86", twoPrograms),
                                           make("0.1.0-test.11-native.2-x86", twoPrograms),
                                           make("0.1.0-test.11-native.1-x86", twoPrograms),
                                           make("0.1.0-test.10-signed.1", signedRelease)};
    }();
    return catalogs;
}

}  // namespace

const PayloadCatalog& CurrentCatalog() {
    return Current();
}

// The pointer leads into the vector, so it must not be kept across
// InstallHistoricalCatalogForTesting, which may move or overwrite the element. Null means that no
// release has this name.
const PayloadCatalog* HistoricalCatalog(const std::string& name) {
    for (const PayloadCatalog& catalog : Historical()) {
        if (catalog.Name == name) return &catalog;
    }
    return nullptr;
}

// Overwrites the object that CurrentCatalog refers to, so it must not be called while somebody
// loops over its entries.
void InstallCurrentCatalog(PayloadCatalog catalog) {
    Current() = std::move(catalog);
}

void InstallHistoricalCatalogForTesting(PayloadCatalog catalog) {
    auto& catalogs = Historical();
    auto same = std::find_if(catalogs.begin(), catalogs.end(),
                             [&](const PayloadCatalog& known) { return known.Name == catalog.Name; });
    // Replacing a catalog of the same name keeps names unique; one appended after it would never
    // be found, since the lookup stops at the first match.
    if (same != catalogs.end())
        *same = std::move(catalog);
    else
        catalogs.push_back(std::move(catalog));
}

}  // namespace cadstar_setup
