/*
 * Keeps one timer value in microseconds and carries it between the settings callbacks and the
 * system request. Loading reads, clamps, stores and applies it; saving writes it back and releases
 * the request. The callbacks are guarded by a mutex, while the value is atomic and read without
 * it. The callbacks must be installed before loading, or the value in memory is kept.
 */
#include "app/core/TimerResolution.h"

#include <atomic>
#include <mutex>

#include "app/core/DebugLog.h"

namespace {

std::atomic<unsigned> resolutionUs{kDefaultTimerResolutionUs};

std::mutex ioMutex;
SettingIntReader settingReader;
SettingIntWriter settingWriter;

}  // namespace

void SetTimerResolutionSettingIo(SettingIntReader reader, SettingIntWriter writer) {
    std::lock_guard<std::mutex> guard(ioMutex);
    settingReader = std::move(reader);
    settingWriter = std::move(writer);
}

bool SetTimerResolution(unsigned, bool, unsigned*) {
    return false;
}

bool QueryTimerResolution(unsigned*, unsigned*, unsigned*) {
    return false;
}

unsigned ClampTimerResolutionUs(unsigned valueUs) {
    // Tested first, since 0 would otherwise be raised to the minimum.
    if (valueUs == 0) return 0;
    if (valueUs < kMinTimerResolutionUs) return kMinTimerResolutionUs;
    if (valueUs > kMaxTimerResolutionUs) return kMaxTimerResolutionUs;
    return valueUs;
}

bool LoadTimerResolutionSetting() {
    SettingIntReader reader;
    {
        std::lock_guard<std::mutex> guard(ioMutex);
        // Copied under the lock and called after it is released, so a slow reader blocks nobody
        // and a reader that installs new callbacks cannot deadlock.
        reader = settingReader;
    }
    unsigned stored = resolutionUs.load();
    if (reader)
        stored = static_cast<unsigned>(reader(kTimerResolutionSection, kTimerResolutionKey, static_cast<int>(stored)));
    unsigned kept = ClampTimerResolutionUs(stored);
    resolutionUs.store(kept);
    if (kept == 0) return false;
    unsigned current = 0;
    return ApplyTimerResolution(&current);
}

bool ApplyTimerResolution(unsigned* current100ns) {
    unsigned current = 0;
    // Microseconds to 100-ns units: the default 1000 becomes 10,000. The set call here leaves
    // current alone, so callers receive 0.
    bool applied = SetTimerResolution(resolutionUs.load() * 10u, true, &current);
    if (current100ns) *current100ns = current;
    return applied;
}

void ApplyAndLogTimerResolution() {
    unsigned current = 0;
    if (ApplyTimerResolution(&current))
        DebugPrintf("SystemTimerResolution: %i ns\r\n", static_cast<int>(current / 10u));
}

void SaveTimerResolutionSetting() {
    SettingIntWriter writer;
    {
        std::lock_guard<std::mutex> guard(ioMutex);
        writer = settingWriter;
    }
    // Loaded once, so the value written and the value released are the same even if another thread
    // stores a new one in between.
    unsigned kept = resolutionUs.load();
    if (writer) writer(kTimerResolutionSection, kTimerResolutionKey, static_cast<int>(kept));
    if (kept != 0) {
        unsigned current = 0;
        SetTimerResolution(kept * 10u, false, &current);
    }
}

unsigned TimerResolutionSettingUs() {
    return resolutionUs.load();
}
