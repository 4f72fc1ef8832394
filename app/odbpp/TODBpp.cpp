/*
 * Turns one ODB++ text file at a time into output text, as the load mode asks, and writes it to a
 * file. LoadFile resets the per-file state, splits the text into lines and passes them to Convert,
 * which picks the conversion; the result gathers in `out`, messages in `diagnostics`. Records are
 * read from a single current line: SetLine copies it in, and the Next... readers move linePos
 * along it. Some state outlives a file on purpose of order: EDA data has to be loaded before the
 * component file whose output gets its ".eda" copy.
 */
#include "app/odbpp/TODBpp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/NumberText.h"
#include "app/core/PathParts.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Files.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"

namespace {

constexpr int kFeatureIndexGrowStep = 10000;
constexpr int kDefinedAperturesGrowStep = 1000;
constexpr int kPadOrientationsGrowStep = 1000;
constexpr size_t kMaxPropertyNameLength = 63;
// Clipping runs per file for finding surface holes that overlapping islands
// fill: a few seconds at the most, however the surfaces are drawn.
constexpr int64_t kOverlapCheckBudget = 200000;

// Indexed by load mode; a null entry means that the regular conversion runs.
OdbModeConversionForTesting conversionsForTesting[kLoadEdaData + 1] = {};

OdbModeConversionForTesting ConversionForTesting(int mode) {
    return mode >= kLoadFeatures && mode <= kLoadEdaData ? conversionsForTesting[mode] : nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Appends printf-formatted text to a text buffer at *length.
int AppendFormatted(TextBuffer* buffer, int32_t* length, const char* format, va_list args) {
    // A va_list can be walked only once. The first pass, which also measures the text, uses a
    // copy, so that `args` is still fresh for a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed <= 0) return 0;
    const char* text = small;
    std::string large;
    // vsnprintf returns the length without the terminator: 511 characters fit into `small`, 512 do
    // not and are formatted again on the heap.
    if (needed >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, args);
        text = large.c_str();
    }
    // The length moves by the count the buffer reports, not by the count asked for.
    unsigned written = TextBufferWriteAt(buffer, static_cast<unsigned>(*length), text, static_cast<unsigned>(needed));
    *length += static_cast<int32_t>(written);
    return static_cast<int>(written);
}

// The path with the extension of its name part replaced.
std::string WithExtension(const std::string& path, const char* extension) {
    // A dot in a directory name does not count: "out/top.pnp" with ".eda" gives "out/top.eda", and
    // "jobs.v2/top" gives "jobs.v2/top.eda".
    const size_t name = NamePartStart(path);
    const size_t dot = path.rfind('.');
    return (dot != std::string::npos && dot >= name ? path.substr(0, dot) : path) + extension;
}

bool IsExistingFile(const std::string& path) {
    const uint32_t attributes = Utf8GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// A null conversion brings the regular one back; a mode outside the range is ignored.
void SetOdbModeConversionForTesting(int mode, OdbModeConversionForTesting conversion) {
    if (mode >= kLoadFeatures && mode <= kLoadEdaData) conversionsForTesting[mode] = conversion;
}

TODBpp::TODBpp() {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &createdTime);
    featureIndex = new Tarray(sizeof(FeatureIndexRecord), 1, kFeatureIndexGrowStep);
    definedApertures = new Tarray(0, 1, kDefinedAperturesGrowStep);
    symbols = new Tarray(sizeof(ODB_APERTURE_STRUCT), 1, kDefinedAperturesGrowStep);
    padOrientations = new Tarray(sizeof(PadOrientationRecord), 1, kPadOrientationsGrowStep);
}

// Reset works on the arrays, so it has to run before they are deleted. The diagnostics are freed
// here because Reset leaves them to gather over several files.
TODBpp::~TODBpp() {
    Reset();
    TrackedFree(&diagnostics);
    TrackedFree(&out);
    ClearFont();
    delete featureIndex;
    delete definedApertures;
    delete symbols;
    delete padOrientations;
    delete packageTable;
}

// Puts the per-file state back before each load. Diagnostics, notes and units are not set back in
// this body; LoadFile sets the units itself.
void TODBpp::Reset() {
    // Gerber keeps the D-codes below 10 for operations, so apertures are numbered from D10.
    nextDCode = 10;
    isOutlineLayer = false;
    invertedPolarity = false;
    contoursAgainstFlag = 0;
    holesInIslandOverlaps = 0;
    overlapCheckBudget = kOverlapCheckBudget;
    outlineAperture = -1;
    drillAttrIndex = -1;
    rowOpen = false;
    rowDesignator.clear();
    rowRefPin = 0;
    ClearPackages();
    FreeOut();
    if (featureIndex) featureIndex->Clear();
    // The definitions went with `out`.
    if (definedApertures) definedApertures->Clear();
    if (symbols) symbols->Clear();
    if (padOrientations) padOrientations->Clear();
    ClearUserSymbols();
    ClearSurfaces();
    inSurface = false;
    drillTools.clear();
    drillHoles.clear();
}

void TODBpp::SetUnits(bool inch) {
    unitsInch = inch;
    // One millimetre is 1 / 25.4 inch: a length of 2.54 in a millimetre file becomes 0.1 inch or
    // 100 mil.
    toInch = inch ? 1.0 : 0.03937007874015748;
    toMil = inch ? 1000.0 : 39.37007874015748;
}

void TODBpp::FreeOut() {
    TrackedFree(&out);
    outLength = 0;
}

int TODBpp::DiagPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = AppendFormatted(&diagnostics, &diagLength, format, args);
    va_end(args);
    return written;
}

