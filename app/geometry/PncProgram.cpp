/*
 * Stores tool paths as packed byte runs of line and arc elements, each a two-byte kind followed by
 * its doubles, and reads, appends and reverses them. Every walk asks ElementSize for the next step
 * and stops where it gives 0, so unknown kinds and cut-off elements are not decoded. TPNCClass
 * keeps the path records in a list and owns their element arrays, which AddPath allocates and
 * FreePaths releases.
 */
#include "app/geometry/PncProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "app/core/Tarray.h"

namespace {

double ReadDouble(const uint8_t* at) {
    double value;
    // The two-byte kind puts the doubles at unaligned addresses, so they are copied out and not
    // read through a double pointer.
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteDouble(uint8_t* at, double value) {
    std::memcpy(at, &value, sizeof value);
}

int16_t ReadKind(const uint8_t* at) {
    int16_t kind;
    std::memcpy(&kind, at, sizeof kind);
    return kind;
}

void AppendDouble(std::vector<uint8_t>& bytes, double value) {
    uint8_t raw[sizeof value];
    WriteDouble(raw, value);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
}

void AppendKind(std::vector<uint8_t>& bytes, int16_t kind) {
    uint8_t raw[sizeof kind];
    std::memcpy(raw, &kind, sizeof kind);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
}

// The size of the element at `at` (kind included), or 0 for another kind
// or one that does not fit in the path's bytes.
int32_t ElementSize(const PncPathRecord& path, int32_t at) {
    // The kind itself must fit before it is read.
    if (!path.elements || at < 0 || at + 2 > path.byteLength) return 0;
    const int16_t kind = ReadKind(path.elements + at);
    const int32_t size = kind == kPncLine ? kPncLineBytes : kind == kPncArc ? kPncArcBytes : 0;
    return size > 0 && at + size <= path.byteLength ? size : 0;
}

// Checks nothing itself: call it only where ElementSize is not 0. A kind other than a line is read
// as an arc.
PncElement ReadElement(const uint8_t* at) {
    PncElement element;
    element.kind = ReadKind(at);
    const uint8_t* body = at + 2;
    if (element.kind == kPncLine) {
        element.line = {ReadDouble(body), ReadDouble(body + 8), ReadDouble(body + 16), ReadDouble(body + 24)};
    } else {
        PncArc& a = element.arc;
        a.x1 = ReadDouble(body), a.y1 = ReadDouble(body + 8), a.x2 = ReadDouble(body + 16),
        a.y2 = ReadDouble(body + 24);
        a.centreX = ReadDouble(body + 32), a.centreY = ReadDouble(body + 40), a.radius = ReadDouble(body + 48);
        a.startAngle = ReadDouble(body + 56), a.endAngle = ReadDouble(body + 64);
        a.fullCircle = body[72] != 0;
    }
    return element;
}

// Exchanges the ends of the element at `at` in place.
void ExchangeEnds(uint8_t* at) {
    uint8_t* body = at + 2;
    auto swapDoubles = [&](int a, int b) {
        const double first = ReadDouble(body + a);
        WriteDouble(body + a, ReadDouble(body + b));
        WriteDouble(body + b, first);
    };
    // Swaps x1 with x2, then y1 with y2, and for an arc the start and end angles. A line's length
    // and an arc's centre, radius and circle flag do not depend on direction and stay.
    swapDoubles(0, 16);
    swapDoubles(8, 24);
    if (ReadKind(at) == kPncArc) swapDoubles(56, 64);
}

}  // namespace

// Start a walk with offset and index at 0. Both advance together on success and stay unchanged
// when the walk ends, whether by the count or by an element that does not fit.
bool NextPncElement(const PncPathRecord& path, int32_t* offset, int32_t* index, PncElement* element) {
    if (*index >= path.elementCount) return false;
    const int32_t size = ElementSize(path, *offset);
    if (size == 0) return false;
    *element = ReadElement(path.elements + *offset);
    *offset += size;
    ++*index;
    return true;
}

void AppendPncLine(std::vector<uint8_t>& bytes, double x1, double y1, double x2, double y2) {
    AppendKind(bytes, kPncLine);
    for (double value : {x1, y1, x2, y2}) AppendDouble(bytes, value);
    const double dx = x2 - x1, dy = y2 - y1;
    // The length is stored after the end points: (0, 0) to (3, 4) stores 5.
    AppendDouble(bytes, std::sqrt(dx * dx + dy * dy));
}

void AppendPncArc(std::vector<uint8_t>& bytes, const PncArc& a) {
    AppendKind(bytes, kPncArc);
    for (double value : {a.x1, a.y1, a.x2, a.y2, a.centreX, a.centreY, a.radius, a.startAngle, a.endAngle})
        AppendDouble(bytes, value);
    bytes.push_back(a.fullCircle ? 1 : 0);
    // Fills up to the fixed arc size after the kind (2 bytes), nine doubles (72) and the flag (1),
    // since ElementSize steps by that size.
    bytes.insert(bytes.end(), kPncArcBytes - 2 - 73, 0);
}

bool PathRecordStartPoint(const PncPathRecord& path, double* x, double* y, double scale) {
    if (path.elementCount <= 0 || ElementSize(path, 0) == 0) return false;
    const PncElement e = ReadElement(path.elements);
    *x = (e.kind == kPncLine ? e.line.x1 : e.arc.x1) * scale;
    *y = (e.kind == kPncLine ? e.line.y1 : e.arc.y1) * scale;
    return true;
}

bool PathCursorPoint(const PncPathRecord& path, double* x, double* y, double scale) {
    // Relies on lastElementOffset, which AddPath and ReversePathBuffer keep at the start of the
    // last element.
    if (ElementSize(path, path.lastElementOffset) == 0) return false;
    const PncElement e = ReadElement(path.elements + path.lastElementOffset);
    *x = (e.kind == kPncLine ? e.line.x2 : e.arc.x2) * scale;
    *y = (e.kind == kPncLine ? e.line.y2 : e.arc.y2) * scale;
    return true;
}

// Elements vary in size and can only be walked forwards, so their offsets are collected first and
// then used from the back. Two lines A and B of n bytes each come out as B at 0 and A at n, each
// with its ends exchanged, and n is returned as the new last offset; -1 means nothing was written.
// The target must hold all walked elements and must not overlap the source, because they are
// copied with memcpy.
int32_t WriteReversedElements(const PncPathRecord& path, uint8_t* to, std::vector<int32_t>& offsets) {
    offsets.clear();
    for (int32_t at = 0, i = 0; i < path.elementCount; ++i) {
        const int32_t size = ElementSize(path, at);
        if (size == 0) break;
        offsets.push_back(at);
        at += size;
    }
    int32_t written = 0, last = -1;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        const int32_t size = ElementSize(path, *it);
        std::memcpy(to + written, path.elements + *it, static_cast<size_t>(size));
        ExchangeEnds(to + written);
        last = written;
        written += size;
    }
    return last;
}

