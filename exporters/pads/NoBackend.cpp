// The automation and window back ends of release builds: no design tool of this kind
// runs on this system, so no running object is found and no class is
// registered; the routes refuse with their own sentences.
#include "exporters/pads/Automation.h"
#include "exporters/pads/NativeUi.h"

namespace pads_export {

namespace {

// Both calls leave the shared_ptr out parameter as the caller passed it, so the HResult alone
// tells that no object was obtained.
class NoBackend : public AutomationBackend {
public:
    HResult GetActiveObject(const std::string&, std::shared_ptr<AutomationObject>&) override { return kUnavailable; }
    HResult CreateObject(const std::string&, std::shared_ptr<AutomationObject>&) override {
        return kClassNotRegistered;
    }
};

// Each query answers with the empty value of its return type: an empty list, nullopt, false, or 0
// as a window handle. Out parameters are not written either: Send leaves `text` alone and
// PromptButtons leaves `enabled` at the caller's value, so `enabled` means nothing when the count
// is 0.
class NoDesktop : public NativeDesktop {
public:
    std::vector<TopWindow> TopWindows(uint32_t) override { return {}; }
    std::vector<ChildWindow> Children(uint32_t, uint32_t) override { return {}; }
    std::optional<int64_t> Send(uint32_t, uint32_t, uint32_t, int64_t, std::string*) override { return std::nullopt; }
    bool Post(uint32_t, uint32_t, uint32_t, int64_t, int64_t) override { return false; }
    bool IsMinimised(uint32_t, uint32_t) override { return false; }
    // Doing nothing agrees with IsMinimised, which reports no window as minimised.
    void Restore(uint32_t, uint32_t) override {}
    std::optional<std::vector<std::string>> PromptLabels(uint32_t, uint32_t) override { return std::nullopt; }
    int PromptButtons(uint32_t, uint32_t, const std::string&, bool&) override { return 0; }
    bool InvokePromptButton(uint32_t, uint32_t, const std::string&) override { return false; }
    std::string FrameAutomationId(uint32_t, uint32_t) override { return {}; }
    std::vector<std::string> FindElements(uint32_t, uint32_t, const std::string&, int32_t, const std::string&) override {
        return {};
    }
    std::optional<ElementState> Element(uint32_t, const std::string&) override { return std::nullopt; }
    bool SetExpanded(uint32_t, const std::string&, bool) override { return false; }
    std::optional<ScreenPoint> ClickablePoint(uint32_t, const std::string&) override { return std::nullopt; }
    std::optional<ElementHit> ElementAtPoint(uint32_t, ScreenPoint) override { return std::nullopt; }
    uint32_t ForegroundWindow(uint32_t) override { return 0; }
    std::optional<ScreenPoint> ScreenToClient(uint32_t, uint32_t, ScreenPoint) override { return std::nullopt; }
};

}  // namespace

// The function-local static is built on the first call, which C++ makes thread-safe, and lives
// until the process exits, so callers may keep the reference but must not delete it. NoDesktop has
// no fields, so sharing one object carries no state between callers.
NativeDesktop& DefaultDesktop() {
    static NoDesktop desktop;
    return desktop;
}

// Same lifetime as DefaultDesktop's object: one stateless instance, shared by reference.
AutomationBackend& DefaultBackend() {
    static NoBackend backend;
    return backend;
}

}  // namespace pads_export
