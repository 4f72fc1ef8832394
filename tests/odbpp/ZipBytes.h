#pragma once
// Zip archives written byte by byte, for the zip64 cases no packer at hand
// writes for small members: a member's sizes may stand in the zip64 extended
// information (extra field 0x0001) with 0xFFFFFFFF in the 32-bit fields, and
// may declare other sizes than its data has.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mivra::test {

struct ZipBytesMember {
    std::string name;
    std::string data;  // stored as it is, or deflated
    bool deflate = false;
    bool zip64 = false;                        // sizes in the zip64 extra field
    uint64_t declaredSize = UINT64_MAX;        // uncompressed size to declare; UINT64_MAX: the true one
    uint64_t declaredCompressed = UINT64_MAX;  // likewise for the compressed size
    bool zip64Offset = false;                  // the local header's offset in the zip64 extra field too
};

inline void PutLittle(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The data deflated at level 9; windowBits as deflateInit2 takes it (negative
// for raw deflate, 16 more for a gzip member).
inline std::string Deflated(const std::string& data, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string RawDeflate(const std::string& data) {
    return Deflated(data, -MAX_WBITS);
}

inline std::string ZipBytes(const std::vector<ZipBytesMember>& members) {
    std::string archive, directory;
    for (const ZipBytesMember& member : members) {
        const std::string body = member.deflate ? RawDeflate(member.data) : member.data;
        const uint64_t size = member.declaredSize != UINT64_MAX ? member.declaredSize : member.data.size();
        const uint64_t compressed = member.declaredCompressed != UINT64_MAX ? member.declaredCompressed : body.size();
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size())));
        const uint64_t offset = archive.size();
        std::string extra, centralExtra;
        if (member.zip64) {
            PutLittle(extra, 0x0001, 2);
            PutLittle(extra, 16, 2);
            PutLittle(extra, size, 8);
            PutLittle(extra, compressed, 8);
            centralExtra = extra;
            if (member.zip64Offset) {
                centralExtra[2] = 24;
                PutLittle(centralExtra, offset, 8);
            }
        }
        const uint64_t size32 = member.zip64 ? 0xFFFFFFFFu : size;
        const uint64_t compressed32 = member.zip64 ? 0xFFFFFFFFu : compressed;
        const int version = member.zip64 ? 45 : 20;
        const int method = member.deflate ? 8 : 0;
        PutLittle(archive, 0x04034b50, 4);
        PutLittle(archive, version, 2);
        PutLittle(archive, 0, 2);  // flags
        PutLittle(archive, method, 2);
        PutLittle(archive, 0, 2);       // time
        PutLittle(archive, 0x5621, 2);  // 1 Jan 2023
        PutLittle(archive, crc, 4);
        PutLittle(archive, compressed32, 4);
        PutLittle(archive, size32, 4);
        PutLittle(archive, member.name.size(), 2);
        PutLittle(archive, extra.size(), 2);
        archive += member.name + extra + body;

        PutLittle(directory, 0x02014b50, 4);
        PutLittle(directory, 0x0300 | version, 2);  // made on Unix
        PutLittle(directory, version, 2);
        PutLittle(directory, 0, 2);
        PutLittle(directory, method, 2);
        PutLittle(directory, 0, 2);
        PutLittle(directory, 0x5621, 2);
        PutLittle(directory, crc, 4);
        PutLittle(directory, compressed32, 4);
        PutLittle(directory, size32, 4);
        PutLittle(directory, member.name.size(), 2);
        PutLittle(directory, centralExtra.size(), 2);
        PutLittle(directory, 0, 2);  // comment
        PutLittle(directory, 0, 2);  // disk
        PutLittle(directory, 0, 2);  // internal attributes
        PutLittle(directory, uint64_t(0100644) << 16, 4);
        PutLittle(directory, member.zip64Offset ? 0xFFFFFFFFu : offset, 4);
        directory += member.name + centralExtra;
    }
    const uint64_t directoryOffset = archive.size();
    archive += directory;
    PutLittle(archive, 0x06054b50, 4);
    PutLittle(archive, 0, 4);
    PutLittle(archive, members.size(), 2);
    PutLittle(archive, members.size(), 2);
    PutLittle(archive, directory.size(), 4);
    PutLittle(archive, directoryOffset, 4);
    PutLittle(archive, 0, 2);
    return archive;
}

}  // namespace mivra::test
