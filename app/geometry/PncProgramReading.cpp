// Reading a vector-program file into strokes and the "#" metadata lines.

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/FileHandles.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/PncProgram.h"

namespace {

// The segment buffer of a stroke grows in steps of this many bytes.
constexpr size_t kSegmentBufferStep = 124928;

// The most stroke records reserved ahead: 1 GiB of records and keys.
constexpr size_t kMostReservedStrokes = (size_t{1} << 30) / (sizeof(PncStrokeRecord) + sizeof(uint64_t));

// As many strokes as the text can hold: each but the first begins at a pen
// lift ("U"), and the meta lines from the first "#" on hold none.
size_t StrokeCountBound(const char* text, size_t size) {
    if (!text || size == 0) return 1;
    const void* meta = std::memchr(text, '#', size);
    const char* end = meta ? static_cast<const char*>(meta) : text + size;
    size_t lifts = 0;
    // Stepping past each found 'U' leaves at no further than end, where a search of zero bytes
    // ends the loop. A lift that closes no stroke is counted too, so the result is an upper bound:
    // three lifts give 4 even when nothing was drawn between them.
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, 'U', end - at))) != nullptr; ++at)
        ++lifts;
    return lifts + 1;
}

// A number is a run of at most this many digits, signs and points.
constexpr size_t kNumberLength = 30;

bool IsNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The run at text[at..] read as strtod reads it, without the locale; false
// when the run is empty, longer than kNumberLength or holds no number.
bool ReadNumberRun(const char* text, size_t size, size_t& at, double& value) {
    size_t end = at;
    while (end < size && IsNumberCharacter(text[end])) {
        // A 31st character fails the whole run instead of splitting it into two numbers.
        if (end - at == kNumberLength) return false;
        ++end;
    }
    const char* first = text + at;
    const char* last = text + end;
    bool negative = false;
    // from_chars takes no leading '+', so the sign is read here; it would take a '-', so a second
    // sign has to be refused or "+-5" would pass.
    if (first < last && (*first == '+' || *first == '-')) negative = *first++ == '-';
    if (first < last && (*first == '+' || *first == '-')) return false;
    double parsed = 0;
    // Parsing may stop before the run ends: "1.2.3" gives 1.2, and at still moves past all five
    // characters.
    const auto [stop, error] = std::from_chars(first, last, parsed, std::chars_format::fixed);
    if (error == std::errc::invalid_argument || stop == first) return false;
    if (error == std::errc::result_out_of_range) parsed = std::strtod(std::string(first, stop).c_str(), nullptr);
    value = negative ? -parsed : parsed;
    at = end;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An integer as atol reads it, held to 32 bits.
int32_t ReadInteger(const char* text, size_t size) {
    const std::string copy(text, size);
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    // Clamped before the cast so that 3000000000 becomes 2147483647 instead of wrapping; text
    // without digits gives 0.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

double ReadReal(const char* text, size_t size) {
    size_t at = 0;
    while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
    double value = 0;
    if (!ReadNumberRun(text, std::min(size, at + 64), at, value)) return 0;
    return value;
}

// Payload values follow the 2-byte kind word and may lie unaligned, hence the memcpy. Index 4 of a
// line is at byte 34, its stored length.
double ElementDouble(const uint8_t* element, int index) {
    double value;
    std::memcpy(&value, element + 2 + 8 * index, sizeof value);
    return value;
}

struct Extents {
    bool xValid = false, yValid = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    void WidenX(double x) {
        if (!xValid || x < minX) minX = x;
        if (!xValid || x > maxX) maxX = x;
        xValid = true;
    }
    void WidenY(double y) {
        if (!yValid || y < minY) minY = y;
        if (!yValid || y > maxY) maxY = y;
        yValid = true;
    }
};

}  // namespace

// The stroke being built.
struct TPNCClass::Reading {
    std::vector<uint8_t> segments;
    int32_t count = 0;
    int32_t lastOffset = 0;
    Extents extents;
};

// Copies the segment bytes into a block of their own and hands it to the path list with the
// record; the block is freed here only when the list refuses it. Callers pass at least one
// element.
bool TPNCClass::StoreStroke(int32_t mode, const std::vector<uint8_t>& bytes, int32_t count, int32_t lastOffset,
                            bool extentsValid, const double extents[4]) {
    // Zeroed, so closed stays 0 and JoinStrokes may take the stroke as a candidate.
    PncStrokeRecord record{};
    record.toolCode = mode;
    record.elementCount = count;
    record.byteLength = static_cast<int32_t>(bytes.size());
    record.lastElementOffset = lastOffset;
    record.elements = new (std::nothrow) uint8_t[bytes.size()];
    if (!record.elements) {
        outOfMemory_ = true;
        return false;
    }
    std::memcpy(record.elements, bytes.data(), bytes.size());
    if (extentsValid) {
        record.extentsValid = 1;
        record.minX = extents[0], record.minY = extents[1], record.maxX = extents[2], record.maxY = extents[3];
    }
    const bool stored = paths_->Put(&record, static_cast<uint64_t>(paths_->Count() + 1)) != 0;
    if (!stored) delete[] record.elements;
    return stored;
}

bool TPNCClass::Load() {
    if (fileName_.empty()) return false;
    const bool read = ReadFile();
    // Whether strokes were joined doesn't change the result, which reports the reading alone.
    if (read) JoinStrokes();
    return read;
}

bool TPNCClass::ReadFile() {
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(fileName_.c_str(), &block, &size)) {
        FreePaths();
        return false;
    }
    const bool read = ReadText(block, static_cast<size_t>(size));
    // The strokes and the text hold copies, so nothing points into the block any more.
    TrackedFree(&block);
    return read;
}

