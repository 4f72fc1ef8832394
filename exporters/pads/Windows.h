#pragma once
// Facts about a window of another program, named by the handle that PADS
// passes on the command line (--caller-hwnd) or that Layout's automation
// gives (Gui.HWND).  Test builds first ask the stand-in editor's desktop
// (<runtime>/desktop/<handle>: "pid enabled"); then the back end the program
// installs (the X server's window properties), if any.

#include <cstdint>
#include <functional>
#include <optional>

namespace pads_export {

struct WindowFacts {
    uint32_t processId = 0;
    bool enabled = true;
};

using WindowQuery = std::function<std::optional<WindowFacts>(uint32_t window)>;

// Installs the program's own back end (none by default).
void SetWindowQuery(WindowQuery query);

// Nothing when there is no such window.
std::optional<WindowFacts> QueryWindow(uint32_t window);

}  // namespace pads_export
