// KiCadOdbExport: started by KiCad PCB Editor as an action of its API
// plug-in, with KICAD_API_SOCKET and KICAD_API_TOKEN set; its command line
// is ignored.  The GUI thread shows the progress window while one worker
// thread runs the export flow; the result's message box follows after the
// window is gone.

#include <QApplication>
#include <clocale>
#include <optional>
#include <thread>

#include "bridgecommon/qt/AccessibilityStart.h"
#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/kicad/KiCadExportFlow.h"
#include "exporters/kicad/qt/KiCadProgressWindow.h"

namespace {

bridge_ui::MessageIcon IconOf(kicad_export::MessageKind kind) {
    switch (kind) {
        case kicad_export::MessageKind::Error:
            break;
        case kicad_export::MessageKind::Warning:
            return bridge_ui::MessageIcon::Warning;
        case kicad_export::MessageKind::Information:
            return bridge_ui::MessageIcon::Information;
    }
    return bridge_ui::MessageIcon::Error;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    QApplication application(argc, argv);
    bridge_ui::StartAccessibility();
    std::setlocale(LC_NUMERIC, "C");
    std::optional<kicad_export::ExportResult> result;
    {
        kicad_export::KiCadProgressWindow window;
        if (!window.Create()) {
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, "KiCad Lonvex", "Cannot create the progress window.");
            return 1;
        }
        std::thread worker([&window] {
            kicad_export::ExportResult outcome;
            kicad_export::ExportHooks hooks;
            hooks.PostStatus = [&window](const std::string& text) {
                kicad_export::KiCadProgressWindow::PostStatus(&window, text);
            };
            hooks.PublishToClipboard = [](const std::string& path) {
                std::string error;
                bridge_handoff::PublishToClipboard(path, bridge_handoff::ClipboardTexts{}, error);
            };
            kicad_export::ExportKiCadBoard(outcome, hooks);
            kicad_export::KiCadProgressWindow::PostDone(&window, outcome);
        });
        result = window.RunUntilDone();
        worker.join();
    }
    if (!result) return 1;
    if (result->ShowMessage) bridge_ui::ShowMessage(IconOf(result->Kind), "KiCad Lonvex", result->Message);
    return result->ExitCode;
}
