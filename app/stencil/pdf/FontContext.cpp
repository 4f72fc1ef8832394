/*
 * Finds an installed face through fontconfig, opens it with FreeType and answers queries about its
 * tables, glyph indices and outlines. A face is created first and then selected; those queries
 * return kFontCallError while none is selected. An outline is loaded in font units, passed by
 * FreeType through the callbacks to an OutlineWriter, and kept with its metrics in the face's
 * state for the next call. Faces belong to the context's FreeType library, so they must be
 * destroyed before the context, and a selected face must outlive its selection.
 */
#include "app/stencil/pdf/FontContext.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "app/stencil/pdf/PdfText.h"

namespace StencilReport {

struct FontContext::Library {
    FT_Library handle = nullptr;
};

// Owns the open FreeType face and closes it, also when CreateFont gives up after opening it.
// GlyphOutline writes the cache although it is const, so one face must not be queried for outlines
// from two threads at once.
struct FontFace::State {
    FT_Face face = nullptr;
    std::u16string reportedName;
    // The last outline built, so that the size query and the read that
    // follows it build it once.
    uint32_t cachedIndex = kFontCallError;
    std::vector<uint8_t> cachedOutline;
    GlyphMetrics cachedMetrics;
    ~State() {
        if (face) FT_Done_Face(face);
    }
};

FontFace::FontFace(std::unique_ptr<State> state) : state(std::move(state)) {}
FontFace::~FontFace() = default;

namespace {

// Folds only the letters A to Z; other characters have to match unit for unit.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// Writes the native outline buffer of an FT outline given in font units,
// scaled to 1000 units per em.
class OutlineWriter {
public:
    explicit OutlineWriter(double scale) : scale(scale) {}

