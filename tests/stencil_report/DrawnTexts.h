#pragma once
// The texts a page's content stream draws, read back through the glyphs'
// code points: one entry per line of text (the runs of one DrawText call,
// which continue on the same baseline, joined).

#include <charconv>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "app/stencil/pdf/PdfDocument.h"
#include "app/stencil/pdf/PdfText.h"

namespace mivra::test {

struct DrawnText {
    double x = 0;
    double y = 0;
    double size = 0;
    std::string text;
};

// A number as the writer prints it, whatever the locale.
inline double PdfNumber(const std::string& text) {
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

inline std::vector<DrawnText> DrawnTexts(const StencilReport::PdfDocument& document, size_t page) {
    static const std::regex run(R"(BT /F(\d+) (\S+) Tf 1 0 0 1 (\S+) (\S+) Tm <([0-9A-F]*)> Tj ET)");
    std::vector<DrawnText> texts;
    const std::string& content = document.Pages()[page].content;
    double penX = 0;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), run); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const size_t font = std::stoul(m[1]);
        const double size = PdfNumber(m[2]), x = PdfNumber(m[3]), y = PdfNumber(m[4]);
        std::u16string units;
        double advance = 0;
        const std::string codes = m[5];
        for (size_t i = 0; i + 1 < codes.size(); i += 2) {
            const size_t glyph = font * 255 + std::stoul(codes.substr(i, 2), nullptr, 16) - 1;
            units.push_back(static_cast<char16_t>(document.Glyphs()[glyph].codePoint));
            advance += document.Glyphs()[glyph].advance * size * 0.001;
        }
        const std::string text = StencilReport::EncodeReportUtf8(units);
        if (!texts.empty() && texts.back().y == y && std::abs(penX - x) < 1e-6) {
            texts.back().text += text;
        } else {
            texts.push_back({x, y, size, text});
        }
        penX = x + advance;
    }
    return texts;
}

inline std::vector<std::string> TextsOnly(const std::vector<DrawnText>& texts) {
    std::vector<std::string> result;
    for (const DrawnText& t : texts) result.push_back(t.text);
    return result;
}

}  // namespace mivra::test
