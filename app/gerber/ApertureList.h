#pragma once
// Aperture lists for RS-274-D files, which carry coordinates and D codes but
// neither their number format nor their apertures.  A list file has one
// aperture a line ("D10 ROUND 0.050 0.050", "D11 RECTANGULAR 60 30 A90"); the
// apertures and the number format become an RS-274X header that is put in
// front of the unchanged layer file.

#include <map>
#include <string>
#include <vector>

class Gerber;

// Aperture types of a list entry.
enum ApertureListType : int {
    kListUndefined = 0,
    kListRound = 1,      // diameter
    kListSquare = 2,     // width, angle
    kListRectangle = 3,  // width, height, angle
    kListDonut = 4,      // outer, inner
    kListOctagon = 5,    // width across flats, angle
    kListOblong = 6,     // width, height, angle
};

// The most entries a table of missing apertures holds.
inline constexpr size_t kMaxApertureTableEntries = 10000;

struct ApertureListEntry {
    int dCode = 0;
    int type = kListUndefined;
    // In the list's units: inches, where values of 1 and more are
    // thousandths of an inch, or millimetres.
    double p[4] = {};
};

// Names, parameter counts and parameter labels of the types, by type.
struct ApertureTypeInfo {
    const char* name;
    int parameters;
    const char* labels[3];
};
inline constexpr int kApertureTypeCount = 7;
extern const ApertureTypeInfo kApertureTypes[kApertureTypeCount];
const ApertureTypeInfo& ApertureType(int type);

// The number format and aperture list of an RS-274-D file.
struct Rs274dSettings {
    std::string listPath;
    bool valid = false;
    bool inch = true;
    bool absolute = true;
    int integerDigits = 2;
    int decimalDigits = 3;
    char zeroOmission = 'L';  // 'L' leading, 'T' trailing, 'D' none
};

// The entries of a list file by D code (10 to 999), a later line replacing
// an earlier one; lines that do not fit the format are skipped.  False when
// the file cannot be read or holds no entry.
bool ReadApertureList(const char* path, std::map<int, ApertureListEntry>* entries);
// The same, from text.
bool ParseApertureList(const std::string& text, std::map<int, ApertureListEntry>* entries);

// "%FS..*%", "%MOIN*%" or "%MOMM*%", one "%ADD..*%" per usable entry and
// "%LPD*%", each line ending in CR LF.  An octagon becomes an eight-cornered
// polygon turned by its angle.
std::string BuildRs274xHeader(const Rs274dSettings& format, const std::vector<ApertureListEntry>& entries);
std::string BuildRs274xHeader(const Rs274dSettings& format, const std::map<int, ApertureListEntry>& entries);

// The number of "%ADD" lines the header of these entries holds.
int CountDefinedApertures(const std::vector<ApertureListEntry>& entries);

// The number format the layer was read with (the X digits count for both).
Rs274dSettings LayerNumberFormat(const Gerber& layer);

// One entry for every missing D code of the layer, ascending, undefined.
std::vector<ApertureListEntry> MissingApertureTable(const Gerber& layer);

// Replaces every entry of the table whose D code the list holds by the
// list's entry; the number replaced.
int ApplyApertureList(const std::map<int, ApertureListEntry>& list, std::vector<ApertureListEntry>& table);

// One line of a list file without its line end; "" for an undefined entry.
std::string FormatApertureListLine(const ApertureListEntry& entry);

// The text of a list file: the entries of the existing list whose D codes
// the table lacks (ascending), then the table's entries, CR LF after each.
std::string ApertureListText(const std::map<int, ApertureListEntry>& existing,
                             const std::vector<ApertureListEntry>& table);

// Writes the table as a list file at path, keeping the other D codes of a
// list already there; false when nothing was written.
bool SaveApertureList(const char* path, const std::vector<ApertureListEntry>& table);

// Writes the header of the format and entries followed by the unchanged
// bytes of the layer file to outPath (through a temporary file, so a failed
// write keeps what was there); false when the layer cannot be read or the
// file cannot be written.
bool WriteRs274xLayerFile(const char* layerPath, const char* outPath, const Rs274dSettings& format,
                          const std::vector<ApertureListEntry>& entries);
