#pragma once
// Identifiers of progress rows: a printed progress line carries its row's
// marker (four bytes of value 4 and the id as 16 upper-case hexadecimal
// digits), and later posts to the same id update that line.

#include <cstdint>

// A new row id: the low half is one program-wide counter (starting at
// 0x80000000) after it was increased, the high half another (starting at 1)
// before it was increased.  Both counters move together in one atomic step,
// so ids taken on several threads at once are all different.
uint64_t NewProgressRowId();

// The value (low half, high half) as 16 upper-case hexadecimal digits, most
// significant first, and a NUL; buffer holds at least 17 bytes.
char* FormatHex64(uint32_t low, uint32_t high, char* buffer);

// Reads 16 hexadecimal digits (either case) back; any other character reads
// as a 0 digit, and nothing past a NUL is read.
uint64_t ParseHex64(const char* text);
