// User-defined symbols: loaded once into a record stream by a second
// converter, drawn for every pad that places them (position, orientation,
// mirror, polarity and the symbol's own unit).

#include "app/odbpp/UserSymbols.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/Tarray.h"
#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/OdbFeatureRecords.h"
#include "app/odbpp/TODBpp.h"

namespace {

// PlaceUserSymbol steps through the stream by this plus the payload size, so the header layout has
// to change in StreamWriter::Begin and in both of its loops together.
constexpr int32_t kHeaderSize = 8;

// Payload sizes by record type (index); -1 for no such type.
constexpr int32_t kPayloadSizes[] = {-1, 8, 0, 24, 56, 16, 0, 88, 48, 168, 64};

// Appends records to a vector it only refers to, which must outlive it. A payload is known by its
// offset rather than by a pointer, because a later Begin may reallocate the vector and leave a
// pointer dangling.
class StreamWriter {
public:
    explicit StreamWriter(std::vector<uint8_t>& stream) : stream_(stream) {}
    // A record of the type with its payload zeroed; the payload's start.
    size_t Begin(int32_t type) {
        // The type indexes the table without a check, so pass only the enumerators 1 to 10. A pad,
        // type 9, gets a 168-byte payload and makes the stream 176 bytes longer.
        const int32_t size = kPayloadSizes[type];
        const size_t at = stream_.size();
        // The zero fill counts: what a caller leaves out, such as bytes 32 to 159 of a pad, reads
        // back as 0.
        stream_.resize(at + kHeaderSize + static_cast<size_t>(size), 0);
        std::memcpy(&stream_[at], &size, 4);
        std::memcpy(&stream_[at + 4], &type, 4);
        return at + kHeaderSize;
    }
    // The number of bytes written is the size of T. Callers with an int expression therefore name
    // the type: a polarity put as a plain 1 would be deduced as int and overwrite the three bytes
    // behind it.
    template <typename T>
    void Put(size_t payload, size_t offset, T value) {
        std::memcpy(&stream_[payload + offset], &value, sizeof value);
    }

private:
    std::vector<uint8_t>& stream_;
};

// The counterpart of StreamWriter::Put. It checks no bounds, so the payload's size must have been
// tested before.
template <typename T>
T Get(const uint8_t* payload, size_t offset) {
    T value;
    std::memcpy(&value, payload + offset, sizeof value);
    return value;
}

}  // namespace

// Scales and turns the point, then mirrors x, then moves it; the order matters because the mirror
// acts on the turned point and not on the position. A positive angle turns clockwise: with scale
// 1, no mirror and 90 degrees, the point 1,0 lands at x, y - 1. With mirror -1, the point 0,1
// lands at x - 1, y.
void SymbolPlacement::Apply(double px, double py, double& outX, double& outY) const {
    outX = mirror * (scale * px * cosine + scale * py * sine) + x;
    outY = scale * py * cosine - scale * px * sine + y;
}

void ScaleSymbolParams(ODB_APERTURE_STRUCT& symbol, double factor) {
    if (std::fabs(factor - 1) < 1e-15) return;
    // The two arrays run in parallel: types[i] tells whether params[i] is a length that follows
    // the unit.
    for (int i = 0; i < 8; ++i)
        if (symbol.types[i] != '_' && symbol.types[i] != 'k' && symbol.types[i] != 'n') symbol.params[i] *= factor;
}

void CombineOrient(int outerCode, double outerAngle, int innerCode, double innerAngle, int& code, double& angle) {
    const double outer = OdbOrientationAngle(outerCode, outerAngle);
    const double inner = OdbOrientationAngle(innerCode, innerAngle);
    const bool innerMirrored = OdbOrientationMirrored(innerCode);
    // fmod keeps the sign of its dividend, so a hundred full turns are added to keep the angle
    // from going negative. An outer 90 and a mirrored inner 30 give 30 - 90 + 36000 = 35940, which
    // leaves 300, with code 9 when the outer one is not mirrored.
    angle = std::fmod(inner + (innerMirrored ? -outer : outer) + 36000, 360);
    code = innerMirrored != OdbOrientationMirrored(outerCode) ? 9 : 8;
}

