/*
 * Holds one process-wide presenter and passes report texts to it, or to standard error while none
 * is set.
 */
#include "setup/cadstar/ReportPresenter.h"

#include <cstdio>

namespace cadstar_setup {

namespace {

ReportPresenter& Presenter() {
    static ReportPresenter presenter;
    return presenter;
}

}  // namespace

void SetReportPresenter(ReportPresenter presenter) {
    Presenter() = std::move(presenter);
}

void PresentReport(const std::string& report) {
    // An empty function object tests false here.
    if (Presenter())
        Presenter()(report);
    else
        std::fputs(report.c_str(), stderr);
}

}  // namespace cadstar_setup
