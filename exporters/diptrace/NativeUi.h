#pragma once
// The windows, menus and memory of another process, as the exporter drives
// DipTrace through them: top-level windows and their controls (class, text,
// visible, enabled), menus by position, messages sent with a time-out or
// posted, and blocks of the other process's memory for the messages that
// take an address there.
//
// DipTrace's windows are Win32 windows, which have no Linux counterpart; the
// process answers these requests on the socket NativeUiSocketPath(pid).  On a
// machine where nothing answers, the process has no windows, every send gets
// no answer and every memory request fails, so each step refuses with its
// own sentence.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace native_ui {

using WindowId = std::uint64_t;  // 0 is none
using RemoteAddress = std::uint64_t;

struct WindowInfo {
    WindowId id = 0;
    WindowId parent = 0;  // 0 for a top-level window
    std::string className;
    std::string text;  // at most 4,096 characters
    bool visible = false;
    bool enabled = false;
    long controlId = 0;
};

struct MenuItem {
    std::string text;      // at most 32 characters
    std::uint64_t id = 0;  // command identifier; 0 for a submenu or separator
    unsigned state = 0;    // kMfGrayed, kMfDisabled, kMfSeparator
    std::uint64_t submenu = 0;
};

class Desktop {
public:
    explicit Desktop(std::uint32_t pid);

    std::uint32_t ProcessId() const { return pid_; }
    // The process's top-level windows, visible or not, in enumeration order.
    std::vector<WindowInfo> TopLevelWindows() const;
    // The visible top-level windows.
    std::vector<WindowInfo> VisibleTopLevelWindows() const;
    // Every descendant of the window, in enumeration order.
    std::vector<WindowInfo> Descendants(WindowId window) const;
    // The window's present state; nothing when it no longer exists.
    std::optional<WindowInfo> Window(WindowId window) const;

    // The window's menu bar (0: none), a menu's item count (-1 when the menu
    // is gone) and one item by position (nothing when there is none).
    std::uint64_t Menu(WindowId window) const;
    int MenuItemCount(std::uint64_t menu) const;
    std::optional<MenuItem> MenuItemAt(std::uint64_t menu, int position) const;

    // SendMessageTimeout with abort-if-hung and 2,000 ms: the result, or
    // nothing when the window did not answer.
    std::optional<std::int64_t> Send(WindowId window, unsigned message, std::uint64_t wparam,
                                     std::uint64_t lparam) const;
    // A message that fills a text buffer of `capacity` characters in the
    // caller (WM_GETTEXT, CB_GETLBTEXT): its text, or nothing without answer.
    std::optional<std::string> SendForText(WindowId window, unsigned message, std::uint64_t wparam,
                                           size_t capacity) const;
    // PostMessage: false when the window does not exist.
    bool Post(WindowId window, unsigned message, std::uint64_t wparam, std::uint64_t lparam) const;

    // The other process's memory (VirtualAllocEx and friends): 0 on failure.
    RemoteAddress Allocate(size_t size) const;
    bool WriteMemory(RemoteAddress address, const std::string& bytes) const;
    std::optional<std::string> ReadMemory(RemoteAddress address, size_t size) const;
    void Free(RemoteAddress address) const;

    // One request and its reply fields ("ok" dropped); nothing when the
    // process does not answer or refuses.  `hung` tells a "hung" reply.
    std::optional<std::vector<std::string>> Request(const std::vector<std::string>& fields, bool* hung = nullptr) const;

private:
    std::uint32_t pid_;
};

// A block of the other process's memory, released with its owner.
class RemoteBuffer {
public:
    RemoteBuffer(const Desktop& desktop, size_t size);
    ~RemoteBuffer();
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    RemoteAddress Address() const { return address_; }

private:
    const Desktop& desktop_;
    RemoteAddress address_ = 0;
};

}  // namespace native_ui
