// AltiumOdbExport: the helper that the Altium-side script starts during an
// export.  The installer verbs of the same program are not part of this build.

#include <string>
#include <vector>

#include "bridgecommon/qt/BridgeClipboard.h"
#include "exporters/altium/AltiumExport.h"

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    return altium_export::DispatchCommandLine(std::vector<std::string>(argv, argv + argc));
}
