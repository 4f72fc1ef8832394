#pragma once
// BFM manifests: the file "BFM_*.ini" beside a folder's packaged files that
// records, for each file, the last-write time it had when the package was
// built and the SHA-256 digest of its bytes.  Section "Files", key the file's
// bare name (compared ignoring case), value exactly 82 characters:
//
//   HHHHHHHH:LLLLLLLL|DDDD...DDDD
//
// the high and low 32 bits of the FILETIME in 8 upper-case hexadecimal digits
// each, a ':' and a '|', and the digest in 64 upper-case hexadecimal digits.
// A folder carries at most one manifest; with two or more it has no usable one.
// The package build writes them (bfm-make); the installers only read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge_files {

constexpr size_t kManifestValueLength = 82;
// Values are read into a buffer of this many characters (terminator included).
constexpr uint32_t kManifestValueBuffer = 128;
constexpr const char* kManifestSection = "Files";
constexpr const char* kManifestPattern = "BFM_*.ini";

struct ManifestEntry {
    uint64_t fileTime = 0;  // may be 0: the caller refuses it
    std::string digest;     // 64 characters as written; only compared, never checked here
};

// The entry of a value: 82 characters, ':' and '|' in place and the sixteen
// time digits "0"-"9" and "A"-"F"; nothing otherwise.
std::optional<ManifestEntry> ParseManifestValue(std::string_view value);

std::string FormatManifestValue(uint64_t fileTime, const std::string& digest);

enum class ManifestSearch { None, One, Ambiguous, Failed };

// Looks for the manifest of a folder: files (not folders) whose names match
// "BFM_*.ini" ignoring case.  With exactly one, its path goes to `path`.
ManifestSearch FindManifest(const std::string& folder, std::string& path);

// Writes (or rewrites) the manifest of a folder from the folder's plain
// files as they are now: the one "BFM_*.ini" already there, else
// "BFM_<folder name>.ini".  Subfolders, links and the manifest itself are not
// listed.  False with a message when a file cannot be recorded so that a
// reader finds it again (a name the INI format cannot hold as a key, two
// names equal but for case, a time before 1601, an unreadable file), when
// the folder has two manifests, or when the file cannot be written; the
// folder is then unchanged.
bool WriteManifest(const std::string& folder, std::string& message, std::string* manifestPath = nullptr);

}  // namespace bridge_files
