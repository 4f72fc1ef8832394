// A layer features file (or the step profile) to one Gerber layer: a
// pre-scan reads the symbol table and every pad placement and defines all
// apertures; then the features.  A layer of positive features only writes
// its surfaces first, as one union; a layer with a negative feature writes
// every feature in file order with its polarity, each run of consecutive
// surfaces of one polarity as one area, so a later feature covers or clears
// what came before it.  Every problem with a record becomes a diagnostics
// line and the conversion goes on; features that cannot be drawn are left
// out and counted, so the file never selects an aperture it does not
// define.

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/Tarray.h"
#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/OdbFeatureRecords.h"
#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/TODBpp.h"
#include "app/odbpp/UserSymbols.h"

namespace {

constexpr int kSymbolNameSize = 127;

// Whatever does not begin with P counts as negative.
bool Positive(const char* token) {
    return token[0] == 'P' || token[0] == 'p';
}

bool Clockwise(const char* token) {
    return token[0] == 'Y' || token[0] == 'y';
}

// Clearing bit 0x20 turns a lower-case letter into upper case, 'p' (0x70) into 'P' (0x50). It also
// changes characters such as '$', so symbol records are tested on line[0] itself.
char FirstChar(const TODBpp& converter) {
    return static_cast<char>(converter.line[0] & ~0x20);
}

// The orientation code and, for codes 8 and 9, the angle.
bool ReadOrientation(TODBpp& c, int& orientation, double& angle) {
    if (!c.Need(c.NextInt(orientation), "orientation")) return false;
    if (orientation == 8 || orientation == 9) return c.Need(c.NextDouble(angle), "angle");
    if (!c.Need(orientation >= 0 && orientation <= 7, "orientation (0 to 9)")) return false;
    // Codes 1 and 5 both give 90 degrees; the code is kept beside the angle because it is what
    // tells them apart.
    angle = (orientation % 4) * 90.0;
    return true;
}

// The symbol number and the polarity token after it.
bool ReadSymbolAndPolarity(TODBpp& c, int& symbol, bool& positive) {
    if (!c.Need(c.NextInt(symbol) && IsOdbSymbolNumber(symbol), "symbol number") || !c.Need(c.NextToken(), "polarity"))
        return false;
    positive = Positive(c.token);
    return true;
}

// True when the feature record's polarity field (the token after the
// symbol, the font or, for surfaces, the record letter) is negative.
bool IsNegativeRecord(std::string_view text) {
    // Fields count from 0 at the record letter. A line has four coordinates and a symbol before
    // its polarity, so the field is 6; an arc has two more coordinates, so it is 8. In "P 1 2 3 N
    // 0 0" token 4 is N, so the pad is negative. Working on the raw text leaves the converter's
    // current line undisturbed.
    int field = 0;
    switch (text.empty() ? '\0' : static_cast<char>(text[0] & ~0x20)) {
        case 'L':
            field = 6;
            break;
        case 'P':
        case 'T':
            field = 4;
            break;
        case 'A':
            field = 8;
            break;
        case 'S':
            field = 1;
            break;
        case 'B':
            field = 5;
            break;
        default:
            return false;
    }
    size_t at = 0;
    for (int token = 0; at < text.size(); ++token) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size()) break;
        if (token == field) return text[at] == 'N' || text[at] == 'n';
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    }
    // A record too short to have the field counts as positive.
    return false;
}

// Both tables are needed: ReadSymbolRecord stores a standard symbol before it tries to define its
// aperture, so a row in symbols alone does not prove that the D code can be selected. User-defined
// symbols are not put in symbols by it, so lines and arcs drawn with them are refused here.
bool HasAperture(const TODBpp& c, int dCode) {
    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(dCode));
    return c.symbols->Find(key) >= 0 && c.definedApertures->Find(key) >= 0;
}

}  // namespace

