#pragma once
// The longest request (bytes of UTF-8) that Mivra takes from a design tool's
// bridge: the hand-off refuses to send a longer one, and Mivra refuses it
// rather than cut it (a cut request could name another job).

#include <cstddef>

namespace bridge_handoff {

inline constexpr size_t kMaxMivraRequestBytes = 1551;

}  // namespace bridge_handoff
