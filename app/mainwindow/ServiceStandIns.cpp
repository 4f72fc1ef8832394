#include "app/mainwindow/ServiceStandIns.h"

#include "app/core/DebugLog.h"

namespace {

// GUI thread only, as every caller is.
std::vector<std::string>& Recorded() {
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace

void SequenceStep(const char* step) {
    DebugPrintf("Step: %s\r\n", step);
    Recorded().push_back(step);
}

void StandInCall(const char* name) {
    DebugPrintf("Stand-in: %s\r\n", name);
    Recorded().push_back(std::string("stand-in ") + name);
}

const std::vector<std::string>& RecordedServiceCalls() {
    // A reference to the live list: later calls and a clear show through it.
    return Recorded();
}

void ClearRecordedServiceCalls() {
    Recorded().clear();
}