// The first NextToken steps over the record letter. The chain stops at the first field that does
// not read, so the message names that field, and f may then be partly filled.
bool ReadLineFields(TODBpp& c, OdbLineFields& f) {
    c.StartRecord();
    c.NextToken();
    return c.Need(c.NextDouble(f.x1), "start x") && c.Need(c.NextDouble(f.y1), "start y") &&
           c.Need(c.NextDouble(f.x2), "end x") && c.Need(c.NextDouble(f.y2), "end y") &&
           ReadSymbolAndPolarity(c, f.symbol, f.positive) && c.Need(c.NextInt(f.dcode), "D code");
}

// The orientation comes last, and with codes 8 and 9 one more field, the angle, follows it.
bool ReadPadFields(TODBpp& c, OdbPadFields& f) {
    c.StartRecord();
    c.NextToken();
    return c.Need(c.NextDouble(f.x), "x") && c.Need(c.NextDouble(f.y), "y") &&
           ReadSymbolAndPolarity(c, f.symbol, f.positive) && c.Need(c.NextInt(f.dcode), "D code") &&
           ReadOrientation(c, f.orientation, f.angle);
}

bool ReadArcFields(TODBpp& c, OdbArcFields& f) {
    c.StartRecord();
    c.NextToken();
    // The centre stands between the end point and the symbol, and the direction comes after the D
    // code, so the order of these reads is the order of the record.
    if (!c.Need(c.NextDouble(f.x1), "start x") || !c.Need(c.NextDouble(f.y1), "start y") ||
        !c.Need(c.NextDouble(f.x2), "end x") || !c.Need(c.NextDouble(f.y2), "end y") ||
        !c.Need(c.NextDouble(f.xc), "centre x") || !c.Need(c.NextDouble(f.yc), "centre y") ||
        !ReadSymbolAndPolarity(c, f.symbol, f.positive) || !c.Need(c.NextInt(f.dcode), "D code") ||
        !c.Need(c.NextToken(), "direction"))
        return false;
    f.clockwise = Clockwise(c.token);
    return true;
}

bool ReadContourFields(TODBpp& c, OdbContourFields& f) {
    c.StartRecord();
    // The kind is exactly two characters, the first an O in either case; the second selects the
    // fields to read.
    if (!c.NextToken() || (c.token[0] != 'O' && c.token[0] != 'o') || c.token[2] != '\0')
        return c.Need(false, "kind (OB, OS, OC or OE)");
    f.kind = static_cast<char>(c.token[1] & ~0x20);
    switch (f.kind) {
        case 'B':
            if (!c.Need(c.NextDouble(f.x), "x") || !c.Need(c.NextDouble(f.y), "y") ||
                !c.Need(c.NextToken(), "island/hole flag"))
                return false;
            f.island = c.token[0] == 'I' || c.token[0] == 'i';
            return true;
        case 'S':
            return c.Need(c.NextDouble(f.x), "x") && c.Need(c.NextDouble(f.y), "y");
        case 'C':
            if (!c.Need(c.NextDouble(f.x), "end x") || !c.Need(c.NextDouble(f.y), "end y") ||
                !c.Need(c.NextDouble(f.xc), "centre x") || !c.Need(c.NextDouble(f.yc), "centre y") ||
                !c.Need(c.NextToken(), "direction"))
                return false;
            f.clockwise = Clockwise(c.token);
            return true;
        case 'E':
            return true;
        default:
            return c.Need(false, "kind (OB, OS, OC or OE)");
    }
}

// Compares what the file declares with what it holds. The lines "F 3", a pad, a surface with its
// contour records up to SE, and a line give declared 3 and found 3, since a surface counts once,
// at its S record.
OdbFeatureCount CountFeatureRecords(const OdbLines& lines) {
    OdbFeatureCount count;
    bool surface = false;
    for (std::string_view text : lines) {
        if (surface) {
            // Lines inside a surface are skipped up to its SE, so contour records are not examined
            // as features.
            surface = !StartsWithNoCase(text, "SE");
            continue;
        }
        switch (text.empty() ? '\0' : static_cast<char>(text[0] & ~0x20)) {
            case 'S':
                surface = true;
                [[fallthrough]];
            case 'A':
            case 'B':
            case 'L':
            case 'P':
            case 'T':
                ++count.found;
                break;
            case 'F':
                if (text.size() > 2 && (text[1] == ' ' || text[1] == '\t')) {
                    // The whole rest is the count, or the line declares nothing.
                    const std::string_view number = TrimOdbLine(text.substr(2));
                    int64_t value = 0;
                    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
                    if (error == std::errc() && end == number.data() + number.size() && value >= 0)
                        count.declared = value;
                }
                break;
            default:
                break;
        }
    }
    return count;
}

