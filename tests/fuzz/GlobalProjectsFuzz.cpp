// The Global Projects values come from the registry, where anyone may have
// written anything: the plan must refuse with a message or give a list whose
// project entries are Item0.. without gaps, at most one naming the bridge
// project, and planning its own result again changes nothing.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/altium/GlobalProjects.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Values from the bytes: per value a length-prefixed name (UTF-16LE), a type
// byte and length-prefixed data.
std::vector<altium_registration::RegistryValue> ReadValues(const uint8_t* data, size_t size) {
    std::vector<altium_registration::RegistryValue> values;
    size_t at = 0;
    auto take = [&](size_t count) {
        std::string bytes(reinterpret_cast<const char*>(data) + at, std::min(count, size - at));
        at += bytes.size();
        return bytes;
    };
    while (at < size && values.size() < 64) {
        altium_registration::RegistryValue value;
        const std::string name = take(data[at++] % 16 * 2);
        for (size_t i = 0; i + 1 < name.size(); i += 2)
            value.name += static_cast<char16_t>(static_cast<uint8_t>(name[i]) | static_cast<uint8_t>(name[i + 1]) << 8);
        if (at < size) value.type = data[at++] % 4;
        if (at < size) value.data = take(data[at++] % 32);
        values.push_back(value);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace altium_registration;
    const std::vector<RegistryValue> values = ReadValues(data, size);
    const std::u16string project = u"C:\\Mivra\\Export.PrjScr";
    for (bool install : {true, false}) {
        std::vector<RegistryValue> planned;
        std::string error;
        if (!PlanGlobalProjects(values, project, install, planned, error)) {
            Check(!error.empty());
            continue;
        }
        int bridge = 0;
        unsigned long expectedNumber = 0;
        for (const RegistryValue& value : planned) {
            unsigned long number = 0;
            if (!ParseItemIndex(value.name, number)) continue;
            Check(number == expectedNumber++);
            if (NormalizeProjectPath(ItemText(value)) == NormalizeProjectPath(project)) ++bridge;
        }
        Check(bridge == (install ? 1 : 0));
        std::vector<RegistryValue> again;
        Check(PlanGlobalProjects(planned, project, install, again, error));
        Check(SameRegistryValues(again, planned));
    }
    return 0;
}
