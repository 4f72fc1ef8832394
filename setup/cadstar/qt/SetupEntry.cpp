/*
 * Runs the set-up from command line to exit code: it picks the presenter, parses the words, turns
 * Manage into a concrete action, runs the operation and delivers the report. Failures thrown along
 * the way end in one handler, which adds the reason to whatever report text exists already.
 */
#include "setup/cadstar/qt/SetupEntry.h"

#include <algorithm>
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
    // Known before the words are parsed, so that a command-line error of an
    // unattended run opens no window either.
    const bool unattended = std::find(words.begin(), words.end(), "-Unattended") != words.end();
    // The unattended presenter is a function that does nothing, not an empty one: PresentReport
    // would send the text to standard error for an empty one.
    SetReportPresenter(unattended ? ReportPresenter([](const std::string&) {}) : ReportPresenter(ShowReportWindow));
    // Both are declared outside the try block, so the handler can still use the report path and
    // the text gathered before the failure.
    Arguments arguments;
    std::string report;
    try {
        arguments = ParseArguments(words);
        if (arguments.Action == "Manage" && arguments.Unattended)
            throw std::runtime_error("An unattended run needs an action");
        if (arguments.Action == "Manage") {
            const char answer = AskManageQuestion();
            if (answer == 'C') return 0;
            arguments.Action = answer == 'Y' ? "HostInstall" : "HostRemove";
            arguments.AllInstances = true;
        }
        const int code = RunOperation(arguments, report);
        // A failed write also lands in the handler, which tries the same path once more and then
        // presents the report.
        if (!arguments.Report.empty()) WriteReportFile(arguments.Report, report);
        if (arguments.Action == "Plan" && arguments.Report.empty()) PresentReport(report);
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
        if (arguments.Action != "HostStatus") PresentReport(report);
        return 1;
    }
}

}  // namespace cadstar_setup
