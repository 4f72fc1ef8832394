#pragma once
// The system tick count: milliseconds since an arbitrary start, as a 32-bit
// number that wraps after about 49.7 days.  Tests may replace the source.

#include <cstdint>
#include <functional>

namespace mivra::platform {

uint32_t SystemTickCount();

// Replaces the tick source (nullptr restores the monotonic clock).
void SetTickSourceForTesting(std::function<uint32_t()> source);

}  // namespace mivra::platform
