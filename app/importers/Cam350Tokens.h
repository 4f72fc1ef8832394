#pragma once
// Token readers and the locale-free text formatter of the CAM350 reader
// (Cam350Export.cpp, Cam350Apertures.cpp).  A cursor is a line and a
// position in it; readers move the position past what they took.

#include <cstdint>
#include <string>
#include <string_view>

namespace cam350 {

struct Cursor {
    std::string_view line;
    size_t pos = 0;
    bool AtEnd() const { return pos >= line.size(); }
    // Blanks and control characters (codes 1 to 32).
    void SkipBlanks();
};

// Characters while digits, '+' or '-' (at most 62), read as a decimal
// integer; then every following character below '!'.  True when a
// character was taken.
bool ReadIntToken(Cursor& c, int64_t& value);
// The same with digits, '+', '-' and '.', read as a decimal number.
bool ReadRealToken(Cursor& c, double& value);

// The line starts (ASCII case ignored) with the word: the cursor passes it.
bool MatchWord(Cursor& c, std::string_view word);

// The first occurrence of the key in the rest of the line (ASCII case
// ignored) and the value right after it; 0 or empty when absent.
double FindKeyReal(const Cursor& c, std::string_view key);
int64_t FindKeyInt(const Cursor& c, std::string_view key);
std::string FindKeyWord(const Cursor& c, std::string_view key, size_t maxSize);

// An export length in inches.
double ToInches(double units);
// A length in layer coordinates (integers of 1/10000 inch).
double LayerCoordinate(double units);
// floor(x + 0.5) held within the range of an int.
int RoundToInt(double x);
int ClampToInt(int64_t x);

// Appends printf-formatted text: only "%i", "%d", "%s", "%.Nf" and "%%" are
// understood; numbers are written the C locale's way.
void Emit(std::string& out, const char* format, ...);

}  // namespace cam350
