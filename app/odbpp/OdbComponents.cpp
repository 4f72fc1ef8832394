// An ODB++ components file to rows of the comma-separated pick-and-place
// list (mils): one row per CMP record, its package from the EDA data read
// before, and the position of its reference pin from the TOP record that
// names that pin.  Both sides of a step go into one list: the second side's
// file takes the first side's rows in, the top side's rows first.

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/FileHandles.h"
#include "app/core/NumberText.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/odbpp/Millionths.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"

namespace {

// Writes one list row for a component in two steps. ConvertComponents walks the lines, and for a
// CMP record it first gathers the property lines behind it, then has WriteComponentRow print the
// first eleven fields and leave the row open. The last two fields come from ReadToeprint when the
// reference pin turns up, or from CloseComponentRow as empty ones. The members rowOpen, rowRefPin
// and rowDesignator carry the open row between these calls. Unit and attribute name lines act on
// the records after them.
constexpr int kPropertySize = 256;
// Stands for a missing height; the list shows it as -1024000 mil.
constexpr double kNoHeightInch = -1024.0;

// A placed position in file units that the lists and the Gerber layers can
// hold (finite, within the 32-bit millionths of an inch).
bool InRange(double x, double y, double toInch) {
    // Only whether the conversion succeeds matters, so its result is dropped.
    int32_t ignored;
    return ToMillionths(x * toInch, ignored) && ToMillionths(y * toInch, ignored);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool Given(const char* value) {
    return value[0] && std::strcmp(value, "???") != 0;
}

// The record's keyword: its first word, leading blanks skipped.
std::string_view RecordKeyword(std::string_view text) {
    text = SkipBlanks(text);
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(0, end);
}

// A component's bill of materials data (customer and internal part
// numbers, package, description, vendors and their part numbers): nothing
// the list takes.
bool IsBomRecord(std::string_view text) {
    const std::string_view keyword = RecordKeyword(text);
    // The whole keyword must match, in either case, so a longer word that merely begins with "CPN"
    // is not taken.
    for (std::string_view bom : {"CPN", "PKG", "IPN", "DSC", "VPL_VND", "VPL_MPN", "VND", "MPN", "QLF", "CHR"})
        if (EqualsNoCase(keyword, bom)) return true;
    return false;
}

// A property line (PRP and a blank, leading blanks allowed), a bill of
// materials record, an empty line or a comment: the lines that may follow a
// CMP record.
bool IsComponentTrailer(std::string_view text) {
    const std::string_view rest = SkipBlanks(text);
    if (rest.empty() || rest[0] == '#' || IsBomRecord(rest)) return true;
    // The length test keeps rest[3] inside the text, and the blank after PRP rules out longer
    // words.
    return rest.size() > 3 && StartsWithNoCase(rest, "PRP") && IsBlank(rest[3]);
}

// The text after its first two lines (the units line and the header).
std::string_view RowsOf(std::string_view list) {
    // A list with fewer than two line ends has no rows and gives an empty view.
    for (int i = 0; i < 2; ++i) {
        const size_t end = list.find('\n');
        if (end == std::string_view::npos) return {};
        list.remove_prefix(end + 1);
    }
    return list;
}

}  // namespace

void TODBpp::WritePickPlaceHeader() {
    // RowsOf drops exactly two lines from a finished list, so this header must stay two lines
    // long.
    OutPrintf("Units used: mil\r\n");
    OutPrintf(
        "\"Designator\",\"Comment\",\"Layer\",\"Footprint\",\"Center-X(mil)\",\"Center-Y(mil)\",\"Rotation\","
        "\"Height(mil)\",\"Description\",\"RefX(mil)\",\"RefY(mil)\",\"PadX(mil)\",\"PadY(mil)\"\r\n");
}

bool TODBpp::ReadComponentAttributeName() {
    int p = 1, n = 0;
    if (p >= lineLength || !std::isdigit(static_cast<unsigned char>(line[p]))) return false;
    while (p < lineLength && std::isdigit(static_cast<unsigned char>(line[p]))) {
        // Digits past this limit are read but not added, so n stays at or below 999999999 and
        // cannot overflow.
        if (n < 100000000) n = n * 10 + (line[p] - '0');
        ++p;
    }
    if (p >= lineLength || !IsBlank(line[p])) return false;
    const std::string_view name = TrimOdbLine(std::string_view(line + p, static_cast<size_t>(lineLength - p)));
    // Both indexes are remembered, whichever comes first in the file; WriteComponentRow chooses
    // between them.
    if (EqualsNoCase(name, ".comp_height_max")) heightMaxAttr = n;
    if (EqualsNoCase(name, ".comp_height")) heightAttr = n;
    return true;
}

void TODBpp::CloseComponentRow() {
    if (!rowOpen) return;
    // These two empty fields fill PadX and PadY and end the line, which keeps the column count
    // right.
    OutPrintf("\"\",\"\"\r\n");
    DiagPrintf("PnP component '%s' has no TOP %i reference pin; PadX/PadY exported empty\r\n", rowDesignator.c_str(),
               rowRefPin);
    rowOpen = false;
}

// False means the record could not be read, and nothing has been printed by then. A component
// whose position is refused is reported here and answers true.
bool TODBpp::WriteComponentRow(const char* partNameProperty, const char* value, const char* manufacturerNumber,
                               bool easyEdaPro, const char* device, int number) {
    linePos = 0;
    if (!NextToken() || !EqualsNoCase(token, "CMP")) return false;
    int package = 0;
    double x = 0, y = 0, rotation = 0;
    // The field after the rotation is read and dropped; the second NextField leaves the designator
    // in token.
    if (!NextInt(package) || !NextDouble(x) || !NextDouble(y) || !NextDouble(rotation) || !NextField() || !NextField())
        return false;
    std::string designator(token, std::min<size_t>(std::strlen(token), 78));
    if (!NextField()) return false;
    const std::string partName(token);

    double heightInch = kNoHeightInch;
    // The search starts behind the fields already read, so a semicolon inside one of them is not
    // taken for the start of the attributes.
    if (const char* attributes = std::strchr(line + linePos, ';')) {
        // An exact height is preferred to the maximum height when the file names both.
        const int index = heightAttr >= 0 ? heightAttr : heightMaxAttr;
        char height[64];
        if (index >= 0 && AttributeValueByIndex(attributes + 1, index, height, sizeof height) && height[0])
            heightInch = ReadLeadingNumber(height) * toInch;
        // A height that is not finite or lies beyond 1000 inches counts as missing.
        if (!std::isfinite(heightInch) || std::fabs(heightInch) > 1000) heightInch = kNoHeightInch;
    }
    // An earlier row still waiting for its pin must end here, or the new row would run on in the
    // same line.
    CloseComponentRow();

    // The placement comes before the range check because the placed position is the one written.
    ApplyStepPlacement(x, y, toInch);
    if (!InRange(x, y, toInch) || !std::isfinite(rotation)) {
        UnreadPrintf(
            "PnP component '%s' at line %i has a position or rotation that is not finite or out of range; row "
            "skipped\r\n",
            designator.c_str(), number);
        // No row is open at this point, so the TOP records that follow add nothing to the list.
        return true;
    }
    const double placed = PlacedClockwiseAngle(rotation);
    // Turns a clockwise angle into a counterclockwise one from 0 up to 360: 90 gives 630 and then
    // 270. The second fmod is for angles above 720, where the first result is negative: 800 gives
    // -80 and then 280.
    const double counterClockwise = std::fmod(std::fmod(720.0 - placed, 360.0) + 360.0, 360.0);

    std::string footprint;
    OdbPackageRecord record{};
    // The table's keys are one above the package number, so package 0 is found under key 1.
    if (packageTable && package >= 0 && packageTable->Get(&record, static_cast<uint64_t>(package) + 1)) {
        footprint = record.name;
        rowRefPin = record.referencePin < 0 ? 0 : record.referencePin;
    } else {
        // Without a package record the number makes the name, such as FPN12, and pin 0 is awaited.
        footprint = "FPN" + std::to_string(package);
        rowRefPin = 0;
    }

    std::string comment = partName, description;
    bool valueDecided = false;
    // The comment is the VALUE property if given, then the manufacturer's number, then the part
    // name of the record, and last the PART_NAME property.
    if (Given(value)) {
        comment = value;
        valueDecided = true;
    } else if (Given(manufacturerNumber)) {
        comment = manufacturerNumber;
    } else if (!Given(partName.c_str()) && partNameProperty[0]) {
        comment = partNameProperty;
    }
    if (partNameProperty[0]) description = partNameProperty;
    if (easyEdaPro) {
        // The device name replaces each of these sources but VALUE, and it becomes the description
        // only where PART_NAME is missing.
        if (!valueDecided && device[0]) comment = device;
        if (!partNameProperty[0] && device[0]) description = device;
    }

    // The line is left without its end because the pad fields follow later. The placed position is
    // printed twice, as centre and as reference point.
    OutPrintf("\"%s\",\"%s\",\"%s\",\"%s\",\"%f\",\"%f\",\"%f\",\"%f\",\"%s\",\"%f\",\"%f\",", designator.c_str(),
              comment.c_str(), pnpSide ? "TopLayer" : "BottomLayer", footprint.c_str(), x * toMil, y * toMil,
              counterClockwise, heightInch * 1000.0, description.c_str(), x * toMil, y * toMil);
    rowOpen = true;
    rowDesignator = std::move(designator);
    ++componentRows;
    return true;
}

bool TODBpp::ReadToeprint(int number) {
    linePos = 0;
    int pin = 0;
    if (!NextToken() || !EqualsNoCase(token, "TOP") || !NextInt(pin)) return false;
    // Other pins are passed over before the open row is checked, so they cause no message. A
    // repeated reference pin does cause one, since the first has closed the row.
    if (pin != rowRefPin) return true;
    if (!rowOpen) {
        UnreadPrintf("orphan PnP TOP %i reference record at line %i without an open CMP row; record skipped\r\n", pin,
                     number);
        return true;
    }
    double x = 0, y = 0;
    // On failure the row stays open, and CloseComponentRow later ends it with empty fields.
    if (!NextDouble(x) || !NextDouble(y)) return false;
    ApplyStepPlacement(x, y, toInch);
    if (!InRange(x, y, toInch)) {
        rowOpen = false;
        OutPrintf("\"\",\"\"\r\n");
        DiagPrintf("PnP component '%s' reference pin %i is not finite or out of range; PadX/PadY exported empty\r\n",
                   rowDesignator.c_str(), pin);
        return true;
    }
    OutPrintf("\"%f\",\"%f\"\r\n", x * toMil, y * toMil);
    rowOpen = false;
    return true;
}

bool TODBpp::ConvertComponents(const OdbLines& lines, const char*, bool easyEdaPro, const char*) {
    // Attribute indexes belong to one file, so those of the previous one must not carry over; -1
    // means not named.
    heightMaxAttr = -1;
    heightAttr = -1;
    rowOpen = false;
    componentRows = 0;

    // The other side's list of this converter, read whole.
    std::string other;
    // The other side's path is at index 0 when pnpSide is set and at index 1 when it is not. A
    // list that cannot be read leaves other empty, and this side is then written alone.
    const std::string& otherPath = pnpOutputPath[pnpSide ? 0 : 1];
    if (!otherPath.empty()) {
        char* text = nullptr;
        int size = 0;
        if (ReadWholeFile(otherPath.c_str(), &text, &size)) {
            other.assign(text, static_cast<size_t>(size));
            TrackedFree(&text);
        }
    }
    // With pnpSide clear, the other list is the top side's. It is printed whole and brings its
    // header along, so none is written here.
    const bool bottomFirst = !other.empty() && !pnpSide;
    if (bottomFirst)
        OutPrintf("%s", other.c_str());
    else
        WritePickPlaceHeader();

    for (size_t index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index) + 1;
        SetLine(lines[index]);
        switch (lineLength > 0 ? line[0] : '\0') {
            case '@':
                ReadComponentAttributeName();
                break;
            case 'C':
            case 'c': {
                // CPN and CHR records begin with C as well and would otherwise be reported as
                // broken components.
                if (IsBomRecord(lines[index])) break;
                char partName[kPropertySize] = {}, value[kPropertySize] = {}, manufacturer[kPropertySize] = {},
                     device[kPropertySize] = {};
                // The properties stand after the record but are needed for its row, so they are
                // read ahead. The outer index stays put; the loop meets these lines again and
                // ignores them. If a property is repeated, the last one wins.
                for (size_t next = index + 1; next < lines.size() && IsComponentTrailer(lines[next]); ++next) {
                    const std::string property(lines[next].substr(0, kOdbLineMaxLength));
                    char found[kPropertySize];
                    if (ReadPropertyValue(property.c_str(), "PART_NAME", found, kPropertySize))
                        std::memcpy(partName, found, sizeof found);
                    if (ReadPropertyValue(property.c_str(), "VALUE", found, kPropertySize))
                        std::memcpy(value, found, sizeof found);
                    if (ReadPropertyValue(property.c_str(), "MANUFACTURER_PART_NUMBER", found, kPropertySize))
                        std::memcpy(manufacturer, found, sizeof found);
                    if (easyEdaPro && ReadPropertyValue(property.c_str(), "Device", found, kPropertySize))
                        std::memcpy(device, found, sizeof found);
                }
                // WriteComponentRow parses the current line, which must be the CMP record and not
                // one of its properties.
                SetLine(lines[index]);
                if (!WriteComponentRow(partName, value, manufacturer, easyEdaPro, device, number))
                    UnreadPrintf("PnP CMP parse failed at line %i: %s\r\n", number, line);
                break;
            }
            case 'T':
            case 't':
                if (!ReadToeprint(number)) UnreadPrintf("PnP TOP parse failed at line %i: %s\r\n", number, line);
                break;
            case 'U':
            case 'u': {
                const std::string_view text = TrimOdbLine(std::string_view(line, static_cast<size_t>(lineLength)));
                if (EqualsNoCase(text, "UNITS=MM")) SetUnits(false);
                if (EqualsNoCase(text, "UNITS=INCH")) SetUnits(true);
                break;
            }
            default:
                break;
        }
    }
    // The last row has no CMP record after it to close it, and it must end before the other side's
    // rows are added.
    CloseComponentRow();
    // False tells the caller that this file gave no row; the header or the other list has been
    // printed by then.
    if (componentRows == 0) return false;
    // The top side's rows come first in a list of both sides.
    if (!other.empty() && pnpSide) OutPrintf("%s", std::string(RowsOf(other)).c_str());
    return true;
}