int TODBpp::UnreadPrintf(const char* format, ...) {
    // Taken before the text is appended, so it is the offset at which the first such message
    // starts.
    if (firstUnreadAt < 0) firstUnreadAt = diagLength;
    ++unreadRecords;
    va_list args;
    va_start(args, format);
    const int written = AppendFormatted(&diagnostics, &diagLength, format, args);
    va_end(args);
    return written;
}

int TODBpp::OutPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = AppendFormatted(&out, &outLength, format, args);
    va_end(args);
    return written;
}

// False when the input cannot be read, its lines cannot be allocated, the conversion fails or the
// output cannot be written. A conversion that succeeds without producing text writes no file and
// still gives true.
bool TODBpp::LoadFile(const char* inputPath, const char* outputPath, int mode, const char* layer) {
    loadMode = mode;
    Reset();
    // Inches hold until a units record says otherwise. Without this, the scale of a millimetre
    // file would carry over to the next file.
    SetUnits(true);
    if (mode == kLoadFeatures && layer)
        isOutlineLayer = IsBoardOutlineName(layer) || EqualsNoCase(layer, "ODB++ profile");
    char* text = nullptr;
    int size = 0;
    if (!inputPath || !ReadWholeFile(inputPath, &text, &size)) {
        DiagPrintf("cannot load ODB++ input file '%s'\r\n", inputPath ? inputPath : "");
        return false;
    }
    if (size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r') {
        int last = 1;
        for (int i = 0; i < size; ++i) last += text[i] == '\n';
        UnreadPrintf("the file ends inside its record at input line %i: cut short\r\n", last);
    }
    OdbLines lines;
    try {
        lines = SplitOdbLines(std::string_view(text, static_cast<size_t>(size)));
    } catch (const std::bad_alloc&) {
        // The text is a raw block that nothing owns, so this early return has to free it.
        TrackedFree(&text);
        DiagPrintf("cannot allocate TStringList for ODB++ input '%s'\r\n", inputPath);
        return false;
    }
    if (mode == kLoadFeatures || mode == kLoadDrillPlated) {
        // A mismatch, such as "F 120" over 118 records, only adds a note; the records that are
        // there are still converted. A negative declared count skips the check.
        const OdbFeatureCount count = CountFeatureRecords(lines);
        if (count.declared >= 0 && count.declared != count.found)
            notes.push_back("declares " + std::to_string(count.declared) + " features (F " +
                            std::to_string(count.declared) + ") but holds " + std::to_string(count.found) +
                            ": the file is cut short or damaged");
    }
    bool result = Convert(lines, inputPath, outputPath, layer);
    // These counters are zeroed by Reset and read only now, since they have their final values
    // once Convert has returned.
    if (contoursAgainstFlag > 0)
        notes.push_back("has " + std::to_string(contoursAgainstFlag) +
                        " surface contours wound against their island/hole flag: read as the flag says");
    if (holesInIslandOverlaps == 1)
        notes.push_back("has a surface hole where two islands of its surface overlap (in the surface at input line " +
                        std::to_string(firstHoleInIslandOverlapLine) + "): the islands' union fills it there");
    if (holesInIslandOverlaps > 1)
        notes.push_back("has " + std::to_string(holesInIslandOverlaps) +
                        " surface holes where two islands of their surface overlap (the first in the surface at "
                        "input line " +
                        std::to_string(firstHoleInIslandOverlapLine) + "): the islands' union fills them there");
    TrackedFree(&text);
    if (outputPath && *outputPath && result && outLength > 0) {
        // Done only when there is a merged list ready to write: a conversion that failed or gave
        // no text leaves the other side's file in place.
        if (mode == kLoadComponents) DeleteOtherSidePnpFile();
        result = WriteWholeFile(outputPath, out, outLength);
    }
    FreeOut();
    return result;
}

