// Any file image: the version block reader never reads outside it, and a
// block it returns lies inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/VersionBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mivra::platform::VersionBlock block = mivra::platform::ParseVersionBlock(data, size);
    if (block.status == mivra::platform::VersionBlockStatus::Ok && block.text.size() > size) std::abort();
    mivra::platform::VersionBlockValue(block.text, "FileVersion");
    return 0;
}
