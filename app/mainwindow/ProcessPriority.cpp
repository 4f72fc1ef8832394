#include "app/mainwindow/ProcessPriority.h"

#include <sys/resource.h>

#include <atomic>

#include "app/core/DebugLog.h"

namespace {

std::atomic<int> priorityInForce{0};

}  // namespace

bool SetProcessPriority(int kind) {
    DebugPrintf("SetPriorityClass #%i\n", kind);
    if (kind == priorityInForce) return true;
    priorityInForce = kind;
    const int nice = (kind == 1 || kind == 2) ? -10 : 0;
    const bool ok = setpriority(PRIO_PROCESS, 0, nice) == 0;
    const char* name = kind == 2 ? "RealTime" : (kind == 1 ? "High" : "Normal");
    DebugPrintf("SetPriorityClass %s %s\n", name, ok ? "OK!" : "FAIL!");
    return true;
}
