#pragma once
// Where the set-up's report text is shown and waited on: the program installs
// its report window; without one (library tests) the text goes to the
// standard error stream.

#include <functional>
#include <string>

namespace cadstar_setup {

using ReportPresenter = std::function<void(const std::string& report)>;

void SetReportPresenter(ReportPresenter presenter);
// Shows the report and returns when it has been closed.
void PresentReport(const std::string& report);

}  // namespace cadstar_setup
