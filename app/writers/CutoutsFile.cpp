/*
 * Converts sets of integer paths to and from a byte image with a file header and one counted
 * record per non-empty path, and saves or loads that image. Encoding counts the records first,
 * because the file header carries their number ahead of the points. Decoding checks each header
 * against the bytes that remain before it reads any points, and collects the paths in a local list
 * that is appended at the very end. Saving and loading wrap these two steps round whole-file
 * access.
 */
#include "app/writers/CutoutsFile.h"

#include <bit>
#include <climits>
#include <cmath>
#include <iterator>

#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"

namespace {

constexpr double kInchPerUnit = 3.937007874015748e-05;  // 1 / 25,400
constexpr size_t kHeaderBytes = 16;
constexpr size_t kPointBytes = 16;

// Shifting the bytes out lowest first fixes the order whatever the machine's own: 0x52885402 is
// stored as 02 54 88 52.
void PutWord(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The low half goes first, so the eight bytes together are little-endian as well.
void PutDouble(std::string& out, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    PutWord(out, static_cast<uint32_t>(bits));
    PutWord(out, static_cast<uint32_t>(bits >> 32));
}

void PutHeader(std::string& out, int32_t kind, int32_t count, int32_t payload) {
    PutWord(out, kCutoutsFileMagic);
    PutWord(out, static_cast<uint32_t>(kind));
    PutWord(out, static_cast<uint32_t>(count));
    PutWord(out, static_cast<uint32_t>(payload));
}

// Each byte is widened to 32 unsigned bits before the shift, so a high top byte cannot run into a
// sign bit. Reading by bytes also needs no alignment.
uint32_t GetWord(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

double GetDouble(const unsigned char* at) {
    return std::bit_cast<double>(static_cast<uint64_t>(GetWord(at)) | static_cast<uint64_t>(GetWord(at + 4)) << 32);
}

// The counts are signed, so a stored word above 2147483647 reads as negative and fails the range
// checks in the decoder.
struct Header {
    uint32_t magic;
    int32_t kind, count, payload;
};

Header GetHeader(const unsigned char* at) {
    return {GetWord(at), static_cast<int32_t>(GetWord(at + 4)), static_cast<int32_t>(GetWord(at + 8)),
            static_cast<int32_t>(GetWord(at + 12))};
}

// trunc(inches x 25,400); false for a value that is not a number or lies
// beyond the integer range.
bool ToUnits(double inches, int32_t& out) {
    const double units = std::trunc(inches * 25400.0);
    // The test is written as a negation because comparisons with a NaN are false, which sends it
    // to the refusal. The range must be checked before the cast, whose result is undefined outside
    // it. Truncation goes towards zero: 0.0001 inch is 2.54 units and gives 2, and -0.0001 gives
    // -2.
    if (!(units >= -2147483648.0 && units <= 2147483647.0)) return false;
    out = static_cast<int32_t>(units);
    return true;
}

// Returns false so that a caller can store the reason and leave in one statement.
bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

std::string EncodeCutoutsFile(const MvVCalcBIB::Paths& paths) {
    int32_t records = 0;
    for (const MvVCalcBIB::Path& path : paths) {
        // At 16 bytes a point, 134217727 points is the most whose byte length fits the signed
        // payload word. One longer path makes the whole result empty, which SavePco reports as a
        // failure.
        if (path.size() > static_cast<size_t>(INT32_MAX) / kPointBytes) return {};
        records += path.empty() ? 0 : 1;
    }
    std::string out;
    if (records == 0) return out;
    PutHeader(out, kCutoutsFileKind, records, 0);
    for (const MvVCalcBIB::Path& path : paths) {
        if (path.empty()) continue;
        const auto n = static_cast<int32_t>(path.size());
        PutHeader(out, kCutoutsPathKind, n, n * static_cast<int32_t>(kPointBytes));
        for (const MvVCalcBIB::IntPoint& p : path) {
            PutDouble(out, p.X * kInchPerUnit);
            PutDouble(out, p.Y * kInchPerUnit);
        }
    }
    return out;
}

bool DecodeCutoutsFile(const char* data, size_t size, MvVCalcBIB::Paths& paths, std::string* error) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size < kHeaderBytes) return Fail(error, "the file header is cut short");
    const Header file = GetHeader(bytes);
    if (file.magic != kCutoutsFileMagic || file.kind != kCutoutsFileKind || file.count <= 0 || file.payload != 0)
        return Fail(error, "the file header is not one of a cut-outs file");
    // The paths are read whole before `paths` takes them, so a refused file
    // adds nothing, wherever its damage lies.
    MvVCalcBIB::Paths decoded;
    size_t at = kHeaderBytes;
    int32_t read = 0;
    // Reading stops once the counted records are read, so bytes after the last one are not looked
    // at.
    while (read < file.count && at < size) {
        if (size - at < kHeaderBytes) return Fail(error, "a path header is cut short");
        const Header record = GetHeader(bytes + at);
        if (record.magic != kCutoutsFileMagic || record.kind != kCutoutsPathKind || record.count <= 0)
            return Fail(error, "a path header is damaged");
        // The product is formed in 64 bits, since a large count times 16 would overflow 32. Three
        // points need a payload of 48.
        const uint64_t payload = static_cast<uint64_t>(record.count) * kPointBytes;
        if (record.payload < 0 || static_cast<uint64_t>(record.payload) != payload)
            return Fail(error, "a path's length does not match its point count");
        // The header check above keeps this subtraction from going below zero. It must also come
        // before the reserve, so that a damaged count cannot ask for memory far beyond the file's
        // size.
        if (payload > size - at - kHeaderBytes) return Fail(error, "a path's points are cut short");
        const unsigned char* point = bytes + at + kHeaderBytes;
        MvVCalcBIB::Path path;
        path.reserve(static_cast<size_t>(record.count));
        for (int32_t k = 0; k < record.count; ++k, point += kPointBytes) {
            int32_t x = 0, y = 0;
            if (!ToUnits(GetDouble(point), x) || !ToUnits(GetDouble(point + 8), y))
                return Fail(error, "a point lies outside the board's range");
            path.emplace_back(x, y, 0u, 0);
        }
        decoded.push_back(std::move(path));
        ++read;
        at += kHeaderBytes + payload;
    }
    if (read != file.count) return Fail(error, "fewer paths than the header counts");
    paths.insert(paths.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
    return true;
}

bool SavePco(const char* path, const MvVCalcBIB::Paths& paths) {
    const std::string bytes = EncodeCutoutsFile(paths);
    // An empty image means there was nothing to store or a path was too long. The upper limit is
    // there because the size is passed on as an int.
    if (bytes.empty() || bytes.size() > INT32_MAX) return false;
    return WriteWholeFile(path, bytes.data(), static_cast<int>(bytes.size()));
}

bool LoadPco(const char* path, MvVCalcBIB::Paths& paths, std::string* error) {
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path, &block, &size)) return Fail(error, "the file cannot be read");
    const bool read = DecodeCutoutsFile(block, static_cast<size_t>(size), paths, error);
    // The block is released whether or not the decoding worked; the decoded paths hold their own
    // points and do not refer to it.
    TrackedFree(&block);
    return read;
}
