// A profile resource text comes from the user's Altium profile and may be
// anything: reading must never fail other than with a message, an install
// that succeeds must validate, and removing it again must validate too.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/altium/RcsRegistration.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    altium_registration::Rcs rcs;
    std::string error;
    const bool parsed = altium_registration::TokenizeRcs(text, rcs, error, true);
    Check(parsed == error.empty());

    const altium_registration::Spec spec{"C:\\Mivra\\Export.PrjScr", "C:\\i.png", "It's", "PCBStandard", "PCB:Zoom"};
    std::string installed;
    if (altium_registration::EditRcs(text, spec, true, installed, error)) {
        Check(parsed);
        Check(altium_registration::ValidateRcs(installed, spec, true, error));
        std::string removed;
        Check(altium_registration::EditRcs(installed, spec, false, removed, error));
        Check(altium_registration::ValidateRcs(removed, spec, false, error));
    }
    altium_registration::HasAnchor(text, "PCBStandard", "PCB:Zoom");
    return 0;
}
