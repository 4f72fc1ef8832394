#include "app/writers/CalledToolNumber.h"

#include <algorithm>

#include "app/writers/WriterGlobals.h"

int32_t FirstToolNumber() {
    return std::max<int32_t>(1, WriterGlobals.Output.ToolNumberOffset);
}

int32_t CalledToolNumber(int32_t toolId, int32_t position) {
    return toolId >= 1 ? toolId : FirstToolNumber() + std::max<int32_t>(0, position);
}
