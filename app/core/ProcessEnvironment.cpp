/*
 * Relays keep-awake, screen-saver and throttling requests to replaceable system hooks and lowers a
 * rendering resolution until it suits the memory. hooksMutex guards the hook set, while the option
 * flags are atomics read when a request is made. KeepSystemAwake is undone by AllowSystemSleep and
 * SuspendScreenSaver by RestoreScreenSaver. Throttling requests are refused until
 * LoadSetProcessInformation has found their hook.
 */
#include "app/core/ProcessEnvironment.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "app/core/DebugLog.h"
#include "app/core/TrackedHeap.h"
#include "platform/FloatingPoint.h"
#include "platform/SystemMemory.h"

namespace {

std::mutex hooksMutex;
SystemPowerHooks powerHooks;

std::atomic<bool> displayOnOption{false};
std::atomic<bool> screensaverOffOption{false};
std::atomic<bool> keepAwake{false};
std::atomic<int> savedScreenSaverState{0};

std::atomic<bool> throttlingAvailable{false};
int throttlingOffCount = 0;  // GUI thread only


// The hook runs while hooksMutex is held and that mutex is not recursive, so a hook must not call
// back into functions that take it, such as GetSystemPowerHooks.
bool SetExecutionState(uint32_t flags) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    return powerHooks.setExecutionState ? powerHooks.setExecutionState(flags) : false;
}

bool RequestThrottling(uint32_t controlMask, const char* label) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(hooksMutex);
        if (powerHooks.setPowerThrottling) ok = powerHooks.setPowerThrottling(controlMask, 0);
    }
    DebugPrintf("%s PowerThrottling %s\r\n", label, ok ? "OK" : "FAIL");
    return ok;
}

}  // namespace

void SetSystemPowerHooks(SystemPowerHooks hooks) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    powerHooks = std::move(hooks);
}

SystemPowerHooks GetSystemPowerHooks() {
    std::lock_guard<std::mutex> lock(hooksMutex);
    return powerHooks;
}

void SetPowerOptions(bool displayOn, bool screensaverOff) {
    displayOnOption = displayOn;
    screensaverOffOption = screensaverOff;
}

void KeepSystemAwake() {
    // The exchange lets one caller through per awake period. Calls are not counted, so a single
    // AllowSystemSleep ends the period however many came before. DisplayOn is read here, and a
    // later change takes effect with the next period.
    if (keepAwake.exchange(true)) return;
    uint32_t flags = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | (displayOnOption ? ES_DISPLAY_REQUIRED : 0);
    SetExecutionState(flags);
}

void AllowSystemSleep() {
    if (keepAwake.exchange(false)) SetExecutionState(ES_CONTINUOUS);
}

void SuspendScreenSaver() {
    if (!screensaverOffOption) return;
    int active = 0;
    std::function<void(bool)> set;
    {
        std::lock_guard<std::mutex> lock(hooksMutex);
        active = powerHooks.screenSaverActive ? powerHooks.screenSaverActive() : 0;
        set = powerHooks.setScreenSaverActive;
    }
    savedScreenSaverState = active;
    // Runs on a copy of the hook after the lock is released. A saver that was already off is left
    // alone, and the saved state keeps RestoreScreenSaver from switching it on.
    if (active == 1 && set) set(false);
}

void RestoreScreenSaver() {
    if (!screensaverOffOption || savedScreenSaverState != 1) return;
    std::lock_guard<std::mutex> lock(hooksMutex);
    if (powerHooks.setScreenSaverActive) powerHooks.setScreenSaverActive(true);
}

bool LoadSetProcessInformation() {
    bool found;
    {
        std::lock_guard<std::mutex> lock(hooksMutex);
        found = static_cast<bool>(powerHooks.setPowerThrottling);
    }
    throttlingAvailable = found;
    DebugPrintf(found ? "SetProcessInformation found!\r\n" : "SetProcessInformation not found!\r\n");
    return found;
}

void UnloadSetProcessInformation() {
    throttlingAvailable = false;
}

// Requests nest by count: two calls with on send one "Disable", the first call with off lowers 2
// to 1 silently, and the second sends "Reset". The result tells that the request is available; its
// outcome goes to the log.
bool SetPowerThrottlingOff(bool on) {
    if (!throttlingAvailable) return false;
    if (on) {
        if (throttlingOffCount == 0) RequestThrottling(4, "Disable");
        ++throttlingOffCount;
    } else {
        if (throttlingOffCount > 0) --throttlingOffCount;
        if (throttlingOffCount == 0) RequestThrottling(0, "Reset");
    }
    return true;
}

int PowerThrottlingOffCount() {
    return throttlingOffCount;
}

void InitFpuControlWord() {
    mivra::platform::SetUpFloatingPoint();
}

int LimitRenderDpi(int layers, double width, double height, int dpi, int minimumDpi) {
    return LimitDpiByMemory(layers * width * height, dpi, minimumDpi);
}

int LimitDpiByMemory(double area, int dpi, int minimumDpi) {
    double total = static_cast<double>(mivra::platform::PhysicalMemoryBytes());
    int64_t allocated = TrackedBytesInUse64();
    DebugPrintf("Physical memory: %.3f (%i) MB, allocated: %i MB\r\n", total,
                static_cast<int>(mivra::platform::PhysicalMemoryBytes() >> 20), static_cast<int>(allocated >> 20));
    double free = total - 1.5 * static_cast<double>(allocated);
    // With much memory already allocated the difference can even be negative; this floor keeps the
    // budget at 180,000,000 bytes or more.
    if (free < 200000000.0) free = 200000000.0;
    double budget = 0.9 * free;
    if (budget > 1500000000.0) budget = 1500000000.0;
    double scale = dpi / 1000.0;
    double need = area * 2400000.0 * scale * scale;
    if (!(need > budget)) return dpi;  // also for an area that is no number
    // Need grows with the square of the resolution, hence the root. Area 1000 at 1000 dpi needs
    // 2,400,000,000 bytes; against 1,500,000,000 the root is 0.79, and 790 dpi rounds to 800.
    double reduced = std::floor(std::sqrt(budget / need) * dpi / 100.0 + 0.5) * 100.0;
    if (!(reduced < 2147483647.0)) reduced = dpi;
    DebugPrintf("new_dpi = %f\n", reduced);
    int result = static_cast<int>(reduced);
    // The minimum wins over the budget: an infinite area reduces to 0 and comes back as
    // minimumDpi.
    return result < minimumDpi ? minimumDpi : result;
}
