#pragma once
// Touch gestures of the board view as plain records, and what each one
// asks of the window: a pure function of the gesture state, the record and
// the view's present state.  The window turns Qt's pinch and pan gestures
// into records and carries out the actions (TFormCNCGestures.cpp).

#include <string>

enum GestureKind : int {
    kGestureBegin = 1,
    kGestureEnd = 2,
    kGestureZoom = 3,
    kGesturePan = 4,
    kGestureRotate = 5,
    kGestureTwoFingerTap = 6,
    kGesturePressAndTap = 7,
};

struct GestureRecord {
    int kind = 0;
    bool begin = false;   // the first record of a gesture
    int x = 0, y = 0;     // location, client pixels
    double distance = 0;  // zoom: the finger distance
    double angle = 0;     // rotate: degrees turned since the gesture began
};

// What the window keeps between records of a gesture.
struct GestureState {
    int lastX = 0, lastY = 0;
    double lastDistance = 0;
    double lastAngle = 0;
};

// The view as the gesture finds it.
struct GestureContext {
    double zoomPercent = 100;
    bool hasSelection = false;
    int orientation = 0;        // screen quarter turns
    double pixelsPerInch = 96;  // view pixels per board inch
    bool angularStep = true;    // "AngularGrig"
    double stepDegrees = 15;    // "AngularGrig[deg]"
};

// What the window is asked to do.
struct GestureActions {
    bool zoom = false;
    double zoomPercent = 0;
    bool moveItems = false;  // by (moveX, moveY) inches, board axes
    double moveX = 0, moveY = 0;
    bool scroll = false;  // the view by (scrollX, scrollY) screen pixels
    int scrollX = 0, scrollY = 0;
    bool recordUndo = false;  // kind 7
    bool rotateItems = false;
    double rotateRadians = 0;
    int orientation = -1;  // the screen turned to this orientation
    std::string log;
};

GestureActions ProcessGesture(GestureState& state, const GestureRecord& record, const GestureContext& context);

