#pragma once
// Reading a face's rights notice and turning a native outline buffer (the
// layout in FontContext.h) into the path operators of a Type 3 glyph
// procedure.  Failures are std::runtime_error with fixed English texts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/stencil/pdf/FontContext.h"

namespace StencilReport {

// The big-endian unsigned 16-bit value at `bytes`.
uint16_t ReadBigEndian16(const uint8_t* bytes);
// A 16.16 value as stored: fraction in the low 16 bits, the signed integer
// part in the high 16 bits.
double FixedToReal(int32_t fixed);
// "X Y" of a 16.16 point, each a FormatPdfNumber text.
std::string FormatGlyphPoint(int32_t x, int32_t y);

// The first platform-3 rights notice (name ID 0) of the selected face's
// "name" table as UTF-16, or "Rights retained by the font owner." when the
// table is missing, smaller than 6 or larger than 1 MiB, unreadable, or
// holds no whole record of even length within it.
std::u16string ReadFontRights(const FontTableSource& source);

// Appends the path of an outline buffer ("X Y m", "X Y l", "X1 Y1 X2 Y2 X3
// Y3 c", "h" per contour) to `procedure`.  Throws "Invalid native glyph
// header.", "Invalid native glyph contour.", "Invalid native glyph curve.",
// "Invalid native glyph point count." or "Unsupported native glyph curve;
// no bitmap substitution." for a buffer that breaks the layout.
void ConvertNativeOutline(const uint8_t* buffer, size_t size, std::string& procedure);

}  // namespace StencilReport
