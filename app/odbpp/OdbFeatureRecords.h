#pragma once
// The fields of the "L", "P" and "A" records of a features file, read from
// the converter's current line (its record letter first).  Shared by the
// layer conversion and the loading of user-defined symbols.

class TODBpp;

struct OdbLineFields {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int symbol = 0;
    bool positive = true;
    int dcode = 0;
};

struct OdbPadFields {
    double x = 0, y = 0;
    int symbol = 0;
    bool positive = true;
    int dcode = 0;
    int orientation = 0;
    double angle = 0;  // degrees: (code mod 4) x 90 for codes 0 to 7, read for 8 and 9
};

struct OdbArcFields {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, xc = 0, yc = 0;
    int symbol = 0;
    bool positive = true;
    int dcode = 0;
    bool clockwise = false;
};

// A contour record of a surface: "OB" x y and "I" (island) or "H" (hole),
// "OS" x y, "OC" end x y, centre xc yc and cw ("Y" clockwise), "OE".
struct OdbContourFields {
    char kind = 0;  // 'B', 'S', 'C' or 'E'
    double x = 0, y = 0, xc = 0, yc = 0;
    bool island = false;
    bool clockwise = false;
};

// False when a field is missing or the orientation code is not 0 to 9 (a
// contour record: not one of the four).
bool ReadLineFields(TODBpp& converter, OdbLineFields& fields);
bool ReadPadFields(TODBpp& converter, OdbPadFields& fields);
bool ReadArcFields(TODBpp& converter, OdbArcFields& fields);
bool ReadContourFields(TODBpp& converter, OdbContourFields& fields);
