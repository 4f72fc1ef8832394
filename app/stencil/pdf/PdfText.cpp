/*
 * Converts the report's numbers and texts into the forms a PDF needs and checks them on the way.
 * Texts arrive as UTF-8 and are decoded strictly to UTF-16 units, which serve for glyph lookups or
 * become a hex string; EncodeReportUtf8 goes the other way and replaces surrogates it cannot pair.
 * The functions keep no state between calls, and WritePdfBytes is the one that touches a stream.
 */
#include "app/stencil/pdf/PdfText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/NumberText.h"

namespace StencilReport {

std::string FormatPdfNumber(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(value >= -1e12 && value <= 1e12)) throw std::runtime_error("Invalid PDF coordinate.");
    if (value == 0) value = 0;  // negative zero
    std::string result = mivra::platform::FixedText(value, 8);
    // Turns 841.50000000 into 841.5 and 595.00000000 into 595; without a point the zeros are
    // significant and stay.
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') result.pop_back();
    }
    // A tiny negative such as -1e-9 rounds to -0.00000000 and is cut down to -0 above.
    if (result == "-0") result = "0";
    return result;
}

std::string FormatPdfUnsigned(uint32_t value) {
    return std::to_string(value);
}

std::string FormatPdfHex(uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string result;
    // Builds from the lowest digit up and runs at least once, so 0 gives a digit; digits is a
    // minimum and longer values are not cut.
    do {
        result.insert(result.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(result.size()) < digits) result.insert(0, static_cast<size_t>(digits) - result.size(), '0');
    return result;
}

std::u16string DecodeReportUtf8(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            units.push_back(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t value = 0, smallest = 0;
        // C0 and C1 could only start overlong forms, so they count as bad leads.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07u, smallest = 0x10000;
        } else {
            throw std::runtime_error("Invalid UTF-8 report text.");
        }
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= text.size()) throw std::runtime_error("Invalid UTF-8 report text.");
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) throw std::runtime_error("Invalid UTF-8 report text.");
            // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3Fu);
        }
        // The byte checks alone do not rule these out: E0 80 80 gives 0, ED A0 80 gives 0xD800 and
        // F4 90 80 80 gives 0x110000.
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            throw std::runtime_error("Invalid Unicode report text.");
        if (value <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(value));
        } else {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            value -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        }
        i += length;
    }
    return units;
}

std::string EncodeReportUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t value = text[i];
        // A high surrogate is joined only with a low one right after it; the extra step of i keeps
        // that one from being read again.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = 0xFFFD;
        }
        if (value < 0x80) {
            result.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (value >> 6)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (value >> 12)));
            result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (value >> 18)));
            result.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    if (!text.empty() && result.empty()) throw std::runtime_error("Cannot encode report text as UTF-8.");
    return result;
}

std::string PdfUnicodeHexString(std::string_view text) {
    std::string result = "<FEFF";
    for (char16_t unit : DecodeReportUtf8(text)) result += FormatPdfHex(unit, 4);
    return result + ">";
}

void WritePdfBytes(std::ostream& out, std::string_view bytes) {
    // tellp gives -1 on a stream that cannot seek or has already failed; then the stream's state
    // alone decides.
    const std::streampos before = out.tellp();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out || (before != std::streampos(-1) && out.tellp() - before != static_cast<std::streamoff>(bytes.size())))
        throw std::runtime_error(kPdfWriteFailed);
}

}  // namespace StencilReport
