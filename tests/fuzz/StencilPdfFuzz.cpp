// The report's PDF writer on arbitrary bytes.  The first byte picks what
// the rest is: a font's name table (ReadFontRights), a native outline
// buffer (ConvertNativeOutline), a report text decoded and encoded again
// (DecodeReportUtf8), or a text wrapped at a width (WrapText, size and
// width from the next three bytes).  Nothing may read out of bounds, hang
// or leak; a failure is one of the writer's messages; the rights notice
// fits its table, a procedure is ASCII, a decoded text encodes back to its
// bytes, and wrapped lines keep every character but the dropped blanks,
// carriage returns and line feeds, each line within the width unless it is
// one character.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/stencil/pdf/GlyphOutline.h"
#include "app/stencil/pdf/PdfDocument.h"
#include "app/stencil/pdf/PdfText.h"

namespace {

using namespace StencilReport;

class NameTableBytes : public FontTableSource {
public:
    NameTableBytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint32_t FontData(uint32_t tag, uint32_t offset, void* buffer, uint32_t count) const override {
        if (tag != FontTableTag("name")) return kFontCallError;
        if (!buffer) return static_cast<uint32_t>(size);
        if (offset > size) return kFontCallError;
        const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(count, size - offset));
        if (copied) std::memcpy(buffer, data + offset, copied);
        return copied;
    }

private:
    const uint8_t* data;
    size_t size;
};

bool IsWriterMessage(const std::string& text) {
    static const char* const kMessages[] = {
        "Invalid native glyph header.",
        "Invalid native glyph contour.",
        "Invalid native glyph curve.",
        "Invalid native glyph point count.",
        "Unsupported native glyph curve; no bitmap substitution.",
        "Invalid UTF-8 report text.",
        "Invalid Unicode report text.",
        "PDF text contains an unsupported control or supplementary Unicode character; no substitution performed.",
    };
    for (const char* message : kMessages)
        if (text == message) return true;
    return text.rfind("No installed outline font with permitted embedding supplies U+", 0) == 0;
}

void Wrap(const std::string& text, double size, double width) {
    static PdfDocument document;
    const std::u16string units = DecodeReportUtf8(text);
    for (char16_t unit : units)
        if (unit != u'\r' && unit != u'\n') document.GlyphFor(unit);  // refusals before wrapping
    const std::vector<std::string> lines = document.WrapText(text, size, width);
    if (lines.empty()) std::abort();
    std::u16string kept, wrapped;
    for (char16_t unit : units)
        if (unit != u' ' && unit != u'\r' && unit != u'\n') kept.push_back(unit);
    for (const std::string& line : lines) {
        const std::u16string lineUnits = DecodeReportUtf8(line);
        if (lineUnits.size() > 1 && document.TextWidth(line, size) > width) std::abort();
        for (char16_t unit : lineUnits)
            if (unit != u' ') wrapped.push_back(unit);
    }
    if (kept != wrapped) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] & 3;
    ++data, --size;
    try {
        if (mode == 0) {
            const std::u16string rights = ReadFontRights(NameTableBytes(data, size));
            if (rights != u"Rights retained by the font owner." && rights.size() * 2 > size) std::abort();
        } else if (mode == 1) {
            std::string procedure;
            ConvertNativeOutline(data, size, procedure);
            for (char c : procedure)
                if (static_cast<unsigned char>(c) > 0x7F) std::abort();
        } else if (mode == 2) {
            const std::string text(reinterpret_cast<const char*>(data), size);
            if (EncodeReportUtf8(DecodeReportUtf8(text)) != text) std::abort();
        } else if (size >= 3) {
            const double textSize = 1 + data[0] % 40;
            const double width = (data[1] << 8 | data[2]) / 16.0;
            Wrap(std::string(reinterpret_cast<const char*>(data + 3), size - 3), textSize, width);
        }
    } catch (const std::runtime_error& error) {
        if (!IsWriterMessage(error.what())) std::abort();
    }
    return 0;
}
