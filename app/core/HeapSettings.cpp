/*
 * Tunes glibc's malloc through mallopt for block mapping, trimming and heap growth, and returns
 * free memory on request; under any other allocator both functions are empty.
 */
#include "app/core/HeapSettings.h"

#include <cstdlib>  // defines __GLIBC__ under glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mivra {

void SetHeapForWorkerThreads() {
#if defined(__GLIBC__)
    constexpr int kHeapBlockLimit = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TOP_PAD, 2 << 20);
#endif
}

void GiveBackFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace mivra