// Packs symbol, angle and orientation code into one number, so equal placements share one key.
// Symbol 5, code 9, angle 45.5 gives (15 * 1000000 + 45500) * 10 + 9 = 150455009. Thousandths of a
// degree reach at most 360000 and the code is one digit, so the parts do not run into each other.
int64_t PadOrientationKey(int symbol, int orientation, double angle) {
    // The second round of adding 360 brings angles below -360 into range too: -800 becomes -80
    // after the first and 280 after the second.
    const double thousandths = std::floor(std::fmod(std::fmod(angle + 360, 360) + 360, 360) * 1000 + 0.5);
    // Converting an infinite or NaN value to an integer is undefined, so such an angle is keyed as
    // 0.
    const int64_t a = std::isfinite(thousandths) ? static_cast<int64_t>(thousandths) : 0;
    return ((static_cast<int64_t>(symbol) + 10) * 1000000 + a) * 10 + orientation;
}

bool TODBpp::ConvertFeatures(const OdbLines& lines, const char* name) {
    layerName = name ? std::string(name).substr(0, kMaxOdbJobNameLength) : std::string();
    GerberHeader(layerName.c_str());
    ScanFeatures(lines);

    // Pre-scan: the symbol table and the pad placements.
    bool surface = false;
    // This pass must finish before anything is drawn: symbol records fill the symbol tables and
    // pads leave their placements in padOrientations, from which the loop after it makes the
    // apertures. Surface contents are skipped up to SE.
    for (size_t i = 0; i < lines.size(); ++i) {
        SetLine(lines[i]);
        if (surface) {
            if (StartsWithNoCase(line, "SE")) surface = false;
            continue;
        }
        const char first = FirstChar(*this);
        if (line[0] == '$') {
            if (!ReadSymbolRecord())
                ReportUnreadRecord("symbol", static_cast<int>(i), "symbol definition parse failed at input line");
        } else if (first == 'P') {
            if (!ConvertPad(false)) ReportUnreadRecord("pad", static_cast<int>(i), "pad pre-scan failed at input line");
        } else if (first == 'S') {
            surface = true;
        }
    }

    // One aperture per pad placement.
    for (int i = 0; i < padOrientations->Count(); ++i) {
        PadOrientationRecord pad;
        padOrientations->GetAt(i, &pad);
        // D codes are the symbol number plus 10, so symbol 0 becomes D10, the lowest aperture
        // number Gerber allows.
        const int dCode = pad.symbol + 10;
        ODB_APERTURE_STRUCT symbol;
        if (symbols->Get(&symbol, static_cast<uint64_t>(static_cast<int64_t>(dCode)))) {
            // The copy from the table gets a fresh number, because D code symbol + 10 already
            // belongs to the unrotated aperture that lines and arcs use.
            symbol.dCode = nextDCode;
            if (DefineAperture(&symbol, pad.orientation, pad.angle)) {
                pad.dCode = symbol.dCode;
                // GetAt filled a local copy, so the D code has to be written back for
                // ConvertPad(true) to find it. A placement without an aperture keeps 0.
                padOrientations->SetAt(i, &pad);
            } else {
                DiagPrintf("cannot create rotated aperture for symbol %i orient %i angle %.3f\r\n", pad.symbol,
                           pad.orientation, pad.angle);
            }
        } else if (userSymbols.find(dCode) == userSymbols.end()) {
            // A user-defined symbol gets no aperture here and no message: its dCode stays 0, and
            // ConvertPad then places the symbol itself.
            DiagPrintf("pad references undefined symbol %i\r\n", pad.symbol);
        }
    }

    // An outline layer traces all its contours with one round aperture of diameter 0.001. Its
    // number is the first from nextDCode upwards that is not defined yet, and it is registered so
    // that it is not given out again.
    if (isOutlineLayer) {
        int number = nextDCode;
        while (definedApertures->Find(static_cast<uint64_t>(number)) >= 0) ++number;
        OutPrintf("%%ADD%02iC,0.00100*%%\r\n", number);
        const uint8_t none = 0;
        // Here the key matters and the byte does not; HasAperture and the search above just ask
        // whether the key is present.
        definedApertures->Put(&none, static_cast<uint64_t>(number));
        outlineAperture = number;
        nextDCode = number + 1;
    }

    inSurface = false;
    writtenPolarity = -1;
    GerberForgetPosition();
    if (!isOutlineLayer) ClearSurfaces();
    // A negative layer: the profile's area dark, then every feature with
    // the inverse of its polarity, then what they darkened outside the
    // profile cleared.
    bool profileDrawn = false;
    if (!negativeProfilePath.empty() && !isOutlineLayer) {
        // The area is written before invertedPolarity is set, so it comes out dark. drawnBox is
        // emptied afterwards and starts afresh for the features.
        profileDrawn = WriteProfileArea(negativeProfilePath);
        if (!profileDrawn) {
            notes.push_back("is negative in the matrix and the step's profile draws no area: not imported");
            return false;
        }
        invertedPolarity = true;
        drawnBox = FontBox{};
    }
    int processed = 0;
    // Draws one feature of the index and counts it.
    auto convert = [&](const FeatureIndexRecord& entry) {
        ++processed;
        // The drawing methods count their own skips and still return true, as the record did read.
        // Comparing the count before and after keeps such a feature from also being counted as
        // drawn.
        const int64_t skippedBefore = counts.skipped;
        bool drawn = true;
        featureLine = entry.firstLine;
        for (int l = entry.firstLine; l <= entry.lastLine && l < static_cast<int>(lines.size()); ++l) {
            SetLine(lines[static_cast<size_t>(l)]);
            // Between S and SE each line is a contour record. Outline layers trace it at once,
            // while other layers collect it until EndSurface.
            if (inSurface) {
                if (StartsWithNoCase(line, "SE")) {
                    inSurface = false;
                    if (!isOutlineLayer) EndSurface();
                } else if (!(isOutlineLayer ? TraceContourRecord() : ReadContourRecord())) {
                    // A surface with a contour record missing would be
                    // another shape: it is left out whole.
                    surfaceUnread = true;
                    ReportUnreadRecord("contour", l);
                }
                continue;
            }
            const char* kind = nullptr;
            switch (FirstChar(*this)) {
                case 'A':
                    drawn = ConvertArc();
                    kind = "arc";
                    break;
                case 'B':
                    drawn = BarcodeFeature();
                    kind = "barcode";
                    break;
                case 'L':
                    drawn = ConvertLine();
                    kind = "line";
                    break;
                case 'P':
                    // A pad that does not read was named by the pre-scan.
                    drawn = ConvertPad(true);
                    break;
                case 'S':
                    drawn = isOutlineLayer ? BeginSurfaceOutline() : BeginSurface();
                    // Set even when the S record did not read, so that the contour lines after it
                    // are not taken for features.
                    inSurface = true;
                    kind = "surface";
                    break;
                case 'T':
                    drawn = TextFeature();
                    kind = "text";
                    break;
                default:
                    break;
            }
            if (!drawn && kind) ReportUnreadRecord(kind, l);
        }
        // Without a skip counted on the way, the feature counts once: as drawn, or as skipped when
        // its record did not read. A pad whose aperture is missing has raised the count itself and
        // is left alone here.
        if (counts.skipped == skippedBefore) {
            if (drawn)
                ++counts.features;
            else
                ++counts.skipped;
        }
    };

    bool negative = false;
    // One negative feature is enough to require file order. Outline layers are exempt, since their
    // contours are traced dark whatever the polarity.
    for (int i = 0; !isOutlineLayer && !negative && i < featureIndex->Count(); ++i) {
        FeatureIndexRecord entry;
        featureIndex->GetAt(i, &entry);
        negative = entry.firstLine < static_cast<int>(lines.size()) &&
                   IsNegativeRecord(lines[static_cast<size_t>(entry.firstLine)]);
    }
    if (negative) {
        // File order: surfaces wait while they follow one another with one
        // polarity; any other feature or polarity writes them first.
        bool runDark = true;
        for (int i = 0; i < featureIndex->Count(); ++i) {
            FeatureIndexRecord entry;
            featureIndex->GetAt(i, &entry);
            const bool surfaceEntry = entry.kind == kFeatureSurface;
            const bool dark = !(entry.firstLine < static_cast<int>(lines.size()) &&
                                IsNegativeRecord(lines[static_cast<size_t>(entry.firstLine)]));
            // This has to come before runDark changes and before the new feature is converted.
            // With two positive surfaces, a line and a negative surface, the line's arrival writes
            // the first two as one dark area, and the line is then drawn over it.
            if (!surfaceRecords.empty() && (!surfaceEntry || dark != runDark)) WriteSurfaceRun(runDark);
            if (surfaceEntry) runDark = dark;
            convert(entry);
        }
        // The last run has no later feature to trigger its writing.
        if (!surfaceRecords.empty()) WriteSurfaceRun(runDark);
        // Inversion applies to the features alone, so it ends before the area outside the profile
        // is cleared.
        invertedPolarity = false;
        if (profileDrawn) ClearOutsideProfile(negativeProfilePath);
        GerberFooter();
        return processed > 0 || profileDrawn;
    }

    std::vector<int32_t> handled;
    // Pass 1 takes surfaces with holes, pass 2 the remaining surfaces and pass 3 everything else.
    // An index of line, surface with hole, pad, plain surface is thus handled as entries 2, 4, 1,
    // 3.
    for (int pass = 1; pass <= 3; ++pass) {
        if (pass > 1 && !handled.empty()) {
            // One compaction per pass.
            featureIndex->DeleteIndices(handled.data(), static_cast<int>(handled.size()));
            handled.clear();
        }
        // By now both surface passes have run, so the union holds every surface collected, and it
        // is written ahead of the lines, pads and arcs.
        if (pass == 3 && !isOutlineLayer) WriteSurfaceUnion();
        for (int i = 0; i < featureIndex->Count(); ++i) {
            FeatureIndexRecord entry;
            featureIndex->GetAt(i, &entry);
            if (pass == 1 && !(entry.kind == kFeatureSurface && entry.holeCount > 0)) continue;
            if (pass == 2 && entry.kind != kFeatureSurface) continue;
            handled.push_back(i);
            convert(entry);
        }
    }
    invertedPolarity = false;
    if (profileDrawn) ClearOutsideProfile(negativeProfilePath);
    GerberFooter();
    return processed > 0 || profileDrawn;
}

