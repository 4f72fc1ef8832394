#pragma once
// File times in the Windows form: a FILETIME is a count of 100-nanosecond
// intervals since 1601-01-01 UTC, carried here as one unsigned 64-bit value.
// A file's modification time stands for its last-write time; times are read
// and set with nanosecond precision, so a time set from a FILETIME reads back
// as exactly that FILETIME.  0 is never a valid file time.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace mivra::platform {

// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// The FILETIME of a time (cut to whole 100 ns); 0 for a time before 1601 or
// beyond the range.
uint64_t FileTimeFromTimespec(const timespec& time);

// The time of a FILETIME.
timespec TimespecFromFileTime(uint64_t fileTime);

// The two 32-bit halves and their join.
constexpr uint32_t FileTimeHigh(uint64_t fileTime) {
    return static_cast<uint32_t>(fileTime >> 32);
}
constexpr uint32_t FileTimeLow(uint64_t fileTime) {
    return static_cast<uint32_t>(fileTime);
}
constexpr uint64_t MakeFileTime(uint32_t high, uint32_t low) {
    return (uint64_t(high) << 32) | low;
}

// The last-write time of an open file, or of a path (a link is not followed:
// the link's own time).  False when it cannot be read or is 0 (errno is set
// when a system call failed).
bool ReadLastWriteTime(int fd, uint64_t& fileTime);
bool ReadLastWriteTime(const std::string& path, uint64_t& fileTime);

// Sets the last-write time of an open file or of a path (followed when it
// is a link), leaving the access time as it is.  False for 0 or a failed call.
bool SetLastWriteTime(int fd, uint64_t fileTime);
bool SetLastWriteTime(const std::string& path, uint64_t fileTime);

}  // namespace mivra::platform
