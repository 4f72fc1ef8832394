#pragma once
// The machine's memory.

#include <cstdint>

namespace mivra::platform {

// Total physical memory in bytes (0 when unknown).
uint64_t PhysicalMemoryBytes();

// Gives the heap's free pages back to the system (after a whole job's data
// was freed, so that the next job, or another program, finds them free).
void ReturnFreedMemory();

}  // namespace mivra::platform