// Reads "$number name" with an optional unit mark. A standard symbol becomes a row in symbols and
// an unrotated aperture; any other name is looked up among the user-defined symbols. False means
// that the record is bad or that no usable symbol came of it.
bool TODBpp::ReadSymbolRecord() {
    StartRecord();
    if (!NextToken()) {
        DiagPrintf("invalid symbol record: %s\r\n", line);
        return false;
    }
    if (token[0] != '$') return false;
    const int number = ReadDecimalInt(token + 1);
    if (!Need(IsOdbSymbolNumber(number), "symbol number")) {
        DiagPrintf("invalid symbol record: %s\r\n", line);
        return false;
    }
    const int dCode = number + 10;
    if (!Need(NextToken(), "name")) {
        DiagPrintf("missing symbol name in: %s\r\n", line);
        return false;
    }
    char name[kSymbolNameSize];
    // NextToken below replaces token, and the name is still needed for loading and for the
    // messages.
    CopyToField(name, token);
    ODB_APERTURE_STRUCT symbol;
    symbol.dCode = dCode;
    if (ParseStandardSymbol(symbol)) {
        double factor = 1;
        if (NextToken()) {
            if (std::strcmp(token, "I") == 0 && !unitsInch) factor = 25.4;
            if (std::strcmp(token, "M") == 0 && unitsInch) factor = 0.03937007874015748;
        }
        ScaleSymbolParams(symbol, factor);
        // Stored before the aperture is attempted, so the pad loop of ConvertFeatures can still
        // try the symbol with each pad's orientation if this call fails.
        symbols->Put(&symbol, static_cast<uint64_t>(static_cast<int64_t>(dCode)));
        if (!DefineAperture(&symbol, 0, 0)) {
            DiagPrintf("cannot export standard ODB++ symbol '%s' (D%i)\r\n", name, dCode);
            return false;
        }
        return true;
    }
    // A symbol's own table names no user-defined symbol: nested ones are
    // never loaded.
    if (userSymbolDepth == 0) {
        UserSymbolRecord record;
        if (LoadUserSymbol(symbolsPath.c_str(), name, record)) {
            // The flags are copied out first because the record is moved into the map on the next
            // line.
            const int32_t flags = record.flags;
            userSymbols[dCode] = std::move(record);
            if (flags & kUserSymbolHasText)
                DiagPrintf("user-defined symbol '%s' contains TEXT primitives that are skipped\r\n", name);
            if (flags & kUserSymbolHasBarcode)
                DiagPrintf("user-defined symbol '%s' contains BARCODE primitives that are skipped\r\n", name);
            if (flags & kUserSymbolNestedSymbol)
                DiagPrintf(
                    "user-defined symbol '%s' uses a nested/unsupported symbol aperture; affected primitive is "
                    "skipped\r\n",
                    name);
            if (flags & kUserSymbolMalformed)
                DiagPrintf(
                    "user-defined symbol '%s' contains malformed/unsupported records; valid records are still "
                    "imported\r\n",
                    name);
            // The symbol's D code is not an aperture, but moving nextDCode past it keeps new
            // apertures from starting at a number that stands for this symbol.
            if (nextDCode <= dCode) nextDCode = dCode + 1;
            return true;
        }
    }
    if (IsStandardSymbolName(name))
        DiagPrintf("unsupported standard ODB++ symbol '%s' (D%i); feature will be skipped\r\n", name, dCode);
    else
        DiagPrintf("cannot load user-defined ODB++ symbol '%s' (D%i)\r\n", name, dCode);
    return false;
}

