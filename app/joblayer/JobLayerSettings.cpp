/*
 * One mutex guards the single settings object, which is copied whole both ways, so readers see no
 * half-made change.
 */
#include "app/joblayer/JobLayerSettings.h"

#include <mutex>

namespace {

std::mutex settingsLock;
JobLayerSettings settings;

}  // namespace

JobLayerSettings CurrentJobLayerSettings() {
    std::lock_guard<std::mutex> hold(settingsLock);
    return settings;
}

void SetJobLayerSettings(const JobLayerSettings& value) {
    std::lock_guard<std::mutex> hold(settingsLock);
    settings = value;
}
