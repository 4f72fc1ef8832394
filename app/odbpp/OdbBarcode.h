#pragma once
// Code 39 (ISO/IEC 16388) for the BARCODE features of ODB++ layers ("UPC39"):
// the symbol character set "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*"
// ("*" the start and stop character) with the full-ASCII mapping.  The
// drawing is the converter's (TODBpp::BarcodeFeature).

#include <cstddef>

// The text as symbol characters into output[size]: with full ASCII every
// byte 32 to 126 by its shift pair, without it small letters as capitals
// and nothing outside the 43 data characters.  False when a byte cannot be
// encoded or the result does not fit.
bool Code39Expand(const char* text, bool fullAscii, char* output, size_t size);

// The position in the character set including "*" (43), or -1.
int Code39Index(char c);
// The value 0 to 42 of a data character, or -1.
int Code39Value(char c);
// The nine elements of a symbol character, bar first: true for wide.
bool Code39Element(int index, int element);

// Append while one byte stays free for the terminator.
bool AppendChar(char* buffer, size_t size, size_t& position, char c);
bool AppendCharPair(char* buffer, size_t size, size_t& position, char first, char second);
