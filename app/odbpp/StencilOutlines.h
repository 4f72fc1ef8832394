#pragma once
// Outlines of the ODB++ stencil-design symbols (hplate, rhplate, fhplate,
// radhplate, dshape, cross, dogbone, dpack): polygons of positive area
// without holes, at the symbol outlines' scale, centred on the origin with
// the width along x, or a refusal with a short reason.

#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/SymbolOutlines.h"

// The reasons a stencil symbol is refused.
extern const char* const kStencilInvalidReason;
extern const char* const kStencilCrossReason;
extern const char* const kStencilHoleReason;

// Lengths of the record are multiplied by toInch (1 for inch jobs, 1/25.4
// for millimetre jobs), values typed "n" are kept.  True with the outline in
// `result`; false with `result` empty and `reason` set.
bool BuildStencilSymbolOutline(const ODB_APERTURE_STRUCT& symbol, double toInch, Paths& result, const char*& reason);
