/*
 * Turns an ODB++ standard symbol name into an aperture record, or only tests whether a name looks
 * standard. Parsing lowers the name once, then tries the stencil table and after it the standard
 * table; the first entry that fits decides, and a failed parse leaves only the D-code in the
 * record. The stencil grammar is strict and must use up the whole name, while the standard one
 * reads a loose run of parameters and then retypes some of them by kind. The prefix test has its
 * own list and does not call the parsers.
 */
#include "app/odbpp/OdbSymbolNames.h"

#include <charconv>
#include <cmath>
#include <string>

#include "app/core/AsciiText.h"
#include "app/odbpp/OdbFiles.h"

namespace {

struct StandardName {
    const char* name;
    int32_t kind;
    // Highest number of parameters read; text beyond it is ignored, so "r120x5" parses as "r120".
    // It must not exceed 8, the size of the record's arrays.
    int maxParams;
};

// In the order tried: the first entry that starts the name and is followed
// by a digit wins, so longer names stand before their prefixes.
constexpr StandardName kStandardNames[] = {
    {"oblong_ths", kSymbolOblongThs, 7},
    {"donut_sr", kSymbolDonutSr, 3},
    {"donut_rc", kSymbolDonutRc, 6},
    {"donut_r", kSymbolDonutR, 2},
    {"donut_s", kSymbolDonutS, 6},
    {"donut_o", kSymbolDonutO, 4},
    {"oval_h", kSymbolOvalH, 3},
    {"sr_ths", kSymbolSrThs, 5},
    {"rc_ths", kSymbolRcThs, 8},
    {"rc_tho", kSymbolRcTho, 6},
    {"s_ths", kSymbolSThs, 7},
    {"s_tho", kSymbolSTho, 5},
    {"s_thr", kSymbolSThr, 5},
    {"o_ths", kSymbolOThs, 6},
    {"rect", kSymbolRect, 5},
    {"oval", kSymbolOval, 3},
    {"hex_l", kSymbolHexL, 4},
    {"hex_s", kSymbolHexS, 4},
    {"oct", kSymbolOctagon, 3},
    {"tri", kSymbolTriangle, 2},
    {"thr", kSymbolThr, 5},
    {"ths", kSymbolThs, 5},
    {"el", kSymbolEllipse, 3},
    {"di", kSymbolDiamond, 2},
    {"s", kSymbolSquare, 3},
    {"r", kSymbolRound, 1},
};

struct StencilName {
    const char* name;
    int32_t kind;
    // How many numbers must be present, joined by "x", before the end style and the radii.
    int numbers;
    // An "xr" or "xs" must follow the numbers.
    bool endStyle;
    bool outerRadius;        // "xro" besides "xra"
    int countFrom, countTo;  // numbers typed "n", from 1; 0 none
};

// No name here begins another one, so the order is free. An added entry that is a prefix of
// another would capture its names, because the first match is final.
constexpr StencilName kStencilNames[] = {
    {"hplate", kSymbolHplate, 3, false, true, 0, 0},   {"rhplate", kSymbolRhplate, 3, false, true, 0, 0},
    {"fhplate", kSymbolFhplate, 4, false, true, 0, 0}, {"radhplate", kSymbolRadhplate, 3, false, false, 0, 0},
    {"dshape", kSymbolDshape, 3, false, false, 0, 0},  {"cross", kSymbolCross, 6, true, false, 5, 6},
    {"dogbone", kSymbolDogbone, 5, true, false, 5, 5}, {"dpack", kSymbolDpack, 6, false, false, 5, 6},
};

// Wider than the parser's tables: "moire", "hole", "null", "bfr" and "bfs" appear in neither, so a
// name can pass IsStandardSymbolName and still fail to parse.
constexpr const char* kStandardPrefixes[] = {
    "r",         "s",      "rect",   "oval",    "di",    "oct",   "donut_", "tri",       "thr",    "ths",     "hex_",
    "bfr",       "bfs",    "oval_h", "s_th",    "sr_th", "rc_th", "o_th",   "oblong_th", "hplate", "rhplate", "fhplate",
    "radhplate", "dshape", "cross",  "dogbone", "dpack", "el",    "moire",  "hole",      "null",
};

constexpr double kThousandth = 0.001;
constexpr double kMaxStencilNumber = 1e100;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of a standard name, read as the C library reads a decimal
// number: its leading number (nothing there reads as 0, as the end style of
// "oblong_ths...xr" does); false for one that is not finite.
bool ReadNameNumber(std::string_view text, double& value) {
    value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) {
        value = 0;
        return true;
    }
    // from_chars accepts "inf" and "nan" without an error, hence the test for a finite value. Text
    // after the number is ignored.
    return error == std::errc() && std::isfinite(value);
}

