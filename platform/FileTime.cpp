/*
 * Converts between timespec and 100-nanosecond counts from 1601, and reads and sets modification
 * times in that form. Zero marks failure: conversion to a count yields it for times out of range,
 * the readers turn it into false, and the setters refuse it before any system call.
 */
#include "platform/FileTime.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>

namespace mivra::platform {

namespace {

constexpr uint64_t kIntervalsPerSecond = 10000000ULL;

bool TimespecToFileTimeChecked(const timespec& time, uint64_t& out) {
    // Seconds since 1601 must fit the 64-bit count of intervals.
    constexpr int64_t kEpochSeconds = static_cast<int64_t>(kFileTimeUnixEpoch / kIntervalsPerSecond);
    if (time.tv_nsec < 0 || time.tv_nsec >= 1000000000L) return false;
    int64_t seconds = static_cast<int64_t>(time.tv_sec) + kEpochSeconds;
    if (seconds < 0) return false;
    uint64_t whole = static_cast<uint64_t>(seconds);
    // The limit keeps one whole second in reserve, so adding the fraction, at most 9999999
    // intervals, cannot overflow.
    if (whole > (std::numeric_limits<uint64_t>::max() - kIntervalsPerSecond) / kIntervalsPerSecond) return false;
    out = whole * kIntervalsPerSecond + static_cast<uint64_t>(time.tv_nsec) / 100;
    return true;
}

}  // namespace

uint64_t FileTimeFromTimespec(const timespec& time) {
    uint64_t out = 0;
    return TimespecToFileTimeChecked(time, out) ? out : 0;
}

timespec TimespecFromFileTime(uint64_t fileTime) {
    constexpr int64_t kEpochSeconds = static_cast<int64_t>(kFileTimeUnixEpoch / kIntervalsPerSecond);
    timespec time{};
    // The subtraction is signed so that times before 1970 come out negative. One interval before
    // the Unix epoch gives tv_sec -1 and tv_nsec 999999900, so the nanoseconds stay in their valid
    // range.
    time.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kIntervalsPerSecond) - kEpochSeconds);
    time.tv_nsec = static_cast<long>((fileTime % kIntervalsPerSecond) * 100);
    return time;
}

bool ReadLastWriteTime(int fd, uint64_t& fileTime) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    fileTime = FileTimeFromTimespec(info.st_mtim);
    return fileTime != 0;
}

bool ReadLastWriteTime(const std::string& path, uint64_t& fileTime) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    fileTime = FileTimeFromTimespec(info.st_mtim);
    return fileTime != 0;
}

bool SetLastWriteTime(int fd, uint64_t fileTime) {
    if (fileTime == 0) return false;
    // The first element is the access time, which UTIME_OMIT leaves untouched; the second is the
    // modification time.
    timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(fileTime)};
    return futimens(fd, times) == 0;
}

bool SetLastWriteTime(const std::string& path, uint64_t fileTime) {
    if (fileTime == 0) return false;
    timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(fileTime)};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace mivra::platform
