// The used-layer manifest comes from the Altium-side script: any bytes must
// read without harm, give only normalised names, and the layer selection
// they drive may change nothing but the flags of the recognised fields.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "exporters/altium/AltiumExport.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const std::string kBefore = "[OutputGroup1]\r\nConfiguration1_Item1=";
const std::string kValue =
    "OutputFilePath=|PlotTopLayerPlot=False|Plot_V7_TopLayer_name=Top Layer|Plot_V7_TopLayer=False|"
    "AddToAllPlots_Top=True|PlotBottomOverlayPlot=True|Plot_V7_BottomLayer=True|Plot_V7_BottomLayer_name=BOTTOM"
    "|NoEquals||Plot=True";
const std::string kAfter = "\r\nConfiguration1_Item1=Plot=True\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string manifest(reinterpret_cast<const char*>(data), size);
    std::set<std::string> plotKeys, layerNames;
    altium_export::ParseUsedLayerManifest(manifest, plotKeys, layerNames);
    for (const std::string& key : plotKeys)
        for (char c : key) Check(!(c >= 'A' && c <= 'Z'));
    for (const std::string& name : layerNames)
        for (char c : name) Check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));

    std::string outJob = kBefore + kValue + kAfter;
    std::vector<altium_export::PlotFieldChange> changes;
    std::string error;
    Check(altium_export::SelectLayersInText(outJob, plotKeys, layerNames, changes, error));
    Check(changes.size() == 6);
    Check(outJob.compare(0, kBefore.size(), kBefore) == 0);
    Check(outJob.size() >= kBefore.size() + kAfter.size());
    Check(outJob.compare(outJob.size() - kAfter.size(), kAfter.size(), kAfter) == 0);
    // The add-to-all-plots flag is always cleared.
    Check(outJob.find("|AddToAllPlots_Top=False|") != std::string::npos);
    return 0;
}
