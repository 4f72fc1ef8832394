#pragma once
// Aperture lists for RS-274-D files, which carry coordinates and D codes but
// neither their number format nor their apertures.  A list file has one
// aperture a line ("D10 ROUND 0.050 0.050", "D11 RECTANGULAR 60 30 A90"); the
// apertures and the number format become an RS-274X header that is put in
// front of the unchanged layer file.

#include <map>
#include <string>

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

struct ApertureListEntry {
    int dCode = 0;
    int type = kListUndefined;
    // In the list's units: inches, where values of 1 and more are
    // thousandths of an inch, or millimetres.
    double p[4] = {};
};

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
// "%LPD*%", each line ending in CR LF.
std::string BuildRs274xHeader(const Rs274dSettings& format, const std::map<int, ApertureListEntry>& entries);
