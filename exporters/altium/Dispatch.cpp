// The command line of AltiumOdbExport: exactly one mode, recognised by its
// word and its exact number of words.

#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/altium/AltiumExport.h"

namespace altium_export {

int DispatchCommandLine(const std::vector<std::string>& words) {
    const size_t count = words.size();
    const std::string mode = count > 1 ? words[1] : std::string();
    try {
        if (mode == "--position-window" && count == 4) return PositionWindow(words[2], words[3]);
        if (mode == "--prepare" && (count == 5 || count == 6)) {
            const int status = RunPrepare(words[2], words[3], words[4]);
            if (count == 5) return status;
            if (!PublishPrepareStatus(words[5], status)) {
                LogStage("Prepare status failed", "Cannot publish completion result");
                return 10;
            }
            return status;
        }
        if (mode == "--wait-native" && count == 5) return WaitForNativeOutput(words[2], words[3], words[4]);
        if (mode == "--finalize-auto" && (count == 3 || count == 4)) {
            const std::optional<int64_t> clearance = count == 4 ? ParseClearance(words[3]) : std::nullopt;
            std::string temp, error;
            if (!BridgeTempFolder(temp, error)) {
                LogStage("Finalize failed", "Error=" + error);
                return 2;
            }
            return FinalizeExport(NativeArchiveOf(temp), words[2], clearance);
        }
        if (mode == "--finalize" && count == 4) return FinalizeExport(words[2], words[3], std::nullopt);
    } catch (const std::exception& e) {
        // A mode that lets an error through still ends with a status the
        // script reads as a failure.
        LogStage(mode == "--prepare" ? "Prepare failed" : "Finalize failed", "Error=" + std::string(e.what()));
        return 4;
    }
    bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, "Altium Lonvex",
                           "This helper is started by the Altium Lonvex script.");
    return 1;
}

}  // namespace altium_export
