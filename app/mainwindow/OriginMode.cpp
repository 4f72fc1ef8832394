/*
 * Holds one saved pair of settings, not a stack: further pushes keep the first pair and only turn
 * the settings off again, the first pop restores it, and a pop without a push does nothing.
 */
#include "app/mainwindow/OriginMode.h"

#include "app/mainwindow/ProgramMainSettings.h"

namespace {
bool savedUseOrigin = false;
bool savedRazirezo = false;
bool saved = false;
}  // namespace

void PushOriginMode() {
    if (!saved) {
        savedUseOrigin = ProgramMainSettings().useOrigin;
        savedRazirezo = ProgramMainSettings().razirezo;
        saved = true;
    }
    ProgramMainSettings().useOrigin = false;
    ProgramMainSettings().razirezo = false;
}

void PopOriginMode() {
    if (!saved) return;
    ProgramMainSettings().useOrigin = savedUseOrigin;
    ProgramMainSettings().razirezo = savedRazirezo;
    saved = false;
}

bool OriginModeSaved() {
    return saved;
}
