// AltiumOdbExport: the helper that the Altium-side script starts during an
// export, and the installer verbs (--install, --update, --uninstall,
// --status) that connect Altium, tested first.

#include <string>
#include <vector>

#include "bridgecommon/qt/BridgeClipboard.h"
#include "exporters/altium/AltiumExport.h"
#include "setup/altium/AltiumInstaller.h"

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    const std::vector<std::string> words(argv, argv + argc);
    if (auto code = altium_installer::RunInstallerCommandLine(words)) return *code;
    return altium_export::DispatchCommandLine(words);
}