// Runs twice for each pad. With emit false it just records the placement; with emit true it draws
// it. Both calls build the key from the same fields, which is how the second finds the aperture
// made for the first. False is returned solely for a record that does not read.
bool TODBpp::ConvertPad(bool emit) {
    OdbPadFields f;
    if (!ReadPadFields(*this, f)) return false;
    const int64_t key = PadOrientationKey(f.symbol, f.orientation, f.angle);
    // dCode 0 means that no aperture has been made for this placement.
    PadOrientationRecord pad{f.symbol, f.orientation, f.angle, 0};
    if (!emit) {
        padOrientations->Put(&pad, static_cast<uint64_t>(key));
        return true;
    }
    if (!padOrientations->Get(&pad, static_cast<uint64_t>(key))) {
        DiagPrintf("pad at %.6f,%.6f has no generated aperture for symbol %i orient %i angle %.3f; feature skipped\r\n",
                   f.x, f.y, f.symbol, f.orientation, f.angle);
        // The pad is counted here and true is returned, so the caller neither reports nor counts
        // it again.
        ++counts.skipped;
        return true;
    }
    if (pad.dCode != 0) {
        GerberSelectAperture(pad.dCode);
        if (!GerberFlash(f.positive, f.x, f.y)) ++counts.skipped;
        return true;
    }
    // The map is keyed by D code, as ReadSymbolRecord filled it, not by the symbol number.
    const auto user = userSymbols.find(f.symbol + 10);
    if (user != userSymbols.end()) {
        // pad passes on the orientation and angle, since no rotated aperture exists for a
        // user-defined symbol.
        if (!PlaceUserSymbol(pad, user->second, f.positive, f.x, f.y)) {
            DiagPrintf("cannot export user-defined symbol %i at %.6f,%.6f\r\n", f.symbol, f.x, f.y);
            ++counts.skipped;
        }
        return true;
    }
    DiagPrintf("pad at %.6f,%.6f references undefined symbol %i; feature skipped\r\n", f.x, f.y, f.symbol);
    ++counts.skipped;
    return true;
}

