/*
 * Defines the shared state of the object table with its neutral start values, and keeps the
 * repaint hook that RepaintObject calls when one is set.
 */
#include "app/objects/ObjectGlobals.h"

ViewRecord CurrentViewRecord;
std::atomic<int32_t> ObjectChangeCount{0};
std::atomic<uint64_t> ObjectChangeSerial{0};
CNCObj* HighlightedObject = nullptr;
bool UndoRestoreActive = false;
bool DrawingSuspended = false;
double BoardBorderInch = 0.3;
int32_t CurrentPreviewSize = 0;
int32_t RubOutRegionTotals[2] = {0, 0};

namespace {
// Built on first use, so a hook can be set even during static initialisation.
std::function<void(CNCObj&)>& Repaint() {
    static std::function<void(CNCObj&)> repaint;
    return repaint;
}
}  // namespace

void SetObjectRepaint(std::function<void(CNCObj&)> repaint) {
    Repaint() = std::move(repaint);
}

void RepaintObject(CNCObj& item) {
    if (Repaint()) Repaint()(item);
}
