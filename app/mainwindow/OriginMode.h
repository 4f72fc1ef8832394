#pragma once
// Generated items (holes, pads, targets, pins, marks, vector text, codes)
// and layers re-imported in place are imported with "UseOrigin" and
// "RAZIREZO" off, so the layer import does not move them to the configured
// origin (their callers place them): PushOriginMode saves both settings
// (once, however often it is called before the pop) and turns them off;
// PopOriginMode puts the saved values back.

void PushOriginMode();
void PopOriginMode();
// Whether a saved value waits for its pop.
bool OriginModeSaved();

// Push on construction, pop on every path out.
class OriginModeScope {
public:
    OriginModeScope() { PushOriginMode(); }
    ~OriginModeScope() { PopOriginMode(); }
    OriginModeScope(const OriginModeScope&) = delete;
    OriginModeScope& operator=(const OriginModeScope&) = delete;
};
