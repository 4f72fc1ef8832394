#pragma once
// The report of a CADSTAR set-up run that nobody watches (Mivra's start):
// the run is asked for no window ("-Unattended") and writes its report to a
// file in a fresh private folder ("-Report"); the report then goes to the
// log, and the line that says why the run did not succeed to the caller.

#include <string>
#include <vector>

namespace torvane::cadstar {

class UnattendedReport {
public:
    UnattendedReport() = default;
    // Removes the file and its folder, unless a set-up still running was
    // left to write them (Whereabouts).
    ~UnattendedReport();
    UnattendedReport(const UnattendedReport&) = delete;
    UnattendedReport& operator=(const UnattendedReport&) = delete;

    // Adds "-Unattended" and, when the folder could be made, "-Report" and
    // the file's path to the set-up's arguments.
    void AddTo(std::vector<std::string>& arguments);
    // For a set-up left running: " Report: <path>" (the file it will write
    // is then kept); empty without a report file.
    std::string Whereabouts();
    // After the run: the report into the log, and its "FAILED: " or
    // "Automatic registration skipped: " line without its end; empty when it
    // has none or there is no report.
    std::string Take();

private:
    std::string folder_;
    std::string path_;
};

}  // namespace torvane::cadstar
