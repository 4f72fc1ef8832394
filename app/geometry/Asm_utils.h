#pragma once
// Whole-buffer byte operations and the row routines of the round tool
// footprint.  A footprint mask is `rows` rows of `wordsPerRow` words of
// `wordBits` bits (16 or 32); mask row k lies at mask + k * wordsPerRow *
// wordBits / 8 and is laid on the raster row at raster + k * rowBytes.  Words
// are read and written at any byte address; only non-zero mask words touch the
// raster, and no routine changes a bit that is clear in the mask.

#include <cstdint>

// Flips every bit of n bytes.
void InvertBytes(uint8_t* buffer, int n);

// Sets (set true) or clears the pixels first .. last (both included, first <=
// last) of one 1-bit row, most significant bit first.
void WriteBitRun(uint8_t* row, int first, int last, bool set);

// ORs every mask row into its raster row.
void OrMaskRows(uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow, int wordBits);
// True when every mask bit lies on a set raster pixel; stops at the first
// word that fails.
bool MaskAllSetRows(const uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow, int wordBits);
// True when every mask bit lies on a clear raster pixel; stops at the first
// word that fails.
bool MaskAllClearRows(const uint8_t* raster, const uint8_t* mask, int rowBytes, int rows, int wordsPerRow,
                      int wordBits);
