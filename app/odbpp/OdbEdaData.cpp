// The EDA data of an ODB++ job: packages (PKG), their pins (PIN) and the
// outline records of the body and of each pin, read into the package table
// and the package objects of the converter.  Every bad line is reported
// and skipped; the reading always runs to the end of the file.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/Tarray.h"
#include "app/odbpp/TODBpp.h"

namespace {

constexpr int kPackageTableGrowStep = 500;
// Each record starts with two int32 values in native byte order: the payload size at byte 0 and
// the type at byte 4.
constexpr size_t kHeaderBytes = 8;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Payload bytes by record type, used by writer and reader alike, so a change here alters both
// sides of the format. A polygon begin has 24: two doubles, then the flag byte padded to eight. An
// arc has 40: four doubles and a padded flag. A type not listed has no payload and consists of the
// header alone.
int32_t PayloadSize(int32_t type) {
    switch (type) {
        case kOutlineRectangle:
            return 32;
        case kOutlinePolygonBegin:
        case kOutlineSquare:
        case kOutlineCircle:
            return 24;
        case kOutlineArc:
            return 40;
        case kOutlineSegment:
            return 16;
        default:
            return 0;
    }
}

}  // namespace

// Adds one record at the end of the stream. The caller must keep 8 * count, plus one byte when a
// flag is given, within PayloadSize(type), because the copies below are not checked against it. A
// negative flag means that no flag byte is written. A segment with two values takes 8 + 16 = 24
// bytes.
void AppendOutlineRecord(std::vector<uint8_t>& stream, int32_t type, const double* values, int count, int flag) {
    const int32_t size = PayloadSize(type);
    const size_t at = stream.size();
    // The new bytes are zeroed, so the padding after a flag has a fixed value. The resize may move
    // the buffer, which is why data() is fetched again for each copy below.
    stream.resize(at + kHeaderBytes + static_cast<size_t>(size), 0);
    std::memcpy(stream.data() + at, &size, 4);
    std::memcpy(stream.data() + at + 4, &type, 4);
    for (int i = 0; i < count; ++i) std::memcpy(stream.data() + at + kHeaderBytes + 8 * i, &values[i], 8);
    // The flag lands directly behind the values: payload byte 16 after two doubles and byte 32
    // after four, which are the offsets NextOutlineRecord reads.
    if (flag >= 0) stream[at + kHeaderBytes + 8 * static_cast<size_t>(count)] = static_cast<uint8_t>(flag);
}

// Reads the record at offset and moves offset to the next one, so a caller starts at 0 and loops
// until false. False means the end of the stream or a record that does not fit; offset then stays
// where it was, though record.type may already have changed.
bool NextOutlineRecord(const std::vector<uint8_t>& stream, size_t& offset, OutlineRecordView& record) {
    if (offset + kHeaderBytes > stream.size()) return false;
    int32_t size = 0;
    std::memcpy(&size, stream.data() + offset, 4);
    std::memcpy(&record.type, stream.data() + offset + 4, 4);
    // The stored size must be the one its type calls for and the whole payload must lie inside the
    // stream, so the fixed flag offsets below cannot reach past the end.
    if (size < 0 || size != PayloadSize(record.type) ||
        offset + kHeaderBytes + static_cast<size_t>(size) > stream.size())
        return false;
    const uint8_t* payload = stream.data() + offset + kHeaderBytes;
    // An arc's 40 bytes would give five values, and the cap at four keeps its flag out of v. A
    // polygon begin gives three, of which v[2] is just the flag's bytes, so its coordinates are
    // v[0] and v[1]. Elements beyond the payload keep their former contents.
    const int values = std::min(size / 8, 4);
    for (int i = 0; i < values; ++i) std::memcpy(&record.v[i], payload + 8 * i, 8);
    record.flag = false;
    if (record.type == kOutlinePolygonBegin) record.flag = payload[16] != 0;
    if (record.type == kOutlineArc) record.flag = payload[32] != 0;
    offset += kHeaderBytes + static_cast<size_t>(size);
    return true;
}

