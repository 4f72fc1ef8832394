/*
 * Cuts lines of the export into numbers and words, converts lengths and formats output text. The
 * readers move the caller's cursor only past what they took, while the key lookups work on a
 * cursor of their own, so keys can be looked up in whatever order they stand. Both number readers
 * share one scanner that does not step over leading blanks; a caller skips those first.
 */
#include "app/importers/Cam350Tokens.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <limits>

#include "app/core/AsciiText.h"
#include "app/core/NumberText.h"
#include "app/importers/Cam350Export.h"
#include "app/writers/GcodeNumbers.h"

namespace cam350 {

namespace {

constexpr size_t kMaxTokenChars = 62;

bool IsBlankOrControl(char c) {
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// The characters of a token (at most 62), then the blanks behind it.
std::string_view TakeToken(Cursor& c, std::string_view accepted) {
    // A run longer than 62 characters is cut and its rest stays for the next read. An empty token
    // skips no blanks, so a failed read leaves the cursor where it was.
    const size_t start = c.pos;
    while (c.pos < c.line.size() && c.pos - start < kMaxTokenChars &&
           accepted.find(c.line[c.pos]) != std::string_view::npos)
        ++c.pos;
    std::string_view token = c.line.substr(start, c.pos - start);
    if (!token.empty())
        while (c.pos < c.line.size() && static_cast<unsigned char>(c.line[c.pos]) < '!') ++c.pos;
    return token;
}

// The cursor just behind the key's first occurrence, or none.
bool CursorAfterKey(const Cursor& c, std::string_view key, Cursor& after) {
    const std::string_view rest = c.line.substr(std::min(c.pos, c.line.size()));
    const size_t at = FindNoCase(rest, key);
    if (at == std::string_view::npos) return false;
    after.line = rest;
    after.pos = at + key.size();
    return true;
}

}  // namespace

void Cursor::SkipBlanks() {
    while (pos < line.size() && IsBlankOrControl(line[pos])) ++pos;
}

bool ReadIntToken(Cursor& c, int64_t& value) {
    // strtoll needs a terminated string, which a view does not promise, hence the copy. "12-5"
    // gives 12; a lone "+" gives 0 and still counts as read.
    const std::string token(TakeToken(c, "0123456789+-"));
    if (token.empty()) return false;
    // strtol reads what atol reads and holds the value within its range.
    value = std::strtoll(token.c_str(), nullptr, 10);
    return true;
}

bool ReadRealToken(Cursor& c, double& value) {
    const std::string_view token = TakeToken(c, "0123456789+-.");
    if (token.empty()) return false;
    value = ReadLeadingNumber(token);
    return true;
}

bool MatchWord(Cursor& c, std::string_view word) {
    if (!StartsWithNoCase(c.line.substr(std::min(c.pos, c.line.size())), word)) return false;
    c.pos += word.size();
    return true;
}

double FindKeyReal(const Cursor& c, std::string_view key) {
    Cursor after;
    double value = 0;
    if (CursorAfterKey(c, key, after)) ReadRealToken(after, value);
    return value;
}

int64_t FindKeyInt(const Cursor& c, std::string_view key) {
    Cursor after;
    int64_t value = 0;
    if (CursorAfterKey(c, key, after)) ReadIntToken(after, value);
    return value;
}

std::string FindKeyWord(const Cursor& c, std::string_view key, size_t maxSize) {
    Cursor after;
    if (!CursorAfterKey(c, key, after)) return {};
    std::string word;
    while (!after.AtEnd() && word.size() < maxSize && static_cast<unsigned char>(after.line[after.pos]) > ' ')
        word += after.line[after.pos++];
    return word;
}

double ToInches(double units) {
    return units * kCam350InchPerUnit;
}

// Rounds to the nearest step, halves upward: 2000 units are about 1.57 steps and give 2, -2000
// give -2.
double LayerCoordinate(double units) {
    return std::floor(ToInches(units) * 10000.0 + 0.5);
}

int RoundToInt(double x) {
    const double r = std::floor(x + 0.5);
    // The negated test also catches NaN, which fails every comparison; casting NaN or an
    // out-of-range double to int would be undefined.
    if (!(r >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

int ClampToInt(int64_t x) {
    if (x < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (x > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(x);
}

// Arguments are taken by the format alone: "%i" needs an int, so a 64-bit value must be narrowed
// first, and "%s" needs a non-null C string.
void Emit(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
        } else if (*p == 'i' || *p == 'd') {
            AppendInteger(out, va_arg(args, int));
        } else if (*p == 's') {
            out += va_arg(args, const char*);
        } else if (*p == '.') {
            int decimals = 0;
            while (p[1] >= '0' && p[1] <= '9') decimals = decimals * 10 + (*++p - '0');
            ++p;  // the 'f'
            AppendFixed(out, va_arg(args, double), decimals);
        } else {
            // Drops the rest of the format. This also ends a format with a lone '%' at its end,
            // where p already stands on the terminator and the loop's ++p would run past it.
            break;  // not a conversion of this formatter
        }
    }
    va_end(args);
}

}  // namespace cam350