// Scans the text once, one item at a time. X and Y only set the current point, a line end turns it
// into a pen move, and 'U' or the end stores the stroke built so far; the first malformed item
// stops the scan.
bool TPNCClass::ReadText(const char* text, size_t size) {
    FreePaths();
    // The records are reserved at once, so that a large program's never move
    // as it is read (each move copied them all into fresh memory); refused,
    // they grow by steps as before.
    paths_->Reserve(static_cast<int>(std::min(StrokeCountBound(text, size), kMostReservedStrokes)));
    Extents all;
    Reading stroke;
    int32_t mode = 1;
    errorCode_ = 0;
    outOfMemory_ = false;
    bool penDown = false, pointOnLine = false;
    double x = 0, y = 0, previousX = 0, previousY = 0;

    auto addSegment = [&](double x0, double y0, double x1, double y1) {
        stroke.extents.WidenX(x0), stroke.extents.WidenX(x1);
        stroke.extents.WidenY(y0), stroke.extents.WidenY(y1);
        if (x0 == x1 && y0 == y1) return;
        // Room is made before appending, so that a refused allocation is caught here and costs
        // this one segment while outOfMemory_ records it. One step holds 2974 lines of 42 bytes.
        if (stroke.segments.capacity() - stroke.segments.size() < static_cast<size_t>(kPncLineBytes)) {
            try {
                stroke.segments.reserve(stroke.segments.capacity() + kSegmentBufferStep);
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;
                return;
            }
        }
        // Taken before the append, while the size is still the new element's offset: 0 for the
        // first line, 42 for the second.
        stroke.lastOffset = static_cast<int32_t>(stroke.segments.size());
        AppendPncLine(stroke.segments, x0, y0, x1, y1);
        ++stroke.count;
    };
    auto closeStroke = [&]() {
        if (stroke.count > 0) {
            const Extents& e = stroke.extents;
            const double extents[4] = {e.minX, e.minY, e.maxX, e.maxY};
            // The mode in force now marks the whole stroke, since a 'T' item doesn't end one.
            StoreStroke(mode, stroke.segments, stroke.count, stroke.lastOffset, e.xValid && e.yValid, extents);
        }
        stroke.segments.clear();
        stroke.count = 0;
        stroke.lastOffset = 0;
        stroke.extents = Extents{};
    };

    size_t at = 0;
    while (at < size && errorCode_ == 0) {
        const char c = text[at];
        if (c == '#') {
            closeStroke();
            for (size_t line = at; line < size;) {
                size_t end = line;
                while (end < size && text[end] != '\n') ++end;
                size_t length = end - line;
                if (length > 0 && text[line + length - 1] == '\r') --length;
                ParseMetaLine(text + line, length);
                line = end + 1;
            }
            at = size;
            break;
        }
        switch (c) {
            case 'U':
                closeStroke();
                penDown = false;
                ++at;
                break;
            case 'X':
            case 'Y': {
                ++at;
                double value = 0;
                if (!ReadNumberRun(text, size, at, value)) {
                    errorCode_ = c == 'X' ? kBadX : kBadY;
                    break;
                }
                if (c == 'X') {
                    x = value;
                    all.WidenX(x);
                } else {
                    // Negated before widening, so MinY and MaxY are in the same sense as the
                    // stored strokes.
                    y = -value;
                    all.WidenY(y);
                }
                pointOnLine = true;
                break;
            }
            case '\n':
                // Coordinates are modal. After "U", the line "X1Y1" only puts the pen down at (1,
                // -1), and a following "X2" draws to (2, -1) with the kept Y. A line without
                // coordinates changes nothing.
                if (pointOnLine) {
                    if (penDown) addSegment(previousX, previousY, x, y);
                    previousX = x, previousY = y;
                    penDown = true;
                    pointOnLine = false;
                }
                ++at;
                break;
            case 'M':
                if (at + 1 < size && (text[at + 1] == 'I' || text[at + 1] == 'M'))
                    at += 2;
                else
                    errorCode_ = kBadM;
                break;
            case 'T':
                if (at + 1 < size && (text[at + 1] == 'I' || text[at + 1] == 'C')) {
                    mode = text[at + 1] == 'I' ? 1 : 2;
                    at += 2;
                } else {
                    errorCode_ = kBadT;
                }
                break;
            default:
                // Carriage returns, blanks and unknown characters are stepped over, not treated as
                // errors.
                ++at;
                break;
        }
    }
    // After an error the stroke in progress is dropped, but those stored earlier stay in the list
    // although the result is false.
    if (errorCode_ == 0) closeStroke();
    // These cover pen-up moves too, so they can reach beyond the strokes' own extents.
    XValid = all.xValid, YValid = all.yValid;
    MinX = all.minX, MaxX = all.maxX, MinY = all.minY, MaxY = all.maxY;
    return errorCode_ == 0 && paths_->Count() > 0;
}

