#pragma once
// The payload catalogs: for the runtime package this set-up ships, and for
// each earlier release it may migrate, every file with its exact size and
// SHA-256 digest.  The current catalog is made from the staged package when
// the program is built (its generated source installs it before the entry
// runs); the earlier releases have no files in this build, so a folder of
// theirs never verifies.

#include <cstdint>
#include <string>
#include <vector>

namespace cadstar_setup {

constexpr const char* kPackageName = "0.1.1-x86";

struct CatalogEntry {
    std::string RelativePath;  // forward slashes
    std::uint64_t Size = 0;
    std::string Digest;  // 64 upper-case hexadecimal digits; empty: unknown, never matches
};

struct PayloadCatalog {
    std::string Name;
    std::vector<CatalogEntry> Entries;
};

const PayloadCatalog& CurrentCatalog();

// The earlier release of that exact name, or nothing.
const PayloadCatalog* HistoricalCatalog(const std::string& name);

// Installed once by the program before its entry runs; tests install their
// own.
void InstallCurrentCatalog(PayloadCatalog catalog);
void InstallHistoricalCatalogForTesting(PayloadCatalog catalog);

}  // namespace cadstar_setup
