#pragma once
// Identifiers of progress rows: a printed progress line carries its row's
// marker (four bytes of value 4 and the id as 16 upper-case hexadecimal
// digits), and later posts to the same id update that line.

#include <cstdint>

// A new row id: the low half is one program-wide counter after it was
// increased, the high half another before it was increased.
uint64_t NewProgressRowId();

// The value (low half, high half) as 16 upper-case hexadecimal digits, most
// significant first, and a NUL; buffer holds at least 17 bytes.
char* FormatHex64(uint32_t low, uint32_t high, char* buffer);