// Finds the first item "index=value" and copies its value without surrounding blanks. Items end at
// a comma or semicolon, so a blank inside a value stays. With "3=2;5 = 1 ,7=0" and index 5 the
// buffer receives "1". When nothing matches, the buffer is left as an empty string.
bool AttributeValueByIndex(std::string_view text, int index, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    if (index < 0 || !buffer || size <= 0) return false;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && (IsBlank(text[p]) || text[p] == ',' || text[p] == ';')) ++p;
        if (p >= text.size()) break;
        // Stops on the separator itself; the blank and separator loop at the head of the next
        // round steps over it.
        auto skipItem = [&] {
            while (p < text.size() && text[p] != ',' && text[p] != ';') ++p;
        };
        if (!std::isdigit(static_cast<unsigned char>(text[p]))) {
            skipItem();
            continue;
        }
        int64_t number = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            // Further digits are consumed but no longer added once the number reaches 1000000000,
            // so it stays below ten thousand million, well within int64_t.
            if (number < 1000000000) number = number * 10 + (text[p] - '0');
            ++p;
        }
        while (p < text.size() && IsBlank(text[p])) ++p;
        if (p >= text.size() || text[p] != '=') {
            skipItem();
            continue;
        }
        ++p;
        while (p < text.size() && IsBlank(text[p])) ++p;
        const size_t start = p;
        skipItem();
        size_t end = p;
        while (end > start && IsBlank(text[end - 1])) --end;
        // The test comes after the item has been passed, so a mismatch goes straight on to the
        // next one. An item such as "5=" matches with an empty value and still returns true.
        if (number == index) {
            CopyToField(buffer, static_cast<size_t>(size), text.substr(start, end - start));
            return true;
        }
    }
    return false;
}

// ---- package objects ----------------------------------------------------------------------

TODBppPKG::TODBppPKG(const OdbPackageRecord& packageRecord) : record(packageRecord) {
    // Entry 0 stands for the package body and has no pin; pins start at entry 1. Outlines that
    // arrive before the first PIN therefore have a place to go.
    entries.emplace_back();
}

// Stores the pin with its name in lower case. The reference pin is looked up again after each
// addition because its entry may just have come into being: referencePin 2 resolves when the third
// pin arrives.
void TODBppPKG::AddEntry(const OdbPinRecord& pin) {
    OdbPackageEntry entry;
    entry.pin = pin;
    for (char& c : entry.pin.name) c = AsciiLowerChar(c);
    entries.push_back(std::move(entry));
    ResolveReferencePin();
}

// Outlines go to the newest entry, the body until a pin has been added and the last pin
// afterwards. Pending outlines must therefore be attached before the next AddEntry. An entry that
// already has outlines gets the new records appended, in file order.
bool TODBppPKG::AttachOutline(std::vector<uint8_t>&& stream) {
    if (entries.empty()) return false;
    std::vector<uint8_t>& outline = entries.back().outline;
    if (outline.empty())
        outline = std::move(stream);
    else
        outline.insert(outline.end(), stream.begin(), stream.end());
    // After the move the vector's contents are unspecified, so it is emptied explicitly before the
    // caller fills it again.
    stream.clear();
    return true;
}

void TODBppPKG::ResolveReferencePin() {
    // referencePin counts pins from 0 while entry 0 is the body, hence the shift by one: pin 0 is
    // entry 1. The sum is taken in 64 bits so that the largest int32_t cannot overflow.
    const int64_t entry = static_cast<int64_t>(record.referencePin) + 1;
    if (entry >= 1 && entry < static_cast<int64_t>(entries.size())) {
        referencePinEntry = static_cast<int32_t>(entry);
        CopyToField(referencePinName, entries[static_cast<size_t>(entry)].pin.name);
    } else {
        referencePinEntry = -1;
        referencePinName[0] = '\0';
    }
}

// ---- the reader ---------------------------------------------------------------------------

