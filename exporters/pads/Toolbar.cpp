/*
 * Switches the Layout window's toolbar from the default scheme to the O++ one by driving its
 * scheme selector, and leaves any other scheme the user chose alone. ActivateToolbar takes a lock
 * per process, ties the window to a verified executable and passes both to an Activation. Its Run
 * polls until the selector can be used, then holds the export lock while Select opens the list,
 * clicks the item with posted mouse messages and reads the result back. Since the user can act at
 * any moment, ownership, focus and value are checked again between the steps. Situations that
 * merely rule out switching are logged and end normally; broken expectations throw.
 */
#include "exporters/pads/Toolbar.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bridgecommon/HandoffTransport.h"
#include "exporters/pads/LayoutSession.h"
#include "exporters/pads/PadsState.h"
#include "exporters/pads/Windows.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessInventory.h"
#include "platform/VersionBlock.h"
#include "platform/TestSeams.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFrameId = "QApplication.TimberlineFrame";
constexpr const char* kSelectorId = "QApplication.TimberlineFrame.topBar.TOPBAR_SCHEMES_COMBO.SchemeSelectionCombobox";
constexpr const char* kItemId =
    "QApplication.TimberlineFrame.topBar.TOPBAR_SCHEMES_COMBO.SchemeSelectionCombobox.SchemeSelectionComboboxPopup";
constexpr const char* kCommandId = "QApplication.TimberlineFrame.topBar.Torvane_ODBPP";
// UI Automation control type ids. The O++ command is looked up as a check box, not as a button.
constexpr int32_t kComboBox = 50003, kListItem = 50007, kCheckBox = 50002;
constexpr const char* kDefaultScheme = "Standard Top Bar";
constexpr const char* kTargetScheme = "O++ Session";

// A named lock probed without waiting.
struct ExclusiveLock {
    explicit ExclusiveLock(const std::string& name) {
        const auto result = mutex.Create(name);
        if (result == mivra::platform::NamedMutex::Result::Failed) Fail("Cannot create toolbar lock.");
        // A name that could be opened but not newly created leaves `owned` false without throwing,
        // so callers must test it.
        owned = result == mivra::platform::NamedMutex::Result::Created;
    }
    mivra::platform::NamedMutex mutex;
    bool owned = false;
};

class Activation {
public:
    Activation(NativeDesktop& desktop, const bridge_handoff::ProcessHandle& process, uint32_t caller, uint32_t frame)
        : desktop_(desktop), process_(process), pid_(process.ProcessId()), caller_(caller), frame_(frame) {}

    // Closes the list on every way out once this object has opened it, after a successful
    // selection as well as after a failure.
    ~Activation() {
        if (expanded_) desktop_.SetExpanded(pid_, selector_, false);
    }

    void RequireOwnerAlive() {
        // A window that exists is not enough: its id may have passed to another process, so the
        // process id must match too.
        const auto belongs = [this](uint32_t window) {
            const std::optional<WindowFacts> facts = QueryWindow(window);
            return facts && facts->processId == pid_;
        };
        if (!process_.IsRunning() || !belongs(caller_) || !belongs(frame_))
            Fail("Layout closed before toolbar activation.");
    }

    // Only the frame itself counts; with another window of Layout in front, such as a dialog, this
    // is false.
    bool IsLayoutForeground() { return frame_ != 0 && desktop_.ForegroundWindow(pid_) == frame_; }

    // Returns an empty string when nothing matches, so that callers can poll. Two or more matches
    // throw, as picking one could act on the wrong control.
    std::string Find(const char* id, int32_t type, const std::string& name = {}) {
        const std::vector<std::string> found = desktop_.FindElements(pid_, frame_, id, type, name);
        if (found.size() >= 2) Fail("Ambiguous native toolbar control.");
        return found.empty() ? std::string() : found.front();
    }

    bool IsUsable(const std::string& element) {
        const std::optional<ElementState> state = desktop_.Element(pid_, element);
        return state && state->enabled && !state->offscreen;
    }

    std::string Value(const std::string& element) {
        const std::optional<ElementState> state = desktop_.Element(pid_, element);
        // The state is dereferenced right after this, so the call must not return for this failure
        // code.
        if (!state) CheckHResult(0x80040201, "Toolbar value");  // UIA_E_ELEMENTNOTAVAILABLE
        return state->value;
    }

    bool CommandVisible() {
        const std::string command = Find(kCommandId, kCheckBox);
        return !command.empty() && IsUsable(command);
    }

