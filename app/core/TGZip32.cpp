/*
 * Compresses and expands whole memory blocks with zlib, appending a CRC-32 and length on the way
 * out and verifying them on the way in. Each buffer call resets the codec, attaches the caller's
 * input without copying it, runs Deflate or Inflate into a growing tracked block, then passes that
 * block to the caller through HandOutOutput. Until then the codec owns the block and frees it on
 * failure or destruction. The two free functions wrap a temporary codec and turn exceptions into
 * 0.
 */
#include "app/core/TGZip32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/core/TrackedHeap.h"

namespace {

constexpr uint32_t kOutputGrowth = 65536;
constexpr int kLevel = 1;
constexpr int kRawWindowBits = -15;  // raw deflate, 32 KiB window
constexpr int kMemLevel = 8;
constexpr uint64_t kMaxInflateRatio = 1032;  // deflate never expands data more than this
constexpr size_t kTrailerSize = 8;

voidpf TrackedZAlloc(voidpf, uInt items, uInt size) {
    // Widened to 64 bits before multiplying, so the product cannot wrap. Sizes that do not fit the
    // int taken by TrackedAlloc are refused, and zlib then reports a memory failure.
    uint64_t bytes = uint64_t(items) * size;
    if (bytes > INT32_MAX) return Z_NULL;
    return TrackedAlloc(static_cast<int>(bytes));
}

void TrackedZFree(voidpf, voidpf block) {
    TrackedFree(&block);
}

void InitStream(z_stream& stream) {
    // zlib's init calls allocate through these hooks, so the stream must be prepared before
    // deflateInit2 or inflateInit2.
    std::memset(&stream, 0, sizeof stream);
    stream.zalloc = TrackedZAlloc;
    stream.zfree = TrackedZFree;
}

void PutLE32(uint8_t* out, uint32_t value) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12. GetLE32 reverses this.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLE32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// zlib counts room in a uInt, which may be narrower than size_t. Both coding loops subtract
// avail_out from this same clamped value to learn how much was produced.
uInt ClampToUInt(size_t value) {
    return static_cast<uInt>(std::min<size_t>(value, UINT_MAX));
}

}  // namespace

TGZip32::~TGZip32() {
    DropOutput();
}

void TGZip32::ResetState() {
    input_ = nullptr;
    inputSize_ = 0;
    DropOutput();
    outputLimit_ = kGZipOutputLimit;
}

// Makes room for `needed` output bytes plus the NUL behind them.
bool TGZip32::ReserveOutput(uint64_t needed) {
    // Strictly less, so that a request for 0 bytes with no block yet (capacity 0) still allocates.
    // An empty result thus gets a real block that can hold its NUL.
    if (needed < outputCapacity_) return true;
    if (needed + kTrackedSpareBytes + 1 > INT32_MAX) return false;
    void* grown = output_ ? TrackedReserve(output_, static_cast<unsigned>(needed + 1))
                          : TrackedAlloc(static_cast<int>(needed + 1));
    if (!grown) return false;
    output_ = static_cast<uint8_t*>(grown);
    // Taken from the block's actual size, which may exceed the request, less the byte kept for the
    // NUL.
    outputCapacity_ = TrackedBlockSize(output_) - 1;
    return true;
}

// Output grows by at least 64 KiB at a time (and by a quarter once large),
// so a large output is moved only a few times.
bool TGZip32::GrowOutput() {
    return ReserveOutput(uint64_t(outputLength_) + kOutputGrowth);
}

size_t TGZip32::OutputRoom() const {
    return output_ ? outputCapacity_ - outputLength_ : 0;
}

bool TGZip32::AppendOutput(const uint8_t* data, size_t count) {
    if (!ReserveOutput(uint64_t(outputLength_) + count)) return false;
    std::memcpy(output_ + outputLength_, data, count);
    outputLength_ += static_cast<uint32_t>(count);
    output_[outputLength_] = 0;
    return true;
}

void TGZip32::DropOutput() {
    TrackedFree(&output_);
    outputLength_ = 0;
    outputCapacity_ = 0;
}

bool TGZip32::HandOutOutput(uint32_t* outLength, void** outBlock) {
    // Ensures that a block exists and has room for the NUL, even when no output was produced.
    if (!ReserveOutput(outputLength_)) return false;
    output_[outputLength_] = 0;
    *outBlock = output_;
    *outLength = outputLength_;
    // The caller owns the block from here on. Clearing the members keeps the destructor and the
    // next ResetState from freeing it.
    output_ = nullptr;
    outputLength_ = 0;
    outputCapacity_ = 0;
    return true;
}

int TGZip32::CompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock) {
    // A null input is accepted when the length is 0. The upper limit also keeps the byte count
    // within the trailer's 32 bits.
    if (!outLength || !outBlock || (!input && length > 0) || length > kGZipOutputLimit) return 0;
    ResetState();
    input_ = static_cast<const uint8_t*>(input);
    inputSize_ = length;
    // HandOutOutput runs only after Deflate succeeded, and it sets the caller's two results only
    // when it succeeds itself, so they stay unchanged on failure.
    if (Deflate() != 0 || !HandOutOutput(outLength, outBlock)) {
        DropOutput();
        return 0;
    }
    return 1;
}