// A replacement set for testing stands in for the conversion step alone; the bookkeeping around
// it, such as the side and the output paths, still runs.
bool TODBpp::Convert(const OdbLines& lines, const char* inputPath, const char* outputPath, const char* layer) {
    const OdbModeConversionForTesting replaced = ConversionForTesting(loadMode);
    switch (loadMode) {
        case kLoadFeatures:
            return replaced ? replaced(*this, lines, layer) : ConvertFeatures(lines, layer);
        case kLoadDrillPlated:
        case kLoadDrillNonPlated:
            return replaced ? replaced(*this, lines, layer) : ConvertDrill(lines, layer, loadMode == kLoadDrillPlated);
        case kLoadComponents: {
            // The matrix knows the side; the output name is the fallback.
            const int side = ComponentLayerSide(layer);
            // 1 is the top and 0 the bottom; a negative side from the matrix means that the name
            // decides.
            pnpSide = side >= 0 ? static_cast<uint8_t>(side) : PnpSideFromName(outputPath) ? 1 : 0;
            const bool converted = replaced ? replaced(*this, lines, layer)
                                            : ConvertComponents(lines, layer, IsEasyEdaProJob(inputPath), outputPath);
            if (!converted) return false;
            // Remembered per side so that loading the other side later can find and remove this
            // file. LoadFile writes it only after this returns.
            pnpOutputPath[pnpSide] = outputPath ? outputPath : "";
            // Set by an earlier EDA data load on the same object. A failed copy is logged and does
            // not fail the conversion.
            if (!edaDataPath.empty() && outputPath) {
                const std::string copy = WithExtension(outputPath, ".eda");
                if (!CopyFileLogged(edaDataPath.c_str(), copy.c_str(), false))
                    DebugPrintf("Error copy %s to %s\r\n", edaDataPath.c_str(), copy.c_str());
            }
            return true;
        }
        case kLoadEdaData: {
            const bool read = replaced ? replaced(*this, lines, layer) : ReadEdaData(lines);
            // LoadFile has already turned away a null inputPath, which a std::string could not
            // take.
            if (read) edaDataPath = inputPath;
            return read;
        }
        default:
            return false;
    }
}

// The component conversion has merged the other side's list into `out`:
// the file written for that side and its ".eda" copy go.
void TODBpp::DeleteOtherSidePnpFile() {
    std::string& other = pnpOutputPath[pnpSide ? 0 : 1];
    // An empty path means that no output was recorded for the other side; a file that no longer
    // exists needs no removal either.
    if (other.empty() || !IsExistingFile(other)) return;
    RemoveFile(other.c_str());
    other = WithExtension(other, ".eda");
    RemoveFile(other.c_str());
}

// True means top. Only the file's base name is searched, ignoring case: "Board_Bot" gives false,
// while a name with both words or with neither gives true and a line in the diagnostics.
bool TODBpp::PnpSideFromName(const char* outputPath) {
    std::string base(kFindNameSize, '\0');
    try {
        // ExtractFileBaseName fills the raw buffer and returns the length, to which the string is
        // then cut.
        base.resize(static_cast<size_t>(ExtractFileBaseName(outputPath, base.data(), kFindNameSize)));
    } catch (const EConvertError&) {
        DiagPrintf("cannot extract PnP output filename; defaulting to Top\r\n");
        return true;
    }
    const bool top = FindNoCase(base, "Top") != std::string_view::npos;
    const bool bottom = FindNoCase(base, "Bot") != std::string_view::npos;
    if (bottom && !top) return false;
    if (top && !bottom) return true;
    DiagPrintf("cannot determine PnP side from output filename '%s'; defaulting to Top\r\n", base.c_str());
    return true;
}

// Line values are indices from 0, while messages show them plus 1. Note that the record holds
// lastLine right after firstLine, unlike the parameters.
bool TODBpp::AddFeatureIndex(int kind, int firstLine, int holes, int islands, int lastLine) {
    if (!featureIndex) return false;
    const FeatureIndexRecord record{kind, firstLine, lastLine, 0, holes, islands};
    // Positions in the array count from 1, so Count() + 1 appends.
    return featureIndex->Put(&record, static_cast<uint64_t>(featureIndex->Count()) + 1) != 0;
}

