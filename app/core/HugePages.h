#pragma once
// Large buffers filled once from start to end (decoded documents, element
// lists) may ask for huge pages: their first touch then costs one page
// fault per 2 MiB instead of one per 4 KiB.  Only advice: where the system
// does not offer huge pages on request, nothing changes.

#include <cstddef>
#include <vector>

namespace mivra {

// The size from which a buffer asks for huge pages.
inline constexpr size_t kHugePageAdviceBytes = size_t{8} << 20;

// Advises huge pages for the memory pages that hold [block, block + bytes)
// when bytes is at least minimumBytes; call it before the buffer is first
// written.  A block with a mapping of its own (a large malloc block) keeps
// it whole, so that realloc can still grow it without copying.
void AdviseHugePages(const void* block, size_t bytes, size_t minimumBytes = kHugePageAdviceBytes);

// Room for `count` elements in an empty vector, advised before anything is
// written to it.
template <typename T>
void ReserveWithHugePages(std::vector<T>& vector, size_t count) {
    vector.reserve(count);
    AdviseHugePages(vector.data(), vector.capacity() * sizeof(T));
}

}  // namespace mivra
