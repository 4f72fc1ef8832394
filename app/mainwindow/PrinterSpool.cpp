#include "app/mainwindow/PrinterSpool.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

std::mutex spoolLock;
std::deque<SpoolJob>& Jobs() {
    static std::deque<SpoolJob> jobs;
    return jobs;
}
std::atomic<bool> suspended{false};

}  // namespace

void QueueSpoolJob(SpoolJob job) {
    std::lock_guard<std::mutex> hold(spoolLock);
    Jobs().push_back(std::move(job));
}

bool TakeNextSpoolJob(SpoolJob& job) {
    std::lock_guard<std::mutex> hold(spoolLock);
    if (Jobs().empty()) return false;
    job = std::move(Jobs().front());
    Jobs().pop_front();
    return true;
}

int QueuedSpoolJobCount() {
    std::lock_guard<std::mutex> hold(spoolLock);
    return static_cast<int>(Jobs().size());
}

void ClearSpoolJobs() {
    std::lock_guard<std::mutex> hold(spoolLock);
    Jobs().clear();
}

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