// One pass that records where each feature lies. `surface` is the only state between lines: from
// an S record to its SE just the contour starts are looked at, so that no line inside a surface is
// taken for a feature of its own. Features of a single line get the same first and last index.
void TODBpp::ScanFeatures(const OdbLines& lines) {
    bool surface = false;
    int surfaceStart = 0, holes = 0, islands = 0, malformed = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        const int i = static_cast<int>(index);
        SetLine(lines[index]);
        const std::string_view text(line, static_cast<size_t>(lineLength));
        if (surface) {
            if (StartsWithNoCase(text, "SE")) {
                AddFeatureIndex(kFeatureSurface, surfaceStart, holes, islands, i);
                surface = false;
            } else if (StartsWithNoCase(text, "OB")) {
                int tokens = 0;
                while (tokens < 4 && NextToken()) ++tokens;
                // The flag is the fourth token: "OB 0.1 0.2 I" counts an island. A contour with
                // fewer tokens or another letter is only counted as malformed, and the surface
                // goes on.
                const char kind = tokens == 4 ? token[0] : '\0';
                if (kind == 'I' || kind == 'i')
                    ++islands;
                else if (kind == 'H' || kind == 'h')
                    ++holes;
                else
                    ++malformed;
            }
            continue;
        }
        // The first letter alone picks the kind, in either case, so both "UNITS=MM" and "U MM"
        // reach the units case.
        switch (text.empty() ? '\0' : text[0]) {
            case 'A':
            case 'a':
                AddFeatureIndex(kFeatureArc, i, 0, 0, i);
                break;
            case 'B':
            case 'b':
                AddFeatureIndex(kFeatureBarcode, i, 0, 0, i);
                break;
            case 'L':
            case 'l':
                AddFeatureIndex(kFeatureLine, i, 0, 0, i);
                break;
            case 'P':
            case 'p':
                AddFeatureIndex(kFeaturePad, i, 0, 0, i);
                break;
            case 'T':
            case 't':
                AddFeatureIndex(kFeatureText, i, 0, 0, i);
                break;
            case 'S':
            case 's':
                surface = true;
                surfaceStart = i;
                holes = islands = 0;
                break;
            case 'U':
            case 'u':
                // Every length after it depends on the unit.
                if (!ReadUnitsRecord(text)) ReportUnreadRecord("units", i);
                break;
            default:
                break;
        }
    }
    if (surface) {
        // Cut short: the surface never ends, and is not drawn.
        UnreadPrintf("unterminated ODB++ surface starting at input line %i\r\n", surfaceStart + 1);
        ++counts.skipped;
    }
    if (malformed > 0) DiagPrintf("ODB++ surface scan found %i malformed OB contour records\r\n", malformed);
}

// Makes `text` the current line. It is cut at the maximum length and at an embedded NUL, so that
// lineLength and the C string in `line` agree, and reading starts over at its first character.
void TODBpp::SetLine(std::string_view text) {
    size_t length = text.size() < kOdbLineMaxLength ? text.size() : kOdbLineMaxLength;
    const size_t terminator = text.substr(0, length).find('\0');
    if (terminator != std::string_view::npos) length = terminator;
    text.copy(line, length);
    line[length] = '\0';
    lineLength = static_cast<int32_t>(length);
    linePos = 0;
}

namespace {

// Copies line[start, end) into the token.
void TakeToken(char* token, const char* line, int start, int end) {
    std::memcpy(token, line + start, static_cast<size_t>(end - start));
    token[end - start] = '\0';
}

}  // namespace

// Only blanks separate tokens, so "1;2" is a single one. At the end of the line the token is empty
// and the result false.
bool TODBpp::NextToken() {
    int p = linePos;
    while (p < lineLength && IsBlank(line[p])) ++p;
    const int start = p;
    while (p < lineLength && !IsBlank(line[p])) ++p;
    TakeToken(token, line, start, p);
    linePos = p;
    return p > start;
}

// Like NextToken, but a ';' ends the fields. linePos does not move past it, so further calls keep
// returning false: "P 1;0=3" gives "P", "1" and then nothing.
bool TODBpp::NextField() {
    int p = linePos;
    while (p < lineLength && IsBlank(line[p])) ++p;
    if (p < lineLength && line[p] == ';') {
        token[0] = '\0';
        return false;
    }
    const int start = p;
    while (p < lineLength && !IsBlank(line[p]) && line[p] != ';') ++p;
    TakeToken(token, line, start, p);
    linePos = p;
    return p > start;
}

// The result tells only whether a token was there, not whether it was a number.
bool TODBpp::NextDouble(double& value) {
    const bool read = NextToken();
    value = ReadLeadingNumber(token);
    return read;
}