// A number of a stencil name at `pos`: digits with at most one decimal
// point, at least one digit, at most 1e100.
bool ReadStencilNumber(const std::string& name, size_t& pos, double& value) {
    // `pos` moves over the digits even when the result is false; the callers give up on the name
    // then.
    const size_t start = pos;
    int digits = 0, points = 0;
    for (; pos < name.size(); ++pos) {
        if (IsDigit(name[pos]))
            ++digits;
        else if (name[pos] == '.' && points == 0)
            ++points;
        else
            break;
    }
    if (digits == 0) return false;
    const auto [stop, error] = std::from_chars(name.data() + start, name.data() + pos, value);
    return error == std::errc() && stop == name.data() + pos && value <= kMaxStencilNumber;
}

// Moves `pos` only on a full match. `pos` may equal the length of the name, where the rest is
// empty and nothing but an empty text matches.
bool Skip(const std::string& name, size_t& pos, std::string_view text) {
    if (name.compare(pos, text.size(), text) != 0) return false;
    pos += text.size();
    return true;
}

// Expects a name that starts with the entry's name. "hplate10x20x3xra2" gives 0.01, 0.02 and
// 0.003, then 0.002 typed 'a' in slot 3; slot 4, for the outer radius, stays 0 and the count is 5.
// On failure the record may be half filled, and the caller clears it.
bool ParseStencilName(const std::string& name, const StencilName& entry, ODB_APERTURE_STRUCT& symbol) {
    size_t pos = std::string_view(entry.name).size();
    int index = 0;
    for (; index < entry.numbers; ++index) {
        if (index > 0 && !Skip(name, pos, "x")) return false;
        double value = 0;
        if (!ReadStencilNumber(name, pos, value)) return false;
        // countFrom and countTo count from 1 while index starts at 0. With 0 and 0 the test cannot
        // hold, so every number is scaled.
        const bool count = index + 1 >= entry.countFrom && index + 1 <= entry.countTo;
        symbol.params[index] = count ? value : value * kThousandth;
        symbol.types[index] = count ? 'n' : 0;
    }
    if (entry.endStyle) {
        if (!Skip(name, pos, "x") || pos >= name.size() || (name[pos] != 'r' && name[pos] != 's')) return false;
        symbol.types[index++] = name[pos++];
    }
    // The radii have fixed slots whichever comes first in the name: inner directly after the
    // numbers and end style, outer behind it.
    const int innerIndex = index, outerIndex = index + 1;
    bool inner = false, outer = false;
    while (pos < name.size()) {
        int at;
        char type;
        bool* seen;
        if (Skip(name, pos, "xra")) {
            seen = &inner, at = innerIndex, type = 'a';
        } else if (entry.outerRadius && Skip(name, pos, "xro")) {
            seen = &outer, at = outerIndex, type = 'o';
        } else {
            return false;
        }
        // A radius given twice makes the name invalid.
        if (*seen) return false;
        *seen = true;
        double value = 0;
        if (at >= 8 || !ReadStencilNumber(name, pos, value)) return false;
        symbol.params[at] = value * kThousandth;
        symbol.types[at] = type;
    }
    symbol.kind = entry.kind;
    // The radius slots count even when the name leaves them out; they then hold 0 with type 0.
    symbol.count = index + (entry.outerRadius ? 2 : 1);
    return true;
}

// The kinds whose third parameter is an angle and whose fourth is a whole number typed 'n'.
bool IsThermal(int32_t kind) {
    switch (kind) {
        case kSymbolThr:
        case kSymbolThs:
        case kSymbolSThs:
        case kSymbolSTho:
        case kSymbolSThr:
        case kSymbolSrThs:
        case kSymbolRcThs:
        case kSymbolRcTho:
        case kSymbolOThs:
        case kSymbolOblongThs:
            return true;
        default:
            return false;
    }
}

// A value read in thousandths turned into the whole number it was written as.
void MakeCornerCode(ODB_APERTURE_STRUCT& symbol, const double* written, int index) {
    symbol.params[index] = std::floor(written[index] + 0.5);
    symbol.types[index] = 'k';
}

