// DipTraceOdbExport: started by DipTrace PCB Layout as a plug-in (one word,
// its design snapshot), as the worker that the plug-in call starts, or by
// hand for recovery and read-only checks.  The run works on its own thread
// while the GUI thread keeps the progress window over DipTrace's editor; the
// error box comes after the window is gone.
#include <QApplication>
#include <QMetaObject>
#include <clocale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridgecommon/qt/AccessibilityStart.h"
#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "bridgecommon/qt/ProgressWindow.h"
#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/RunBridge.h"
#include "platform/ProcessStart.h"

namespace {

bool PublishPath(const std::string& path) {
    std::string error;
    return bridge_handoff::PublishToClipboard(path, bridge_handoff::ClipboardTexts{}, error);
}

bool StartWorker(const std::vector<std::string>& arguments, const std::string& folder) {
    return mivra::platform::StartProgramInFolder(arguments[0], arguments, folder) >= 0;
}

void ShowError(const std::string& text) {
    bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, diptrace_bridge::kCaption, text);
}

// Runs `call` on the GUI thread and waits for it.
template <typename Call>
void OnGuiThread(Call call) {
    QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    std::vector<std::string> words(argv + 1, argv + argc);
    diptrace_bridge::RunHooks hooks;
    hooks.publish = PublishPath;
    hooks.startWorker = StartWorker;
    hooks.tellImported = [](const std::string& text) {
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, diptrace_bridge::kCaption, text);
    };
    if (!bridge_ui::HasDisplay()) {
        std::setlocale(LC_NUMERIC, "C");
        return diptrace_bridge::RunBridgeProgram(words, hooks, ShowError);
    }

    QApplication application(argc, argv);
    bridge_ui::StartAccessibility();
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<bridge_progress::Window> window;
    hooks.startProgress = [&window](std::uint32_t pid, bool visible, const std::string& text) {
        OnGuiThread([&window, pid, visible, text] {
            bridge_progress::OwnerWindow owner = visible ? bridge_progress::FindProcessWindow(pid) : 0;
            window = std::make_unique<bridge_progress::Window>(visible && owner != 0, diptrace_bridge::kCaption,
                                                               text.substr(0, 255), owner);
        });
    };
    hooks.setProgressText = [&window](const std::string& text) {
        OnGuiThread([&window, text] {
            if (window) window->SetText(text.substr(0, 255));
        });
    };
    hooks.stopProgress = [&window] {
        OnGuiThread([&window] {
            if (window) window->Stop();
            window.reset();
        });
    };
    int code = 0;
    std::string message, imported;
    // The boxes follow once the progress window is gone.
    hooks.tellImported = [&imported](const std::string& text) { imported = text; };
    std::thread worker([&] {
        code = diptrace_bridge::RunBridgeProgram(words, hooks, [&](const std::string& text) { message = text; });
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    window.reset();
    if (!message.empty()) ShowError(message);
    if (!imported.empty())
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, diptrace_bridge::kCaption, imported);
    return code;
}
