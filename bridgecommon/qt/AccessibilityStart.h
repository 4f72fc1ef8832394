#pragma once
// The bridge programs' start of the desktop's accessibility bridge.

namespace bridge_ui {

// Starts the toolkit's accessibility bridge now, on the GUI thread, instead
// of at the first window or event loop.  Call once after the application
// object is made.
//
// On X11 the bridge opens a session-bus connection, which starts the
// toolkit's own D-Bus thread; a short-lived program can end while that
// thread is still finishing, and the leak check of a sanitizer build then
// reports the thread's own records.  They belong to the toolkit and are
// freed by no call of ours, so in a sanitizer build the bridge's start is
// kept out of the leak check; everything else still is checked.
void StartAccessibility();

}  // namespace bridge_ui
