/*
 * Turns a priority into a nice value and applies it to the calling process, logging the request
 * and, when it differs from the last one, the outcome.
 */
#include "app/mainwindow/ProcessPriority.h"

#include <sys/resource.h>

#include <atomic>

#include "app/core/DebugLog.h"

namespace {

std::atomic<ProcessPriority> priorityInForce{ProcessPriority::kNormal};

struct PriorityClass {
    int nice;
    const char* name;
};

PriorityClass ClassOf(ProcessPriority priority) {
    switch (priority) {
        case ProcessPriority::kNormal:
            return {0, "Normal"};
        case ProcessPriority::kHigh:
            return {-10, "High"};
        case ProcessPriority::kRealTime:
            return {-10, "RealTime"};
    }
    return {0, "Normal"};
}

}  // namespace

bool SetProcessPriority(ProcessPriority priority) {
    DebugPrintf("SetPriorityClass #%i\n", static_cast<int>(priority));
    if (priority == priorityInForce) return true;
    // Stored before the attempt, so a refused change still counts as in force and the same request
    // returns early next time.
    priorityInForce = priority;
    const PriorityClass wanted = ClassOf(priority);
    const bool ok = setpriority(PRIO_PROCESS, 0, wanted.nice) == 0;
    DebugPrintf("SetPriorityClass %s %s\n", wanted.name, ok ? "OK!" : "FAIL!");
    return true;
}