    // FreeType announces the start of a contour but not its end, so the last one is still open and
    // its size unpatched until this call. The bytes are moved out, while the box and the flags
    // stay readable.
    std::vector<uint8_t> Finish() {
        CloseContour();
        return std::move(bytes);
    }
    bool empty = true;
    // A point beyond what a 16.16 value holds.
    bool outOfRange = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    void MoveTo(double x, double y) {
        CloseContour();
        contourStart = bytes.size();
        Put32(0);
        Put32(24);
        PutPoint(x, y);
        current[0] = x, current[1] = y;
    }
    void LineTo(double x, double y) {
        StartRecord(1);
        PutPoint(x, y);
        ++recordPoints;
        current[0] = x, current[1] = y;
    }
    void CubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
        StartRecord(3);
        PutPoint(x1, y1);
        PutPoint(x2, y2);
        PutPoint(x3, y3);
        recordPoints += 3;
        current[0] = x3, current[1] = y3;
    }
    // A quadratic segment raised to the cubic that traces the same curve.
    void ConicTo(double qx, double qy, double x, double y) {
        // Each control point lies two thirds of the way from an end point to the quadratic one.
        // From (0,0) over (30,60) to (60,0) they become (20,40) and (40,40). The current point is
        // kept unscaled because PutPoint applies the scale.
        CubicTo(current[0] + 2.0 / 3.0 * (qx - current[0]), current[1] + 2.0 / 3.0 * (qy - current[1]),
                x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y);
    }

private:
    void Put32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void Put16(size_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void PutPoint(double x, double y) {
        x *= scale, y *= scale;
        // Written as a negated test so that NaN fails it as well. Zero replaces the point to keep
        // the conversion below in range and the record layout intact; outOfRange makes
        // GlyphOutline return an error.
        if (!(std::fabs(x) < 32767.0 && std::fabs(y) < 32767.0)) {
            outOfRange = true;
            x = y = 0;
        }
        Put32(static_cast<uint32_t>(static_cast<int32_t>(std::llround(x * 65536.0))));
        Put32(static_cast<uint32_t>(static_cast<int32_t>(std::llround(y * 65536.0))));
        if (empty) {
            minX = maxX = x, minY = maxY = y;
            empty = false;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // Consecutive segments of one kind share a record, up to the largest
    // point count a record holds.
    void StartRecord(uint16_t type) {
        // The margin of 3 is what one cubic adds, and lines use it too: cubic records fill up to
        // 65535 points, line records to 65533. A recordStart of 0 can mean no open record because
        // a contour header precedes the first record.
        if (recordStart != 0 && recordType == type && recordPoints + 3 <= 65535) return;
        CloseRecord();
        recordStart = bytes.size();
        recordType = type;
        recordPoints = 0;
        // Writes the type in the low two bytes and a zero count in the high two, which CloseRecord
        // patches at offset 2.
        Put32(type);
    }
    void CloseRecord() {
        if (recordStart != 0) Put16(recordStart + 2, static_cast<uint16_t>(recordPoints));
        recordStart = 0;
    }
    void CloseContour() {
        // The open record has to end first so that its count is patched. The size includes the
        // header: a contour with one record of three lines takes 16 + 4 + 3 * 8 = 44 bytes.
        CloseRecord();
        if (contourStart == kNone) return;
        const uint32_t size = static_cast<uint32_t>(bytes.size() - contourStart);
        for (int i = 0; i < 4; ++i) bytes[contourStart + i] = static_cast<uint8_t>(size >> (8 * i));
        contourStart = kNone;
    }

    // A contour may start at offset 0, so zero cannot stand for no open contour.
    static constexpr size_t kNone = ~size_t{0};
    double scale;
    std::vector<uint8_t> bytes;
    size_t contourStart = kNone;
    size_t recordStart = 0;
    uint16_t recordType = 0;
    uint32_t recordPoints = 0;
    double current[2] = {0, 0};
};

int MoveToCallback(const FT_Vector* to, void* user) {
    static_cast<OutlineWriter*>(user)->MoveTo(to->x, to->y);
    return 0;
}
int LineToCallback(const FT_Vector* to, void* user) {
    static_cast<OutlineWriter*>(user)->LineTo(to->x, to->y);
    return 0;
}
int ConicToCallback(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<OutlineWriter*>(user)->ConicTo(control->x, control->y, to->x, to->y);
    return 0;
}
int CubicToCallback(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    static_cast<OutlineWriter*>(user)->CubicTo(control1->x, control1->y, control2->x, control2->y, to->x, to->y);
    return 0;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVRA_FONTS_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MIVRA_FONTS_WITH_ASAN)
// fontconfig keeps a block of its start-up to the end of the process (it
// is freed only by FcFini, which would pull the configuration from under
// anyone else in the process); not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

FontContext::FontContext() : library(std::make_unique<Library>()) {
    if (FT_Init_FreeType(&library->handle) != 0 || !FcInit())
        throw std::runtime_error("Cannot create a font device context for PDF.");
}

FontContext::~FontContext() {
    if (library->handle) FT_Done_FreeType(library->handle);
}

// Fontconfig tends to return the nearest installed face when the family is missing, so a result
// does not prove that the family was found; TextFace tells which name was matched.
std::unique_ptr<FontFace> FontContext::CreateFont(const std::u16string& family) const {
    const std::string name = EncodeReportUtf8(family);
    // An embedded NUL would cut the name short at c_str and search for a different family.
    if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // FcFontMatch expects both substitutions to have been applied: the configuration's rules
    // first, then the defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;

    auto state = std::make_unique<FontFace::State>();
    FcChar8* file = nullptr;
    int index = 0;
    FcBool outline = FcFalse;
    bool usable = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
                  (FcPatternGetBool(match, FC_OUTLINE, 0, &outline) != FcResultMatch || outline);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcChar8* value = nullptr;
    for (int n = 0; usable && FcPatternGetString(match, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
        std::u16string found;
        try {
            found = DecodeReportUtf8(reinterpret_cast<const char*>(value));
        } catch (const std::runtime_error&) {
            continue;
        }
        // The first name is a fallback that an equal name replaces: for a match named "Foo Sans"
        // and "Foo", asking for "foo" reports "Foo". Names that do not decode are skipped.
        if (n == 0 || SameNameIgnoringCase(found, family)) state->reportedName = found;
        if (SameNameIgnoringCase(found, family)) break;
    }
    if (usable) usable = FT_New_Face(library->handle, reinterpret_cast<const char*>(file), index, &state->face) == 0;
    // The file name points into the match, so the match may go only after the face is opened.
    FcPatternDestroy(match);
    // FontData needs sfnt tables, and GlyphOutline needs scalable outlines and divides by
    // units_per_EM.
    if (!usable || !FT_IS_SFNT(state->face) || !FT_IS_SCALABLE(state->face) || state->face->units_per_EM == 0)
        return nullptr;
    if (state->reportedName.size() > 127) state->reportedName.resize(127);
    return std::unique_ptr<FontFace>(new FontFace(std::move(state)));
}

void FontContext::Select(const FontFace* face) {
    selected = face;
}

std::u16string FontContext::TextFace() const {
    return selected ? selected->state->reportedName : std::u16string();
}

uint32_t FontContext::FontData(uint32_t tag, uint32_t offset, void* buffer, uint32_t size) const {
    if (!selected) return kFontCallError;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(selected->state->face, tag, 0, nullptr, &length) != 0 || length >= kFontCallError)
        return kFontCallError;
    if (!buffer) return static_cast<uint32_t>(length);
    if (offset > length) return kFontCallError;
    FT_ULong count = std::min<FT_ULong>(size, length - offset);
    // FreeType takes a length of zero as a request for the table's size, so a read at the very end
    // must return here. With 100 bytes in the table, offset 90 and size 20 give 10, offset 100
    // gives 0.
    if (count == 0) return 0;
    if (FT_Load_Sfnt_Table(selected->state->face, tag, offset, static_cast<FT_Byte*>(buffer), &count) != 0)
        return kFontCallError;
    return static_cast<uint32_t>(count);
}

uint32_t FontContext::GlyphIndex(char16_t character) const {
    if (!selected) return kFontCallError;
    const FT_UInt index = FT_Get_Char_Index(selected->state->face, character);
    return index == 0 ? kMissingGlyph : index;
}

uint32_t FontContext::GlyphOutline(uint32_t index, GlyphMetrics& metrics, void* buffer, uint32_t size) const {
    if (!selected) return kFontCallError;
    FontFace::State& state = *selected->state;
    if (state.cachedIndex != index) {
        // Font units, unhinted; scaled below to 1000 units per em in double
        // precision, so no rounding of FreeType's enters the points.
        if (FT_Load_Glyph(state.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return kFontCallError;
        const FT_GlyphSlot slot = state.face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return kFontCallError;
        // The decomposition halves integer coordinates for the on-curve
        // points between two control points: in units of 1/64 font unit
        // those halves are exact.
        FT_Outline& outline = slot->outline;
        for (int i = 0; i < outline.n_points; ++i) {
            // 2^24 times 64 is 2^30, which still fits where long has 32 bits. The points are
            // scaled in the glyph slot itself, which the next FT_Load_Glyph fills anew. The
            // midpoint of 3 and 4 becomes (192 + 256) / 2 = 224, exactly 3.5 units.
            if (std::labs(outline.points[i].x) > (1L << 24) || std::labs(outline.points[i].y) > (1L << 24))
                return kFontCallError;
            outline.points[i].x *= 64;
            outline.points[i].y *= 64;
        }
        // For 2048 units per em the factor is 0.48828125, so 1024 units become 500; the writer's
        // extra division by 64 undoes the scaling above.
        const double scale = 1000.0 / state.face->units_per_EM;
        OutlineWriter writer(scale / 64);
        const FT_Outline_Funcs funcs = {MoveToCallback, LineToCallback, ConicToCallback, CubicToCallback, 0, 0};
        if (FT_Outline_Decompose(&outline, &funcs, &writer) != 0) return kFontCallError;
        state.cachedOutline = writer.Finish();
        if (writer.outOfRange) return kFontCallError;
        // The black box in whole units around every point, as the system's
        // outline call reports it.
        GlyphMetrics measured;
        // The advance was not multiplied by 64, so it takes the plain scale: 1229 of 2048 units
        // give 600.
        measured.cellIncX = static_cast<int32_t>(std::lround(slot->metrics.horiAdvance * scale));
        // A glyph without points, such as a space, keeps a zero box and only its advance.
        // Otherwise the edges round outwards: x from -12.3 to 480.2 gives an origin of -13 and a
        // width of 481 + 13 = 494.
        if (!writer.empty) {
            const double left = std::floor(writer.minX), right = std::ceil(writer.maxX);
            const double bottom = std::floor(writer.minY), top = std::ceil(writer.maxY);
            measured.originX = static_cast<int32_t>(left);
            measured.originY = static_cast<int32_t>(top);
            measured.blackBoxX = static_cast<uint32_t>(right - left);
            measured.blackBoxY = static_cast<uint32_t>(top - bottom);
        }
        state.cachedMetrics = measured;
        state.cachedIndex = index;
    }
    metrics = state.cachedMetrics;
    if (state.cachedOutline.size() >= kFontCallError) return kFontCallError;
    if (!buffer) return static_cast<uint32_t>(state.cachedOutline.size());
    const uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(state.cachedOutline.size()));
    if (count) std::memcpy(buffer, state.cachedOutline.data(), count);
    return count;
}

}  // namespace StencilReport
