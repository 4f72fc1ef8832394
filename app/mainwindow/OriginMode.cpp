#include "app/mainwindow/OriginMode.h"

#include "app/mainwindow/ProgramMainSettings.h"

namespace {
bool savedUseOrigin = false;
bool saved = false;
}  // namespace

void PushOriginMode() {
    if (!saved) {
        savedUseOrigin = ProgramMainSettings().useOrigin;
        saved = true;
    }
    ProgramMainSettings().useOrigin = false;
}

void PopOriginMode() {
    if (!saved) return;
    ProgramMainSettings().useOrigin = savedUseOrigin;
    saved = false;
}

bool OriginModeSaved() {
    return saved;
}
