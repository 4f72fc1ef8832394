#pragma once
// One rub-out tool (a 0.03 inch end mill, T20) as the tool stores' rub-out
// list and the usable rub-out tools, for as long as the object lives.

#include <cstring>
#include <vector>

#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/RubOutTools.h"

namespace mivra::test {

struct OneRubOutTool {
    Tarray tools{kRuboutToolEntrySize, 1, 4};
    OneRubOutTool() {
        std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
        ToolRecord tool{};
        tool.Diameter = 0.03;
        tool.Type = kToolTypeEndMill;
        tool.ToolID = 20;
        std::memcpy(entry.data(), &tool.Diameter, 8);
        std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
        tools.Put(entry.data(), 1);
        GetToolStores().ruboutTools = &tools;
        SetUsableRubOutTools({tool.Diameter});
        SetHighestUsableRuboutTool(-1);
    }
    ~OneRubOutTool() {
        GetToolStores().ruboutTools = nullptr;
        SetUsableRubOutTools({});
    }
    OneRubOutTool(const OneRubOutTool&) = delete;
    OneRubOutTool& operator=(const OneRubOutTool&) = delete;
};

}  // namespace mivra::test
