// The automation back end of release builds: no design tool of this kind
// runs on this system, so no running object is found and no class is
// registered; the routes refuse with their own sentences.
#include "exporters/pads/Automation.h"

namespace pads_export {

namespace {

class NoBackend : public AutomationBackend {
public:
    HResult GetActiveObject(const std::string&, std::shared_ptr<AutomationObject>&) override { return kUnavailable; }
    HResult CreateObject(const std::string&, std::shared_ptr<AutomationObject>&) override {
        return kClassNotRegistered;
    }
};

}  // namespace

AutomationBackend& DefaultBackend() {
    static NoBackend backend;
    return backend;
}

}  // namespace pads_export
