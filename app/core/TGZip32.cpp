#include "app/core/TGZip32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "app/core/TrackedHeap.h"

namespace {

constexpr size_t kStagingSize = 65536;
constexpr uint32_t kOutputGrowth = 65536;
constexpr int kLevel = 1;
constexpr int kRawWindowBits = -15;  // raw deflate, 32 KiB window
constexpr int kMemLevel = 8;

voidpf TrackedZAlloc(voidpf, uInt items, uInt size) {
    uint64_t bytes = uint64_t(items) * size;
    if (bytes > INT32_MAX) return Z_NULL;
    return TrackedAlloc(static_cast<int>(bytes));
}

void TrackedZFree(voidpf, voidpf block) {
    TrackedFree(&block);
}

void InitStream(z_stream& stream) {
    std::memset(&stream, 0, sizeof stream);
    stream.zalloc = TrackedZAlloc;
    stream.zfree = TrackedZFree;
}

void PutLE32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLE32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

TGZip32::TGZip32() {
    staging_ = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(kStagingSize)));
    failed_ = staging_ == nullptr;
    if (!failed_) ResetState();
}

TGZip32::~TGZip32() {
    DropOutput();
    TrackedFree(&staging_);
}

void TGZip32::ResetState() {
    input_ = nullptr;
    inputSize_ = 0;
    output_ = nullptr;
    outputLength_ = 0;
    outputLimit_ = kGZipOutputLimit;
}

// First append allocates count + 64 KiB + 1; later ones grow by at least
// 64 KiB, so a large output is moved only a few times.  The byte behind the
// output is always NUL.
bool TGZip32::AppendOutput(const uint8_t* data, size_t count) {
    if (count == 0) return true;
    const uint64_t newLength = uint64_t(outputLength_) + count;
    if (newLength + kOutputGrowth + 1 > INT32_MAX) return false;
    if (!output_) {
        output_ = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(count + kOutputGrowth + 1)));
        if (!output_) return false;
    } else if (newLength + 1 >= TrackedBlockSize(output_)) {
        void* grown = TrackedReserve(output_, static_cast<unsigned>(newLength + kOutputGrowth + 1));
        if (!grown) return false;
        output_ = static_cast<uint8_t*>(grown);
    }
    std::memcpy(output_ + outputLength_, data, count);
    outputLength_ = static_cast<uint32_t>(newLength);
    output_[outputLength_] = 0;
    return true;
}

void TGZip32::DropOutput() {
    TrackedFree(&output_);
    outputLength_ = 0;
}

bool TGZip32::HandOutOutput(uint32_t* outLength, void** outBlock) {
    if (!output_) {
        // An empty result still comes as a block holding just the NUL.
        output_ = static_cast<uint8_t*>(TrackedAlloc(1));
        if (!output_) return false;
        output_[0] = 0;
    }
    *outBlock = output_;
    *outLength = outputLength_;
    output_ = nullptr;
    outputLength_ = 0;
    return true;
}

int TGZip32::CompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock) {
    if (failed_ || !outLength || !outBlock || (!input && length > 0) || length > kGZipOutputLimit) return 0;
    ResetState();
    input_ = static_cast<const uint8_t*>(input);
    inputSize_ = length;
    if (Deflate() != 0 || !HandOutOutput(outLength, outBlock)) {
        DropOutput();
        return 0;
    }
    return 1;
}

int TGZip32::DecompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock,
                              uint32_t maxOutput) {
    if (failed_ || !outLength || !outBlock || (!input && length > 0)) return 0;
    ResetState();
    input_ = static_cast<const uint8_t*>(input);
    inputSize_ = length;
    outputLimit_ = std::min(maxOutput, kGZipOutputLimit);
    if (Inflate() != 0 || !HandOutOutput(outLength, outBlock)) {
        DropOutput();
        return 0;
    }
    return 1;
}

int TGZip32::Deflate() {
    z_stream stream;
    InitStream(stream);
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    stream.next_in = const_cast<Bytef*>(input_);
    stream.avail_in = static_cast<uInt>(inputSize_);
    int rc = Z_OK;
    bool ok = true;
    while (ok && rc != Z_STREAM_END) {
        stream.next_out = staging_;
        stream.avail_out = static_cast<uInt>(kStagingSize);
        rc = deflate(&stream, Z_FINISH);
        if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END)
            ok = false;
        else
            ok = AppendOutput(staging_, kStagingSize - stream.avail_out);
    }
    deflateEnd(&stream);
    if (!ok) return 1;

    uint8_t trailer[8];
    PutLE32(trailer, static_cast<uint32_t>(crc32_z(0, input_, inputSize_)));
    PutLE32(trailer + 4, static_cast<uint32_t>(inputSize_));
    return AppendOutput(trailer, sizeof trailer) ? 0 : 1;
}

int TGZip32::Inflate() {
    z_stream stream;
    InitStream(stream);
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return 1;
    stream.next_in = const_cast<Bytef*>(input_);
    stream.avail_in = static_cast<uInt>(inputSize_);
    uLong crc = crc32_z(0, nullptr, 0);
    bool ok = true;
    for (;;) {
        stream.next_out = staging_;
        stream.avail_out = static_cast<uInt>(kStagingSize);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = kStagingSize - stream.avail_out;
        if (uint64_t(outputLength_) + produced > outputLimit_) {
            ok = false;
            break;
        }
        crc = crc32_z(crc, staging_, produced);
        if (!AppendOutput(staging_, produced)) {
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) break;
        // With fresh output room, anything but progress means the data is
        // bad or ends early.
        if (rc != Z_OK) {
            ok = false;
            break;
        }
    }
    const uInt left = stream.avail_in;
    const uint8_t* trailer = stream.next_in;
    inflateEnd(&stream);
    if (!ok || left < 8) return 1;
    return GetLE32(trailer) == static_cast<uint32_t>(crc) && GetLE32(trailer + 4) == outputLength_ ? 0 : 1;
}

int GZipCompress(const void* input, uint32_t length, void** outBlock, uint32_t* outLength) {
    try {
        TGZip32 codec;
        if (codec.Failed()) return 0;
        return codec.CompressBuffer(input, length, outLength, outBlock);
    } catch (...) {
        return 0;
    }
}

int GZipDecompress(const void* stream, uint32_t length, void** outBlock, uint32_t* outLength, uint32_t maxOutput) {
    try {
        TGZip32 codec;
        if (codec.Failed()) return 0;
        return codec.DecompressBuffer(stream, length, outLength, outBlock, maxOutput);
    } catch (...) {
        return 0;
    }
}
