#pragma once
// The clock of the exporter's runs: milliseconds of the monotonic clock, the
// run's time limits, and a short sleep.  Tests shorten every limit by the
// divisor in MIVRA_CADSTAR_TIME_DIVISOR (1 to 1000), so that a time-out case
// runs in moments; nothing else reads it.

#include <cstdint>

namespace cadstar {

constexpr std::uint64_t kNativeExportLimitMs = 90'000;
constexpr std::uint64_t kPermissionLimitMs = 15'000;
constexpr std::uint64_t kRulesCaptureLimitMs = 10'000;
constexpr std::uint64_t kInspectorLimitMs = 10'000;

std::uint64_t TickMs();
std::uint64_t ScaledLimitMs(std::uint64_t limitMs);
void SleepMs(unsigned milliseconds);

}  // namespace cadstar
