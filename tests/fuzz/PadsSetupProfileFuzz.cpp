// Any bytes as a board's ODB++ set-up profile: the parse either refuses with
// a BridgeError or returns a stack-up whose copper count is that of a
// complete run 1..N and whose layer set is not empty; a second parse of the
// same bytes gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exporters/pads/PadsState.h"
#include "exporters/pads/SetupProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const pads_export::SetupProfile profile = pads_export::ParseOdbSetupProfile(text);
        if (profile.layerNames.empty() || profile.copperLayers < 1 || profile.copperLayers > 128) std::abort();
        if (!(pads_export::ParseOdbSetupProfile(text) == profile)) std::abort();
    } catch (const pads_export::BridgeError&) {
    }
    return 0;
}
