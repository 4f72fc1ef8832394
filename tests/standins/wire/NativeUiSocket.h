#pragma once
// Where a stand-in DipTrace listens for the exporter's native-UI requests,
// written apart from the exporter's code: the socket named by the process
// id in the runtime folder's "native-ui" folder.  Empty without a runtime
// folder.

#include <string>

#include "platform/RuntimeFolder.h"

namespace standin_wire {

inline std::string NativeUiSocketPath(unsigned long pid) {
    const std::string folder = mivra::platform::RuntimeSubfolder("native-ui");
    return folder.empty() ? std::string() : folder + "/" + std::to_string(pid);
}

}  // namespace standin_wire
