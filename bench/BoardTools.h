#pragma once
// The job tools of the corpus board benchmarks: three insulation tools of
// 8, 16 and 32 mil (slots 1 to 3), full rub-out with all three, and the
// writers, tool stores and machine profile at their start values.

#include <cstring>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace bench {

inline void SetUpTools() {
    ResetWriterGlobals();
    ResetToolStores();
    ResetMachineProfile();
    JobToolSlots& slots = GetToolStores().job.slots;
    JobLayerSettings settings;
    std::vector<double> diameters;
    for (int t = 0; t < 8; ++t) {
        slots.tool[t] = ToolRecord{};
        slots.tool[t].Type = kToolTypeEndMill;
        slots.tool[t].ToolID = t + 1;
        slots.tool[t].Diameter = 0.008 * (1 << (t < 3 ? t : 3));
        slots.enabled[t] = t < 3;
        if (t < 3) diameters.push_back(slots.tool[t].Diameter);
    }
    settings.fullRubOut = true;
    SetJobLayerSettings(settings);
    SetUsableRubOutTools(diameters);
}

// The rub-out tool list of the three insulation tools, the job's list while
// it lives.
struct RuboutToolList {
    Tarray list{kRuboutToolEntrySize, 1, 4};
    RuboutToolList() {
        GetToolStores().ruboutTools = &list;
        SetHighestUsableRuboutTool(2);
        for (int t = 0; t < 3; ++t) {
            std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
            const ToolRecord& tool = GetToolStores().job.slots.tool[t];
            std::memcpy(entry.data(), &tool.Diameter, 8);
            std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
            list.Put(entry.data(), static_cast<uint64_t>(t + 1));
        }
    }
    ~RuboutToolList() { GetToolStores().ruboutTools = nullptr; }
    RuboutToolList(const RuboutToolList&) = delete;
    RuboutToolList& operator=(const RuboutToolList&) = delete;
};

}  // namespace bench
