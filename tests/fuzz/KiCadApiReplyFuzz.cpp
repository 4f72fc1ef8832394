// Any bytes as a reply of KiCad's API: the envelope (status, packed reply),
// then the packed value read as a document list and as a net-class reply.
// Every malformed input must end in one of the codec's exceptions.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "exporters/kicad/KiCadApiClient.h"
#include "exporters/kicad/ProtoWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        kicad_export::UnpackApiReply(bytes);
    } catch (const std::runtime_error&) {
    }
    try {
        for (const std::string_view document : proto_wire::AllBytesFields(bytes, 1)) {
            proto_wire::FirstBytesField(document, 4);
            for (const std::string_view project : proto_wire::AllBytesFields(document, 5))
                proto_wire::FirstBytesField(project, 2);
        }
    } catch (const std::runtime_error&) {
    }
    try {
        kicad_export::SmallestClearance(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
