// EasyEdaOdbExport: the per-user receiver of the ODB++ files that the
// EasyEDA Pro extension posts, and its own installer.

#include <string>
#include <vector>

#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/easyeda/ReceiverEntry.h"

int main(int argc, char** argv) {
    // A process asked to act as clipboard keeper ends here with that role's exit code, before
    // services are built or verbs are read.
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    const std::vector<std::string> arguments(argv, argv + argc);
    // The clipboard and the message box are passed in as functions, so the receiver's entry and
    // server code need no direct call to the desktop interface.
    const auto services = easyeda_receiver::ProgramServices([](const std::string& path, std::string& error) {
        bridge_handoff::ClipboardTexts texts;
        texts.unavailable = "The clipboard is unavailable.";
        texts.refused = "Could not place both text and file-drop data on the Clipboard.";
        return bridge_handoff::PublishToClipboard(path, texts, error);
    });
    return easyeda_receiver::BridgeMain(arguments, services, [](bool isError, const std::string& text) {
        bridge_ui::ShowMessage(isError ? bridge_ui::MessageIcon::Error : bridge_ui::MessageIcon::Information,
                               "EasyEDA Lonvex", text);
    });
}
