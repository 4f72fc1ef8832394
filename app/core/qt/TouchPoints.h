#pragma once
// The most touch points any touch screen reports, logged with whether the
// main window registered its gestures.

void SetGestureReady(bool ready);
int GetMaxTouches();