bool LoadUserSymbol(const char* folder, const char* name, UserSymbolRecord& record) {
    // Emptied before the first test, so a false from any return below leaves no stream of an
    // earlier load behind.
    record = UserSymbolRecord{};
    if (!folder || !*folder || !name || !*name) return false;
    // The name is one folder of the symbol folder, never a way out of it.
    const std::string_view folderName(name);
    if (folderName == "." || folderName == ".." || folderName.find_first_of("/\\") != std::string_view::npos)
        return false;
    // A converter of its own does the reading, so the units, symbol table and current line of the
    // layer being converted are not disturbed. It is allocated without throwing, and a failed
    // allocation counts as a failed load.
    std::unique_ptr<TODBpp> reader(new (std::nothrow) TODBpp);
    if (!reader) return false;
    reader->userSymbolDepth = 1;
    // A file that was read but gave no record is a failure too, since there would be nothing to
    // place.
    if (!reader->SerializeUserSymbol(folder, name) || reader->userSymbolStream.empty()) return false;
    record.stream = std::move(reader->userSymbolStream);
    record.flags = reader->userSymbolFlags;
    // Taken after the read, because units lines in the file go through SetUnits while it runs.
    // This one scale serves the whole stream.
    record.unitScale = reader->toInch;
    return true;
}