// False means the record did not read, and the caller reports it. A symbol without an aperture is
// reported and counted here and gives true, so no undefined D code is selected.
bool TODBpp::ConvertLine() {
    OdbLineFields f;
    if (!ReadLineFields(*this, f)) return false;
    if (!HasAperture(*this, f.symbol + 10)) {
        DiagPrintf("line at input line %i references symbol %i, which has no standard aperture; feature skipped\r\n",
                   featureLine + 1, f.symbol);
        ++counts.skipped;
        return true;
    }
    GerberSelectAperture(f.symbol + 10);
    GerberSetPolarity(f.positive, false);
    // The position is forgotten before the move and again before the draw, so neither relies on
    // where the previous feature ended.
    GerberForgetPosition();
    const bool moved = GerberMove(f.x1, f.y1);
    GerberForgetPosition();
    // If the move failed, the line is not attempted, as it would start from the wrong point.
    if (!moved || !GerberLine(f.x2, f.y2)) ++counts.skipped;
    return true;
}

bool TODBpp::ConvertArc() {
    OdbArcFields f;
    if (!ReadArcFields(*this, f)) return false;
    if (!HasAperture(*this, f.symbol + 10)) {
        DiagPrintf("arc at input line %i references symbol %i, which has no standard aperture; feature skipped\r\n",
                   featureLine + 1, f.symbol);
        ++counts.skipped;
        return true;
    }
    GerberSelectAperture(f.symbol + 10);
    GerberSetPolarity(f.positive, false);
    // The direction is passed inverted, because the first argument asks for counter-clockwise.
    // Start, end and centre all go with the call, so no separate move comes first.
    if (!GerberArc(!f.clockwise, f.x1, f.y1, f.x2, f.y2, f.xc, f.yc)) ++counts.skipped;
    return true;
}