// Reads a field, so "5;0" gives 5 and stops at the ';'. A missing field gives 0 and false.
bool TODBpp::NextInt(int& value) {
    const bool read = NextField();
    value = read ? ReadDecimalInt(token) : 0;
    return read;
}

// Compares the whole trimmed line, ignoring case. Any other text leaves the units as they were and
// notes the unit as the lacking field, which ReportUnreadRecord then names.
bool TODBpp::ReadUnitsRecord(std::string_view text) {
    StartRecord();
    const std::string_view units = TrimOdbLine(text);
    const bool millimetres = EqualsNoCase(units, "UNITS=MM") || EqualsNoCase(units, "U MM");
    if (!Need(millimetres || EqualsNoCase(units, "UNITS=INCH") || EqualsNoCase(units, "U IN"), "unit (INCH or MM)"))
        return false;
    SetUnits(!millimetres);
    return true;
}

// Has to come before the reads of each record, or a field lacking in an earlier record would be
// blamed on this one.
void TODBpp::StartRecord() {
    linePos = 0;
    lackingField = nullptr;
}

// Hands `read` through, so that calls can be chained in a condition, and keeps the first field
// that was lacking, not the last.
bool TODBpp::Need(bool read, const char* field) {
    if (!read && !lackingField) lackingField = field;
    return read;
}

void TODBpp::ReportUnreadRecord(const char* kind, int lineIndex, const char* diagnostic) {
    const std::string number = std::to_string(lineIndex + 1);
    const std::string note = std::string(kind) + " record at input line " + number +
                             (lackingField ? std::string(" lacks its ") + lackingField : std::string(" is not read")) +
                             ": " + line;
    // Has to be read before UnreadPrintf, which sets firstUnreadAt.
    const bool first = firstUnreadAt < 0;
    if (diagnostic)
        UnreadPrintf("%s %s: %s\r\n", diagnostic, number.c_str(), line);
    else
        UnreadPrintf("%s\r\n", note.c_str());
    if (first) firstUnreadNote = note;
}

// Blanks and ';' inside quotes belong to the value, and an empty pair of quotes gives an empty
// text and true. False means that the line is at its end or at a ';'.
bool TODBpp::NextQuoted(char* dst, int size) {
    if (!dst || size <= 1) return false;
    dst[0] = '\0';
    int p = linePos;
    while (p < lineLength && IsBlank(line[p])) ++p;
    linePos = p;
    if (p >= lineLength || line[p] == ';') return false;
    int start = p, end;
    if (line[p] == '\'' || line[p] == '"') {
        const char quote = line[p];
        start = ++p;
        while (p < lineLength && line[p] != quote) ++p;
        end = p;
        if (p < lineLength) ++p;
    } else {
        while (p < lineLength && !IsBlank(line[p]) && line[p] != ';') ++p;
        end = p;
    }
    CopyToField(dst, static_cast<size_t>(size), std::string_view(line + start, static_cast<size_t>(end - start)));
    linePos = p;
    return true;
}

// Works on the given line alone and leaves the reader's position untouched. Once the arguments
// pass, `dst` is emptied first, so a line that is no PRP record or names another property gives
// false and an empty text.
bool ReadPropertyValue(const char* line, const char* name, char* dst, int size) {
    if (!line || !name || !dst || size <= 1) return false;
    dst[0] = '\0';
    std::string_view text = SkipBlanks(line);
    // The length test comes first because text[3] is read, the blank that must follow "PRP".
    if (text.size() < 4 || !StartsWithNoCase(text, "PRP") || !IsBlank(text[3])) return false;
    text = SkipBlanks(text.substr(4));
    size_t nameEnd = 0;
    while (nameEnd < text.size() && !IsBlank(text[nameEnd])) ++nameEnd;
    // Only the first 63 characters of the line's property name are compared.
    const std::string_view property = text.substr(0, std::min(nameEnd, kMaxPropertyNameLength));
    if (!EqualsNoCase(property, name)) return false;
    text = SkipBlanks(text.substr(nameEnd));
    std::string_view value;
    // A quoted value ends at the same kind of quote or, lacking one, at the end of the text. An
    // unquoted one may hold blanks and ends at a line end or ';': "PRP Name AB CD;1" gives "AB
    // CD". Trailing blanks are then dropped from both forms.
    if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
        const size_t close = text.find(text[0], 1);
        value = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        value = text.substr(0, std::min(text.size(), text.find_first_of("\r\n;")));
    }
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    CopyToField(dst, static_cast<size_t>(size), value);
    return true;
}