void TODBpp::ClearPackages() {
    packages.clear();
    currentPackage.reset();
    edaOutline.clear();
    inContour = false;
}

// Reads a line such as "@3 .polarity_marker" and remembers the 3, the number under which PKG lines
// carry that attribute. It must come before the packages that use it. Other names are accepted and
// ignored.
bool TODBpp::ReadEdaAttributeName() {
    if (lineLength < 2 || !std::isdigit(static_cast<unsigned char>(line[1]))) return false;
    int p = 1, n = 0;
    while (p < lineLength && std::isdigit(static_cast<unsigned char>(line[p]))) {
        // The cap keeps n at 999999999 or less, which fits an int.
        if (n < 100000000) n = n * 10 + (line[p] - '0');
        ++p;
    }
    const std::string_view name = TrimOdbLine(std::string_view(line + p, static_cast<size_t>(lineLength - p)));
    if (EqualsNoCase(name, ".polarity_marker")) polarityMarkerAttr = n;
    return true;
}

// Hands the collected simple outlines to the current package's newest entry. ReadPackage, ReadPin
// and the end of ReadEdaData call it before the owner changes; without a package the data is
// dropped with a message.
void TODBpp::FlushOutline() {
    if (edaOutline.empty()) return;
    if (!currentPackage) {
        DiagPrintf("orphan EDA outline data discarded\r\n");
    } else if (!currentPackage->AttachOutline(std::move(edaOutline))) {
        DiagPrintf("cannot attach EDA outline data to current package/pin\r\n");
    }
    edaOutline.clear();
}

// Ends an open contour and attaches everything collected so far, including simple outlines read
// before the CT. False with no contour open leaves edaOutline alone, so callers follow up with
// FlushOutline; on the other false returns edaOutline is already empty and that call does nothing.
bool TODBpp::CloseEdaContour() {
    if (!inContour) return false;
    AppendOutlineRecord(edaOutline, kOutlineContourEnd, nullptr, 0);
    inContour = false;
    if (!currentPackage) {
        DiagPrintf("EDA CE has no current package/pin; contour discarded\r\n");
        edaOutline.clear();
        return false;
    }
    if (!currentPackage->AttachOutline(std::move(edaOutline))) {
        DiagPrintf("cannot attach EDA CT/CE contour to current package/pin\r\n");
        edaOutline.clear();
        return false;
    }
    edaOutline.clear();
    return true;
}

// Moves the current package to the finished list. If its marker names a pin that was not read, it
// falls back to the first: marker 9 in a package of four pins gives entry 9 of only five entries,
// so referencePin becomes 0.
void TODBpp::FinishPackage() {
    if (!currentPackage) return;
    TODBppPKG& package = *currentPackage;
    if (package.record.referencePinGiven && package.referencePinEntry < 0) {
        DiagPrintf(
            "package '%s' .polarity_marker refers to PIN occurrence %i, but that PIN was not found; using first "
            "PIN\r\n",
            package.record.name, package.record.referencePin + 1);
        package.record.referencePin = 0;
        package.record.referencePinGiven = 0;
        package.ResolveReferencePin();
        // The row was stored when the PKG line was read, before its pins were known, so the
        // changed record is put again under the same key, index + 1.
        if (packageTable) packageTable->Put(&package.record, static_cast<uint64_t>(package.record.index) + 1);
    }
    try {
        packages.push_back(std::move(currentPackage));
    } catch (const std::bad_alloc&) {
        // The package is lost; the others stay.
    }
    // Already null after a successful move; if the list could not grow, this frees the package.
    currentPackage.reset();
}

