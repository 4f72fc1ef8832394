#include "app/joblayer/JobLayerGlobals.h"

#include <mutex>

std::atomic<bool> HoldNewLayers{false};
std::atomic<int32_t> LoadGeneration{0};
std::atomic<int32_t> RubOutRegionChangeCount{0};

namespace {

std::atomic<ToolpathProgress*> progressConsole{nullptr};
// Guards the installed writer.
std::mutex writerLock;
BitmapGerberWriter bitmapGerberWriter;

}  // namespace

void SetJobLayerProgress(ToolpathProgress* console) {
    progressConsole.store(console);
}

ToolpathProgress* JobLayerProgress() {
    return progressConsole.load();
}

void SetBitmapGerberWriter(BitmapGerberWriter writer) {
    std::lock_guard<std::mutex> hold(writerLock);
    bitmapGerberWriter = std::move(writer);
}

int32_t RunBitmapGerberWriter(CNCVector& layer, std::string& output, int32_t a, uint8_t option) {
    BitmapGerberWriter writer;
    {
        std::lock_guard<std::mutex> hold(writerLock);
        writer = bitmapGerberWriter;
    }
    return writer ? writer(layer, output, a, option) : 0;
}