bool ReversePathBuffer(PncPathRecord& path) {
    // A path without a readable first element has nothing to reverse and counts as success.
    if (path.elementCount <= 0 || ElementSize(path, 0) == 0) return true;
    // The offsets are all collected before anything is written, so a
    // refusal leaves the path as it was.
    try {
        std::vector<uint8_t> copy(path.elements, path.elements + path.byteLength);
        std::vector<int32_t> offsets;
        // The elements are read from the copy while the path's own array is overwritten. Count,
        // byte length and extents stay valid, since the same elements remain in another order.
        PncPathRecord source = path;
        source.elements = copy.data();
        path.lastElementOffset = WriteReversedElements(source, path.elements, offsets);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

VectorTextSettings& ProgramVectorTextSettings() {
    static VectorTextSettings settings;
    return settings;
}

TPNCClass::TPNCClass() : TPNCClass(nullptr) {}

TPNCClass::TPNCClass(const char* fileName)
    : paths_(std::make_unique<Tarray>(static_cast<int>(sizeof(PncPathRecord)), 1, 1000)),
      settings_(ProgramVectorTextSettings()) {
    // Reads at most 260 characters, so a longer name is cut there.
    if (fileName) fileName_.assign(fileName, strnlen(fileName, 260));
}

TPNCClass::~TPNCClass() {
    FreePaths();
}

void TPNCClass::FreePaths() {
    PncPathRecord record{};
    // The records hold plain pointers, so the arrays are deleted before clearing the list loses
    // them.
    for (int i = 0; i < paths_->Count(); ++i)
        if (paths_->GetAt(i, &record)) delete[] record.elements;
    paths_->ClearEntriesAndRecords();
}

bool TPNCClass::AddPath(int32_t toolCode, const std::vector<uint8_t>& bytes, bool closed) {
    PncPathRecord record{};
    record.toolCode = toolCode;
    record.byteLength = static_cast<int32_t>(bytes.size());
    // At least one byte is allocated, so an empty path still has a non-null array, and a failed
    // allocation returns false instead of throwing.
    record.elements = new (std::nothrow) uint8_t[bytes.empty() ? 1 : bytes.size()];
    if (!record.elements) return false;
    if (!bytes.empty()) std::memcpy(record.elements, bytes.data(), bytes.size());
    record.closed = closed ? 1 : 0;
    // Counts the elements by walking the bytes, and stops at the first that is unknown or
    // incomplete.
    for (int32_t at = 0;;) {
        const int32_t size = ElementSize(record, at);
        if (size == 0) break;
        const PncElement e = ReadElement(record.elements + at);
        const double x1 = e.kind == kPncLine ? e.line.x1 : e.arc.x1, y1 = e.kind == kPncLine ? e.line.y1 : e.arc.y1;
        const double x2 = e.kind == kPncLine ? e.line.x2 : e.arc.x2, y2 = e.kind == kPncLine ? e.line.y2 : e.arc.y2;
        // The first start point seeds the extents; otherwise the zeroed record would pull the
        // origin in. A single line from (5, 5) to (7, 9) gives a minimum x of 5, not 0.
        if (!record.extentsValid) record.minX = record.maxX = x1, record.minY = record.maxY = y1;
        record.extentsValid = 1;
        record.minX = std::min({record.minX, x1, x2}), record.maxX = std::max({record.maxX, x1, x2});
        record.minY = std::min({record.minY, y1, y2}), record.maxY = std::max({record.maxY, y1, y2});
        record.lastElementOffset = at;
        ++record.elementCount;
        at += size;
    }
    paths_->Lock();
    const bool stored = paths_->Put(&record, static_cast<uint64_t>(paths_->Count() + 1)) != 0;
    paths_->Unlock();
    // The list's record takes over the array only when it was stored; otherwise it is released
    // here.
    if (!stored) delete[] record.elements;
    return stored;
}