bool TODBpp::ReadPackage() {
    // Outlines still pending belong to the previous package or its last pin, so they are attached
    // before anything about the new one is read.
    if (!CloseEdaContour()) FlushOutline();
    packageRecord = OdbPackageRecord{};
    linePos = 0;
    if (!NextToken() || !EqualsNoCase(token, "PKG") || !NextField()) return false;
    CopyToField(packageRecord.name, std::string_view(token, std::min<size_t>(std::strlen(token), 78)));
    double values[5];
    for (double& value : values)
        if (!NextDouble(value)) return false;
    if (polarityMarkerAttr >= 0) {
        // Attributes follow the first semicolon of the line. They are looked at just when an "@"
        // line has given the marker's number.
        const char* attributes = std::strchr(line, ';');
        char value[64];
        if (attributes && AttributeValueByIndex(attributes + 1, polarityMarkerAttr, value, sizeof value)) {
            const int marker = ReadDecimalInt(value);
            if (marker <= 0) {
                DiagPrintf("package '%s' has invalid .polarity_marker=%s; defaulting to first PIN\r\n",
                           packageRecord.name, value);
            } else {
                // The marker counts pins from 1, so marker 1 becomes referencePin 0.
                // referencePinGiven lets FinishPackage tell an explicit marker from the default.
                packageRecord.referencePin = marker - 1;
                packageRecord.referencePinGiven = 1;
            }
        }
    }
    packageRecord.pitch = values[0] * toInch;
    packageRecord.xmin = values[1] * toInch;
    packageRecord.ymin = values[2] * toInch;
    packageRecord.xmax = values[3] * toInch;
    packageRecord.ymax = values[4] * toInch;
    // The number is taken after all required fields have read, so a rejected PKG line uses up
    // none.
    packageRecord.index = packagesRead++;
    // The previous package has to be moved out first, because the assignment below would destroy
    // it.
    FinishPackage();
    currentPackage = std::make_unique<TODBppPKG>(packageRecord);
    if (!packageTable) packageTable = new Tarray(sizeof(OdbPackageRecord), 1, kPackageTableGrowStep);
    packageTable->Put(&packageRecord, static_cast<uint64_t>(packageRecord.index) + 1);
    inContour = false;
    return true;
}

bool TODBpp::ReadPin() {
    // This must precede AddEntry: the pending outlines belong to the body or the previous pin, and
    // AttachOutline picks the newest entry.
    if (!CloseEdaContour()) FlushOutline();
    linePos = 0;
    OdbPinRecord pin{};
    if (!NextToken() || !NextField()) return false;
    CopyToField(pin.name, std::string_view(token, std::min<size_t>(std::strlen(token), 30)));
    double x = 0, y = 0;
    if (!NextToken() || !NextDouble(x) || !NextDouble(y)) return false;
    // Three more fields must be present for the line to count as a pin, but their contents are not
    // used.
    for (int i = 0; i < 3; ++i)
        if (!NextToken()) return false;
    pin.x = x * toInch;
    pin.y = y * toInch;
    if (currentPackage) currentPackage->AddEntry(pin);
    return true;
}

