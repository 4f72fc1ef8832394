/*
 * Decodes the LZW data of the Unix compress format into one malloc block. The header gives the
 * largest code width, then codes are read low bits first, and each one copies an earlier piece of
 * the output to its end. No strings are stored apart from the output, so the block must keep
 * everything decoded so far. An error after decoding has begun still hands over the bytes written
 * until then, together with the result code, and the caller owns that block.
 */
#include "app/odbpp/UnixCompress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/core/HugePages.h"

namespace odb_prepare {

namespace {

constexpr int kInitialWidth = 9;
constexpr uint32_t kInitialMask = 511;
// Has this meaning only in block mode; otherwise 256 is an ordinary entry.
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kMaxBlockSize = 0xFFFFFFFFu;

// The dictionary of one call.  An entry's string is the previous code's
// string followed by the first byte of the next, and the decoder writes
// those two one after the other: so every entry's string already stands in
// the output, and an entry is kept as where (its first output position) and
// how long.  Decoding a code copies its string from there.
struct Tables {
    uint32_t start[65536];
    // Sixteen bits are enough: each new entry is one byte longer than an existing string, and with
    // at most 65280 entries above the literals no length passes 65281.
    uint16_t length[65536];
};

uint32_t DoubledSaturating(uint64_t size) {
    return size * 2 > kMaxBlockSize ? kMaxBlockSize : static_cast<uint32_t>(size * 2);
}

// The output block: grows by doubling, never beyond the limit.
class OutputBlock {
public:
    explicit OutputBlock(uint32_t limit) : limit_(limit) {}
    ~OutputBlock() { std::free(data_); }

    // Starts with four times the input size, cut to the limit: 1000 bytes of input give 4000. The
    // limit must not be zero, which the decoder checks first.
    bool Allocate(size_t inputSize) {
        uint64_t size = inputSize > kMaxBlockSize ? kMaxBlockSize : inputSize;
        size = DoubledSaturating(DoubledSaturating(size));
        capacity_ = static_cast<uint32_t>(size < limit_ ? size : limit_);
        data_ = static_cast<unsigned char*>(std::malloc(capacity_));
        AdviseHugePages();
        return data_ != nullptr;
    }

    // Room for `count` more bytes; a result code when there is none.
    int Reserve(uint32_t count) {
        // used_ never exceeds capacity_, nor capacity_ the limit, so these subtractions cannot
        // wrap. Testing the limit first also guarantees that the doubling loop below ends.
        if (count > limit_ - used_) return kUnixCompressLimitExceeded;
        if (count <= capacity_ - used_) return kUnixCompressOk;
        if (static_cast<uint64_t>(used_) + count + 1 > kMaxBlockSize) return kUnixCompressAllocationFailed;
        uint32_t capacity = capacity_;
        while (capacity - used_ < count) {
            capacity = DoubledSaturating(capacity);
            if (capacity > limit_) capacity = limit_;
        }
        // The block may move, so pointers from Take or At must not be kept across a Reserve. When
        // realloc fails the old block stays valid, and its contents can still be handed over.
        auto* grown = static_cast<unsigned char*>(std::realloc(data_, capacity));
        if (!grown) return kUnixCompressAllocationFailed;
        data_ = grown;
        capacity_ = capacity;
        AdviseHugePages();
        return kUnixCompressOk;
    }

    void Append(const uint8_t* bytes, uint32_t count) {
        std::memcpy(data_ + used_, bytes, count);
        used_ += count;
    }

    // The next `count` bytes, reserved before; Drop gives them back.
    unsigned char* Take(uint32_t count) {
        unsigned char* start = data_ + used_;
        used_ += count;
        return start;
    }
    uint32_t Used() const { return used_; }
    const unsigned char* At(uint32_t position) const { return data_ + position; }

