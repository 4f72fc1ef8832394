#include "app/core/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace mivra {

void AdviseHugePages(const void* block, size_t bytes, size_t minimumBytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (!block || bytes < minimumBytes) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace mivra
