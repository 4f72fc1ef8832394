/*
 * Keeps one atomic flag, not a count, so a single resume ends several suspensions, and builds file
 * names such as "Obj07(+).gbr".
 */
#include "app/mainwindow/PrinterSpool.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> suspended{false};

}  // namespace

void SuspendSpoolCheck() {
    suspended = true;
}

void ResumeSpoolCheck() {
    suspended = false;
}

bool SpoolCheckSuspended() {
    return suspended;
}

std::string SpoolGerberFileName(int number, bool positive) {
    char name[48];
    std::snprintf(name, sizeof name, "Obj%02i%s.gbr", number, positive ? "(+)" : "(-)");
    return name;
}
