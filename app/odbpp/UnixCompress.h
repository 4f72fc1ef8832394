#pragma once
// The Unix compress decoder: one .Z file held whole in memory (LZW with
// codes of 9 to 16 bits) decoded into a new block of the C heap, never
// longer than the caller's limit.
//
// Format: bytes 0x1F 0x9D, then the flags (bits 0 to 4 the maximum code
// width, 9 to 16, where 9 is read as 10; bit 7 block mode, in which code 256
// clears the table; bits 5 and 6 zero), then the codes packed from the least
// significant bit of each byte up.  Codes are read in groups of `width`
// bytes; when the width changes or the table is cleared, the rest of the
// group is skipped.

#include <cstddef>
#include <cstdint>

namespace odb_prepare {

constexpr int kUnixCompressOk = 0;
constexpr int kUnixCompressAllocationFailed = 1;
constexpr int kUnixCompressLimitExceeded = 2;
constexpr int kUnixCompressBadHeader = -1;
constexpr int kUnixCompressBadCode = -2;
constexpr int kUnixCompressIncompleteCode = -3;

// Decodes input[inputSize] into *output (malloc'ed; the caller frees it with
// free) of *outputSize bytes.  Both are set to null and 0 first; on an error
// result the block may still hold what was decoded until then.  Results:
// 0 done, 1 allocation failed, 2 the output would exceed outputLimit, -1
// wrong signature, flags or width, -2 a code not yet in the table, -3 the
// input ends inside a code.
int DecodeUnixCompress(const unsigned char* input, size_t inputSize, unsigned char** output, uint32_t* outputSize,
                       uint32_t outputLimit);

// The failure text of a result ("" for 0).
const char* UnixCompressErrorText(int result);

// Asks for huge pages behind a large block that is about to be filled from
// start to end, which spares most of its first-touch page faults; a block
// under two huge pages is left as it is.
void AdviseHugePages(void* block, size_t size);

}  // namespace odb_prepare