    // The block shrunk to its contents (kept larger when that fails).
    void HandOver(unsigned char** output, uint32_t* outputSize) {
        if (data_ && used_ > 0 && used_ < capacity_) {
            if (auto* shrunk = static_cast<unsigned char*>(std::realloc(data_, used_))) data_ = shrunk;
        }
        *output = data_;
        *outputSize = used_;
        // The caller owns the block from here on; clearing the pointer keeps the destructor from
        // freeing it.
        data_ = nullptr;
    }

private:
    // The qualified name is needed, since the plain one would find this member, which takes no
    // arguments.
    void AdviseHugePages() { odb_prepare::AdviseHugePages(data_, capacity_); }

    unsigned char* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    uint32_t limit_;
};

}  // namespace

int DecodeUnixCompress(const unsigned char* input, size_t inputSize, unsigned char** output, uint32_t* outputSize,
                       uint32_t outputLimit) {
    *output = nullptr;
    *outputSize = 0;
    if (!input || inputSize < 3 || input[0] != 0x1F || input[1] != 0x9D) return kUnixCompressBadHeader;
    const uint8_t flags = input[2];
    if (flags & 0x60) return kUnixCompressBadHeader;
    int maxWidth = flags & 0x1F;
    if (maxWidth < 9 || maxWidth > 16) return kUnixCompressBadHeader;
    if (maxWidth == 9) maxWidth = 10;
    const bool blockMode = (flags & 0x80) != 0;

    int width = kInitialWidth;
    uint32_t mask = kInitialMask;
    // The highest entry in use. In block mode 256 is taken by the clear code, so the first new
    // entry is 257.
    uint32_t lastEntry = blockMode ? 256 : 255;
    // A header alone stands for empty data: success, with a null output and size 0. A single byte
    // more cannot hold a 9-bit code.
    if (inputSize == 3) return kUnixCompressOk;
    if (inputSize == 4) return kUnixCompressIncompleteCode;

    // The first code takes one byte and the lowest bit of the next: 0x61 0x04 gives code 0x61 and
    // leaves 7 bits with value 2. It must be a literal, as no entry exists yet.
    uint32_t code = input[3] | (static_cast<uint32_t>(input[4] & 1) << 8);
    uint32_t bits = input[4] >> 1;
    int bitCount = 7;
    if (code > 255) return kUnixCompressBadCode;
    uint32_t previous = code;
    uint8_t lastByte = static_cast<uint8_t>(code);

    if (outputLimit == 0) return kUnixCompressLimitExceeded;
    OutputBlock block(outputLimit);
    if (!block.Allocate(inputSize)) return kUnixCompressAllocationFailed;
    block.Append(&lastByte, 1);
    std::unique_ptr<Tables> tables(new (std::nothrow) Tables());
    if (!tables) {
        block.HandOver(output, outputSize);
        return kUnixCompressAllocationFailed;
    }
    uint32_t* const entryStart = tables->start;
    uint16_t* const length = tables->length;
    for (uint32_t literal = 0; literal < 256; ++literal) length[literal] = 1;
    uint32_t previousStart = 0;

    size_t position = 5;
    // Where the current run of equal-width codes begins. Eight codes of `width` bits fill exactly
    // `width` bytes, and groups are counted from here.
    size_t mark = 3;
    int result = kUnixCompressOk;
    // The rest of the current group of `width` bytes is skipped; false when
    // that reaches beyond the input (`orAtEnd`: or exactly to its end).
    auto skipGroupRest = [&](bool orAtEnd) {
        // With width 9, mark 3 and position 16, 13 bytes are used, 4 of them in the second group,
        // so 5 are skipped and reading goes on at 21.
        const size_t remainder = (position - mark) % static_cast<size_t>(width);
        if (remainder != 0) {
            const size_t skipped = position + (static_cast<size_t>(width) - remainder);
            if (skipped > inputSize || (orAtEnd && skipped == inputSize)) return false;
            position = skipped;
        }
        bits = 0;
        bitCount = 0;
        mark = position;
        return true;
    };

    while (position < inputSize) {
        // Once entry 511 is in use, the following code is 10 bits wide. The change takes place
        // only at a group's end, so the buffered bits are dropped with the rest of the group. If
        // no input is left after that, decoding ends normally.
        if (lastEntry >= mask && width < maxWidth) {
            if (!skipGroupRest(true)) break;
            ++width;
            mask = mask * 2 + 1;
        }
        bits |= static_cast<uint32_t>(input[position++]) << bitCount;
        bitCount += 8;
        // At most 7 bits are left from the code before, so one or two more bytes are enough even
        // for 16 bits.
        if (bitCount < width) {
            if (position >= inputSize) {
                result = kUnixCompressIncompleteCode;
                break;
            }
            bits |= static_cast<uint32_t>(input[position++]) << bitCount;
            bitCount += 8;
        }
        code = bits & mask;
        bits >>= width;
        bitCount -= width;

        if (code == kClearCode && blockMode) {
            if (!skipGroupRest(false)) break;
            width = kInitialWidth;
            mask = kInitialMask;
            // One less than at the start: the next code still adds an entry made from the string
            // before the clear. It lands on 256, which cannot be read as an entry because that
            // code means clear.
            lastEntry = 255;
            continue;
        }
        // A code one above the table is the previous string followed by
        // its own first byte.
        const bool pending = code > lastEntry;
        // In block mode, 97 followed by 257 is such a case: the string is "a" plus its own first
        // byte, so "aa" is written and the output is "aaa". A code further above the table has no
        // meaning.
        if (pending && (code != lastEntry + 1 || previous > lastEntry)) {
            result = kUnixCompressBadCode;
            break;
        }
        const uint32_t copied = pending ? previous : code;
        const uint32_t stringLength = length[copied] + (pending ? 1u : 0u);
        const uint32_t stringStart = block.Used();
        // The source must lie wholly before the new string, as memcpy does not allow overlap.
        if (copied >= 256 && static_cast<uint64_t>(entryStart[copied]) + length[copied] > stringStart) {
            result = kUnixCompressBadCode;
            break;
        }
        // Reserved before the source address is taken, because the block may move here.
        result = block.Reserve(stringLength);
        if (result != kUnixCompressOk) break;
        unsigned char* const target = block.Take(stringLength);
        if (copied < 256) {
            target[0] = static_cast<uint8_t>(copied);
        } else {
            std::memcpy(target, block.At(entryStart[copied]), length[copied]);
        }
        // lastByte still holds the first byte of the previous string here; the next line replaces
        // it with that of the new one, so the order matters.
        if (pending) target[stringLength - 1] = lastByte;
        lastByte = target[0];
        // The new entry is the previous string and the byte after it, which is target[0], just
        // written. At the largest width a full table stays as it is until a clear code.
        if (lastEntry < mask) {
            ++lastEntry;
            entryStart[lastEntry] = previousStart;
            length[lastEntry] = static_cast<uint16_t>(length[previous] + 1);
        }
        previous = code;
        previousStart = stringStart;
    }
    block.HandOver(output, outputSize);
    return result;
}

void AdviseHugePages(void* block, size_t size) {
    mivra::AdviseHugePages(block, size, size_t{4} << 20);
}

// The texts are constants and must not be freed. Success gives an empty string, and an unknown
// code a general message.
const char* UnixCompressErrorText(int result) {
    switch (result) {
        case kUnixCompressOk:
            return "";
        case kUnixCompressAllocationFailed:
            return "Unix-compress allocation failed";
        case kUnixCompressLimitExceeded:
            return "Unix-compress decoded size limit exceeded";
        case kUnixCompressBadHeader:
            return "invalid Unix-compress signature or parameters";
        case kUnixCompressBadCode:
            return "invalid Unix-compress dictionary code";
        case kUnixCompressIncompleteCode:
            return "incomplete Unix-compress code";
        default:
            return "Unix-compress decoding failed";
    }
}

}  // namespace odb_prepare
