#pragma once
// The virtual printer's spool list: pages other programs printed to Mivra,
// oldest first, under one lock.  Until the printer driver exists the list is
// a stand-in that whoever receives a page fills with QueueSpoolJob; the main
// timer takes the pages (TFormCNC::CheckPrinterSpool).  The suspension flag
// keeps the check away while a bitmap import or a spool check runs.

#include <string>

// One printed page: a binary PBM picture (black is ink) at `dpi`.
struct SpoolJob {
    std::string pagePath;
    std::string documentName;
    double dpi = 1000;
};

void QueueSpoolJob(SpoolJob job);
// Removes the oldest job into `job`; false when none is queued.
bool TakeNextSpoolJob(SpoolJob& job);
int QueuedSpoolJobCount();
void ClearSpoolJobs();

void SuspendSpoolCheck();
void ResumeSpoolCheck();
bool SpoolCheckSuspended();

// The file name of a page written as Gerber: "Obj%02i%s.gbr" with the
// number and "(+)" (positive, mode 1) or "(-)" (negative, mode 2).
std::string SpoolGerberFileName(int number, bool positive);
