/*
 * Atomics carry these values between threads without a lock; the console is held as a plain
 * pointer, not owned here.
 */
#include "app/joblayer/JobLayerGlobals.h"

std::atomic<bool> HoldNewLayers{false};
std::atomic<int32_t> LoadGeneration{0};
std::atomic<int32_t> RubOutRegionChangeCount{0};

namespace {

std::atomic<ToolpathProgress*> progressConsole{nullptr};

}  // namespace

void SetJobLayerProgress(ToolpathProgress* console) {
    progressConsole.store(console);
}

ToolpathProgress* JobLayerProgress() {
    return progressConsole.load();
}