int TGZip32::DecompressBuffer(const void* input, uint32_t length, uint32_t* outLength, void** outBlock,
                              uint32_t maxOutput) {
    if (!outLength || !outBlock || (!input && length > 0)) return 0;
    ResetState();
    input_ = static_cast<const uint8_t*>(input);
    inputSize_ = length;
    // The caller may lower the limit but not raise it above the global cap.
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
    // Text and board data shrink to about a third at level 1.
    bool ok = ReserveOutput(inputSize_ / 3 + kOutputGrowth);
    stream.next_in = const_cast<Bytef*>(input_);
    stream.avail_in = static_cast<uInt>(inputSize_);
    int rc = Z_OK;
    // With Z_FINISH zlib needs repeated calls until it reports the stream's end. Z_OK and
    // Z_BUF_ERROR mean here that it ran out of output room, so the next pass grows the block and
    // goes on.
    while (ok && rc != Z_STREAM_END) {
        if (OutputRoom() == 0 && !GrowOutput()) {
            ok = false;
            break;
        }
        const size_t room = OutputRoom();
        // Computed again on each pass because growing may have moved the block.
        stream.next_out = output_ + outputLength_;
        stream.avail_out = ClampToUInt(room);
        rc = deflate(&stream, Z_FINISH);
        outputLength_ += static_cast<uint32_t>(ClampToUInt(room) - stream.avail_out);
        if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) ok = false;
    }
    // Reached on failure too, so zlib's internal memory is released either way.
    deflateEnd(&stream);
    if (!ok) return 1;

    uint8_t trailer[kTrailerSize];
    // Both values describe the uncompressed input, not the deflate data, so Inflate can check them
    // against what it produced.
    PutLE32(trailer, static_cast<uint32_t>(crc32_z(0, input_, inputSize_)));
    PutLE32(trailer + 4, static_cast<uint32_t>(inputSize_));
    return AppendOutput(trailer, sizeof trailer) ? 0 : 1;
}

int TGZip32::Inflate() {
    z_stream stream;
    InitStream(stream);
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return 1;
    // The first block is sized by the length the trailer claims, but never
    // beyond the limit or what the stream's size allows, so a crafted
    // trailer cannot make it allocate much.
    uint64_t expected = 0;
    if (inputSize_ >= kTrailerSize) expected = GetLE32(input_ + inputSize_ - 4);
    // A 100-byte stream that claims 4,000,000,000 bytes reserves at most 1032 * 100 = 103,200 at
    // first. A claim that is too small is made up for by growth in the loop.
    expected = std::min({expected, uint64_t(outputLimit_), kMaxInflateRatio * inputSize_});
    bool ok = ReserveOutput(expected);
    stream.next_in = const_cast<Bytef*>(input_);
    stream.avail_in = static_cast<uInt>(inputSize_);
    uLong crc = crc32_z(0, nullptr, 0);
    while (ok) {
        if (OutputRoom() == 0 && !GrowOutput()) {
            ok = false;
            break;
        }
        // One byte beyond the limit is enough to see that a stream goes over it.
        const size_t room = std::min<uint64_t>(OutputRoom(), uint64_t(outputLimit_) - outputLength_ + 1);
        // Remembered because inflate advances next_out; the checksum below must cover exactly the
        // bytes written in this pass.
        uint8_t* at = output_ + outputLength_;
        stream.next_out = at;
        stream.avail_out = ClampToUInt(room);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = ClampToUInt(room) - stream.avail_out;
        outputLength_ += static_cast<uint32_t>(produced);
        crc = crc32_z(crc, at, produced);
        if (outputLength_ > outputLimit_)
            ok = false;
        else if (rc == Z_STREAM_END)
            break;
        // With output room left, anything but progress means the data is bad
        // or ends early.
        else if (rc != Z_OK)
            ok = false;
    }
    // inflate stops right behind the deflate data, so the unread input begins with the trailer.
    // Fewer than 8 bytes left means that it is cut off.
    const uInt left = stream.avail_in;
    const uint8_t* trailer = stream.next_in;
    inflateEnd(&stream);
    if (!ok || left < kTrailerSize) return 1;
    // Both the checksum and the byte count must match the decoded output; a mismatch in either
    // makes the call fail.
    return GetLE32(trailer) == static_cast<uint32_t>(crc) && GetLE32(trailer + 4) == outputLength_ ? 0 : 1;
}

// The output parameters come block first here, but length first in the TGZip32 methods.
int GZipCompress(const void* input, uint32_t length, void** outBlock, uint32_t* outLength) {
    try {
        TGZip32 codec;
        return codec.CompressBuffer(input, length, outLength, outBlock);
    } catch (...) {
        return 0;
    }
}

int GZipDecompress(const void* stream, uint32_t length, void** outBlock, uint32_t* outLength, uint32_t maxOutput) {
    try {
        TGZip32 codec;
        return codec.DecompressBuffer(stream, length, outLength, outBlock, maxOutput);
    } catch (...) {
        return 0;
    }
}
