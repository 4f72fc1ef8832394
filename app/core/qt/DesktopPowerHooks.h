#pragma once
// Keeping the machine awake and the screen saver away on a freedesktop
// desktop: an inhibitor lock of the login manager (system bus) against sleep
// and idle, and the session's screen-saver inhibit for the display.  Where
// there is no bus or no such service, the requests answer false and nothing
// else happens.  Power throttling has no counterpart here.

// Installs the hooks of ProcessEnvironment.h.
void InstallDesktopPowerHooks();
