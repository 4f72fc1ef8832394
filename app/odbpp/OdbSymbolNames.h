#pragma once
// Standard and stencil-design symbol names of ODB++ ("r120",
// "rect50x30xr5x1", "thr60x40x45x4x10", "hplate10x20x3xra2") parsed into
// the aperture record that the aperture generator writes as a Gerber
// aperture.  The numbers of a name are thousandths of the file's unit (mils
// or micrometres) and are stored in that unit (x 0.001); values typed "_",
// "k" or "n" are stored as written and never rescaled.  Letters are read
// ignoring ASCII case.

#include <cstdint>
#include <string_view>

// One standard symbol.  The record streams of user-defined symbols carry it
// byte for byte (88 bytes, natural layout).
struct ODB_APERTURE_STRUCT {
    int32_t dCode = 0;
    int32_t kind = 0;   // the kinds below; 0 none
    int32_t count = 0;  // parameters in use, 0 to 8
    double params[8] = {};
    // Per parameter: 0 a plain length, 'r' corner radius, 'c' chamfer,
    // '_' taken as written (an angle), 'k' corner code, 'n' count or
    // percentage, 'a' and 'o' the extra radii of stencil symbols, 'r' or
    // 's' the end style of an end-style position (value 0).
    char types[8] = {};
};
static_assert(sizeof(ODB_APERTURE_STRUCT) == 88, "user-symbol streams carry the record as 88 bytes");

// Kinds of the aperture record.
enum OdbSymbolKind : int32_t {
    kSymbolRect = 1,
    kSymbolSquare = 2,
    kSymbolRound = 3,
    kSymbolOval = 4,
    kSymbolDonutR = 5,
    kSymbolOctagon = 6,
    kSymbolDiamond = 7,
    kSymbolDonutS = 8,
    kSymbolTriangle = 9,
    kSymbolThr = 10,
    kSymbolDonutSr = 11,
    kSymbolDonutRc = 12,
    kSymbolDonutO = 13,
    kSymbolHexL = 14,
    kSymbolHexS = 15,
    kSymbolOvalH = 16,
    kSymbolEllipse = 17,
    kSymbolThs = 18,
    kSymbolSThs = 19,
    kSymbolSTho = 20,
    kSymbolSThr = 21,
    kSymbolSrThs = 22,
    kSymbolRcThs = 23,
    kSymbolRcTho = 24,
    kSymbolOThs = 25,
    kSymbolOblongThs = 26,
    kSymbolHplate = 1001,
    kSymbolRhplate = 1002,
    kSymbolFhplate = 1003,
    kSymbolRadhplate = 1004,
    kSymbolDshape = 1005,
    kSymbolCross = 1006,
    kSymbolDogbone = 1007,
    kSymbolDpack = 1008,
};

// Parses a standard or stencil-design name into the record's kind, count,
// parameters and types (the D-code is left as it is).  False, with kind 0,
// for a name that is not parsable: no table entry followed by a digit, a
// missing first parameter, a number that is not a decimal number or not
// finite, or a stencil name off its grammar.
bool ParseStandardSymbolName(std::string_view name, ODB_APERTURE_STRUCT& symbol);

// True when the name starts with a standard-name prefix; every name
// beginning with "r" or "s" does.
bool IsStandardSymbolName(std::string_view name);
