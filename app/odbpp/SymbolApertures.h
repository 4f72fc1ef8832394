#pragma once
// What the two halves of the aperture generator share: one symbol on its
// way to becoming a Gerber aperture.  Used by SymbolApertures.cpp (entry and
// the shapes that are not thermals) and ThermalApertures.cpp (thermal and
// stencil-design shapes) only.

#include "app/odbpp/OdbSymbolNames.h"

class TODBpp;

struct ApertureRequest {
    const ODB_APERTURE_STRUCT& symbol;
    int number;          // the aperture number, the symbol's D-code
    double p[8];         // lengths × toInch (inches); values typed '_', 'k' or 'n' as they stand
    double orientation;  // the orientation angle, degrees clockwise
    bool mirrored;
    double R0;  // ApertureRotation(0, orientation, mirrored)

    double OwnAngle(int index) const { return symbol.types[index] == '_' ? p[index] : 0; }
};

// The corner styling among the values from `from` on: a corner radius
// (typed 'r'), a corner code (typed 'k'; none: every corner), an own angle
// (typed '_').
struct CornerStyle {
    bool rounded = false;
    double radius = 0;
    int code = 0;
    double ownAngle = 0;
};
CornerStyle ReadCornerStyle(const ApertureRequest& request, int from);

// A macro's first line "%AM<name><number>*", and after its primitives "%"
// and the aperture "%ADD<number><name><number>*%".
void WriteMacroHead(TODBpp& converter, const char* name, int number);
void WriteMacroTail(TODBpp& converter, const char* name, int number);

bool IsThermalKind(int32_t kind);
bool IsStencilKind(int32_t kind);
// Kinds 10 and 18 to 26, and 1001 to 1008: false (with its line in the
// diagnostics, if the shape has one) when refused.  They may write into
// `out` before they refuse; the caller cuts it back.
bool DefineThermalAperture(TODBpp& converter, const ApertureRequest& request);
bool DefineStencilAperture(TODBpp& converter, const ApertureRequest& request);
