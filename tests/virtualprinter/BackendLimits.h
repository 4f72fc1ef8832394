#pragma once
// The limits under which the printer's tests run the CUPS backend: 20 s of
// CPU time and 1 GiB of memory.  A sanitizer build reserves its shadow
// memory beyond any address space limit, so there the sanitizer itself
// bounds single allocations and the resident size instead.

#include <string>

namespace mivra::test {

constexpr int kBackendCpuSeconds = 20;
constexpr int kBackendMemoryMiB = 1024;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVRA_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef MIVRA_TEST_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Shell commands that set the limits for the commands after them.
inline std::string BackendLimitCommands() {
    const std::string cpu = "ulimit -t " + std::to_string(kBackendCpuSeconds) + "; ";
    const std::string mib = std::to_string(kBackendMemoryMiB);
    if (kAddressSanitizer)
        return cpu + "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=" + mib +
               ":hard_rss_limit_mb=" + mib + "\"; ";
    return cpu + "ulimit -v " + std::to_string(kBackendMemoryMiB * 1024) + "; ";
}

}  // namespace mivra::test
