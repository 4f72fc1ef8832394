/*
 * Multiplies the system's page count by its page size in 64 bits, and hands freed heap pages back
 * through malloc_trim.
 */
#include "platform/SystemMemory.h"

#include <malloc.h>
#include <unistd.h>

namespace mivra::platform {

uint64_t PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void ReturnFreedMemory() {
    malloc_trim(0);
}

}  // namespace mivra::platform
