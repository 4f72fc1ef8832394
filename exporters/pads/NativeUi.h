#pragma once
// The editor's windows as the dialog route drives them: top-level windows
// and dialog controls of one process, messages sent (with a time limit) or
// posted to them, and the UI Automation view of the editor's message boxes.
// Every helper checks first that the window still belongs to the editor.
//
// The windows come through a `NativeDesktop`: the stand-in editor's in test
// builds; release builds have none (no window of the editor is ever found).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pads_export {

// Window messages the route sends (their Windows numbers).
namespace wm {
inline constexpr uint32_t kSetText = 0x000C, kGetText = 0x000D, kGetTextLength = 0x000E, kCommand = 0x0111;
inline constexpr uint32_t kGetCheck = 0x00F0, kClick = 0x00F5;
inline constexpr uint32_t kGetLbText = 0x0148, kGetCurSel = 0x0147, kGetLbTextLen = 0x0149;
inline constexpr uint32_t kLButtonDown = 0x0201, kLButtonUp = 0x0202, kLButtonFlag = 0x0001;
}  // namespace wm

struct TopWindow {
    uint32_t handle = 0;
    std::string className;
    std::string title;
    bool visible = false;
};

struct ChildWindow {
    uint32_t handle = 0;
    int32_t id = 0;
    std::string className;
};

// An element of the editor's UI Automation tree as a hit test names it.
struct ElementHit {
    std::string name, automationId;
    uint32_t processId = 0;
    int32_t controlType = 0;
    uint32_t window = 0;  // the window under the point
};

struct ElementState {
    bool enabled = false;
    bool offscreen = true;
    std::string value;  // the value pattern's value
    bool expanded = false;
};

struct ScreenPoint {
    int32_t x = 0, y = 0;
};

class NativeDesktop {
public:
    virtual ~NativeDesktop() = default;
    virtual std::vector<TopWindow> TopWindows(uint32_t processId) = 0;
    virtual std::vector<ChildWindow> Children(uint32_t processId, uint32_t window) = 0;
    // The result, or nothing when the window did not answer in time.
    // `text` carries a message's text in (WM_SETTEXT) or out (WM_GETTEXT,
    // CB_GETLBTEXT).
    virtual std::optional<int64_t> Send(uint32_t processId, uint32_t window, uint32_t message, int64_t wParam,
                                        std::string* text) = 0;
    virtual bool Post(uint32_t processId, uint32_t window, uint32_t message, int64_t wParam, int64_t lParam = 0) = 0;
    virtual bool IsMinimised(uint32_t processId, uint32_t window) = 0;
    virtual void Restore(uint32_t processId, uint32_t window) = 0;
    // The names of the message box's label elements; nothing when its
    // automation element cannot be had.
    virtual std::optional<std::vector<std::string>> PromptLabels(uint32_t processId, uint32_t window) = 0;
    // How many buttons of that name the message box has; `enabled` of the
    // first.
    virtual int PromptButtons(uint32_t processId, uint32_t window, const std::string& name, bool& enabled) = 0;
    virtual bool InvokePromptButton(uint32_t processId, uint32_t window, const std::string& name) = 0;

    // The toolbar's view through UI Automation: elements named by opaque
    // texts.
    virtual std::string FrameAutomationId(uint32_t processId, uint32_t frame) = 0;
    virtual std::vector<std::string> FindElements(uint32_t processId, uint32_t frame, const std::string& automationId,
                                                  int32_t controlType, const std::string& name) = 0;
    virtual std::optional<ElementState> Element(uint32_t processId, const std::string& element) = 0;
    virtual bool SetExpanded(uint32_t processId, const std::string& element, bool expanded) = 0;
    virtual std::optional<ScreenPoint> ClickablePoint(uint32_t processId, const std::string& element) = 0;
    virtual std::optional<ElementHit> ElementAtPoint(uint32_t processId, ScreenPoint point) = 0;
    virtual uint32_t ForegroundWindow(uint32_t processId) = 0;
    virtual std::optional<ScreenPoint> ScreenToClient(uint32_t processId, uint32_t window, ScreenPoint point) = 0;
};

NativeDesktop& DefaultDesktop();

namespace native_ui {

struct NativePrompt {
    uint32_t promptWindow = 0;
    std::string promptText;
    bool promptElement = false;
};

// The editor: its process and the desktop it shows its windows on; the
// run folder whose cancel-requested.txt every wait tests.
struct Editor {
    NativeDesktop* desktop = nullptr;
    uint32_t processId = 0;
    std::string run;
};

void WaitUntil(const Editor& editor, const std::function<bool()>& condition, int limitMs, const std::string& message);
uint32_t FindProcessDialog(const Editor& editor, const std::string& title);
uint32_t WaitForDialog(const Editor& editor, const std::string& title);
void RequireOwner(const Editor& editor, uint32_t window);
int64_t SendChecked(const Editor& editor, uint32_t window, uint32_t message, int64_t wParam, std::string* text = nullptr);
void PostChecked(const Editor& editor, uint32_t window, uint32_t message, int64_t wParam);
uint32_t FindDialogControl(const Editor& editor, uint32_t dialog, int32_t id, const std::string& className);
void PressButton(const Editor& editor, uint32_t dialog, int32_t id);
void SetCheckbox(const Editor& editor, uint32_t dialog, int32_t id, bool checked);
std::string ReadComboText(const Editor& editor, uint32_t dialog, int32_t id);
std::string ReadEditText(const Editor& editor, uint32_t edit);
void SetEditText(const Editor& editor, uint32_t dialog, int32_t id, const std::string& text);
NativePrompt FindPrompt(const Editor& editor);
void PressPromptButton(const Editor& editor, const NativePrompt& prompt, const std::string& name);

}  // namespace native_ui

}  // namespace pads_export
