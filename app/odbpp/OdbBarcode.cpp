// BARCODE features: Code 39 bars (and an optional background) as filled
// rectangles, and an optional readable line in the standard font.

#include "app/odbpp/OdbBarcode.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/core/AsciiText.h"
#include "app/odbpp/OdbText.h"
#include "app/odbpp/TODBpp.h"

namespace {

// Reads one BARCODE record and draws it as Gerber regions. BarcodeFeature takes the fields in the
// record's fixed order, turns the text into symbol characters with Code39Expand, adds the check
// and the start and stop characters, and measures the whole width before it draws. Bars are then
// laid out from left to right in the symbol's own frame, whose lower left corner is the origin,
// and FillRectangle mirrors, rotates and shifts them into place. The bar loop and the width loop
// must add the same widths, or the background and the centred text no longer match the bars.
constexpr int kTextSize = 4096;
constexpr int kNameSize = 63;
constexpr int kReservedSize = 15;
// The position in this string is the character's check value and its row in kPatterns, so the
// order of both must stay the same. The start and stop character stands last, at 43, which leaves
// 0 to 42 for data.
const char kCharacterSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";

// Bar and space widths of each character in set order, bar first, '1' wide.
const char* const kPatterns[44] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101", "100100100",
    "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000", "000001101", "100001100",
    "001001100", "000011100", "100000011", "001000011", "101000010", "000010011", "100010010", "001010010", "000000111",
    "100000110", "001000110", "000010110", "110000001", "011000001", "111000000", "010010001", "110010000", "011010000",
    "010000101", "110000100", "011000100", "010101000", "010100010", "010001010", "000101010", "010010100"};

// Only the first letter counts, and whatever does not begin with Y is off.
bool FlagOn(const char* token) {
    return token[0] == 'Y' || token[0] == 'y';
}

// The symbol characters of one byte in full-ASCII mode; false when it has
// none.
bool FullAsciiPair(unsigned char c, char& first, char& second) {
    // An empty second tells the caller that one symbol character is enough. 'A' stays "A", 'a'
    // becomes "+A", '!' becomes "/A" and '[' becomes "%K".
    first = second = '\0';
    if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.')
        first = static_cast<char>(c);
    else if (c >= 33 && c <= 44)
        first = '/', second = static_cast<char>('A' + (c - 33));
    else if (c == 47)
        first = '/', second = 'O';
    else if (c == 58)
        first = '/', second = 'Z';
    else if (c >= 59 && c <= 63)
        first = '%', second = static_cast<char>('F' + (c - 59));
    else if (c == 64)
        first = '%', second = 'V';
    else if (c >= 91 && c <= 95)
        first = '%', second = static_cast<char>('K' + (c - 91));
    else if (c == 96)
        first = '%', second = 'W';
    else if (c >= 97 && c <= 122)
        first = '+', second = static_cast<char>(c - 32);
    else if (c >= 123 && c <= 126)
        first = '%', second = static_cast<char>('P' + (c - 123));
    // Control characters and bytes from 127 up match no branch and leave first empty.
    return first != '\0';
}

}  // namespace

int Code39Index(char c) {
    // strchr also finds the terminator, which would give index 44, one past the last pattern.
    if (c == '\0') return -1;
    const char* found = std::strchr(kCharacterSet, c);
    return found ? static_cast<int>(found - kCharacterSet) : -1;
}

int Code39Value(char c) {
    const int index = Code39Index(c);
    // Index 43 is refused here, so a "*" in the data cannot end the symbol early.
    return index >= 0 && index < 43 ? index : -1;
}

bool Code39Element(int index, int element) {
    // An index of -1 from Code39Index or an element outside 0 to 8 answers narrow instead of
    // reading past the table.
    return index >= 0 && index < 44 && element >= 0 && element < 9 && kPatterns[index][element] == '1';
}

bool AppendChar(char* buffer, size_t size, size_t& position, char c) {
    // Two bytes must be left, for the character and the terminator: with size 4, position 2 is the
    // last one accepted.
    if (!buffer || position + 1 >= size) return false;
    buffer[position++] = c;
    buffer[position] = '\0';
    return true;
}

