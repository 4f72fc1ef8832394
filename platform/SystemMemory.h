#pragma once
// The machine's memory.

#include <cstdint>

namespace mivra::platform {

// Total physical memory in bytes (0 when unknown).
uint64_t PhysicalMemoryBytes();

}  // namespace mivra::platform
