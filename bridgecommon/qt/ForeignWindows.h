#pragma once
// What the progress window asks about the design tool's windows (other
// programs' top-level windows): whether one exists and is viewable or
// minimised, its process, its owner, the active window, its place on the
// screen.  The X server answers through xcb and the window-manager hints
// (EWMH); tests put a fake in its place.

#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bridge_progress {

// An X11 window id; 0 is none.
using OwnerWindow = uint32_t;

class ForeignWindows {
public:
    virtual ~ForeignWindows() = default;
    // Whether any window can be asked about (false without an X display).
    virtual bool IsOpen() const = 0;
    // Nothing when there is no such window; else whether it is viewable.
    virtual std::optional<bool> Viewable(OwnerWindow window) = 0;
    virtual bool IsMinimised(OwnerWindow window) = 0;
    // The process the window names (_NET_WM_PID); 0 when none.
    virtual uint32_t ProcessOf(OwnerWindow window) = 0;
    // The window it is transient for; 0 when none.
    virtual OwnerWindow OwnerOf(OwnerWindow window) = 0;
    virtual OwnerWindow ActiveWindow() = 0;
    // Its rectangle on the root window.
    virtual std::optional<QRect> RootRect(OwnerWindow window) = 0;
    virtual std::vector<OwnerWindow> TopLevelWindows() = 0;
    virtual void SetTransientFor(OwnerWindow window, OwnerWindow owner) = 0;
};

// The last owner up the transient-for chain (at most 32 steps).
OwnerWindow RootOwner(ForeignWindows& windows, OwnerWindow window);

// The X server's windows (IsOpen() false when the toolkit does not run on
// xcb or no connection can be made).
std::unique_ptr<ForeignWindows> MakeX11Windows();

}  // namespace bridge_progress
