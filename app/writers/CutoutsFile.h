#pragma once
// The ".PCO" file of one set of cut-out areas: closed integer paths (inches
// x 25,400) stored as doubles in inches, little-endian.
//
//   file header  magic 0x52885402, kind 1, path count N, payload length 0
//   N records    magic 0x52885402, kind 2, point count n, payload n x 16,
//                then n points of two doubles (X, Y)
//
// Every header is four 32-bit words.  Points are written as X x (1/25,400)
// and read back truncated towards zero: trunc(x x 25,400).

#include <cstdint>
#include <string>

#include "app/toolpath/clipping/MvVCalcBIB.h"

constexpr uint32_t kCutoutsFileMagic = 0x52885402u;
constexpr int32_t kCutoutsFileKind = 1;
constexpr int32_t kCutoutsPathKind = 2;

// The file's bytes for the paths: a record for every path that holds a
// point, N counting those records.  Empty when no path holds a point.
std::string EncodeCutoutsFile(const MvVCalcBIB::Paths& paths);

// Reads the records of a file's bytes into `paths` (appended).  True when
// exactly N records were read; on failure `paths` is left as it was.  A
// header that does not fit the bytes, a point count that is not positive,
// a payload length other than n x 16 reaching past the bytes and a
// coordinate that is not a number or lies beyond the integer range all end
// the reading.  On failure `error` (when given) says why.
bool DecodeCutoutsFile(const char* data, size_t size, MvVCalcBIB::Paths& paths, std::string* error = nullptr);

// Writes the file through a temporary name that then replaces the target,
// so a failed write leaves an existing file as it was.  False for a list
// without points and for a failed write.
bool SavePco(const char* path, const MvVCalcBIB::Paths& paths);

// Reads the whole file and decodes it; false (with `error`) for a file that
// cannot be read or is damaged.
bool LoadPco(const char* path, MvVCalcBIB::Paths& paths, std::string* error = nullptr);
