// Any desktop file of the editor: the windows are read from it, and the
// dialog observer polls them in the export phase with the exporter ended, so
// that the export report reader, the warning policy and the parent's cancel
// run on whatever the file holds.  Every poll ends normally or with a
// runtime error; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>
#include <stdexcept>
#include <string_view>

#include "exporters/cadstar/runs/DesktopProbe.h"
#include "exporters/cadstar/runs/DialogObserver.h"

namespace {

constexpr std::uint32_t kEditor = 4242;

class FuzzDesktop : public cadstar::DesktopProbe {
public:
    explicit FuzzDesktop(std::string_view text) : windows_(cadstar::ParseDesktopWindows(text, kEditor)) {}
    std::vector<cadstar::DesktopWindow> Windows() override { return windows_; }
    std::vector<std::uint64_t> DrainShown(std::uint32_t) override {
        std::vector<std::uint64_t> handles;
        for (const cadstar::DesktopWindow& window : windows_) handles.push_back(window.Handle);
        return handles;
    }
    bool PostClick(const cadstar::DesktopWindow& button) override { return button.Handle % 2 == 0; }
    std::map<std::uint32_t, std::uint32_t> ExporterExits(std::uint32_t) override { return {{7, 0}}; }

private:
    std::vector<cadstar::DesktopWindow> windows_;
};

}  // namespace

// Nothing but the editor runs.
std::vector<cadstar::ProcessEntry> NoProcesses() { return {{kEditor, 1, "desedit.exe"}}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzDesktop desktop(text);
    // The round trip of the file format keeps every window.
    if (cadstar::ParseDesktopWindows(cadstar::FormatDesktopWindows(desktop.Windows()), kEditor).size() !=
        desktop.Windows().size()) {
        std::abort();
    }
    for (int phase = 0; phase < 2; ++phase) {
        cadstar::NativeDialogObserver observer(kEditor, desktop, &NoProcesses);
        observer.WarningApprovalArmed = phase == 0;
        observer.PreflightCancel = phase == 0;
        observer.RulesDialogsAllowed = phase == 0;
        observer.ReportHandling = phase == 1;
        observer.WorkerFinished = true;
        observer.WorkerExitCode = 0;
        observer.ReturnedSeen = true;
        try {
            observer.ObserveNativeDialogs();
            observer.ObserveNativeDialogs();
        } catch (const std::runtime_error&) {
        }
        if (observer.Lines.size() > 3 * desktop.Windows().size() + 4 * 1000 + 16) std::abort();
    }
    return 0;
}
