// PadsOdbExport: started by PADS Pro Layout's O++ menu and toolbar (and by
// itself as the export worker).  The modes are in PadsEntry; this file wires
// the desktop to them: message boxes, the clipboard keeper, the progress
// window (the GUI loop runs on the main thread while the launcher's wait
// runs on a thread of its own), and the X server as the back end of window
// queries.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <memory>
#include <thread>

#include "bridgecommon/qt/AccessibilityStart.h"
#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "bridgecommon/qt/ProgressWindow.h"
#include "exporters/pads/PadsEntry.h"
#include "exporters/pads/Windows.h"

namespace {

void RunWithProgress(bool show, uint32_t owner, const std::string& caption, const std::string& text,
                     const std::function<void()>& wait) {
    if (!show || !QApplication::instance()) {
        wait();
        return;
    }
    bridge_progress::Window window(true, caption, text, owner);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        wait();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(20);
    loop.exec();
    waiter.join();
    window.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    std::unique_ptr<QApplication> application;
    if (bridge_ui::HasDisplay()) {
        application = std::make_unique<QApplication>(argc, argv);
        bridge_ui::StartAccessibility();
        std::setlocale(LC_NUMERIC, "C");
    }
    pads_export::SetWindowQuery([](uint32_t window) -> std::optional<pads_export::WindowFacts> {
        std::optional<uint32_t> pid = bridge_progress::WindowProcess(window);
        if (!pid) return std::nullopt;
        return pads_export::WindowFacts{*pid, true};
    });

    pads_export::EntryServices services;
    services.showMessage = [](const std::string& text) {
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Warning, "PADS Lonvex", text);
    };
    services.showInfo = [](const std::string& text) {
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, "PADS Lonvex", text);
    };
    services.publishClipboard = [](const std::string& path) {
        std::string error;
        return bridge_handoff::PublishToClipboard(path, bridge_handoff::ClipboardTexts{}, error);
    };
    services.withProgress = RunWithProgress;
    services.mainWindowOfProcess = bridge_progress::MainWindowOfProcess;

    std::vector<std::string> arguments(argv, argv + argc);
    return pads_export::RunPadsBridge(arguments, services);
}
