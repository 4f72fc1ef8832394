#pragma once
// TGZip32: whole-block deflate in memory, on zlib.
//
// A stream is raw deflate data (RFC 1951, level 1 when we write it) followed
// by the CRC-32 of the uncompressed bytes and their count, 4 bytes each,
// little-endian: the body and trailer of a gzip member without its 10-byte
// header.  Any conforming encoder's output reads back; nothing depends on the
// exact compressed bytes.
//
// Each entry point runs a fresh codec once and hands out a new tracked-heap
// block (freed by the caller with TrackedFree) holding the output followed by
// one NUL that the length does not count.  A failed call hands out nothing.
// Decompression never produces more than its limit: a stream that would is a
// failure, so a crafted stream cannot inflate without bound.

#include <cstddef>
#include <cstdint>

// Global cap on what one stream may inflate to, and the largest input that
// is compressed (a larger one could not be read back).
constexpr uint32_t kGZipOutputLimit = 1u << 30;

// 1 on success, 0 on failure (no output handed out).
int GZipCompress(const void* input, uint32_t length, void** outBlock, uint32_t* outLength);

// 1 when the stream decoded, its trailer matched and the output stayed within
// `maxOutput` bytes (never above kGZipOutputLimit); 0 otherwise.
int GZipDecompress(const void* stream, uint32_t length, void** outBlock, uint32_t* outLength,
                   uint32_t maxOutput = kGZipOutputLimit);

class TGZip32 {
public:
    TGZip32() = default;
    ~TGZip32();
    TGZip32(const TGZip32&) = delete;
    TGZip32& operator=(const TGZip32&) = delete;

    // Back to the initial state: no input, no output block (one not handed
    // out is freed), counters zero.
    void ResetState();

    // 1 on success with the stream in *outBlock / *outLength.
    int CompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock);
    // 1 on success with the data in *outBlock / *outLength.
    int DecompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock,
                         uint32_t maxOutput = kGZipOutputLimit);

    // Writes the stream of the attached input: 0 on success.
    int Deflate();
    // Decodes the attached stream: 1 on failure (bad deflate data, trailer
    // mismatch, output over the limit), else 0.
    int Inflate();

private:
    bool ReserveOutput(uint64_t needed);
    bool GrowOutput();
    size_t OutputRoom() const;
    bool AppendOutput(const uint8_t* data, size_t count);
    void DropOutput();
    bool HandOutOutput(uint32_t* outLength, void** outBlock);

    const uint8_t* input_ = nullptr;
    size_t inputSize_ = 0;

    uint8_t* output_ = nullptr;
    uint32_t outputLength_ = 0;
    uint32_t outputCapacity_ = 0;  // bytes usable for output, the NUL's byte not counted
    uint32_t outputLimit_ = kGZipOutputLimit;
};
