#include "app/stencil/pdf/GlyphOutline.h"

#include <stdexcept>
#include <vector>

#include "app/stencil/pdf/PdfText.h"

namespace StencilReport {

namespace {

constexpr uint32_t kMaxNameTableBytes = 1048576;
const char16_t kDefaultRights[] = u"Rights retained by the font owner.";

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t ReadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

std::string PointAt(const uint8_t* bytes) {
    return FormatGlyphPoint(static_cast<int32_t>(ReadLittleEndian32(bytes)),
                            static_cast<int32_t>(ReadLittleEndian32(bytes + 4)));
}

}  // namespace

uint16_t ReadBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

double FixedToReal(int32_t fixed) {
    const uint32_t raw = static_cast<uint32_t>(fixed);
    const int16_t value = static_cast<int16_t>(raw >> 16);
    const uint16_t fraction = static_cast<uint16_t>(raw & 0xFFFF);
    // The high half is signed and the fraction is added upwards, also below zero: -1.25 is stored
    // as 0xFFFEC000, which gives -2 + 0.75.
    return value + fraction / 65536.0;
}

std::string FormatGlyphPoint(int32_t x, int32_t y) {
    return FormatPdfNumber(FixedToReal(x)) + " " + FormatPdfNumber(FixedToReal(y));
}

std::u16string ReadFontRights(const FontTableSource& source) {
    const uint32_t tag = FontTableTag("name");
    const uint32_t size = source.FontData(tag, 0, nullptr, 0);
    if (size == kFontCallError || size < 6 || size > kMaxNameTableBytes) return kDefaultRights;
    std::vector<uint8_t> table(size);
    if (source.FontData(tag, 0, table.data(), size) != size) return kDefaultRights;
    const uint32_t count = ReadBigEndian16(&table[2]);
    const uint32_t storage = ReadBigEndian16(&table[4]);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 6 + static_cast<size_t>(i) * 12;
        // The count may promise more records than the table holds.
        if (at + 12 > size) break;
        const uint8_t* record = &table[at];
        const uint32_t platform = ReadBigEndian16(record);
        const uint32_t nameId = ReadBigEndian16(record + 6);
        const uint32_t length = ReadBigEndian16(record + 8);
        const uint32_t start = storage + ReadBigEndian16(record + 10);
        // The start is tested first, since size - start would wrap around if it lay beyond the
        // end. An odd length cannot be UTF-16. A record that fails is passed over so that a later
        // one may serve.
        if (platform != 3 || nameId != 0 || start > size || length > size - start || length % 2 != 0) continue;
        std::u16string rights;
        for (uint32_t k = 0; k < length; k += 2)
            rights.push_back(static_cast<char16_t>(ReadBigEndian16(&table[start + k])));
        return rights;
    }
    return kDefaultRights;
}

// Appends to procedure as it goes, so after an exception the text may hold a partial glyph. An
// empty buffer adds nothing.
void ConvertNativeOutline(const uint8_t* buffer, size_t size, std::string& procedure) {
    size_t at = 0;
    while (at < size) {
        if (size - at < 16) throw std::runtime_error("Invalid native glyph header.");
        const uint32_t contourSize = ReadLittleEndian32(buffer + at);
        const uint32_t type = ReadLittleEndian32(buffer + at + 4);
        // The minimum of 16 covers the header and also guarantees that the outer loop advances.
        if (contourSize < 16 || contourSize > size - at || type != 24)
            throw std::runtime_error("Invalid native glyph contour.");
        procedure += PointAt(buffer + at + 8) + " m\n";
        const size_t end = at + contourSize;
        size_t curve = at + 16;
        while (curve < end) {
            if (end - curve < 4) throw std::runtime_error("Invalid native glyph curve.");
            const uint16_t curveType = ReadLittleEndian16(buffer + curve);
            const uint32_t points = ReadLittleEndian16(buffer + curve + 2);
            // Three points need 3 * 8 + 4 = 28 bytes before the contour's end, so a record cannot
            // reach into the next contour.
            if (points == 0 || static_cast<size_t>(points) * 8 + 4 > end - curve)
                throw std::runtime_error("Invalid native glyph point count.");
            const uint8_t* point = buffer + curve + 4;
            if (curveType == 1) {
                for (uint32_t k = 0; k < points; ++k) procedure += PointAt(point + 8 * k) + " l\n";
            } else if (curveType == 3 && points % 3 == 0) {
                // Two control points and an end point make one c operator; the curve starts at the
                // current point.
                for (uint32_t k = 0; k < points; k += 3)
                    procedure += PointAt(point + 8 * k) + " " + PointAt(point + 8 * (k + 1)) + " " +
                                 PointAt(point + 8 * (k + 2)) + " c\n";
            } else {
                throw std::runtime_error("Unsupported native glyph curve; no bitmap substitution.");
            }
            curve += static_cast<size_t>(points) * 8 + 4;
        }
        procedure += "h\n";
        at = end;
    }
}

}  // namespace StencilReport