// Turns the features file into records line by line. The surface flag decides how a line is
// understood: as part of a contour between an S line and SE, by its first character elsewhere. A
// malformed line is skipped and noted in userSymbolFlags, so true means only that the file could
// be read.
bool TODBpp::SerializeUserSymbol(const char* folder, const char* name) {
    userSymbolStream.clear();
    userSymbolFlags = 0;
    // Inches hold until a units line says otherwise.
    SetUnits(true);
    std::string text;
    if (!ReadOdbTextFile(OdbPath({folder, name, "features"}), text)) return false;
    const OdbLines lines = SplitOdbLines(text);
    StreamWriter writer(userSymbolStream);
    bool surface = false;
    for (std::string_view raw : lines) {
        // The field readers and NextToken work on the converter's current line, so it has to be
        // set before any of them is called.
        SetLine(raw);
        const std::string_view trimmed = TrimOdbLine(std::string_view(line, static_cast<size_t>(lineLength)));
        // This comes before the other tests because letters change meaning inside a surface: kind
        // S is a contour point here, while an S line outside starts a surface. Each path through
        // the block ends in continue, so a contour line cannot reach the switch below.
        if (surface) {
            if (StartsWithNoCase(trimmed, "SE")) {
                writer.Begin(kUserSurfaceEnd);
                surface = false;
                continue;
            }
            OdbContourFields f;
            if (!ReadContourFields(*this, f)) {
                userSymbolFlags |= kUserSymbolMalformed;
                continue;
            }
            size_t p = 0;
            switch (f.kind) {
                case 'B':
                    p = writer.Begin(kUserContourStart);
                    writer.Put(p, 0, f.x);
                    writer.Put(p, 8, f.y);
                    writer.Put<uint8_t>(p, 16, f.island ? 1 : 0);
                    break;
                case 'S':
                    p = writer.Begin(kUserContourPoint);
                    writer.Put(p, 0, f.x);
                    writer.Put(p, 8, f.y);
                    break;
                case 'C':
                    p = writer.Begin(kUserContourArc);
                    // The first 16 bytes stay zero. A contour arc starts where the record before
                    // it ended, and PlaceUserSymbol takes that point from lastX and lastY.
                    writer.Put(p, 16, f.x);
                    writer.Put(p, 24, f.y);
                    writer.Put(p, 32, f.xc);
                    writer.Put(p, 40, f.yc);
                    // The stream stores counter-clockwise, the reverse of the field that was read.
                    writer.Put<uint8_t>(p, 48, f.clockwise ? 0 : 1);
                    break;
                default:
                    writer.Begin(kUserContourEnd);
                    break;
            }
            continue;
        }
        if (EqualsNoCase(trimmed, "UNITS=MM") || EqualsNoCase(trimmed, "U MM")) {
            SetUnits(false);
            continue;
        }
        if (EqualsNoCase(trimmed, "UNITS=INCH") || EqualsNoCase(trimmed, "U IN")) {
            SetUnits(true);
            continue;
        }
        // Tested before the switch because the mask there would turn '$' (0x24) into 0x04. A false
        // from ReadSymbolRecord sets a flag and the reading goes on.
        if (line[0] == '$') {
            if (!ReadSymbolRecord()) userSymbolFlags |= kUserSymbolNestedSymbol;
            continue;
        }
        // Clearing bit 0x20 makes a letter upper case: 'l' (0x6C) becomes 'L' (0x4C). Characters
        // without a case of their own are skipped.
        switch (static_cast<char>(line[0] & ~0x20)) {
            case 'L': {
                OdbLineFields f;
                if (!ReadLineFields(*this, f)) {
                    userSymbolFlags |= kUserSymbolMalformed;
                    break;
                }
                const size_t p = writer.Begin(kUserLine);
                writer.Put(p, 0, f.x1);
                writer.Put(p, 8, f.y1);
                writer.Put(p, 16, f.x2);
                writer.Put(p, 24, f.y2);
                writer.Put<int32_t>(p, 32, f.symbol);
                writer.Put<uint8_t>(p, 36, f.positive ? 1 : 0);
                writer.Put<int32_t>(p, 40, f.dcode);
                break;
            }
            case 'P': {
                OdbPadFields f;
                if (!ReadPadFields(*this, f)) {
                    userSymbolFlags |= kUserSymbolMalformed;
                    break;
                }
                const size_t p = writer.Begin(kUserPad);
                writer.Put(p, 0, f.x);
                writer.Put(p, 8, f.y);
                writer.Put<int32_t>(p, 16, f.symbol);
                writer.Put<uint8_t>(p, 20, f.positive ? 1 : 0);
                writer.Put<int32_t>(p, 24, f.dcode);
                writer.Put<int32_t>(p, 28, f.orientation);
                writer.Put(p, 160, f.angle);
                break;
            }
            case 'A': {
                OdbArcFields f;
                if (!ReadArcFields(*this, f)) {
                    userSymbolFlags |= kUserSymbolMalformed;
                    break;
                }
                const size_t p = writer.Begin(kUserArc);
                const double values[6] = {f.x1, f.y1, f.x2, f.y2, f.xc, f.yc};
                for (int i = 0; i < 6; ++i) writer.Put(p, 8 * static_cast<size_t>(i), values[i]);
                writer.Put<int32_t>(p, 48, f.symbol);
                writer.Put<uint8_t>(p, 52, f.positive ? 1 : 0);
                writer.Put<int32_t>(p, 56, f.dcode);
                writer.Put<uint8_t>(p, 60, f.clockwise ? 0 : 1);
                break;
            }
            case 'S': {
                // Rewinds the line and drops its first token, the S itself, so the next two tokens
                // are the polarity and the D-code.
                linePos = 0;
                NextToken();
                int dcode = 0;
                if (!NextToken()) {
                    userSymbolFlags |= kUserSymbolMalformed;
                    break;
                }
                // Anything that does not begin with P counts as negative.
                const bool positive = token[0] == 'P' || token[0] == 'p';
                if (!NextInt(dcode)) {
                    userSymbolFlags |= kUserSymbolMalformed;
                    break;
                }
                // The record is begun only once both fields have been read, so a malformed S line
                // leaves neither a half-filled record nor an open surface.
                const size_t p = writer.Begin(kUserSurfaceStart);
                writer.Put<uint8_t>(p, 0, positive ? 1 : 0);
                writer.Put<int32_t>(p, 4, dcode);
                surface = true;
                break;
            }
            case 'T':
                // Text, like the barcode below, gets a flag but no record; a caller learns of the
                // omission from the flags alone.
                userSymbolFlags |= kUserSymbolHasText;
                break;
            case 'B':
                userSymbolFlags |= kUserSymbolHasBarcode;
                break;
            default:
                break;
        }
    }
    // The file ended before SE. The records written so far stay, without a surface end behind
    // them.
    if (surface) userSymbolFlags |= kUserSymbolMalformed;
    // The symbol table is complete only now, so its records come last. That is why PlaceUserSymbol
    // collects them in a first pass before it draws anything.
    for (int i = 0; i < symbols->Count(); ++i) {
        ODB_APERTURE_STRUCT symbol;
        symbols->GetAt(i, &symbol);
        const size_t p = writer.Begin(kUserLocalSymbol);
        // The payload is 88 bytes, so ODB_APERTURE_STRUCT must not outgrow that unless
        // kPayloadSizes changes with it.
        std::memcpy(&userSymbolStream[p], &symbol, sizeof symbol);
    }
    if (!userSymbols.empty()) userSymbolFlags |= kUserSymbolNestedSymbol;
    return true;
}

