// Any bytes as the editor's completion log, with and without the reviewed
// warnings: an accepted log holds "Process Completed at" and no line with
// "ERROR:" or "FATAL:"; everything else is a BridgeError.  The state folder
// (where an accepted review logs its line) is private to the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exporters/pads/PadsState.h"
#include "exporters/pads/SetupProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool stateFolder = [] {
        char folder[] = "/dev/shm/fuzz-pads-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        pads_export::SetStateDirectory(folder);
        return true;
    }();
    (void)stateFolder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool review : {false, true}) {
        try {
            pads_export::CheckCompletionLog(text, review);
            if (text.find("Process Completed at") == std::string_view::npos ||
                text.find("ERROR:") != std::string_view::npos || text.find("FATAL:") != std::string_view::npos)
                std::abort();
        } catch (const pads_export::BridgeError&) {
        }
    }
    return 0;
}
