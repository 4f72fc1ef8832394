#pragma once
// SHA-256 digests as 64 upper-case hexadecimal digits ("0"-"9", "A"-"F"),
// the text the package manifests hold.  Files are hashed in 32 KiB blocks,
// never loaded whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivra::platform {

constexpr size_t kSha256HexLength = 64;

// The digest of a file's bytes; empty when the file cannot be opened or read
// (a folder fails at the read) or is held under an exclusive lock.
std::string FileSha256Hex(const std::string& path);

// The digest of bytes in memory.
std::string Sha256Hex(std::string_view bytes);

}  // namespace mivra::platform
