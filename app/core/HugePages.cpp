#include "app/core/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mivra {

void AdviseHugePages(const void* block, size_t bytes, size_t minimumBytes) {
    if (!block || bytes < minimumBytes) return;
    // Whole memory pages: advice on part of a mapping splits it, and a split
    // mapping cannot be moved or grown by mremap, so every realloc of a large
    // block would copy it.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace mivra
