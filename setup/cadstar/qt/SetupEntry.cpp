#include "setup/cadstar/qt/SetupEntry.h"

#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "setup/cadstar/OperationRunner.h"
#include "setup/cadstar/ReportPresenter.h"
#include "setup/cadstar/qt/ReportWindow.h"

namespace cadstar_setup {

namespace {

void WriteReportFile(const std::string& path, const std::string& report) {
    cadstar::PublishFile(std::filesystem::absolute(path).string(), report);
}

}  // namespace

int RunSetupProgram(const std::vector<std::string>& words) {
    SetReportPresenter(ShowReportWindow);
    Arguments arguments;
    std::string report;
    try {
        arguments = ParseArguments(words);
        if (arguments.Action == "Manage") {
            const char answer = AskManageQuestion();
            if (answer == 'C') return 0;
            arguments.Action = answer == 'Y' ? "HostInstall" : "HostRemove";
            arguments.AllInstances = true;
        }
        const int code = RunOperation(arguments, report);
        if (!arguments.Report.empty()) WriteReportFile(arguments.Report, report);
        if (arguments.Action == "Plan" && arguments.Report.empty()) ShowReportWindow(report);
        return code;
    } catch (const std::exception& failure) {
        report += std::string("FAILED: ") + failure.what() +
                  "\r\nCompleted earlier instances are retained; remaining instances were not modified.\r\n";
        if (!arguments.Report.empty()) {
            try {
                WriteReportFile(arguments.Report, report);
            } catch (const std::exception&) {
                // The window below still shows the report.
            }
        }
        if (arguments.Action != "HostStatus") ShowReportWindow(report);
        return 1;
    }
}

}  // namespace cadstar_setup
