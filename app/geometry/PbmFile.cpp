/*
 * Converts between P4 bytes and a one-bit raster. Reading a file loads it whole and passes the
 * bytes to ParsePbm, which checks the header and the data length before it creates the raster and
 * copies the rows. Encoding writes the same layout back, row by row. Failures return false and
 * leave a message if the caller gave a string for it.
 */
#include "app/geometry/PbmFile.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Files above this size are refused before they are read.
constexpr std::streamoff kMaxPbmFileBytes = std::streamoff{1} << 30;

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments, then reads a decimal number.
bool ReadHeaderNumber(const uint8_t* data, size_t size, size_t* at, int* value) {
    while (*at < size) {
        if (IsSpace(data[*at])) {
            ++*at;
        } else if (data[*at] == '#') {
            while (*at < size && data[*at] != '\n' && data[*at] != '\r') ++*at;
        } else {
            break;
        }
    }
    // Takes at most ten digits, enough for the largest int.
    size_t end = *at;
    while (end < size && end - *at < 10 && data[end] >= '0' && data[end] <= '9') ++end;
    // No digit at all, or an eleventh one, refuses the number.
    if (end == *at || (end < size && data[end] >= '0' && data[end] <= '9')) return false;
    auto result =
        std::from_chars(reinterpret_cast<const char*>(data + *at), reinterpret_cast<const char*>(data + end), *value);
    // Ten digits can still exceed an int, as 4294967296 does, and from_chars then reports an
    // error.
    if (result.ec != std::errc()) return false;
    *at = end;
    return true;
}

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool ParsePbm(const uint8_t* data, size_t size, Raster1* raster, std::string* error) {
    raster->Reset();
    if (size < 2 || data[0] != 'P' || data[1] != '4') return Fail(error, "not a binary PBM image (P4)");
    size_t at = 2;
    int width = 0, height = 0;
    if (!ReadHeaderNumber(data, size, &at, &width) || !ReadHeaderNumber(data, size, &at, &height)) {
        return Fail(error, "PBM header without a valid width and height");
    }
    if (width <= 0 || height <= 0) return Fail(error, "PBM image of zero size");
    if (at >= size || !IsSpace(data[at])) return Fail(error, "PBM header not ended by whitespace");
    // Skips exactly one byte, because a further byte that looks like whitespace is already pixel
    // data.
    ++at;
    // A width of 10 takes 2 bytes a row, which leaves 6 padding bits.
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    // The check above ensures at < size, so the subtraction cannot wrap. Bytes after the last row
    // are ignored. Checking before Create means a short file with a huge declared size allocates
    // nothing.
    if (size - at < rowBytes * static_cast<size_t>(height)) return Fail(error, "PBM image data is cut short");
    if (!raster->Create(width, height)) return Fail(error, "PBM image too large");
    const int padding = static_cast<int>(rowBytes * 8) - width;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raster->Row(y);
        std::memcpy(row, data + at + rowBytes * static_cast<size_t>(y), rowBytes);
        // With 6 padding bits the mask is 0x3F, and with none it is 0, so pixel bits are not
        // touched.
        row[rowBytes - 1] |= static_cast<uint8_t>((1u << padding) - 1);  // padding reads as background
    }
    return true;
}

bool ReadPbmFile(const std::string& path, Raster1* raster, std::string* error) {
    // Opening at the end lets tellg give the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return Fail(error, "cannot open the file");
    const std::streamoff size = file.tellg();
    // A negative size means that tellg failed.
    if (size < 0 || size > kMaxPbmFileBytes) return Fail(error, "file too large for a PBM image");
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return Fail(error, "cannot read the file");
    return ParsePbm(bytes.data(), bytes.size(), raster, error);
}

std::string EncodePbm(const Raster1& raster) {
    // The newline after the height is the single whitespace byte that ParsePbm skips before the
    // rows.
    std::string out = "P4\n" + std::to_string(raster.Width()) + " " + std::to_string(raster.Height()) + "\n";
    const size_t rowBytes = (static_cast<size_t>(raster.Width()) + 7) / 8;
    for (int y = 0; y < raster.Height(); ++y) out.append(reinterpret_cast<const char*>(raster.Row(y)), rowBytes);
    return out;
}
