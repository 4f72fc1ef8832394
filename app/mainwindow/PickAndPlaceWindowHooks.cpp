/*
 * Keeps one set of window hooks for the process and reads a missing isOpen hook as a closed
 * window.
 */
#include "app/mainwindow/PickAndPlaceWindowHooks.h"

PickAndPlaceWindowHooks& PickAndPlaceWindow() {
    static PickAndPlaceWindowHooks hooks;
    return hooks;
}

bool PickAndPlaceWindowIsOpen() {
    const PickAndPlaceWindowHooks& hooks = PickAndPlaceWindow();
    return hooks.isOpen && hooks.isOpen();
}
