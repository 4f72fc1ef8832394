/*
 * Reads members of a zip archive directly from its file descriptor, including those with 64-bit
 * sizes. ReadCentralEntryFields gives the raw 32-bit fields, ReadZip64Sizes resolves them to true
 * sizes and an offset, ZipMemberDataPosition turns that offset into the start of the data, and
 * ReadZipMemberData hands out the content in pieces. ZipSizesPossible judges the sizes from the
 * numbers alone, before any data is read. The functions share no state, and reading by position
 * leaves the descriptor's own file offset where it was.
 */
#include "app/odbpp/Zip64Members.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kPieceSize = 65536;
// Headers and the final block of a deflate stream beyond the ratio.
constexpr uint64_t kDeflateSlack = 1024;

uint16_t Little16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Little32(const unsigned char* p) {
    // Widened before the shift: a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t Little64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Up to `size` bytes at `position`; the count, -1 on an error.
ssize_t ReadAt(int fd, char* buffer, size_t size, uint64_t position) {
    // A read interrupted by a signal is repeated. A short count is passed on: the header readers
    // take it as failure, the data loops go on from there.
    for (;;) {
        const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace

bool ReadZip64Sizes(const unsigned char* extra, size_t extraSize, uint64_t uncompressed32, uint64_t compressed32,
                    uint64_t offset32, ZipMemberSizes& sizes) {
    // The 32-bit values go in first and only the marked ones are replaced, so after a false the
    // sizes may still hold markers and must not be used.
    sizes.uncompressed = uncompressed32;
    sizes.compressed = compressed32;
    sizes.localHeader = offset32;
    const bool wantUncompressed = uncompressed32 == kZip64Marker;
    const bool wantCompressed = compressed32 == kZip64Marker;
    const bool wantOffset = offset32 == kZip64Marker;
    sizes.zip64 = wantUncompressed || wantCompressed || wantOffset;
    if (!sizes.zip64) return true;
    size_t at = 0;
    // at stays within extraSize, because a length is checked before it is added, so this
    // subtraction cannot wrap.
    while (extraSize - at >= 4) {
        const uint16_t id = Little16(extra + at);
        const size_t length = Little16(extra + at + 2);
        at += 4;
        if (length > extraSize - at) return false;
        if (id == kZip64ExtraId) {
            // Only marked fields have a value in the block, packed without gaps. With the
            // uncompressed size and the offset marked, 16 bytes are needed and the offset is read
            // from byte 8.
            const size_t needed = 8 * (size_t(wantUncompressed) + size_t(wantCompressed) + size_t(wantOffset));
            if (length < needed) return false;
            const unsigned char* value = extra + at;
            if (wantUncompressed) {
                sizes.uncompressed = Little64(value);
                value += 8;
            }
            if (wantCompressed) {
                sizes.compressed = Little64(value);
                value += 8;
            }
            if (wantOffset) sizes.localHeader = Little64(value);
            return true;
        }
        at += length;
    }
    return false;
}

bool ReadCentralEntryFields(int archive, uint64_t position, uint64_t& uncompressed32, uint64_t& compressed32,
                            uint64_t& offset32) {
    unsigned char header[46];
    if (ReadAt(archive, reinterpret_cast<char*>(header), sizeof header, position) != ssize_t(sizeof header) ||
        Little32(header) != kCentralSignature)
        return false;
    compressed32 = Little32(header + 20);
    uncompressed32 = Little32(header + 24);
    offset32 = Little32(header + 42);
    return true;
}

bool ZipMemberDataPosition(int archive, uint64_t localHeader, uint64_t& position) {
    unsigned char header[30];
    if (ReadAt(archive, reinterpret_cast<char*>(header), sizeof header, localHeader) != ssize_t(sizeof header) ||
        Little32(header) != kLocalSignature)
        return false;
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // from the central one. A header at 1000 with an 8-byte name and 20 extra bytes puts the data
    // at 1058.
    position = localHeader + sizeof header + Little16(header + 26) + Little16(header + 28);
    return true;
}

bool ZipSizesPossible(const ZipMemberSizes& sizes, int method, bool encrypted) {
    if (method == 0) return encrypted ? sizes.uncompressed <= sizes.compressed : sizes.uncompressed == sizes.compressed;
    if (method == Z_DEFLATED) {
        // The comparison below rejects a sum that wrapped, and dividing instead of multiplying
        // avoids a second overflow. One compressed byte allows 1025 * 1032 bytes and, as the
        // division rounds down, up to 1031 more.
        const uint64_t compressed = sizes.compressed + kDeflateSlack;
        return compressed >= sizes.compressed && sizes.uncompressed / kDeflateMaxRatio <= compressed;
    }
    return true;
}

ZipDataResult ReadZipMemberData(int archive, uint64_t position, const ZipMemberSizes& sizes, int method, uint32_t crc,
                                const std::function<bool(const char*, size_t)>& write) {
    if (method != 0 && method != Z_DEFLATED) return ZipDataResult::Unsupported;
    std::unique_ptr<char[]> input(new (std::nothrow) char[kPieceSize]);
    std::unique_ptr<char[]> output(new (std::nothrow) char[kPieceSize]);
    if (!input || !output) return ZipDataResult::Damaged;
    uLong sum = crc32(0L, Z_NULL, 0);
    uint64_t left = sizes.compressed;
    uint64_t delivered = 0;
    const auto deliver = [&](const char* bytes, size_t count) {
        // Tested before the bytes are passed on, so write does not receive more than the declared
        // size. delivered cannot exceed that size, which keeps the subtraction from wrapping.
        if (count > sizes.uncompressed - delivered) return ZipDataResult::Damaged;
        delivered += count;
        sum = crc32(sum, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count));
        return write(bytes, count) ? ZipDataResult::Ok : ZipDataResult::Stopped;
    };
    if (method == 0) {
        while (left > 0) {
            const size_t want = left < kPieceSize ? static_cast<size_t>(left) : kPieceSize;
            const ssize_t got = ReadAt(archive, input.get(), want, position);
            // Zero means that the archive ends before the member's data does.
            if (got <= 0) return ZipDataResult::Damaged;
            const ZipDataResult result = deliver(input.get(), static_cast<size_t>(got));
            if (result != ZipDataResult::Ok) return result;
            position += static_cast<uint64_t>(got);
            left -= static_cast<uint64_t>(got);
        }
    } else {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        // Negative window bits select raw deflate, the form zip uses, without a zlib header or
        // checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ZipDataResult::Damaged;
        // Releases the inflate state on every return from here on; it is made only after the
        // initialisation succeeded.
        struct Ender {
            z_stream& stream;
            ~Ender() { inflateEnd(&stream); }
        } ender{stream};
        int status = Z_OK;
        // Output may still be pending inside inflate after its input is
        // used up when the output piece was filled.
        bool outputFull = false;
        while (status != Z_STREAM_END) {
            if (stream.avail_in == 0 && !outputFull) {
                if (left == 0) return ZipDataResult::Damaged;  // the stream does not end in the data
                const size_t want = left < kPieceSize ? static_cast<size_t>(left) : kPieceSize;
                const ssize_t got = ReadAt(archive, input.get(), want, position);
                if (got <= 0) return ZipDataResult::Damaged;
                position += static_cast<uint64_t>(got);
                left -= static_cast<uint64_t>(got);
                stream.next_in = reinterpret_cast<Bytef*>(input.get());
                stream.avail_in = static_cast<uInt>(got);
            }
            stream.next_out = reinterpret_cast<Bytef*>(output.get());
            stream.avail_out = static_cast<uInt>(kPieceSize);
            status = inflate(&stream, Z_NO_FLUSH);
            // No progress (Z_BUF_ERROR) only asks for more input.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return ZipDataResult::Damaged;
            const size_t produced = kPieceSize - stream.avail_out;
            outputFull = stream.avail_out == 0;
            // A round that produced nothing still calls write, with a count of 0.
            const ZipDataResult result = deliver(output.get(), produced);
            if (result != ZipDataResult::Ok) return result;
        }
    }
    // Too many bytes were caught in deliver, so this finds too few. The CRC can be judged only
    // after all bytes have been handed over, so a caller must be ready to discard what it wrote.
    if (delivered != sizes.uncompressed) return ZipDataResult::Damaged;
    return static_cast<uint32_t>(sum) == crc ? ZipDataResult::Ok : ZipDataResult::CrcMismatch;
}
