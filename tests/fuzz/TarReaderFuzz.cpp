// Tar archives come from outside: any bytes, walked member by member over a
// memory stream, must give known result codes, terminated names, data that
// stays inside the input, and a walk that always moves forward.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/odbpp/TarReader.h"
#include "tests/odbpp/MemoryTar.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Known(int code) {
    return code <= kTarOk && code >= kTarNotFound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    mivra::test::MemoryTar tar;
    tar.bytes.assign(data, data + size);
    auto stream = std::make_unique<TarStream>();
    mivra::test::OpenMemoryTar(*stream, tar);
    auto header = std::make_unique<TarHeader>();
    std::vector<char> piece(4096);
    // Every member takes at least one block, so the walk ends.
    for (size_t members = 0; members <= size / kTarBlockSize + 1; ++members) {
        const uint64_t start = stream->position;
        int code = TarReadHeader(stream.get(), header.get());
        Check(Known(code));
        if (code != kTarOk) break;
        Check(stream->position == start);
        Check(std::memchr(header->name, 0, sizeof header->name) != nullptr);
        Check(std::memchr(header->linkName, 0, sizeof header->linkName) != nullptr);
        // Data read in pieces must come from inside the input.
        uint32_t left = header->size;
        while (left > 0 && code == kTarOk) {
            const uint32_t asked = left < piece.size() ? left : static_cast<uint32_t>(piece.size());
            code = TarReadData(stream.get(), piece.data(), asked);
            Check(Known(code));
            if (code == kTarOk) Check(stream->position <= size || stream->position == start);
            left -= asked;
        }
        if (code != kTarOk) break;
        code = TarNext(stream.get());
        Check(Known(code));
        if (code != kTarOk) break;
        Check(stream->position >= start + kTarBlockSize);
    }
    Check(TarClose(stream.get()) == kTarOk && tar.closed);
    return 0;
}
