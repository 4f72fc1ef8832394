#include "exporters/pads/Windows.h"

#include <fstream>

#include "platform/RuntimeFolder.h"

namespace pads_export {

namespace {

WindowQuery& InstalledQuery() {
    static WindowQuery query;
    return query;
}

std::optional<WindowFacts> StandinDesktopWindow(uint32_t window) {
#ifdef MIVRA_PADS_TOOLHOST
    const std::string folder = mivra::platform::RuntimeSubfolder("desktop");
    if (folder.empty()) return std::nullopt;
    std::ifstream in(folder + "/" + std::to_string(window));
    WindowFacts facts;
    int enabled = 1;
    // Both numbers must parse: "4242 0" gives process 4242, disabled, while "4242" alone or a
    // missing file gives nothing and leaves the callback to answer.
    if (in >> facts.processId >> enabled) {
        facts.enabled = enabled != 0;
        return facts;
    }
#else
    (void)window;
#endif
    return std::nullopt;
}

}  // namespace

void SetWindowQuery(WindowQuery query) {
    InstalledQuery() = std::move(query);
}

std::optional<WindowFacts> QueryWindow(uint32_t window) {
    if (window == 0) return std::nullopt;
    if (auto facts = StandinDesktopWindow(window)) return facts;
    if (InstalledQuery()) return InstalledQuery()(window);
    return std::nullopt;
}

}  // namespace pads_export