bool AppendCharPair(char* buffer, size_t size, size_t& position, char first, char second) {
    // Room for both characters is checked before the first is written, so a shift character is not
    // left without its partner.
    if (!buffer || position + 2 >= size) return false;
    AppendChar(buffer, size, position, first);
    return AppendChar(buffer, size, position, second);
}

bool Code39Expand(const char* text, bool fullAscii, char* output, size_t size) {
    if (!text || !output || size <= 1) return false;
    // An empty text leaves an empty string and succeeds.
    output[0] = '\0';
    size_t position = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (fullAscii) {
            char first, second;
            if (!FullAsciiPair(c, first, second)) return false;
            if (second ? !AppendCharPair(output, size, position, first, second)
                       : !AppendChar(output, size, position, first))
                return false;
        } else {
            // Small letters fold to capitals before the lookup, because the set holds capitals
            // only.
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
            if (Code39Value(upper) < 0 || !AppendChar(output, size, position, upper)) return false;
        }
    }
    return true;
}

void TODBpp::FillRectangle(bool mirror, bool dark, double top, double right, double bottom, double left,
                           double rotation, double y, double x) {
    // The corners run round the rectangle from the lower left, so the outline does not cross
    // itself.
    const double cx[4] = {left, right, right, left}, cy[4] = {bottom, bottom, top, top};
    double px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        // Mirroring and rotation act about the symbol's origin, so the shift to x and y has to
        // come after them.
        RotateMirrorPoint(cx[i], cy[i], rotation, mirror, px[i], py[i]);
        px[i] += x;
        py[i] += y;
    }
    // The polarity is set before G36, since it may not change inside a Gerber region.
    GerberSetPolarity(dark, true);
    OutPrintf("G36*\r\n");
    GerberForgetPosition();
    GerberMove(px[0], py[0]);
    for (int i = 1; i < 4; ++i) GerberLine(px[i], py[i]);
    // The outline returns to its first corner because a region's contour must be closed.
    GerberLine(px[0], py[0]);
    OutPrintf("D02*\r\nG37*\r\n");
    GerberForgetPosition();
}