// Retypes parameters whose meaning depends on the kind. `written` holds the numbers before
// scaling, and `t` looks at the live types, so a test sees what earlier steps changed.
void ApplyFixUps(const std::string& name, ODB_APERTURE_STRUCT& symbol, const double* written) {
    const int n = symbol.count;
    const char* t = symbol.types;
    // A radius or chamfer in third place followed by a plain number: in "rect50x30xr5x1" the last
    // 1 was scaled to 0.001 and becomes corner code 1 again.
    const bool cornered = n >= 4 && (t[2] == 'r' || t[2] == 'c') && t[3] == 0;
    if ((symbol.kind == kSymbolRect || symbol.kind == kSymbolDonutS) && cornered) MakeCornerCode(symbol, written, 3);
    if (symbol.kind == kSymbolDonutRc && n >= 5 && t[3] == 'r' && t[4] == 0) MakeCornerCode(symbol, written, 4);
    // "thr60x40x45x4x10" ends up as 0.06, 0.04, 45 typed '_', 4 typed 'n' and 0.01.
    if (IsThermal(symbol.kind) && n >= 4) {
        symbol.params[2] = written[2];
        symbol.types[2] = '_';
        symbol.params[3] = std::floor(written[3] + 0.5);
        symbol.types[3] = 'n';
    }
    if (symbol.kind == kSymbolSThs && n >= 7 && t[5] == 'r' && t[6] == 0) MakeCornerCode(symbol, written, 6);
    if (symbol.kind == kSymbolRcThs && n >= 8 && t[6] == 'r' && t[7] == 0) MakeCornerCode(symbol, written, 7);
    // The general loop takes no 's' as a type letter, so the end style is set here from the name's
    // last character, in slot 6 with the count raised to 7.
    if (symbol.kind == kSymbolOblongThs && name.size() >= 2 && name[name.size() - 2] == 'x') {
        const char style = name.back();
        if (style == 'r' || style == 's') {
            symbol.params[6] = 0;
            symbol.types[6] = style;
            symbol.count = 7;
        }
    }
}

bool ParseStandardName(const std::string& name, const StandardName& entry, ODB_APERTURE_STRUCT& symbol) {
    double written[8] = {};
    size_t pos = std::string_view(entry.name).size();
    int n = 0;
    for (; n < entry.maxParams && pos < name.size(); ++n) {
        char type = 0;
        // The letter belongs to the number after it. '_' also separates: it ends the previous
        // number and is left in place to be read here as the type of the next.
        if (name[pos] == 'r' || name[pos] == 'c' || name[pos] == '_') type = name[pos++];
        size_t end = pos;
        while (end < name.size() && name[end] != 'x' && name[end] != '_') ++end;
        if (!ReadNameNumber(std::string_view(name).substr(pos, end - pos), written[n])) return false;
        symbol.params[n] = type == '_' ? written[n] : written[n] * kThousandth;
        symbol.types[n] = type;
        pos = end;
        if (pos < name.size() && name[pos] == 'x') ++pos;
    }
    if (n == 0) return false;
    symbol.kind = entry.kind;
    symbol.count = n;
    ApplyFixUps(name, symbol, written);
    return true;
}

}  // namespace

bool ParseStandardSymbolName(std::string_view text, ODB_APERTURE_STRUCT& symbol) {
    // The D-code belongs to the caller and is put back after each reset of the record.
    const int32_t dCode = symbol.dCode;
    symbol = ODB_APERTURE_STRUCT{};
    symbol.dCode = dCode;
    const std::string name = AsciiLower(text);
    for (const StencilName& entry : kStencilNames) {
        if (name.rfind(entry.name, 0) != 0) continue;
        if (ParseStencilName(name, entry, symbol)) return true;
        symbol = ODB_APERTURE_STRUCT{};
        symbol.dCode = dCode;
        return false;
    }
    for (const StandardName& entry : kStandardNames) {
        const size_t length = std::string_view(entry.name).size();
        // The length test comes first so that name[length] exists; a bare "rect" has no digit and
        // matches nothing.
        if (name.size() <= length || name.rfind(entry.name, 0) != 0 || !IsDigit(name[length])) continue;
        if (ParseStandardName(name, entry, symbol)) return true;
        break;
    }
    symbol = ODB_APERTURE_STRUCT{};
    symbol.dCode = dCode;
    return false;
}

bool IsStandardSymbolName(std::string_view name) {
    for (const char* prefix : kStandardPrefixes)
        if (StartsWithNoCase(name, prefix)) return true;
    return false;
}
