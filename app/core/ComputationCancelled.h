#pragma once
// The program-wide stop flag of long computations: 0 while running, 1 once the
// operator pressed Stop.  The progress window writes it on the user-interface
// thread; the clipping engine, the offsetter and the layer jobs poll it on
// worker threads and give up their work when it is 1.

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> ComputationCancelled;

// Relaxed loads suffice: a late read only delays the stop.
inline bool IsComputationCancelled() {
    return ComputationCancelled.load(std::memory_order_relaxed) != 0;
}
