/*
 * Finds the largest touch point count among the touch screens Qt knows, 0 when there is none, and
 * logs it with a flag set separately through SetGestureReady.
 */
#include "app/core/qt/TouchPoints.h"

#include <QInputDevice>
#include <QPointingDevice>
#include <atomic>

#include "app/core/DebugLog.h"

namespace {

std::atomic<bool> gestureReady{false};

}  // namespace

void SetGestureReady(bool ready) {
    gestureReady = ready;
}

int GetMaxTouches() {
    int most = 0;
    for (const QInputDevice* device : QInputDevice::devices()) {
        // Touch pads and other pointing devices do not count.
        if (device->type() != QInputDevice::DeviceType::TouchScreen) continue;
        if (auto* pointing = qobject_cast<const QPointingDevice*>(device))
            most = std::max(most, pointing->maximumPoints());
    }
    DebugPrintf("SM_MAXIMUMTOUCHES=%i GestureReady=%i\r\n", most, gestureReady ? 1 : 0);
    return most;
}