void TPNCClass::ParseMetaLine(const char* line, size_t size) {
    if (StartsWithNoCase(std::string_view(line, size), "#text=")) {
        text_.clear();
        // Each UTF-16 unit is four hex digits after the 6-character prefix: "00410042" gives "AB".
        // An incomplete last group is ignored, and a bad digit ends the text with the units before
        // it kept.
        for (size_t at = 6; at + 4 <= size; at += 4) {
            int unit = 0;
            for (size_t k = 0; k < 4; ++k) {
                const int digit = HexDigit(line[at + k]);
                if (digit < 0) return;
                unit = unit * 16 + digit;
            }
            text_.push_back(static_cast<char16_t>(unit));
        }
        return;
    }
    struct IntegerKey {
        const char* prefix;
        int32_t VectorTextSettings::*field;
    };
    static const IntegerKey kIntegers[] = {{"#vfis.i=", &VectorTextSettings::italic},
                                           {"#vfis.w=", &VectorTextSettings::width},
                                           {"#vfis.s=", &VectorTextSettings::spacing},
                                           {"#vfis.ls=", &VectorTextSettings::lineSpacing}};
    // Each prefix runs to its '=', so "#vfis.s=" can't match a "#vfis.ls=" line and the order of
    // the table doesn't matter.
    for (const IntegerKey& key : kIntegers) {
        const size_t length = std::strlen(key.prefix);
        if (StartsWithNoCase(std::string_view(line, size), key.prefix)) {
            settings_.*key.field = ReadInteger(line + length, size - length);
            return;
        }
    }
    if (StartsWithNoCase(std::string_view(line, size), "#vfis.fs=")) settings_.fontSize = ReadReal(line + 9, size - 9);
}

double TPNCClass::PathLength() const {
    double length = 0;
    paths_->Lock();
    PncStrokeRecord record{};
    for (int i = 0; i < paths_->Count(); ++i) {
        if (!paths_->GetAt(i, &record) || !record.elements) continue;
        int32_t offset = 0, index = 0;
        PncElement element;
        // at trails one element behind offset, which NextPncElement has already moved on, so it
        // still points at the element just read.
        for (int32_t at = 0; NextPncElement(record, &offset, &index, &element); at = offset) {
            if (element.kind == kPncLine) {
                length += ElementDouble(record.elements + at, 4);
            } else {
                const PncArc& a = element.arc;
                // Radius times swept angle: radius 2 over a quarter turn gives about 3.14. The
                // absolute value makes the direction irrelevant, and a full circle goes by its
                // flag because its two angles may coincide.
                length += a.radius * (a.fullCircle ? 2 * M_PI : std::fabs(a.endAngle - a.startAngle));
            }
        }
    }
    paths_->Unlock();
    return length;
}
