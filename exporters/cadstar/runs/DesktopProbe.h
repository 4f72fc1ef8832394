#pragma once
// What the exporter sees of the design tool's windows: its dialogs with their
// controls, the windows it showed since the last look, clicks posted to a
// button, and the exit codes of the exporter processes the tool started.
//
// Linux has no generic way to read another program's dialog controls, so the
// design tool's side publishes its windows in the desktop folder of the
// runtime folder (one set of files per process, below); a machine where no
// program publishes there has no such windows, and the exporter then finds no
// CADSTAR dialog at all.
//
// Files of process <pid> in DesktopFolder():
//   <pid>.windows  every window of the process, one per line (replaced whole):
//                  "W" handle parent control-id class title visible enabled
//                  style [list-box line ...], fields as in bridgecommon/AutomationWire.h;
//                  top-level windows before their children, in z-order
//   <pid>.shown    handles of windows as they were shown, one per line
//   <pid>.clicks   handles of buttons clicked by others, one per line
//   <pid>.exits    "pid<TAB>code" of the exporter processes it started

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cadstar {

// Window styles the exporter tests.
constexpr std::uint32_t kStyleChild = 0x40000000;         // WS_CHILD
constexpr std::uint32_t kStyleDialogControl = 0x0400;     // DS_CONTROL
constexpr std::uint32_t kListOwnerDrawFixed = 0x0010;     // LBS_OWNERDRAWFIXED
constexpr std::uint32_t kListOwnerDrawVariable = 0x0020;  // LBS_OWNERDRAWVARIABLE
constexpr std::uint32_t kListHasStrings = 0x0040;         // LBS_HASSTRINGS

struct DesktopWindow {
    std::uint64_t Handle = 0;
    std::uint32_t ProcessId = 0;
    std::uint64_t Parent = 0;  // 0 for a top-level window
    std::int32_t ControlId = 0;
    std::string ClassName;
    std::string Title;  // UTF-8
    bool Visible = false;
    bool Enabled = false;
    std::uint32_t Style = 0;
    std::vector<std::string> Items;  // a list box's lines
};

// A visible, enabled window as the design tool's side publishes it.
DesktopWindow ShownWindow(std::uint64_t handle, std::uint32_t processId, std::uint64_t parent, std::int32_t controlId,
                          std::string className, std::string title, std::uint32_t style);

class DesktopProbe {
public:
    virtual ~DesktopProbe() = default;
    // Every window of every process now, top-level windows before their
    // children.
    virtual std::vector<DesktopWindow> Windows() = 0;
    // Handles shown by the process since the last call.
    virtual std::vector<std::uint64_t> DrainShown(std::uint32_t processId) = 0;
    // Posts a click to the button; false when it cannot be delivered.
    virtual bool PostClick(const DesktopWindow& button) = 0;
    // The exporter processes that parent started and that have ended, with
    // their exit codes.
    virtual std::map<std::uint32_t, std::uint32_t> ExporterExits(std::uint32_t parentId) = 0;
};

// <runtime folder>/desktop (created when missing); empty when there is none.
std::string DesktopFolder();

// The probe over the published windows of DesktopFolder().
std::unique_ptr<DesktopProbe> OpenDesktopProbe();

// The text of a "<pid>.windows" file and back.
std::string FormatDesktopWindows(const std::vector<DesktopWindow>& windows);
std::vector<DesktopWindow> ParseDesktopWindows(std::string_view text, std::uint32_t processId);

}  // namespace cadstar