    void Run() {
        if (desktop_.FrameAutomationId(pid_, frame_) != kFrameId) Fail("Unexpected native toolbar frame.");
        const auto deadline = Clock::now() + std::chrono::milliseconds(ToolbarWaitMs());
        // Each round looks at the selector afresh, as it may not exist yet while Layout starts.
        // Only the default scheme in an enabled, foreground, unminimised frame leads on to the
        // selection; the other outcomes return from here or wait for the next round.
        for (;;) {
            RequireOwnerAlive();
            const std::string selector = Find(kSelectorId, kComboBox);
            if (!selector.empty() && IsUsable(selector)) {
                const std::string value = Value(selector);
                if (value == kTargetScheme) {
                    if (!CommandVisible()) Fail("Selected O++ toolbar has no visible O++ command.");
                    WriteBridgeLog("TOOLBAR already active; no action.");
                    return;
                }
                if (value != kDefaultScheme) {
                    WriteBridgeLog("TOOLBAR preserved user scheme: " + value);
                    return;
                }
                const std::optional<WindowFacts> frame = QueryWindow(frame_);
                if (IsLayoutForeground() && frame && frame->enabled && !desktop_.IsMinimised(pid_, frame_)) {
                    selector_ = selector;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            // Tested after the look and the sleep, so even a very short wait gets one full
            // attempt. Running out of time is logged, not thrown.
            if (Clock::now() >= deadline) {
                WriteBridgeLog(
                    "TOOLBAR deferred: no foreground ready PCB within 15 seconds; select O++ Session manually.");
                return;
            }
        }
        // Taken only after the wait, so that up to 15 seconds of polling do not keep an export
        // out, and held until Select is done.
        ExclusiveLock exportLock("PadsOdbExport.Export");
        std::error_code error;
        const bool pending = exportLock.owned && fs::exists(PendingGuardPath(), error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("exists", PendingGuardPath(), error);
        if (!exportLock.owned || pending) {
            WriteBridgeLog("TOOLBAR skipped: export/recovery pending.");
            return;
        }
        Select();
    }

private:
    void Select() {
        const std::optional<ElementState> state = desktop_.Element(pid_, selector_);
        // An open list means that someone is using it, and clicking or closing it would interfere
        // with them.
        if (!state || state->expanded) Fail("Toolbar selector is already in use.");
        if (!desktop_.SetExpanded(pid_, selector_, true)) CheckHResult(0x80004005, "Toolbar expand");
        // Set only after the expansion worked, so the destructor does not close a list that this
        // object did not open.
        expanded_ = true;

        std::string item;
        const auto itemDeadline = Clock::now() + std::chrono::milliseconds(3000);
        for (;;) {
            RequireOwnerAlive();
            if (!IsLayoutForeground()) Fail("Toolbar focus changed while opening selector.");
            item = Find(kItemId, kListItem, kTargetScheme);
            if (!item.empty() && IsUsable(item)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            if (Clock::now() >= itemDeadline) Fail("O++ Session is missing from the native selector.");
        }
        // The scheme may have changed while the list was opening; a user's new choice must not be
        // overwritten.
        if (Value(selector_) != kDefaultScheme) Fail("Toolbar changed during selection; no click sent.");

        if (!IsUsable(item) || !IsLayoutForeground()) Fail("Toolbar selection deferred: Layout is not foreground.");
        const std::optional<ScreenPoint> point = desktop_.ClickablePoint(pid_, item);
        if (!point) Fail("Toolbar item has no clickable point.");
        // The click goes to a screen position, so whatever lies there is asked for first. Name,
        // id, process and type must all be the item's own, or something covers it.
        const std::optional<ElementHit> hit = desktop_.ElementAtPoint(pid_, *point);
        if (!hit) CheckHResult(0x80040201, "Toolbar hit test");
        if (hit->name != kTargetScheme || hit->automationId != kItemId || hit->processId != pid_ ||
            hit->controlType != kListItem)
            Fail("Toolbar item is obscured or changed; no click sent.");
        const std::optional<WindowFacts> popup = QueryWindow(hit->window);
        if (!popup || popup->processId != pid_) Fail("Toolbar popup belongs to another process.");
        const std::optional<ScreenPoint> client = desktop_.ScreenToClient(pid_, hit->window, *point);
        // The cast turns a negative coordinate into a huge one (-1 becomes 4294967295), so one
        // comparison refuses both ends. What passes fits in 15 bits, and x cannot spill into y
        // when they are packed.
        if (!client || static_cast<uint32_t>(client->x) > 32767 || static_cast<uint32_t>(client->y) > 32767)
            Fail("Invalid toolbar item coordinates.");
        const std::optional<WindowFacts> still = QueryWindow(hit->window);
        if (!IsLayoutForeground() || !still || still->processId != pid_) Fail("Toolbar focus changed; no click sent.");
        // Mouse messages carry y in the high and x in the low 16 bits: x 10 and y 20 give 20 *
        // 65536 + 10 = 1310730.
        const int64_t packed = (static_cast<int64_t>(client->y) << 16) | client->x;
        if (!desktop_.Post(pid_, hit->window, wm::kLButtonDown, wm::kLButtonFlag, packed))
            Fail("Cannot select toolbar item.");
        if (!desktop_.Post(pid_, hit->window, wm::kLButtonUp, 0, packed)) Fail("Cannot release toolbar item.");

        const auto readDeadline = Clock::now() + std::chrono::milliseconds(3000);
        for (;;) {
            RequireOwnerAlive();
            // Posting the click does not prove that it took effect. Success needs both the new
            // value and a visible command, polled for up to 3 seconds.
            if (Value(selector_) == kTargetScheme && CommandVisible()) {
                WriteBridgeLog("TOOLBAR activated O++ Session; one visible O++; no export.");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            if (Clock::now() >= readDeadline)
                Fail("Native toolbar selection did not pass readback; no export attempted.");
        }
    }

    NativeDesktop& desktop_;
    const bridge_handoff::ProcessHandle& process_;  // bound to Layout's process, whatever reuses its id
    uint32_t pid_, caller_, frame_;
    std::string selector_;
    bool expanded_ = false;
};

}  // namespace

void VerifyToolbarOwner(const std::string& executable) {
    if (executable.empty()) Fail("Cannot identify toolbar owner executable.");
    std::error_code error;
    // Compares the files themselves, not their spelling, so another path to the same executable
    // passes. A path that cannot be examined is refused.
    if (!fs::equivalent(executable, PadsLayoutExecutable(), error) || error)
        Fail("Toolbar owner is not the tested PADS Pro Essentials Layout.");
    const mivra::platform::VersionBlock block = mivra::platform::ReadVersionBlock(executable);
    if (block.status == mivra::platform::VersionBlockStatus::CannotRead ||
        block.status == mivra::platform::VersionBlockStatus::NoBlock)
        Fail("Cannot read native executable version.");
    if (block.status != mivra::platform::VersionBlockStatus::Ok) Fail("Invalid native executable version.");
    // A block without a FileVersion entry gives an empty optional, which differs from the expected
    // version and is refused as well.
    if (mivra::platform::VersionBlockValue(block.text, "FileVersion") != std::optional<std::string>(kToolbarFileVersion))
        Fail("Toolbar is verified only for Layout executable 126.0.2896.9496.");
}

int ToolbarWaitMs() {
    const char* test = mivra::platform::TestSeamValue("MIVRA_TEST_PADS_TOOLBAR_WAIT_MS");
    // Text that is not a number gives 0, and zero or a negative value falls back to 15000; "200"
    // waits 200 ms.
    const int value = test ? std::atoi(test) : 0;
    return value > 0 ? value : 15000;
}

void ActivateToolbar(uint32_t processId, uint32_t callerWindow, NativeDesktop& desktop) {
    // The process id in the name lets two Layout processes be handled side by side, while a second
    // request for the same one is skipped.
    ExclusiveLock toolbarLock("PadsOdbExport.Toolbar." + std::to_string(processId));
    if (!toolbarLock.owned) {
        WriteBridgeLog("TOOLBAR skipped: request already running.");
        return;
    }
    // The caller window is Layout's frame (its own root window).
    const uint32_t frame = callerWindow;
    const std::optional<WindowFacts> facts = QueryWindow(frame);
    if (!facts || facts->processId != processId) Fail("Toolbar frame no longer exists.");
    // Opened before the executable is read, so that if Layout ends in between, the first
    // RequireOwnerAlive notices it through this handle.
    const bridge_handoff::ProcessHandle handle = bridge_handoff::ProcessHandle::Open(processId);
    if (!handle.IsOpen()) Fail("Cannot monitor toolbar owner.");
    const std::optional<mivra::platform::ProcessInfo> process = mivra::platform::ReadProcess(processId);
    // An unreadable process or a deleted executable is passed as an empty path, which
    // VerifyToolbarOwner refuses.
    VerifyToolbarOwner(!process || process->executableDeleted ? std::string() : process->executablePath);
    WriteBridgeLog("TOOLBAR caller=" + std::to_string(callerWindow) + " pid=" + std::to_string(processId) +
                   " native exe=" + kToolbarFileVersion);
    // Declared after the lock and the handle and so destroyed before them: it keeps a reference to
    // the handle, and its destructor may still have to close the list.
    Activation activation(desktop, handle, callerWindow, frame);
    activation.Run();
}

}  // namespace pads_export
