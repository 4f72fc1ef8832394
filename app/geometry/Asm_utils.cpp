/*
 * Merges packed one-bit masks into a raster or tests them against it, and inverts or fills bits in
 * byte buffers. The three mask functions hand their operation as a template argument to Dispatch,
 * which turns the run-time word size and row width into one instance of WalkRows, where the loop
 * runs. Nothing is kept between calls and no bounds are checked, so the caller must keep every row
 * inside its buffers.
 */
#include "app/geometry/Asm_utils.h"

#include <cstring>

namespace {

template <typename Word>
Word LoadWord(const uint8_t* at) {
    Word word;
    // The address need not be a multiple of the word size, so the bytes are copied; reading
    // through a cast pointer would be undefined there.
    std::memcpy(&word, at, sizeof(Word));
    return word;
}

template <typename Word>
void StoreWord(uint8_t* at, Word word) {
    std::memcpy(at, &word, sizeof(Word));
}

enum class RowOp { Or, AllSet, AllClear };

// One routine per operation, word size and (for 1 to 8 words) row width; a
// row width of 0 means the general routine that reads the width at run time.
template <RowOp kOp, typename Word, int kWords>
bool WalkRows(const uint8_t* rasterIn, const uint8_t* mask, int rowBytes, int rows, int words) {
    // In the fixed-width instances n is a compile-time constant and the words argument is ignored.
    const int n = kWords ? kWords : words;
    // Mask rows are packed without padding while raster rows keep their own stride: with three
    // 32-bit words the mask advances 12 bytes a row, the raster rowBytes.
    const int maskRowBytes = n * static_cast<int>(sizeof(Word));
    // Only the Or instance stores through this pointer, and its caller passes a writable raster.
    auto* raster = const_cast<uint8_t*>(rasterIn);
    for (int row = 0; row < rows; ++row, raster += rowBytes, mask += maskRowBytes) {
        for (int i = 0; i < n; ++i) {
            const Word m = LoadWord<Word>(mask + i * sizeof(Word));
            // A zero mask word skips even the read of the raster word under it.
            if (!m) continue;
            const Word r = LoadWord<Word>(raster + i * sizeof(Word));
            if constexpr (kOp == RowOp::Or) {
                StoreWord<Word>(raster + i * sizeof(Word), static_cast<Word>(r | m));
            } else if constexpr (kOp == RowOp::AllSet) {
                // With m = 0x0F and r = 0x07, r & m is 0x07, so a mask bit lies on a clear pixel
                // and the test fails.
                if ((r & m) != m) return false;
            } else {
                if ((r & m) != 0) return false;
            }
        }
    }
    return true;
}

template <RowOp kOp>
bool Dispatch(const uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int words, int wordBits) {
    // Any value other than 16 is handled as 32-bit words.
    if (wordBits == 16) {
        if (words == 1) return WalkRows<kOp, uint16_t, 1>(raster, mask, rowBytes, rows, words);
        return WalkRows<kOp, uint16_t, 0>(raster, mask, rowBytes, rows, words);
    }
    switch (words) {
        case 1:
            return WalkRows<kOp, uint32_t, 1>(raster, mask, rowBytes, rows, words);
        case 2:
            return WalkRows<kOp, uint32_t, 2>(raster, mask, rowBytes, rows, words);
        case 3:
            return WalkRows<kOp, uint32_t, 3>(raster, mask, rowBytes, rows, words);
        case 4:
            return WalkRows<kOp, uint32_t, 4>(raster, mask, rowBytes, rows, words);
        case 5:
            return WalkRows<kOp, uint32_t, 5>(raster, mask, rowBytes, rows, words);
        case 6:
            return WalkRows<kOp, uint32_t, 6>(raster, mask, rowBytes, rows, words);
        case 7:
            return WalkRows<kOp, uint32_t, 7>(raster, mask, rowBytes, rows, words);
        case 8:
            return WalkRows<kOp, uint32_t, 8>(raster, mask, rowBytes, rows, words);
        default:
            // A width of 0 also lands here; the inner loop then does nothing and the result is
            // true.
            return WalkRows<kOp, uint32_t, 0>(raster, mask, rowBytes, rows, words);
    }
}

}  // namespace

void InvertBytes(uint8_t* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

void OrMaskRows(uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow, int wordBits) {
    Dispatch<RowOp::Or>(raster, mask, rowBytes, rows, wordsPerRow, wordBits);
}

bool MaskAllSetRows(const uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow, int wordBits) {
    return Dispatch<RowOp::AllSet>(raster, mask, rowBytes, rows, wordsPerRow, wordBits);
}

bool MaskAllClearRows(const uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow,
                      int wordBits) {
    return Dispatch<RowOp::AllClear>(raster, mask, rowBytes, rows, wordsPerRow, wordBits);
}

void WriteBitRun(uint8_t* row, int first, int last, bool set) {
    const int firstByte = first >> 3;
    const int lastByte = last >> 3;
    const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (first & 7));
    // For pixels 3 to 12 the bytes are 0 and 1, firstMask is 0x1F and lastMask is 0xF8.
    const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
    auto write = [set](uint8_t& byte, uint8_t mask) { byte = set ? (byte | mask) : (byte & ~mask); };
    if (firstByte == lastByte) {
        // A run inside one byte needs both limits at once: pixels 2 to 5 give 0x3F & 0xFC = 0x3C.
        write(row[firstByte], static_cast<uint8_t>(firstMask & lastMask));
        return;
    }
    write(row[firstByte], firstMask);
    if (lastByte - firstByte > 1)
        std::memset(row + firstByte + 1, set ? 0xFF : 0x00, static_cast<size_t>(lastByte - firstByte - 1));
    write(row[lastByte], lastMask);
}
