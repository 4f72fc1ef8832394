#pragma once
// The exported native ODB++ job folder as the validator takes it: ".Z"
// members (Unix compress) decoded into plain files beside them, under hard
// size limits and confirmed by reading back; then the job checked against
// its matrix (every step's header, profile and EDA data, every layer's
// features in every step, components of component layers) and every regular
// file listed with its size and SHA-256.  Failures throw std::runtime_error
// with a fixed sentence (std::filesystem::filesystem_error where the file
// system reports it).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cadstar {

constexpr std::uint64_t kMaxCompressedMember = 67'108'864;
constexpr std::uint64_t kMaxPlainMember = 268'435'456;
constexpr std::uint64_t kPlainBudget = 1'073'741'824;
constexpr std::size_t kMaxCompressedMembers = 10'000;
constexpr std::uint64_t kMaxMatrixBytes = 8'000'000;

// The plain bytes of one .Z member, at most outputLimit of them.
std::string DecodeNativeZ(std::string_view compressed, std::uint64_t outputLimit);

// Decodes every member below root; returns the report (a header line, then
// one line per member in ordinal order of the full paths: relative path,
// compressed digest, plain digest, plain size; TAB-separated, CR LF ended).
std::string NormalizeNativeFolder(const std::string& root, std::uint64_t maxCompressed, std::uint64_t maxPlain,
                                  std::uint64_t budget);

struct NativeJobFile {
    std::string RelativePath;  // UTF-8, relative to the job root
    std::uint64_t Size = 0;
    std::string Sha256;
};

struct NativeJobManifest {
    std::vector<NativeJobFile> Files;
    std::uint32_t StepCount = 0;
    std::uint32_t LayerCount = 0;
};

// The bodies of the records "<keyword> { ... }" of a matrix text that begin
// the text or a line (white space allowed before the brace, none in the
// body), in text order.
std::vector<std::string_view> MatrixRecords(std::string_view text, std::string_view keyword);

NativeJobManifest CheckNativeJob(const std::string& root);

}  // namespace cadstar
