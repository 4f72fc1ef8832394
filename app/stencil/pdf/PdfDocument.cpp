/*
 * Turns text into glyphs of Type 3 fonts and writes them with the pages as one PDF file. Drawing,
 * measuring and wrapping all go through GlyphFor, which numbers a character on first use and
 * caches its metrics and outline procedure; DrawText puts that number, split into font and code,
 * into the current page. The numbers are positions in one growing list, so they must not change
 * once content refers to them. Save sends everything through WriteFile and ObjectWriter, which
 * numbers objects in writing order and keeps their offsets for the cross-reference table.
 */
#include "app/stencil/pdf/PdfDocument.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "app/stencil/pdf/GlyphOutline.h"
#include "app/stencil/pdf/PdfText.h"
#include "platform/AtomicFileWrite.h"

namespace StencilReport {

const char16_t* const kFallbackFaces[10] = {u"Arial",       u"Segoe UI",        u"Yu Gothic", u"Meiryo",
                                            u"MS Gothic",   u"Microsoft YaHei", u"SimSun",    u"Liberation Sans",
                                            u"DejaVu Sans", u"Noto Sans CJK JP"};

namespace {

constexpr uint32_t kMaxOutlineBytes = 4194304;
// A code is one byte and 0 stays unused, which leaves codes 1 to 255. FontCount in the header has
// the same 255 written out, so both must change together.
constexpr uint32_t kGlyphsPerFont = 255;
// ToUnicode entries per beginbfchar block (the CMap format's limit).
constexpr size_t kCmapBlockEntries = 100;

std::atomic<uint64_t> sizeLimitForTesting{0};

std::string Number(double value) {
    return FormatPdfNumber(value);
}
std::string Count(size_t value) {
    return std::to_string(value);
}

// Writes numbered objects and remembers where each starts.
class ObjectWriter {
public:
    ObjectWriter(std::ostream& out, uint64_t limit) : out(out), limit(limit) {}

    // Counts the bytes before writing them, so a piece that would cross the limit is refused
    // before any of it reaches the stream.
    void Raw(std::string_view bytes) {
        offset += bytes.size();
        // A cross-reference entry has room for ten digits, so an offset above 9999999999 could not
        // be recorded.
        if (offset > limit || offset > 9999999999ull) throw std::runtime_error("PDF size limit exceeded.");
        WritePdfBytes(out, bytes);
    }
    // An object's number is its place in offsets, starting at 1. The offset is taken before the
    // header line, since the table must point at the number in front of obj.
    void Object(std::string_view body) {
        offsets.push_back(offset);
        Raw(std::to_string(offsets.size()) + " 0 obj\n");
        Raw(body);
        Raw("\nendobj\n");
    }
    void Stream(std::string_view data) {
        offsets.push_back(offset);
        Raw(std::to_string(offsets.size()) + " 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n");
        Raw(data);
        Raw("\nendstream\nendobj\n");
    }

