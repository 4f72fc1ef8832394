#pragma once
// The stencil report's PDF 1.4 writer.  A document holds A4-landscape pages
// whose content streams the caller extends; every character drawn or
// measured becomes a glyph of a Type 3 font, drawn from the outline of an
// installed outline face whose embedding rights permit it, so the file
// needs no font to be read.  Glyph n is code n % 255 + 1 of font /F(n / 255).
// Nothing reaches a file before Save, which writes under a temporary name
// and renames.  Every failure is a std::runtime_error with a fixed English
// text; an operation that fails keeps what it had done (a glyph registered
// before the failure stays).  A document belongs to one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/stencil/pdf/FontContext.h"

namespace StencilReport {

constexpr double kPdfPageWidth = 841.88976378;   // 297 mm in points
constexpr double kPdfPageHeight = 595.27559055;  // 210 mm
constexpr size_t kPdfMaxPages = 10000;
// The largest file Save writes.
constexpr uint64_t kPdfMaxFileBytes = 1ull << 30;

// The faces tried, in order, while the document has none.
extern const char16_t* const kFallbackFaces[10];

class PdfDocument {
public:
    // One accepted face: its font, the family name the system reports, its
    // rights notice.
    struct Face {
        std::unique_ptr<FontFace> font;
        std::u16string faceName;
        std::u16string rights;
    };
    // One glyph in units of 1/1000 em: advance, black box, and its procedure
    // (the d1 line and the path operators).
    struct Glyph {
        uint32_t codePoint = 0;
        double advance = 0;
        double boxLeft = 0;
        double boxBottom = 0;
        double boxRight = 0;
        double boxTop = 0;
        std::string procedure;
    };
    // One page: PDF operators separated by line feeds, ASCII only.
    struct Page {
        std::string content;
    };

    // Throws "Cannot create a font device context for PDF." when the font
    // access cannot be started.
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Pages: at most kPdfMaxPages ("PDF page limit exceeded."); a new page
    // becomes the current one.
    void AddPage();
    void SelectPage(size_t index);  // "Invalid PDF page."
    Page& CurrentPage();            // "No PDF page."

    // Text at the start of its baseline (points), UTF-8.  Runs split where
    // the glyphs cross into another font, each placed at the advanced pen.
    void DrawText(double x, double y, double size, std::string_view text);
    // The width in points; registers every glyph as drawing does.
    double TextWidth(std::string_view text, double size);
    // Greedy word wrap at blanks (a word wider than the width breaks between
    // characters); line feeds end lines, carriage returns are dropped, as
    // are the blanks a line would start with.  At least one line; a line
    // wider than the width holds one character.
    std::vector<std::string> WrapText(std::string_view text, double size, double maxWidth);

    // The glyph number of a code unit from U+0020 to U+FFFF outside the
    // surrogates, built from the first face that has it.
    uint32_t GlyphFor(uint32_t codePoint);
    // Opens the family and keeps it as a face when the system reports that
    // very family and its embedding flags permit embedding.
    bool TryAddFace(const std::u16string& name);

    // The title of the information dictionary (UTF-8).
    void SetTitle(std::string title);
    // Writes the whole file ("Cannot write an empty PDF.", "PDF size limit
    // exceeded.", "PDF write failed: PATH: REASON" with the system's reason);
    // on failure no file is left at path other than one that was there
    // before.
    void Save(const std::string& path);

    const std::vector<Face>& Faces() const { return faces; }
    const std::vector<Glyph>& Glyphs() const { return glyphs; }
    const std::vector<Page>& Pages() const { return pages; }
    size_t FontCount() const { return (glyphs.size() + 254) / 255; }

private:
    void WriteFile(std::ostream& out);
    std::string RightsText() const;

    std::unique_ptr<FontContext> fontDc;
    std::vector<Face> faces;
    std::vector<Glyph> glyphs;
    std::map<uint32_t, uint32_t> glyphByCodePoint;
    std::vector<Page> pages;
    uint32_t currentPage = 0;
    std::string title;
};

// Whether an OS/2 fsType permits embedding: none of restricted-licence,
// no-subsetting and bitmap-only, and preview-and-print only together with
// editable.
bool EmbeddingPermitted(uint16_t fsType);

// Test hook: Save fails with "PDF size limit exceeded." beyond this many
// bytes (0: the real limit).
void SetPdfSizeLimitForTesting(uint64_t bytes);

}  // namespace StencilReport
