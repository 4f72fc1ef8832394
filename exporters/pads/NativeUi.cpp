/*
 * Operates the editor's windows from outside: it waits for dialogs, finds their controls, presses
 * buttons, reads and writes fields, and answers prompts. Lookups go through the desktop held by
 * the Editor value, and messages pass through SendChecked or PostChecked, which first confirm that
 * the window still belongs to the editor's process. Missing, duplicate or unresponsive windows end
 * in Fail rather than a guess. Waiting goes through WaitUntil, which also watches the run folder
 * for a cancel request.
 */
#include "exporters/pads/NativeUi.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "exporters/pads/PadsState.h"
#include "exporters/pads/Windows.h"

namespace pads_export::native_ui {

namespace {

// Also sets how often a condition is tried: a 3000 ms limit allows at most 50 tests.
constexpr int kPollMs = 60;

}  // namespace

// Each round looks for the cancel file first, then tests the condition, then sleeps, then checks
// the deadline. The condition is therefore tried at least once, even with a limit of 0, and a
// cancel request wins over a condition that has just become true.
void WaitUntil(const Editor& editor, const std::function<bool()>& condition, int limitMs, const std::string& message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        std::error_code error;
        const bool cancelled = std::filesystem::exists(editor.run + "/cancel-requested.txt", error);
        // A missing file is the normal case. Other errors are thrown, because a cancel request
        // might otherwise go unnoticed.
        if (error && error != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("exists", editor.run + "/cancel-requested.txt", error);
        if (cancelled) Fail("Export cancelled by launcher timeout; no handoff.");
        if (condition()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (std::chrono::steady_clock::now() >= deadline) Fail(message);
    }
}

// Returns 0 when no visible dialog has the title, so callers can poll. The class name is the
// standard Windows dialog class, which keeps other windows with the same title out.
uint32_t FindProcessDialog(const Editor& editor, const std::string& title) {
    uint32_t found = 0;
    for (const TopWindow& window : editor.desktop->TopWindows(editor.processId)) {
        if (!window.visible || window.className != "#32770" || window.title != title) continue;
        if (found != 0) Fail("Duplicate native output dialog.");
        found = window.handle;
    }
    return found;
}

uint32_t WaitForDialog(const Editor& editor, const std::string& title) {
    uint32_t dialog = 0;
    WaitUntil(
        editor, [&] { return (dialog = FindProcessDialog(editor, title)) != 0; }, 8000,
        "Native output dialog did not open. Close any native prompt; no handoff.");
    return dialog;
}

// Window handles can be reused after a window closes, so ownership is asked for again before each
// message instead of being remembered.
void RequireOwner(const Editor& editor, uint32_t window) {
    const std::optional<WindowFacts> facts = QueryWindow(window);
    if (!facts || facts->processId != editor.processId)
        Fail("Native window no longer belongs to the selected PCB editor.");
}

// Waits for the control's answer and returns it. No result means the control did not respond,
// which is different from a result of 0.
int64_t SendChecked(const Editor& editor, uint32_t window, uint32_t message, int64_t wParam, std::string* text) {
    RequireOwner(editor, window);
    const std::optional<int64_t> result = editor.desktop->Send(editor.processId, window, message, wParam, text);
    if (!result) Fail("Native control stopped responding; output retained, no handoff.");
    return *result;
}

// Queues the message and returns without the control's answer, so a caller that needs the effect
// must wait for it separately.
void PostChecked(const Editor& editor, uint32_t window, uint32_t message, int64_t wParam) {
    RequireOwner(editor, window);
    if (!editor.desktop->Post(editor.processId, window, message, wParam)) Fail("Cannot send native command.");
}

// Matches both id and class, and scans all children so that a second match is refused. Unlike
// FindProcessDialog it never returns 0: a missing control fails at once.
uint32_t FindDialogControl(const Editor& editor, uint32_t dialog, int32_t id, const std::string& className) {
    uint32_t found = 0;
    for (const ChildWindow& child : editor.desktop->Children(editor.processId, dialog)) {
        if (child.id != id || child.className != className) continue;
        if (found != 0) Fail("Ambiguous native control.");
        found = child.handle;
    }
    if (found == 0) Fail("Inspected native control is missing.");
    return found;
}

// Checks that the button is enabled, then posts the click; the dialog may not have reacted yet
// when this returns.
void PressButton(const Editor& editor, uint32_t dialog, int32_t id) {
    const uint32_t button = FindDialogControl(editor, dialog, id, "Button");
    const std::optional<WindowFacts> facts = QueryWindow(button);
    if (!facts || !facts->enabled) Fail("Native action is disabled.");
    PostChecked(editor, button, wm::kClick, 0);
}

void SetCheckbox(const Editor& editor, uint32_t dialog, int32_t id, bool checked) {
    const uint32_t box = FindDialogControl(editor, dialog, id, "Button");
    const int64_t state = SendChecked(editor, box, wm::kGetCheck, 0);
    // Only plain off and on are handled; an indeterminate state or an error value is refused.
    if (state != 0 && state != 1) Fail("Unknown checkbox state.");
    // A box already in the wanted state is left alone, since a click would toggle it away. With
    // state 0 and checked true, the comparison is false and the click goes ahead.
    if ((state == 1) == checked) return;
    PressButton(editor, dialog, id);
    // The click was only posted, so the new state is polled until it shows.
    WaitUntil(
        editor, [&] { return SendChecked(editor, box, wm::kGetCheck, 0) == (checked ? 1 : 0); }, 3000,
        "Native checkbox change failed.");
}

std::string ReadComboText(const Editor& editor, uint32_t dialog, int32_t id) {
    const uint32_t combo = FindDialogControl(editor, dialog, id, "ComboBox");
    const int64_t index = SendChecked(editor, combo, wm::kGetCurSel, 0);
    if (index < 0) Fail("No native option selected.");
    const int64_t length = SendChecked(editor, combo, wm::kGetLbTextLen, index);
    // The unsigned cast lets one comparison refuse negative error values too: -1 becomes a huge
    // number.
    if (static_cast<uint64_t>(length) >= 2048) Fail("Native option exceeds limit.");
    std::string text;
    SendChecked(editor, combo, wm::kGetLbText, index, &text);
    // Cuts at the first NUL or at the reported length, whichever comes first. Without a NUL, find
    // gives the largest size_t value and the length decides.
    return text.substr(0, std::min(text.find('\0'), static_cast<size_t>(length)));
}

std::string ReadEditText(const Editor& editor, uint32_t edit) {
    const int64_t length = SendChecked(editor, edit, wm::kGetTextLength, 0);
    if (length < 0 || length >= 32768) Fail("Native text exceeds limit.");
    std::string text;
    // The extra 1 leaves room for the terminating NUL, which the next line cuts off.
    SendChecked(editor, edit, wm::kGetText, length + 1, &text);
    return text.substr(0, text.find('\0'));
}

// Writes the text and reads it back, so a control that shortens or alters the path is caught
// before the dialog uses it. The copy is needed because Send takes a pointer to a modifiable
// string.
void SetEditText(const Editor& editor, uint32_t dialog, int32_t id, const std::string& text) {
    const uint32_t edit = FindDialogControl(editor, dialog, id, "Edit");
    std::string written = text;
    SendChecked(editor, edit, wm::kSetText, 0, &written);
    if (ReadEditText(editor, edit) != text) Fail("Native path readback mismatch.");
}

// Reports how far the prompt has come: no window, a window whose labels cannot be read yet, or a
// readable prompt with or without text. The incomplete states are returned rather than failed, so
// a caller can look again; two matching windows or two labels are refused.
NativePrompt FindPrompt(const Editor& editor) {
    NativePrompt prompt;
    for (const TopWindow& window : editor.desktop->TopWindows(editor.processId)) {
        if (!window.visible || window.title != "PADS Pro Layout" || window.className.size() < 2 ||
            window.className.compare(0, 2, "Qt") != 0)
            continue;
        if (prompt.promptWindow != 0) Fail("Ambiguous native prompt.");
        prompt.promptWindow = window.handle;
    }
    if (prompt.promptWindow == 0) return prompt;
    const std::optional<std::vector<std::string>> labels =
        editor.desktop->PromptLabels(editor.processId, prompt.promptWindow);
    if (!labels) return prompt;
    prompt.promptElement = true;
    if (labels->size() >= 2) Fail("Duplicate native prompt text.");
    if (labels->size() == 1) prompt.promptText = labels->front();
    return prompt;
}

// Accepts only a prompt that FindPrompt returned with its text filled in. The named button must
// exist exactly once and be enabled, so neither a missing nor a repeated button leads to a press.
void PressPromptButton(const Editor& editor, const NativePrompt& prompt, const std::string& name) {
    RequireOwner(editor, prompt.promptWindow);
    if (!prompt.promptElement || prompt.promptText.empty()) Fail("Native prompt not ready.");
    bool enabled = false;
    if (editor.desktop->PromptButtons(editor.processId, prompt.promptWindow, name, enabled) != 1)
        Fail("Native confirmation button is not unique.");
    if (!enabled) Fail("Native confirmation is disabled.");
    if (!editor.desktop->InvokePromptButton(editor.processId, prompt.promptWindow, name))
        Fail("Native confirmation invoke failed (0x80004005).");
}

}  // namespace pads_export::native_ui
