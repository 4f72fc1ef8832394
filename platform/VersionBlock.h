#pragma once
// The version block of a program: key=value lines ("FileVersion=4.2.1.0\n"),
// NUL-terminated, that the build places in the ELF section ".mivra_version"
// of every program.  The reader finds the section through the file's section
// headers and checks every offset and size against the file first, so a
// damaged or foreign file gives a status, never a read outside the file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::platform {

constexpr const char* kVersionSectionName = ".mivra_version";
constexpr const char* kOwnProgramFile = "/proc/self/exe";
constexpr size_t kMaxVersionBlockBytes = 64 * 1024;

enum class VersionBlockStatus {
    Ok,
    CannotRead,  // the file cannot be opened or read, or is not a regular file
    NotElf,      // not a 64-bit little-endian ELF file
    Malformed,   // a header, offset or size points outside the file
    NoBlock,     // no version section
};

struct VersionBlock {
    VersionBlockStatus status = VersionBlockStatus::CannotRead;
    std::string text;  // the block up to its first NUL
};

// Reads the block of a program file (by default the running program's own).
VersionBlock ReadVersionBlock(const std::string& programPath = kOwnProgramFile);

// The same for a file image in memory.
VersionBlock ParseVersionBlock(const void* image, size_t size);

// The value of key: the text after "key=" on the first line that starts with
// it, up to that line's '\n' (other control characters stay in the value);
// nothing when no line holds the key.
std::optional<std::string> VersionBlockValue(std::string_view block, std::string_view key);

const char* VersionBlockStatusText(VersionBlockStatus status);

}  // namespace mivra::platform
