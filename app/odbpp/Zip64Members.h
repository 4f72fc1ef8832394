#pragma once
// What the zip routine reads itself of members whose sizes a zip64 archive
// keeps in its extended information (extra field 0x0001) rather than in the
// 32-bit fields of the central directory, which then hold 0xFFFFFFFF: the
// true sizes, and the member's data, read from the archive's file and
// checked against those sizes and the CRC.

#include <cstdint>
#include <functional>

// 0xFFFFFFFF in a 32-bit size field: the size is in the zip64 extra field.
constexpr uint64_t kZip64Marker = 0xFFFFFFFFu;
// Deflate gives at most about 1,032 bytes for one compressed byte; a member
// that declares more than that (and a little for the headers) is damaged.
constexpr uint64_t kDeflateMaxRatio = 1032;

struct ZipMemberSizes {
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint64_t localHeader = 0;  // the offset of the member's local header
    bool zip64 = false;        // a field was taken from the zip64 extra field
};

// The sizes and the local header offset from the 32-bit fields, each that
// holds kZip64Marker taken from the zip64 extra field instead (its values in
// the order uncompressed size, compressed size, local header offset).  False
// when the extra field's blocks run past its end, or the zip64 block is
// missing or too short for a field marked as held there.
bool ReadZip64Sizes(const unsigned char* extra, size_t extraSize, uint64_t uncompressed32, uint64_t compressed32,
                    uint64_t offset32, ZipMemberSizes& sizes);

// The 32-bit sizes and local header offset of the central directory entry at
// `position` of the open archive; false when no entry header is there.
bool ReadCentralEntryFields(int archive, uint64_t position, uint64_t& uncompressed32, uint64_t& compressed32,
                            uint64_t& offset32);

// Where a member's data begins, behind its local header at `localHeader`;
// false when no local header is there.
bool ZipMemberDataPosition(int archive, uint64_t localHeader, uint64_t& position);

// The sizes could be true: a stored member's sizes are equal (the data of an
// encrypted one may be longer by its encryption header), a deflated one's
// ratio is within kDeflateMaxRatio.
bool ZipSizesPossible(const ZipMemberSizes& sizes, int method, bool encrypted);

enum class ZipDataResult { Ok, Damaged, CrcMismatch, Unsupported, Stopped };

// Reads the member's data at `position` of the open archive (stored or
// deflated), handing the uncompressed bytes to `write` piece by piece; more
// or fewer bytes than the declared size are Damaged, a wrong CRC
// CrcMismatch, another method Unsupported, a false from `write` Stopped.
ZipDataResult ReadZipMemberData(int archive, uint64_t position, const ZipMemberSizes& sizes, int method, uint32_t crc,
                                const std::function<bool(const char*, size_t)>& write);
