/*
 * Looks after the report file of one set-up run, from its private folder to its deletion. AddTo
 * makes the folder and names the file, Take reads it once the run has ended, and the destructor
 * removes both. The two path members carry the state: while they are empty there is no report, and
 * the other methods do nothing. Whereabouts empties them to leave the file to a set-up still
 * running.
 */
#include "app/bridges/CadstarSetupReport.h"

#include <unistd.h>

#include <stdexcept>

#include "app/bridges/InstallerServices.h"
#include "app/core/DebugLog.h"
#include "bridgecommon/OdbJobCheck.h"
#include "platform/ShellFolders.h"

namespace torvane::cadstar {

namespace {

// A report is a few lines per CADSTAR instance.
constexpr int64_t kReportReadLimit = 1 << 20;

const char* const kReasonStarts[] = {"FAILED: ", "Automatic registration skipped: "};

// The first matching line wins, and the match must stand at its start: "Instance 1\r\nFAILED:
// x\r\n" gives "FAILED: x".
std::string ReasonLine(const std::string& report) {
    for (size_t start = 0; start < report.size();) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* reason : kReasonStarts)
            if (line.rfind(reason, 0) == 0) return line;
        start = end + 1;
    }
    return {};
}

}  // namespace

UnattendedReport::~UnattendedReport() {
    // The file goes first, because rmdir removes only an empty folder.
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

void UnattendedReport::AddTo(std::vector<std::string>& arguments) {
    arguments.push_back("-Unattended");
    std::string pattern = bridge::JoinPath(mivra::platform::TempFolderPath(), "mivra-cadstar-XXXXXX");
    // mkdtemp replaces the Xs in place, so `pattern` then holds the real folder name. On failure
    // both members stay empty and the set-up runs unattended without a report.
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    path_ = bridge::JoinPath(folder_, "SetupReport.txt");
    arguments.push_back("-Report");
    arguments.push_back(path_);
}

std::string UnattendedReport::Whereabouts() {
    if (path_.empty()) return {};
    const std::string text = " Report: " + path_;
    folder_.clear();
    path_.clear();
    return text;
}

std::string UnattendedReport::Take() {
    if (path_.empty()) return {};
    std::string report;
    try {
        report = odb_check::ReadRequiredFile(path_, kReportReadLimit);
    } catch (const std::exception& failure) {
        DebugPrintf("CADSTAR set-up report: %s\r\n", failure.what());
        return {};
    }
    DebugPrintf("CADSTAR set-up report:\r\n%s\r\n", report.c_str());
    return ReasonLine(report);
}

}  // namespace torvane::cadstar
