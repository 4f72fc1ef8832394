// Any file image: the PE resource reader never reads outside it, every
// resource it lists lies inside the image, and the version reader copes with
// whatever the version resource holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bridgecommon/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view image(reinterpret_cast<const char*>(data), size);
    for (std::uint16_t type : {bridgecommon::kPeResourceDialog, bridgecommon::kPeResourceVersion}) {
        std::vector<bridgecommon::PeResource> resources;
        bridgecommon::ListPeResources(image, type, resources);
        for (const bridgecommon::PeResource& resource : resources) {
            if (!resource.dataInImage) continue;
            if (resource.data.data() < image.data() ||
                resource.data.data() + resource.data.size() > image.data() + size ||
                resource.data.size() != resource.size) {
                std::abort();
            }
        }
    }
    bridgecommon::PeVersionInfo info;
    if (bridgecommon::ReadPeVersionInfo(image, info) == bridgecommon::PeVersionStatus::Ok) info.Field(u"FileVersion");
    return 0;
}
