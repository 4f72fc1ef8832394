/*
 * Compares one gesture record with the place, distance or angle kept from earlier records and
 * returns the actions this asks for. The first record of a gesture must carry the begin flag: it
 * only sets the base for the comparison. Results start out empty, so the caller carries out just
 * what is flagged.
 */
#include "app/mainwindow/ScreenGestures.h"

#include <cmath>
#include <cstdio>

#include "app/mainwindow/BoardViewGeometry.h"

namespace {

GestureActions Zoom(GestureState& s, const GestureRecord& r, const GestureContext& c) {
    GestureActions a;
    if (r.begin) {
        s.lastDistance = r.distance;
        s.lastX = r.x, s.lastY = r.y;
        return a;
    }
    // A zero last distance would divide by zero, and a zero new one would zoom to nothing.
    if (r.distance == 0 || s.lastDistance == 0) return a;
    const double ratio = r.distance / s.lastDistance;
    if (std::abs(ratio - 1) < 1e-9) return a;
    a.zoom = true;
    // The ratio is against the last distance, not the gesture's start, because the context holds
    // the present zoom: fingers going from 100 to 120 pixels apart at 200 percent ask for 240.
    a.zoomPercent = c.zoomPercent * ratio;
    s.lastX = r.x, s.lastY = r.y;
    s.lastDistance = r.distance;
    return a;
}

GestureActions Pan(GestureState& s, const GestureRecord& r, const GestureContext& c) {
    GestureActions a;
    if (r.begin) {
        s.lastX = r.x, s.lastY = r.y;
        return a;
    }
    const int dx = r.x - s.lastX, dy = r.y - s.lastY;
    char line[64];
    std::snprintf(line, sizeof line, "ProcessMove(%i,%i)\r\n", dx, dy);
    a.log = line;
    if (dx != 0 || dy != 0) {
        if (c.hasSelection) {
            double vx = dx, vy = dy;
            // The finger moves in screen axes, so the delta is turned back to board axes before
            // scaling. At 96 pixels per inch an unrotated 48 pixels down becomes a moveY of -0.5.
            UnrotateBoardDelta(c.orientation, vx, vy);
            a.moveItems = true;
            a.moveX = vx / c.pixelsPerInch;
            a.moveY = -vy / c.pixelsPerInch;  // the view's Y runs down
        } else {
            a.scroll = true;
            a.scrollX = -dx, a.scrollY = -dy;
        }
    }
    s.lastX = r.x, s.lastY = r.y;
    return a;
}

GestureActions Rotate(GestureState& s, const GestureRecord& r, const GestureContext& c) {
    GestureActions a;
    if (r.begin) {
        s.lastAngle = 0;
        return a;
    }
    double angle = r.angle - s.lastAngle;
    char line[96];
    std::snprintf(line, sizeof line, "ProcessRotate(%f, %i, %i)\r\n", angle, r.x, r.y);
    a.log = line;
    const double step = c.stepDegrees;
    // With a 15-degree step a turn acts from 11.25 degrees on; without steps, from half a degree.
    const double threshold = c.angularStep ? 0.75 * step : 0.5;
    // A smaller turn waits: the last angle stays, so small turns add up.
    if (std::abs(angle) < threshold) return a;
    if (c.angularStep && step > 0) {
        angle = angle > 0 ? step * std::floor((step / 2 + angle) / step + 0.5)
                          : -step * std::floor((step / 2 - angle) / step + 0.5);
    }
    a.recordUndo = true;
    if (c.hasSelection) {
        a.rotateItems = true;
        a.rotateRadians = angle * 3.14159265358979323846 / 180;
        s.lastAngle = r.angle;
        return a;
    }
    // Nothing to turn: the gesture turns the screen.
    const int present = (c.orientation & 3) * 90;
    // Adding 360 keeps the sum from going negative before the remainder when turning back: at
    // orientation 1 an angle of -90 gives 360, so v is 0 and the target is orientation 0.
    const int v = static_cast<int>(std::floor(angle + 360 + present + 0.5)) % 360;
    if (std::abs(v - present) > 45) {
        const int target = (v / 90) % 4;
        if (target != (c.orientation & 3)) a.orientation = target;
        s.lastAngle = r.angle;
    }
    return a;
}

}  // namespace

GestureActions ProcessGesture(GestureState& state, const GestureRecord& record, const GestureContext& context) {
    switch (record.kind) {
        case kGestureZoom:
            return Zoom(state, record, context);
        case kGesturePan:
            return Pan(state, record, context);
        case kGestureRotate:
            return Rotate(state, record, context);
        // Begin, end and tap records ask for nothing and leave the state as it is.
        default:
            return {};
    }
}