// False means a malformed record. A readable record that cannot be drawn is counted as skipped and
// answers true.
bool TODBpp::BarcodeFeature() {
    StartRecord();
    if (!NextToken() || (token[0] != 'B' && token[0] != 'b') || token[1] != '\0') return false;
    double x = 0, y = 0;
    if (!Need(NextDouble(x), "x") || !Need(NextDouble(y), "y")) return false;
    char type[kNameSize], fontName[kNameSize], reserved[kReservedSize];
    if (!Need(NextToken(), "barcode type")) return false;
    // The field is copied because the next read replaces token.
    CopyToField(type, token);
    if (!Need(NextToken(), "font")) return false;
    CopyToField(fontName, token);
    bool positive = true, mirror = false;
    double rotation = 0;
    if (!ReadPolarityAndOrientation(positive, rotation, mirror) || !Need(NextToken(), "reserved field")) return false;
    CopyToField(reserved, token);
    double element = 0, height = 0;
    if (!Need(NextDouble(element), "element width") || !Need(NextDouble(height), "height")) return false;
    bool flags[4];
    const char* const flagNames[4] = {"full ASCII flag", "check sum flag", "background flag", "text flag"};
    for (int k = 0; k < 4; ++k) {
        if (!Need(NextToken(), flagNames[k])) return false;
        flags[k] = FlagOn(token);
    }
    const bool fullAscii = flags[0], check = flags[1], background = flags[2], readable = flags[3];
    if (!Need(NextToken(), "text position")) return false;
    const bool top = token[0] == 'T' || token[0] == 't';
    char text[kTextSize];
    if (!Need(NextQuoted(text, kTextSize), "text")) return false;

    // Type and font are judged only after the whole record has been read, so a broken record is
    // still reported as broken.
    if (!EqualsNoCase(type, "UPC39")) {
        DiagPrintf("unsupported ODB++ BARCODE type '%s'; feature skipped\r\n", type);
        ++counts.skipped;
        return true;
    }
    if (!EqualsNoCase(fontName, "standard")) {
        DiagPrintf("unsupported ODB++ BARCODE font '%s'; feature skipped\r\n", fontName);
        ++counts.skipped;
        return true;
    }
    if (!EqualsNoCase(reserved, "E"))
        DiagPrintf("ODB++ BARCODE reserved field is '%s', expected E; continuing\r\n", reserved);
    // The negated comparison also refuses a width or height that is not a number.
    if (!(element > 0) || !(height > 0)) return false;
    if (std::strstr(text, "$$")) DiagPrintf("ODB++ dynamic BARCODE variables are rendered literally: '%s'\r\n", text);
    char encoded[kTextSize];
    if (!Code39Expand(text, fullAscii, encoded, sizeof encoded)) {
        DiagPrintf("ODB++ UPC39 cannot encode text '%s' (full_ascii=%c); feature skipped\r\n", text,
                   fullAscii ? 'Y' : 'N');
        ++counts.skipped;
        return true;
    }
    size_t length = std::strlen(encoded);
    if (check && length < kTextSize - 2) {
        // The check character is the sum of the values modulo 43, and shift characters count too.
        // Full-ASCII "a" is encoded as "+A", so 41 + 10 = 51 leaves 8 and adds '8'.
        int sum = 0;
        for (size_t i = 0; i < length; ++i) sum += Code39Value(encoded[i]);
        encoded[length++] = kCharacterSet[sum % 43];
        encoded[length] = '\0';
    }
    const std::string symbol = std::string("*") + encoded + "*";

    // A character has six narrow and three wide elements, 15 widths in all, and a narrow gap
    // separates neighbours. The text "1" without a check character becomes "*1*" and takes 3 * 15
    // + 2 = 47 element widths.
    double total = 0;
    for (size_t i = 0; i < symbol.size(); ++i) {
        const int index = Code39Index(symbol[i]);
        for (int e = 0; e < 9; ++e) total += Code39Element(index, e) ? 3 * element : element;
        if (i + 1 < symbol.size()) total += element;
    }
    bool barsDark = positive;
    if (background) {
        // The background takes the feature's polarity and the bars the opposite one, so it must be
        // drawn first or it would cover them.
        FillRectangle(mirror, positive, height, total, 0, 0, rotation, y, x);
        barsDark = !positive;
    }
    double position = 0;
    for (size_t i = 0; i < symbol.size(); ++i) {
        const int index = Code39Index(symbol[i]);
        for (int e = 0; e < 9; ++e) {
            const double width = Code39Element(index, e) ? 3 * element : element;
            // Even elements are bars and odd ones spaces; a space only moves the position on.
            if (e % 2 == 0) FillRectangle(mirror, barsDark, height, position + width, 0, position, rotation, y, x);
            position += width;
        }
        if (i + 1 < symbol.size()) position += element;
    }

    const size_t n = std::strlen(text);
    // The line shows the text as given, without check or shift characters. An empty text is left
    // out, as its length is a divisor below.
    if (readable && n > 0) {
        // For "ABC" with element 0.01 and height 0.5 the total is 0.79, so the text height is the
        // smaller of 0.09 and 0.79 / 5 = 0.158. The floor of three elements, 0.03, does not matter
        // here.
        double textHeight = std::fmin(0.18 * height, total / std::fmax(static_cast<double>(n) + 2, 3.0));
        if (textHeight < 3 * element) textHeight = 3 * element;
        double advance = 0.75 * textHeight;
        double lineWidth = static_cast<double>(n) * advance;
        // A line wider than 95 percent of the bars is narrowed to fit, even below that floor, and
        // keeps the advance at three quarters of the height.
        if (0.95 * total < lineWidth) {
            advance = 0.95 * total / static_cast<double>(n);
            textHeight = advance * 4 / 3;
            lineWidth = static_cast<double>(n) * advance;
        }
        const double lx = (total - lineWidth) / 2;
        const double ly = top ? 0.35 * textHeight + height : -1.35 * textHeight;
        double ox, oy;
        RotateMirrorPoint(lx, ly, rotation, mirror, ox, oy);
        // The text keeps the feature's own polarity even with a background, because it lies above
        // or below the filled area.
        RenderText(mirror, positive, 1, text, 0.6, textHeight, advance, rotation, oy + y, ox + x);
    }
    return true;
}