// Checks the S record of an outline layer; drawing starts with the contour records that follow it.
bool TODBpp::BeginSurfaceOutline() {
    StartRecord();
    NextToken();
    if (!Need(NextToken(), "polarity")) return false;
    surfaceDark = Positive(token);
    int dcode = 0;
    return Need(NextInt(dcode), "D code");
}

// Draws one contour record as it is read: OB moves to the start, OS and OC draw from the current
// position, and OE closes the contour. The records must therefore arrive in file order, with OB
// first.
bool TODBpp::TraceContourRecord() {
    OdbContourFields f;
    if (!ReadContourFields(*this, f)) return false;
    switch (f.kind) {
        case 'B':
            // Islands and holes alike are traced dark, whatever the polarity of the surface.
            GerberSetPolarity(true, false);
            GerberSelectAperture(outlineAperture);
            GerberForgetPosition();
            // Kept until OE, which needs the start point to close the contour.
            contourStartX = f.x;
            contourStartY = f.y;
            return GerberMove(f.x, f.y);
        case 'S':
            return GerberLine(f.x, f.y);
        case 'C':
            // OC gives just the end and the centre, so the arc starts where the previous record
            // ended, at lastX, lastY.
            return GerberArc(!f.clockwise, lastX, lastY, f.x, f.y, f.xc, f.yc);
        default:
            // A contour from 0,0 over 1,0 to 1,1 gets a closing line back to 0,0. One whose last
            // record already returned to the start gets none, which avoids a line of zero length.
            if (lastX != contourStartX || lastY != contourStartY) return GerberLine(contourStartX, contourStartY);
            return true;
    }
}
