#pragma once
// User-defined symbols: a symbol that is not a standard name is a small
// features file of its own in the job's symbol folder ("NAME/features").
// It is read once into a record stream and drawn wherever a pad places it.
//
// The record stream: records one after the other, each an 8-byte header
// (payload size, record type; signed 32-bit) and its payload.  Coordinates
// are doubles in the symbol's own unit, relative to its origin.
//   1 surface start   8: polarity byte (1 positive) at 0, dcode at 4
//   2 surface end     0
//   3 contour start  24: x, y, island byte at 16 (1 island, 0 hole)
//   4 contour arc    56: end x, y at 16, centre x, y at 32, ccw byte at 48
//   5 contour point  16: x, y
//   6 contour end     0
//   7 local symbol   88: an ODB_APERTURE_STRUCT, D-code = local number + 10
//   8 line           48: x1, y1, x2, y2, symbol at 32, polarity byte at 36, dcode at 40
//   9 pad           168: x, y, symbol at 16, polarity byte at 20, dcode at 24, code at 28, angle at 160
//  10 arc            64: x1, y1, x2, y2, xc, yc, symbol at 48, polarity byte at 52, dcode at 56, ccw byte at 60
// The type 7 records follow all others.  A user-defined symbol that names
// another user-defined symbol is marked (kUserSymbolNestedSymbol); the
// nested one is never loaded, so loading never recurses.

#include <cstdint>

#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/TODBpp.h"

enum UserSymbolRecordType : int32_t {
    kUserSurfaceStart = 1,
    kUserSurfaceEnd = 2,
    kUserContourStart = 3,
    kUserContourArc = 4,
    kUserContourPoint = 5,
    kUserContourEnd = 6,
    kUserLocalSymbol = 7,
    kUserLine = 8,
    kUserPad = 9,
    kUserArc = 10,
};

// Reads folder/name/features into the record (flags and unit scale of the
// load); true when the stream is not empty, else the record is emptied.
bool LoadUserSymbol(const char* folder, const char* name, UserSymbolRecord& record);

// Every length of the record (types other than '_', 'k' and 'n') times the
// factor; nothing for a factor within 1e-15 of 1.
void ScaleSymbolParams(ODB_APERTURE_STRUCT& symbol, double factor);

// The orientation of a pad inside a placed symbol: code 9 when exactly one
// of the two mirrors, else 8, and the angle (inner + (inner mirrored ?
// -outer : outer) + 36000) mod 360.
void CombineOrient(int outerCode, double outerAngle, int innerCode, double innerAngle, int& code, double& angle);
