#include "app/joblayer/JobLayerGlobals.h"

#include <mutex>

std::atomic<bool> HoldNewLayers{false};
std::atomic<int32_t> LoadGeneration{0};
std::atomic<int32_t> RubOutRegionChangeCount{0};

namespace {

std::atomic<ToolpathProgress*> progressConsole{nullptr};
// Guards the installed view update.
std::mutex viewUpdateLock;
std::function<void(CNCObject&)> viewUpdate;

}  // namespace

void SetJobLayerProgress(ToolpathProgress* console) {
    progressConsole.store(console);
}

ToolpathProgress* JobLayerProgress() {
    return progressConsole.load();
}

void SetJobLayerViewUpdate(std::function<void(CNCObject&)> update) {
    std::lock_guard<std::mutex> hold(viewUpdateLock);
    viewUpdate = std::move(update);
}

void RunJobLayerViewUpdate(CNCObject& object) {
    std::function<void(CNCObject&)> update;
    {
        std::lock_guard<std::mutex> hold(viewUpdateLock);
        update = viewUpdate;
    }
    if (update) update(object);
}
