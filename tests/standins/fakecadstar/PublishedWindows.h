#pragma once
// The stand-in CADSTAR's windows as it publishes them in the desktop folder
// of the runtime folder, written apart from the exporter's reader so that a
// fault in either shows: one line a window, in the stand-ins' field coding
// (tests/standins/wire/LineFields.h),
//
//   W handle parent controlId class title visible enabled style [item...]
//
// with 1/0 for visible and enabled, numbers in decimal.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/RuntimeFolder.h"
#include "tests/standins/wire/LineFields.h"

namespace fake_cadstar {

// Window styles the exporter tests.
constexpr std::uint32_t kStyleChild = 0x40000000;      // WS_CHILD
constexpr std::uint32_t kStyleDialogControl = 0x0400;  // DS_CONTROL

struct PublishedWindow {
    std::uint64_t Handle = 0;
    std::uint64_t Parent = 0;  // 0 for a top-level window
    std::int32_t ControlId = 0;
    std::string ClassName;
    std::string Title;  // UTF-8
    bool Visible = true;
    bool Enabled = true;
    std::uint32_t Style = 0;
    std::vector<std::string> Items;  // a list box's lines
};

inline std::string FormatWindows(const std::vector<PublishedWindow>& windows) {
    std::string text;
    for (const PublishedWindow& window : windows) {
        std::vector<std::string> fields{"W",
                                        std::to_string(window.Handle),
                                        std::to_string(window.Parent),
                                        std::to_string(window.ControlId),
                                        window.ClassName,
                                        window.Title,
                                        window.Visible ? "1" : "0",
                                        window.Enabled ? "1" : "0",
                                        std::to_string(window.Style)};
        fields.insert(fields.end(), window.Items.begin(), window.Items.end());
        text += standin_wire::JoinLine(fields) + "\n";
    }
    return text;
}

// Where the editor publishes its windows, and where its automation server
// listens for the class id: folders of the runtime folder.
inline std::string DesktopFolder() {
    return mivra::platform::RuntimeSubfolder("desktop");
}
inline std::string AutomationEndpointPath(const std::string& classId) {
    const std::string folder = mivra::platform::RuntimeSubfolder("rot");
    return folder.empty() ? std::string() : folder + "/" + classId;
}

}  // namespace fake_cadstar
