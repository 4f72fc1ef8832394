#pragma once
// A Windows program file as the installers read it: a PE image (x86-64 or
// i386) whose version resource carries the given four-part file version.

#include <cstdint>
#include <string>

#include "bridgecommon/PeResources.h"
#include "tests/cadstar/PeFixture.h"

namespace windows_program_fixture {

inline std::string WindowsProgram(uint16_t a, uint16_t b, uint16_t c, uint16_t d, bool machine64 = true) {
    pe_fixture::Resource version;
    version.type = bridgecommon::kPeResourceVersion;
    version.id = 1;
    version.data = pe_fixture::VersionResource({{0x409, 1200}}, {{u"040904b0", {{u"FileVersion", u"x"}}}});
    std::string image = pe_fixture::BuildResourceLibrary({version}, machine64);
    // The fixed file information follows its signature; the version words
    // are its third and fourth fields.
    const size_t at = image.find(std::string("\xBD\x04\xEF\xFE", 4));
    pe_fixture::PutU32At(image, at + 8, uint32_t(a) << 16 | b);
    pe_fixture::PutU32At(image, at + 12, uint32_t(c) << 16 | d);
    return image;
}

}  // namespace windows_program_fixture
