#pragma once
// What the system information page shows about the computer, from a
// collected system snapshot (app/core/SysInfo.h): the CPU and processor
// count, the distribution and kernel, the memory figures.  "Admin rights" is
// the snapshot's administrator flag; there is no elevation, so the token
// text is always "UAC:OFF".

#include <string>

#include "app/core/SysInfo.h"

// The memo of the system information page, lines ended by CR LF.
std::string SystemInfoText();
