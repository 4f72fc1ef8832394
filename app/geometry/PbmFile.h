#pragma once
// One-bit rasters in the binary portable bitmap format (P4): a header "P4",
// the width and the height as decimal numbers separated by whitespace
// (comments from '#' to the end of a line allowed), one whitespace byte, then
// the rows, each (width + 7) / 8 bytes, most significant bit first, 1 for
// black.  Black pixels become set pixels.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/geometry/Raster1.h"

// Reads a P4 image; false with a message for anything that is not a whole,
// well-formed P4 image of a size a raster can hold.
bool ParsePbm(const uint8_t* data, size_t size, Raster1* raster, std::string* error);
bool ReadPbmFile(const std::string& path, Raster1* raster, std::string* error);

// The P4 bytes of a raster.
std::string EncodePbm(const Raster1& raster);