// Works in two passes over the stream. The first checks and collects without writing any output,
// so a symbol it refuses is not left half drawn; the second draws the records in their order.
// False means that the symbol was refused or that no record of it was drawn.
bool TODBpp::PlaceUserSymbol(const PadOrientationRecord& pad, const UserSymbolRecord& symbol, bool positive, double x,
                             double y) {
    const std::vector<uint8_t>& stream = symbol.stream;
    if (stream.empty()) return false;
    // Check pass: whole records, the local symbols, what a negative pad
    // cannot hold.
    std::vector<ODB_APERTURE_STRUCT> locals;
    bool primitives = false, holes = false;
    for (size_t at = 0; at < stream.size();) {
        // The space left is tested for a header first, so that the subtraction of kHeaderSize
        // below cannot wrap around.
        if (stream.size() - at < kHeaderSize) {
            DiagPrintf("truncated user-defined symbol record header\r\n");
            return false;
        }
        const int32_t size = Get<int32_t>(&stream[at], 0), type = Get<int32_t>(&stream[at], 4);
        if (size < 0 || stream.size() - at - kHeaderSize < static_cast<size_t>(size)) {
            DiagPrintf("truncated user-defined symbol record payload\r\n");
            return false;
        }
        const uint8_t* payload = &stream[at + kHeaderSize];
        // Relies on line, pad and arc being neighbours in the enum, 8 to 10.
        if (type >= kUserLine && type <= kUserArc) primitives = true;
        if (type == kUserLocalSymbol && size >= static_cast<int32_t>(sizeof(ODB_APERTURE_STRUCT))) {
            ODB_APERTURE_STRUCT local;
            std::memcpy(&local, payload, sizeof local);
            locals.push_back(local);
        }
        // This pass does not compare sizes with kPayloadSizes, so a byte is read only if the
        // payload reaches it: byte 16 needs a size of at least 17.
        if (type == kUserSurfaceStart && size >= 1 && payload[0] != 1) holes = true;
        if (type == kUserContourStart && size >= 17 && payload[16] != 1) holes = true;
        at += kHeaderSize + static_cast<size_t>(size);
    }
    if (!positive && primitives) {
        DiagPrintf("negative user-defined symbol at %.6f,%.6f contains L/P/A primitives; feature skipped\r\n", x, y);
        return false;
    }
    if (!positive && holes) {
        DiagPrintf("negative user-defined symbol at %.6f,%.6f contains holes/negative surfaces; feature skipped\r\n", x,
                   y);
        return false;
    }

    // Converts the symbol's unit into the layer's. A unitScale of 1 against a toInch of 0.5 gives
    // 2, so lengths and coordinates are doubled.
    double s = toInch > 0 ? symbol.unitScale / toInch : 1;
    // The negated test also catches a NaN, which would fail s <= 0 as well.
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    const double t = OdbOrientationAngle(pad.orientation, pad.angle) * std::numbers::pi / 180;
    const double m = OdbOrientationMirrored(pad.orientation) ? -1 : 1;
    symbolPlacement = SymbolPlacement{s, std::cos(t), std::sin(t), m, x, y};
    const SymbolPlacement& place = symbolPlacement;

    auto findLocal = [&](int number, ODB_APERTURE_STRUCT& found) {
        for (const ODB_APERTURE_STRUCT& local : locals)
            if (local.dCode == static_cast<int64_t>(number) + 10) {
                found = local;
                return true;
            }
        return false;
    };
    // A copy of the local symbol in the layer's unit under a new number.
    auto defineLocal = [&](ODB_APERTURE_STRUCT& local, int code, double angle) {
        // Works on the copy made by findLocal, so the collected symbol keeps its own unit and is
        // not scaled again when the next record uses it. Scaling has to come before
        // DefineAperture, which takes the lengths as they stand.
        ScaleSymbolParams(local, s);
        local.dCode = nextDCode;
        return DefineAperture(&local, code, angle);
    };

    int drawn = 0;
    // The header and payload need no bounds tests here, since the first pass has walked the same
    // stream to its end.
    for (size_t at = 0; at < stream.size();) {
        const int32_t size = Get<int32_t>(&stream[at], 0), type = Get<int32_t>(&stream[at], 4);
        const uint8_t* p = &stream[at + kHeaderSize];
        at += kHeaderSize + static_cast<size_t>(size);
        // A known type must have at least its full payload, which covers the fixed offsets read
        // below. A longer one is accepted, and an unknown type goes on to the default case.
        if (type >= 1 && type <= 10 && size < kPayloadSizes[type]) {
            DiagPrintf("truncated user-defined symbol record payload\r\n");
            continue;
        }
        double px, py, qx, qy, cx, cy;
        switch (type) {
            case kUserSurfaceStart:
                // A negative pad reverses the surface. Only surfaces with polarity 1 get this far
                // for such a pad, so theirs turn clear.
                surfaceDark = positive ? p[0] == 1 : p[0] != 1;
                GerberSetPolarity(surfaceDark, false);
                ++drawn;
                break;
            case kUserContourStart:
                // A hole is drawn in the opposite polarity of its surface. This must precede G36,
                // because Gerber allows no polarity change inside a region.
                GerberSetPolarity(p[16] == 1 ? surfaceDark : !surfaceDark, false);
                OutPrintf("G36*\r\n");
                place.Apply(Get<double>(p, 0), Get<double>(p, 8), px, py);
                GerberForgetPosition();
                GerberMove(px, py);
                contourStartX = px;
                contourStartY = py;
                ++drawn;
                break;
            case kUserContourPoint:
                place.Apply(Get<double>(p, 0), Get<double>(p, 8), px, py);
                GerberLine(px, py);
                ++drawn;
                break;
            case kUserContourArc: {
                place.Apply(Get<double>(p, 16), Get<double>(p, 24), qx, qy);
                place.Apply(Get<double>(p, 32), Get<double>(p, 40), cx, cy);
                // A mirror reverses the sense of an arc: a counter-clockwise one (byte 1) under m
                // = -1 gives true != true, so it is drawn clockwise.
                const bool ccw = (p[48] == 1) != (m < 0);
                GerberArc(ccw, lastX, lastY, qx, qy, cx, cy);
                ++drawn;
                break;
            }
            case kUserContourEnd:
                // Draws the closing line only when the outline has not already come back to its
                // start; the comparison is exact.
                if (lastX != contourStartX || lastY != contourStartY) GerberLine(contourStartX, contourStartY);
                OutPrintf("D02*\r\nG37*\r\n");
                ++drawn;
                break;
            case kUserSurfaceEnd:
                ++drawn;
                break;
            case kUserLocalSymbol:
                break;
            case kUserLine:
            case kUserPad:
            case kUserArc: {
                // In all three records the polarity byte follows four bytes behind the symbol
                // number (32 and 36, 16 and 20, 48 and 52), which the line for own relies on.
                const size_t symbolAt = type == kUserLine ? 32 : type == kUserPad ? 16 : 48;
                const int number = Get<int32_t>(p, symbolAt);
                // Used without regard to positive, because a negative pad with lines, pads or arcs
                // was refused in the first pass.
                const bool own = p[symbolAt + 4] == 1;
                ODB_APERTURE_STRUCT local;
                if (!findLocal(number, local)) {
                    DiagPrintf("user symbol %s references undefined local symbol %i\r\n",
                               type == kUserLine  ? "LINE"
                               : type == kUserPad ? "PAD"
                                                  : "ARC",
                               number);
                    break;
                }
                if (type == kUserPad) {
                    int code = 0;
                    double angle = 0;
                    // A pad has an orientation of its own, which is combined with that of the
                    // placement. Lines and arcs have none and take the placement's as it is.
                    CombineOrient(pad.orientation, pad.angle, Get<int32_t>(p, 28), Get<double>(p, 160), code, angle);
                    if (!defineLocal(local, code, angle)) break;
                    GerberSelectAperture(local.dCode);
                    place.Apply(Get<double>(p, 0), Get<double>(p, 8), px, py);
                    GerberFlash(own, px, py);
                } else if (type == kUserLine) {
                    if (!defineLocal(local, pad.orientation, pad.angle)) break;
                    GerberSelectAperture(local.dCode);
                    GerberSetPolarity(own, false);
                    place.Apply(Get<double>(p, 0), Get<double>(p, 8), px, py);
                    place.Apply(Get<double>(p, 16), Get<double>(p, 24), qx, qy);
                    GerberForgetPosition();
                    GerberMove(px, py);
                    GerberForgetPosition();
                    GerberLine(qx, qy);
                } else {
                    if (!defineLocal(local, pad.orientation, pad.angle)) break;
                    GerberSelectAperture(local.dCode);
                    GerberSetPolarity(own, false);
                    place.Apply(Get<double>(p, 0), Get<double>(p, 8), px, py);
                    place.Apply(Get<double>(p, 16), Get<double>(p, 24), qx, qy);
                    place.Apply(Get<double>(p, 32), Get<double>(p, 40), cx, cy);
                    GerberArc((p[60] == 1) != (m < 0), px, py, qx, qy, cx, cy);
                }
                ++drawn;
                break;
            }
            default:
                // The record's size is known even if its type is not, so it is reported and
                // stepped over.
                DiagPrintf("unknown serialized user-symbol record type %u\r\n", static_cast<unsigned>(type));
                break;
        }
    }
    // A stream that holds nothing but local symbols, or whose lines, pads and arcs all name
    // undefined ones, counts as not placed.
    return drawn > 0;
}

void TODBpp::ClearUserSymbols() {
    userSymbols.clear();
}