    std::ostream& out;
    uint64_t limit;
    uint64_t offset = 0;
    std::vector<uint64_t> offsets;
};

}  // namespace

// With 0x0004 alone the answer is false, with 0x000C true because 0x0008 is set as well, and 0
// passes both tests and is true.
bool EmbeddingPermitted(uint16_t fsType) {
    if (fsType & (0x0002 | 0x0100 | 0x0200)) return false;
    if ((fsType & 0x0004) && !(fsType & 0x0008)) return false;
    return true;
}

void SetPdfSizeLimitForTesting(uint64_t bytes) {
    sizeLimitForTesting = bytes;
}

PdfDocument::PdfDocument() : fontDc(std::make_unique<FontContext>()) {}

PdfDocument::~PdfDocument() {
    // The faces go before the context they were opened in.
    fontDc->Select(nullptr);
    faces.clear();
}

void PdfDocument::AddPage() {
    if (pages.size() >= kPdfMaxPages) throw std::runtime_error("PDF page limit exceeded.");
    pages.emplace_back();
    currentPage = static_cast<uint32_t>(pages.size() - 1);
}

void PdfDocument::SelectPage(size_t index) {
    if (index >= pages.size()) throw std::runtime_error("Invalid PDF page.");
    currentPage = static_cast<uint32_t>(index);
}

// The reference is good until the next AddPage, which may move the pages in memory.
PdfDocument::Page& PdfDocument::CurrentPage() {
    if (pages.empty()) throw std::runtime_error("No PDF page.");
    return pages[currentPage];
}

void PdfDocument::SetTitle(std::string text) {
    // Decoded only for its check: bad UTF-8 fails here and leaves the old title, instead of
    // failing later in Save.
    DecodeReportUtf8(text);
    title = std::move(text);
}

// Collects hex codes while the font stays the same and writes them as one text object when it
// changes or the text ends; the loop runs one step past the last unit for that final run. If
// GlyphFor throws halfway, the runs already written stay in the page.
void PdfDocument::DrawText(double x, double y, double size, std::string_view text) {
    const std::u16string units = DecodeReportUtf8(text);
    bool haveFont = false;
    uint32_t runFont = 0;
    std::string codes;
    double runStart = x, pen = x;
    for (size_t i = 0; i <= units.size(); ++i) {
        const bool end = i == units.size();
        uint32_t glyph = 0, font = 0;
        if (!end) {
            glyph = GlyphFor(units[i]);
            font = glyph / kGlyphsPerFont;
        }
        // On the first character codes is still empty, so this only sets up the run. Empty text
        // writes nothing and needs no page.
        if (end || !haveFont || font != runFont) {
            if (!codes.empty()) {
                CurrentPage().content += "BT /F" + FormatPdfUnsigned(runFont) + " " + Number(size) + " Tf 1 0 0 1 " +
                                         Number(runStart) + " " + Number(y) + " Tm <" + codes + "> Tj ET\n";
            }
            codes.clear();
            runFont = font;
            haveFont = true;
            runStart = pen;
        }
        if (!end) {
            // Glyph 254 is code FF of font 0 and glyph 255 is code 01 of font 1.
            codes += FormatPdfHex(glyph % kGlyphsPerFont + 1, 2);
            pen += glyphs[glyph].advance * size * 0.001;
        }
    }
}

double PdfDocument::TextWidth(std::string_view text, double size) {
    double width = 0;
    for (char16_t unit : DecodeReportUtf8(text)) width += glyphs[GlyphFor(unit)].advance * size * 0.001;
    return width;
}

// Works character by character on the pending line. When the next one does not fit, the line is
// cut at its last blank and the rest carried over, or cut right there if it has no blank.
std::vector<std::string> PdfDocument::WrapText(std::string_view text, double size, double maxWidth) {
    std::vector<std::string> lines;
    std::u16string line;
    // The width of the line so far, summed in order as TextWidth sums it.
    auto widthOf = [&](const std::u16string& units) {
        double width = 0;
        for (char16_t unit : units) width += glyphs[GlyphFor(unit)].advance * size * 0.001;
        return width;
    };
    double lineWidth = 0;
    for (char16_t unit : DecodeReportUtf8(text)) {
        // Both line characters must be handled before GlyphFor, which throws for anything below
        // U+0020.
        if (unit == u'\r') continue;
        if (unit == u'\n') {
            lines.push_back(EncodeReportUtf8(line));
            line.clear();
            lineWidth = 0;
            continue;
        }
        const double advance = glyphs[GlyphFor(unit)].advance * size * 0.001;
        if (!line.empty() && lineWidth + advance > maxWidth) {
            const size_t blank = line.rfind(u' ');
            if (blank != std::u16string::npos && blank > 0) {
                lines.push_back(EncodeReportUtf8(line.substr(0, blank)));
                line.erase(0, blank + 1);
            } else {
                lines.push_back(EncodeReportUtf8(line));
                line.clear();
            }
            lineWidth = widthOf(line);
            // The word after the blank may itself leave no room for the
            // character: it is broken there too, so no line is wider than
            // the width unless it holds one character.
            if (!line.empty() && lineWidth + advance > maxWidth) {
                lines.push_back(EncodeReportUtf8(line));
                line.clear();
                lineWidth = 0;
            }
        }
        if (unit != u' ' || !line.empty()) {
            line.push_back(unit);
            lineWidth += advance;
        }
    }
    // Empty text still gives one line, while a final line feed adds none.
    if (!line.empty() || lines.empty()) lines.push_back(EncodeReportUtf8(line));
    return lines;
}

// Asking for a family can yield a different installed one, so the name the system reports is
// compared with the one requested, ignoring case for A to Z only.
bool PdfDocument::TryAddFace(const std::u16string& name) {
    std::unique_ptr<FontFace> font = fontDc->CreateFont(name);
    if (!font) return false;
    fontDc->Select(font.get());
    const std::u16string reported = fontDc->TextFace();
    uint8_t os2[10];
    // fsType is the big-endian field at byte 8 of OS/2. A missing or short table gives 0xFFFF,
    // whose restricted bits make EmbeddingPermitted refuse the face.
    const uint16_t fsType =
        fontDc->FontData(FontTableTag("OS/2"), 0, os2, sizeof os2) == sizeof os2 ? ReadBigEndian16(os2 + 8) : 0xFFFF;
    bool sameName = reported.size() == name.size();
    for (size_t i = 0; sameName && i < name.size(); ++i) {
        char16_t a = reported[i], b = name[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        sameName = a == b;
    }
    if (!sameName || !EmbeddingPermitted(fsType)) {
        // The font is destroyed on return, so it must be deselected first.
        fontDc->Select(nullptr);
        return false;
    }
    // The face is still selected here, which ReadFontRights needs, as it reads the selected face's
    // table.
    faces.push_back(Face{std::move(font), reported, ReadFontRights(*fontDc)});
    return true;
}

// The glyph is stored only after its outline has been read and converted, so a throw on the way
// leaves no half-built entry in the list or the map.
uint32_t PdfDocument::GlyphFor(uint32_t codePoint) {
    if (const auto known = glyphByCodePoint.find(codePoint); known != glyphByCodePoint.end()) return known->second;
    if (codePoint < 0x20 || codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        throw std::runtime_error(
            "PDF text contains an unsupported control or supplementary Unicode character; no substitution performed.");
    // Runs only while no face has been accepted, so a face the caller added beforehand keeps the
    // fallbacks out.
    if (faces.empty())
        for (const char16_t* name : kFallbackFaces) TryAddFace(name);
    bool found = false;
    uint32_t index = 0;
    for (const Face& face : faces) {
        fontDc->Select(face.font.get());
        index = fontDc->GlyphIndex(static_cast<char16_t>(codePoint));
        if (index != kFontCallError && index != kMissingGlyph) {
            found = true;
            break;
        }
    }
    if (!found)
        throw std::runtime_error("No installed outline font with permitted embedding supplies U+" +
                                 FormatPdfHex(codePoint, 4) + ". Install a suitable font; report not written.");
    GlyphMetrics metrics;
    // The first call, without a buffer, asks for the size; the second fills a buffer of that size.
    // Size 0 is valid and means a glyph without contours, such as a blank.
    const uint32_t size = fontDc->GlyphOutline(index, metrics, nullptr, 0);
    if (size == kFontCallError || size > kMaxOutlineBytes)
        throw std::runtime_error("Cannot obtain vector glyph for PDF.");
    std::vector<uint8_t> outline(size);
    if (size != 0 && fontDc->GlyphOutline(index, metrics, outline.data(), size) != size)
        throw std::runtime_error("Cannot read vector glyph for PDF.");

    Glyph glyph;
    glyph.codePoint = codePoint;
    glyph.advance = metrics.cellIncX;
    glyph.boxLeft = metrics.originX;
    // The origin is the top left corner of the box: with originY 700 and a height of 710 the
    // bottom is -10, below the baseline.
    glyph.boxBottom = static_cast<double>(metrics.originY) - metrics.blackBoxY;
    glyph.boxRight = static_cast<double>(metrics.originX) + metrics.blackBoxX;
    glyph.boxTop = metrics.originY;
    glyph.procedure = Number(glyph.advance) + " 0 " + Number(glyph.boxLeft) + " " + Number(glyph.boxBottom) + " " +
                      Number(glyph.boxRight) + " " + Number(glyph.boxTop) + " d1\n";
    ConvertNativeOutline(outline.data(), outline.size(), glyph.procedure);
    if (!outline.empty()) glyph.procedure += "f\n";
    glyphs.push_back(std::move(glyph));
    const uint32_t number = static_cast<uint32_t>(glyphs.size() - 1);
    glyphByCodePoint[codePoint] = number;
    return number;
}

// Lists all accepted faces, used or not. EncodeReportUtf8 replaces lone surrogates from a font's
// table, so the strict decoding in PdfUnicodeHexString cannot fail on this text.
std::string PdfDocument::RightsText() const {
    std::u16string text = u"Font outline rights: ";
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i) text += u"; ";
        text += faces[i].faceName + u": " + faces[i].rights;
    }
    return EncodeReportUtf8(text);
}

namespace {

// "PDF write failed: PATH: REASON", the reason as the system gave it.
std::runtime_error WriteFailure(const std::string& path, int error) {
    return std::runtime_error("PDF write failed: " + path + ": " +
                              (error ? std::strerror(error) : "the file was not written whole"));
}

}  // namespace

void PdfDocument::Save(const std::string& path) {
    if (pages.empty()) throw std::runtime_error("Cannot write an empty PDF.");
    const std::string temporary = mivra::platform::TemporarySiblingName(path);
    try {
        {
            // This block closes the stream before the rename below and, through unwinding, before
            // the remove in the handler. errno is cleared so that an older error is not reported
            // as the reason.
            errno = 0;
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) throw WriteFailure(path, errno);
            try {
                WriteFile(out);
                out.flush();
            } catch (const std::runtime_error& e) {
                // Only the plain write failure is given the path and reason; the size limit and
                // other errors pass through unchanged.
                if (std::string_view(e.what()) != kPdfWriteFailed) throw;
                throw WriteFailure(path, errno);
            }
            if (!out) throw WriteFailure(path, errno);
        }
        errno = 0;
        if (std::rename(temporary.c_str(), path.c_str()) != 0) throw WriteFailure(path, errno);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

void PdfDocument::WriteFile(std::ostream& out) {
    const uint64_t limit = sizeLimitForTesting ? sizeLimitForTesting.load() : kPdfMaxFileBytes;
    ObjectWriter writer(out, limit);
    writer.Raw("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    // Object numbers: per font its glyph streams, the ToUnicode stream and
    // the font dictionary; per page its content and dictionary; then the
    // page tree, the catalog and the information dictionary.
    const size_t fontCount = FontCount();
    // Pages name their parent before it is written, so its number is worked out in advance and the
    // writing order must match. With 3 glyphs, 1 font and 1 page it is 3 + 2 + 2 + 1 = 8: glyphs 1
    // to 3, ToUnicode 4, font 5, content 6, page 7, page tree 8.
    const size_t pageTree = glyphs.size() + 2 * fontCount + 2 * pages.size() + 1;
    std::string resources = "<< ";
    std::vector<size_t> fontObjects;
    for (size_t font = 0; font < fontCount; ++font) {
        const size_t first = font * kGlyphsPerFont;
        const size_t count = std::min<size_t>(kGlyphsPerFont, glyphs.size() - first);
        const size_t firstObject = writer.offsets.size() + 1;
        double left = 0, bottom = 0, right = 0, top = 0;
        std::string procs = "<< ", differences = "[1 ", widths = "[";
        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /MivraUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
        for (size_t k = 0; k < count; ++k) {
            const Glyph& glyph = glyphs[first + k];
            writer.Stream(glyph.procedure);
            // The first glyph seeds the box; starting from zeros would always pull the origin into
            // it.
            if (k == 0) left = glyph.boxLeft, bottom = glyph.boxBottom, right = glyph.boxRight, top = glyph.boxTop;
            left = std::min(left, glyph.boxLeft), bottom = std::min(bottom, glyph.boxBottom);
            right = std::max(right, glyph.boxRight), top = std::max(top, glyph.boxTop);
            procs += "/g" + Count(first + k) + " " + Count(firstObject + k) + " 0 R ";
            // Follows the 1 that opens the array, so glyph k of this font gets code k + 1, as in
            // DrawText and the ToUnicode map.
            differences += "/g" + Count(first + k) + " ";
            widths += Number(glyph.advance) + " ";
            // A block states its entry count up front: 255 glyphs give blocks of 100, 100 and 55.
            if (k % kCmapBlockEntries == 0) cmap += Count(std::min(kCmapBlockEntries, count - k)) + " beginbfchar\n";
            cmap +=
                "<" + FormatPdfHex(static_cast<uint32_t>(k + 1), 2) + "> <" + FormatPdfHex(glyph.codePoint, 4) + ">\n";
            if (k % kCmapBlockEntries == kCmapBlockEntries - 1 || k + 1 == count) cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        writer.Stream(cmap);
        const size_t toUnicode = writer.offsets.size();
        writer.Object("<< /Type /Font /Subtype /Type3 /FontBBox [" + Number(left) + " " + Number(bottom) + " " +
                      Number(right) + " " + Number(top) + "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs " + procs +
                      ">> /Encoding << /Type /Encoding /Differences " + differences + "] >> /FirstChar 1 /LastChar " +
                      Count(count) + " /Widths " + widths + "] /Resources << >> /ToUnicode " + Count(toUnicode) +
                      " 0 R >>");
        fontObjects.push_back(writer.offsets.size());
        resources += "/F" + Count(font) + " " + Count(fontObjects.back()) + " 0 R ";
    }
    resources += ">>";

    std::string kids;
    for (const Page& page : pages) {
        writer.Stream(page.content);
        const size_t content = writer.offsets.size();
        writer.Object("<< /Type /Page /Parent " + Count(pageTree) +
                      " 0 R /MediaBox [0 0 841.88976378 595.27559055] /Resources << /Font " + resources +
                      " >> /Contents " + Count(content) + " 0 R >>");
        kids += Count(writer.offsets.size()) + " 0 R ";
    }
    writer.Object("<< /Type /Pages /Count " + Count(pages.size()) + " /Kids [" + kids + "] >>");
    writer.Object("<< /Type /Catalog /Pages " + Count(pageTree) + " 0 R >>");
    const size_t catalog = writer.offsets.size();
    writer.Object("<< /Title " + PdfUnicodeHexString(title) + " /Producer (Mivra StencilReport PDF writer) /Subject " +
                  PdfUnicodeHexString(RightsText()) + " >>");
    const size_t info = writer.offsets.size();

    const uint64_t xref = writer.offset;
    std::string table = "xref\n0 " + Count(writer.offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (uint64_t offset : writer.offsets) {
        char entry[32];
        // Each entry must be exactly 20 bytes, which is why a space stands before the line feed.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        table += entry;
    }
    table += "trailer\n<< /Size " + Count(writer.offsets.size() + 1) + " /Root " + Count(catalog) + " 0 R /Info " +
             Count(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    writer.Raw(table);
}

}  // namespace StencilReport
