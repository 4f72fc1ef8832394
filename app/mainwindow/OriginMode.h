#pragma once
// Generated items (holes, pads, targets, pins, marks, vector text, codes)
// are inserted with "UseOrigin" off, so the layer import does not move them
// to the configured origin: PushOriginMode saves the setting (once, however
// often it is called before the pop) and turns it off; PopOriginMode puts
// the saved value back.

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