// Takes the keyword in upper case. Simple shapes are appended and wait for FlushOutline or a
// closing contour; contour records collect between CT and CE and are attached together.
bool TODBpp::ReadOutlineRecord(const char* keyword) {
    linePos = 0;
    NextToken();
    const std::string_view kind(keyword);
    auto numbers = [&](double* values, int count) {
        for (int i = 0; i < count; ++i) {
            if (!NextDouble(values[i])) return false;
            values[i] *= toInch;
        }
        return true;
    };
    double v[4] = {};
    if (kind == "RC" || kind == "SQ" || kind == "CR") {
        const int count = kind == "RC" ? 4 : 3;
        // The numbers are read before an open contour is closed, so a bad line leaves that contour
        // open.
        if (!numbers(v, count)) return false;
        if (inContour) {
            DiagPrintf("%s simple outline encountered inside CT contour; previous contour closed first\r\n", keyword);
            CloseEdaContour();
        }
        AppendOutlineRecord(edaOutline,
                            kind == "RC"   ? kOutlineRectangle
                            : kind == "SQ" ? kOutlineSquare
                                           : kOutlineCircle,
                            v, count);
        return true;
    }
    if (kind == "CT") {
        if (inContour) return false;
        inContour = true;
        AppendOutlineRecord(edaOutline, kOutlineContourBegin, nullptr, 0);
        return true;
    }
    if (kind == "CE") return CloseEdaContour();
    if (kind == "OB") {
        if (!numbers(v, 2) || !NextToken()) return false;
        const bool island = EqualsNoCase(token, "I");
        if (!inContour) {
            DiagPrintf("EDA OB encountered without CT; CT synthesized to preserve contour\r\n");
            inContour = true;
            AppendOutlineRecord(edaOutline, kOutlineContourBegin, nullptr, 0);
        }
        AppendOutlineRecord(edaOutline, kOutlinePolygonBegin, v, 2, island ? 1 : 0);
        return true;
    }
    // OS, OC, OE: only inside a contour.
    if (!inContour) {
        DiagPrintf("EDA %s encountered outside CT contour; record skipped\r\n", keyword);
        return false;
    }
    if (kind == "OS") {
        if (!numbers(v, 2)) return false;
        AppendOutlineRecord(edaOutline, kOutlineSegment, v, 2);
    } else if (kind == "OC") {
        if (!numbers(v, 4)) return false;
        const bool clockwise = NextToken() && EqualsNoCase(token, "Y");
        // The stored flag is the reverse of the field: 1 means counter-clockwise. A missing
        // direction token also gives 1.
        AppendOutlineRecord(edaOutline, kOutlineArc, v, 4, clockwise ? 0 : 1);
    } else {
        AppendOutlineRecord(edaOutline, kOutlinePolygonEnd, nullptr, 0);
    }
    return true;
}

// Returns true when at least one PKG, PIN or outline record was accepted. State from an earlier
// read is reset first, including the marker's attribute number, which belongs to one file.
bool TODBpp::ReadEdaData(const OdbLines& lines) {
    static const char* const kOutlineKeywords[] = {"CT", "CE", "CR", "RC", "SQ", "OB", "OS", "OC", "OE"};
    ClearPackages();
    polarityMarkerAttr = -1;
    packagesRead = 0;
    if (packageTable) packageTable->Clear();
    int accepted = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index) + 1;
        SetLine(lines[index]);
        const std::string_view text = TrimOdbLine(std::string_view(line, static_cast<size_t>(lineLength)));
        if (text.empty()) continue;
        if (text[0] == '@') {
            if (!ReadEdaAttributeName())
                UnreadPrintf("EDA attribute definition parse failed at line %i: %s\r\n", number, line);
            continue;
        }
        if (StartsWithNoCase(text, "UNITS=")) {
            if (EqualsNoCase(text, "UNITS=MM")) SetUnits(false);
            if (EqualsNoCase(text, "UNITS=INCH")) SetUnits(true);
            continue;
        }
        linePos = 0;
        if (!NextToken()) continue;
        char keyword[8] = {};
        // No keyword has more than three letters, and the limit also keeps the copy within keyword
        // and its closing zero.
        if (std::strlen(token) > 3) continue;
        for (size_t i = 0; token[i]; ++i) keyword[i] = AsciiUpperChar(token[i]);
        bool ok;
        if (std::strcmp(keyword, "PKG") == 0) {
            ok = ReadPackage();
        } else if (std::strcmp(keyword, "PIN") == 0) {
            ok = ReadPin();
        } else if (std::any_of(std::begin(kOutlineKeywords), std::end(kOutlineKeywords),
                               [&](const char* k) { return std::strcmp(k, keyword) == 0; })) {
            ok = ReadOutlineRecord(keyword);
        } else {
            // Other record types are passed over without a message and do not affect the result.
            continue;
        }
        if (ok)
            ++accepted;
        else
            UnreadPrintf("EDA %s parse failed at line %i: %s\r\n", keyword, number, line);
    }
    // The last contour or outlines must be attached while currentPackage still exists;
    // FinishPackage resets it.
    if (!CloseEdaContour()) FlushOutline();
    FinishPackage();
    edaOutline.clear();
    return accepted > 0;
}
