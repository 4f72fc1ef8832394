#pragma once
// The report's access to installed faces through fontconfig and FreeType,
// in the form the glyph code reads them: a context in which one face at a
// time is selected, its raw tables read by tag, a character mapped to a
// glyph index, and a glyph's unhinted outline handed out as a buffer of
// polygon headers and curve records at 1000 units to the em (16.16 fixed
// points, y up; the layout of the native outline buffer below).
//
// Outline buffer: contours one after another.  A contour is a header of 16
// bytes (its byte size, uint32; the type 24, uint32; the start point as two
// 16.16 values) followed by curve records: a type (uint16: 1 lines, 3 cubic
// Bezier segments), a point count (uint16) and that many points (two 16.16
// values each).  Quadratic segments are raised to cubic exactly.  All
// values are little-endian.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StencilReport {

// A table tag from its four characters ("OS/2", "name").
constexpr uint32_t FontTableTag(const char (&tag)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(tag[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(tag[3]));
}

// The value the table, glyph and outline queries return when they fail.
constexpr uint32_t kFontCallError = 0xFFFFFFFFu;
// The glyph index of a character the face lacks.
constexpr uint32_t kMissingGlyph = 0xFFFFu;

// Whatever hands out the tables of the selected face.
class FontTableSource {
public:
    virtual ~FontTableSource() = default;
    // Without a buffer the table's size; otherwise copies up to `size` bytes
    // from `offset` and returns their number.  kFontCallError when there is
    // no such table or it cannot be read.
    virtual uint32_t FontData(uint32_t tag, uint32_t offset, void* buffer, uint32_t size) const = 0;
};

// A glyph's measures in units of 1/1000 em: the black box (width, height,
// its upper left corner) and the advance.
struct GlyphMetrics {
    uint32_t blackBoxX = 0;
    uint32_t blackBoxY = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t cellIncX = 0;
};

// One face opened by family name; the face stays open while the object
// lives (the stand-in for a font handle).
class FontFace {
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

private:
    friend class FontContext;
    struct State;
    explicit FontFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

// The context faces are selected in.  Nothing is selected at first.
class FontContext : public FontTableSource {
public:
    // Throws std::runtime_error("Cannot create a font device context for
    // PDF.") when FreeType cannot be started.
    FontContext();
    ~FontContext() override;
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    // The regular upright outline face that fontconfig matches best for the
    // family name; null when there is none or it is no sfnt outline face.
    std::unique_ptr<FontFace> CreateFont(const std::u16string& family) const;
    // Selects a face (null: none).
    void Select(const FontFace* face);
    const FontFace* Selected() const { return selected; }

    // The family name of the selected face (at most 127 units): the match's
    // family name that equals the asked one ignoring case, else its first.
    std::u16string TextFace() const;
    uint32_t FontData(uint32_t tag, uint32_t offset, void* buffer, uint32_t size) const override;
    // The glyph index of a character in the selected face, kMissingGlyph
    // when it has none, kFontCallError without a face.
    uint32_t GlyphIndex(char16_t character) const;
    // The outline of a glyph of the selected face: without a buffer its size
    // in bytes, otherwise the bytes copied (at most `size`); the metrics in
    // either case.  kFontCallError when the glyph cannot be loaded.
    uint32_t GlyphOutline(uint32_t index, GlyphMetrics& metrics, void* buffer, uint32_t size) const;

private:
    struct Library;
    std::unique_ptr<Library> library;
    const FontFace* selected = nullptr;
};

}  // namespace StencilReport
