// The DipTrace design snapshot comes from the design tool and lies in the
// user's folders: any bytes must read to a summary or one of the reader's
// refusals, in bounded depth, and a summary must keep its promises.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/LiveSnapshot.h"
#include "exporters/diptrace/SpaceScan.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

// A private folder that also holds the exporter's data folder (its log).
std::string SnapshotFuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-diptrace");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        setenv("XDG_DATA_HOME", name, 1);
        return std::string(name);
    }();
    return folder;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = SnapshotFuzzFolder() + "/live-snapshot.xml";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    try {
        diptrace_bridge::SnapshotSummary summary = diptrace_bridge::ReadLiveSnapshot(file);
        Require(summary.CopperLayers >= 1 && summary.Components >= 0);
        if (!summary.Space.empty()) {
            // A clearance is always a millimetre value the hand-off can carry
            // as one word, within the supported range.
            Require(summary.Space.size() > 2 && summary.Space.compare(summary.Space.size() - 2, 2, "mm") == 0);
            double value = 0;
            Require(diptrace_bridge::ParseClearanceNumber(summary.Space.substr(0, summary.Space.size() - 2), value));
            Require(value >= 0.000001 && value <= 1000);
        }
    } catch (const diptrace_bridge::BridgeError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return 0;
}
