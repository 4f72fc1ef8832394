// CadstarOdbExport: the entry of every role.  The arguments choose the role;
// a failure that reaches the entry is shown in an error box ("CADSTAR
// Lonvex"), with the recovery hint while a run's guard is pending, and the
// program ends with 1.
//
//   (none)                      launcher: starts "--supervise", ends with 0
//   --no-handoff                launcher: starts "--supervise-no-handoff"
//   --supervise                 supervisor with hand-off
//   --supervise-no-handoff      supervisor without hand-off
//   --worker <run id>           worker
//   --inspect-run <run id>      inspector
//   --validate-run <run id>     validator
//   --recover                   recovery

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/NativeProcess.h"
#include "exporters/cadstar/RunFolder.h"
#include "exporters/cadstar/program/NativeProgressWindow.h"
#include "exporters/cadstar/runs/SupervisorRun.h"
#include "exporters/cadstar/runs/ValidatorRun.h"
#include "exporters/cadstar/runs/WorkerRun.h"

namespace {

constexpr const char* kRecoveryHint =
    "\r\n\r\nClose CADSTAR normally and wait for its exporter and Bridge worker.\r\n"
    "Then run this EXE with --recover. Do not delete the guard or retry O++ yet.";

int Launch(const char* role, bool grantForeground) {
    cadstar::NativeChild child = cadstar::LaunchSuspendedChild(cadstar::ExecutablePath(), {role}, grantForeground);
    cadstar::CloseNativeChild(child);
    return 0;
}

int Supervise(bool noHandoff) {
    cadstar::NativeProgressView view;
    std::unique_ptr<cadstar::DesktopProbe> probe = cadstar::OpenDesktopProbe();
    return cadstar::Supervise(noHandoff, view, *probe);
}

int RunRole(const std::vector<std::string>& arguments) {
    if (arguments.size() == 2) {
        if (arguments[0] == "--worker") return cadstar::RunWorker(arguments[1], false);
        if (arguments[0] == "--inspect-run") return cadstar::RunWorker(arguments[1], true);
        if (arguments[0] == "--validate-run") return cadstar::ValidateRun(arguments[1]);
    }
    if (arguments == std::vector<std::string>{"--recover"}) return cadstar::RecoverPendingOperation();
    if (arguments == std::vector<std::string>{"--supervise"}) return Supervise(false);
    if (arguments == std::vector<std::string>{"--supervise-no-handoff"}) return Supervise(true);
    if (arguments.empty()) return Launch("--supervise", true);
    if (arguments == std::vector<std::string>{"--no-handoff"}) return Launch("--supervise-no-handoff", false);
    throw std::runtime_error("Unsupported native Bridge arguments");
}

bool GuardPending() {
    try {
        std::error_code error;
        return std::filesystem::exists(
            std::filesystem::path(cadstar::DataFolder()) / cadstar::kNativeGuardName, error);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        return RunRole(arguments);
    } catch (const std::exception& error) {
        std::string text = error.what();
        if (GuardPending()) text += kRecoveryHint;
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, "CADSTAR Lonvex", text);
        return 1;
    }
}
