/*
 * Reads a tar archive through the read, seek and close callbacks of a TarStream, one member at a
 * time. TarReadHeader folds the extension records before a member into one TarHeader, notes in the
 * stream where the data lies and how long it is, and goes back to the member's first record.
 * TarReadData and TarNext start from that place and reuse the noted values while `described` is
 * set and the stream still stands at `lastHeader`; otherwise they read the header again. The
 * helpers in the unnamed namespace decode single fields and records.
 */
#include "app/odbpp/TarReader.h"

#include <cstring>
#include <string_view>

namespace {

// Header fields: offset and size in the 512-byte block.
constexpr size_t kNameOffset = 0, kNameSize = 100;
constexpr size_t kModeOffset = 100, kOwnerOffset = 108, kNumberSize = 8;
constexpr size_t kSizeOffset = 124, kMtimeOffset = 136, kLongNumberSize = 12;
constexpr size_t kChecksumOffset = 148, kChecksumSize = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kLinkNameOffset = 157;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixSize = 155;
// "ustar" with a NUL: the POSIX layout, whose prefix field extends the
// name (GNU's "ustar  " keeps other fields there).
constexpr char kPosixMagic[] = "ustar";

// Records read with the member that follows them: at most this many.
constexpr int kMaxExtensionRecords = 16;

// The first size that no longer fits the 32-bit sizes of headers and overrides.
constexpr uint64_t kSizeLimit = 1ull << 32;

// The outer remainder keeps full blocks as they are: 0 gives 0, 512 gives 512, 513 gives 1024.
uint64_t RoundUpToBlock(uint64_t n) {
    return n + (kTarBlockSize - n % kTarBlockSize) % kTarBlockSize;
}

// The position advances by the size asked for even when the read fails, so callers return at once
// on a failure.
int ReadBytes(TarStream* stream, void* buffer, size_t size) {
    const int code = stream->read(stream, buffer, size);
    stream->position += size;
    return code;
}

// Octal text: leading blanks skipped, read up to the first other character.
uint64_t ReadOctal(const unsigned char* field, size_t size) {
    // "0000644" gives 6 x 64 + 4 x 8 + 4 = 420; a field without digits gives 0.
    size_t i = 0;
    while (i < size && field[i] == ' ') ++i;
    uint64_t value = 0;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    return value;
}

// A member's size from its header; false for base-256 or 4 GiB and more.
bool ReadSize(const unsigned char* block, uint32_t& size) {
    // The top bit of the first byte marks a base-256 number, which octal reading would take for 0.
    if (block[kSizeOffset] & 0x80) return false;
    const uint64_t value = ReadOctal(block + kSizeOffset, kLongNumberSize);
    // Twelve octal digits reach 2^36 - 1, so the value is checked before it is narrowed.
    if (value >= kSizeLimit) return false;
    size = static_cast<uint32_t>(value);
    return true;
}

// kTarNullRecord, kTarBadChecksum or kTarOk.
int CheckBlock(const unsigned char* block) {
    // Only the first checksum byte decides: a NUL there reports a null record without summing the
    // block.
    if (block[kChecksumOffset] == 0) return kTarNullRecord;
    // The checksum field counts as eight blanks in its own sum: 8 x 32 = 256.
    uint64_t sum = 256;
    for (size_t i = 0; i < kTarBlockSize; ++i)
        if (i < kChecksumOffset || i >= kChecksumOffset + kChecksumSize) sum += block[i];
    return sum == ReadOctal(block + kChecksumOffset, kChecksumSize) ? kTarOk : kTarBadChecksum;
}

// A field up to its first NUL (or its whole size) with a terminator.
void CopyField(char* out, const unsigned char* field, size_t size) {
    // `out` must hold size + 1 bytes, since a field filled to its end has no NUL of its own.
    size_t length = 0;
    while (length < size && field[length] != 0) ++length;
    std::memcpy(out, field, length);
    out[length] = '\0';
}

bool CopyValue(char* out, const char* value, size_t length) {
    // The length must leave room for the terminator, and a NUL inside would silently cut the name
    // short.
    if (length >= kTarNameSize || std::memchr(value, 0, length)) return false;
    std::memcpy(out, value, length);
    out[length] = '\0';
    return true;
}

// What the extension records said of the member that follows them.
struct Overrides {
    // A set flag makes TarReadHeader keep the extension's value instead of the header's field; a
    // later record for the same value replaces an earlier one.
    bool name = false;
    bool linkName = false;
    bool size = false;
    uint32_t sizeValue = 0;
};

// The records "LENGTH KEY=VALUE\n" of a pax extended header; false when
// one is malformed or a value cannot be taken.
bool ReadPaxRecords(const char* data, size_t size, TarHeader* header, Overrides& overrides) {
    size_t offset = 0;
    while (offset < size) {
        // LENGTH counts the whole record, its own digits and the line end included: "11 path=ab\n"
        // has 2 digits, a blank, 7 characters and the line end.
        size_t length = 0, digits = 0;
        while (offset + digits < size && data[offset + digits] >= '0' && data[offset + digits] <= '9') {
            length = length * 10 + static_cast<size_t>(data[offset + digits] - '0');
            // Checked after each digit, so a long run of digits cannot overflow `length`.
            if (length > size) return false;
            ++digits;
        }
        if (digits == 0 || offset + digits >= size || data[offset + digits] != ' ') return false;
        // The least record is the digits, a blank, one character and the line end; this keeps
        // `key` before `end` and makes every round advance.
        if (length < digits + 3 || length > size - offset || data[offset + length - 1] != '\n') return false;
        const char* key = data + offset + digits + 1;
        const char* end = data + offset + length - 1;
        const char* equals = static_cast<const char*>(std::memchr(key, '=', static_cast<size_t>(end - key)));
        if (!equals) return false;
        const std::string_view name(key, static_cast<size_t>(equals - key));
        const char* value = equals + 1;
        const size_t valueLength = static_cast<size_t>(end - value);
        // An empty value takes a key back to the header's own field.
        if (name == "path") {
            if (!CopyValue(header->name, value, valueLength)) return false;
            overrides.name = valueLength > 0;
        } else if (name == "linkpath") {
            if (!CopyValue(header->linkName, value, valueLength)) return false;
            overrides.linkName = valueLength > 0;
        } else if (name == "size") {
            uint64_t number = 0;
            for (size_t i = 0; i < valueLength; ++i) {
                if (value[i] < '0' || value[i] > '9') return false;
                number = number * 10 + static_cast<uint64_t>(value[i] - '0');
                // Testing inside the loop keeps `number` from overflowing and the cast below
                // exact.
                if (number >= kSizeLimit) return false;
            }
            overrides.size = valueLength > 0;
            overrides.sizeValue = static_cast<uint32_t>(number);
        }
        offset += length;
    }
    return true;
}

// The data of an extension record, then past its padding.
int ReadRecordData(TarStream* stream, char* out, uint32_t size) {
    int code = ReadBytes(stream, out, size);
    if (code != kTarOk) return code;
    // Data fills whole blocks, so the padding must be passed for the next read to start on a
    // header.
    const uint64_t padding = RoundUpToBlock(size) - size;
    return padding ? TarSeek(stream, stream->position + padding) : kTarOk;
}

}  // namespace

int TarSeek(TarStream* stream, uint64_t position) {
    const int code = stream->seek(stream, position);
    stream->position = position;
    return code;
}

int TarClose(TarStream* stream) {
    return stream->close ? stream->close(stream) : kTarOk;
}

int TarReadHeader(TarStream* stream, TarHeader* header) {
    // Cleared first, so that a failure below cannot leave an earlier member's data place in use.
    stream->described = false;
    const uint64_t start = stream->position;
    // With extension records this is the first of them, not the member's own header block, so a
    // reread finds the overrides again.
    stream->lastHeader = start;
    header->name[0] = header->linkName[0] = '\0';
    Overrides overrides;
    unsigned char block[kTarBlockSize];
    // Ends the reading at the member's first record.
    auto finish = [&](int code) {
        // The seek's result counts only when there is no earlier error to report.
        const int seek = TarSeek(stream, start);
        return code != kTarOk ? code : seek;
    };
    for (int records = 0;; ++records) {
        // Sixteen extension records may pass, and the block after them must be the member's own
        // header.
        if (records > kMaxExtensionRecords) return finish(kTarFailure);
        int code = ReadBytes(stream, block, kTarBlockSize);
        // A failed read or seek returns without going back; content that is refused goes through
        // `finish`.
        if (code != kTarOk) return code;
        code = CheckBlock(block);
        if (code != kTarOk) return finish(code);
        const char type = static_cast<char>(block[kTypeOffset]);
        if (type != 'L' && type != 'K' && type != 'x' && type != 'g') break;
        uint32_t size;
        if (!ReadSize(block, size)) return finish(kTarFailure);
        if (type == 'L' || type == 'K') {
            char* out = type == 'L' ? header->name : header->linkName;
            if (size >= kTarNameSize) return finish(kTarFailure);
            code = ReadRecordData(stream, out, size);
            if (code != kTarOk) return code;
            out[size] = '\0';
            (type == 'L' ? overrides.name : overrides.linkName) = true;
        } else if (type == 'x') {
            // Checked before the read, because ReadRecordData writes `size` bytes without knowing
            // the buffer's room.
            if (size > kTarExtendedHeaderLimit) return finish(kTarFailure);
            code = ReadRecordData(stream, stream->extended, size);
            if (code != kTarOk) return code;
            if (!ReadPaxRecords(stream->extended, size, header, overrides)) return finish(kTarFailure);
        } else {
            // A global header's data is skipped; its keys are not applied to members.
            code = TarSeek(stream, stream->position + RoundUpToBlock(size));
            if (code != kTarOk) return code;
        }
    }

    header->type = static_cast<char>(block[kTypeOffset]);
    header->mode = static_cast<uint32_t>(ReadOctal(block + kModeOffset, kNumberSize));
    header->owner = static_cast<uint32_t>(ReadOctal(block + kOwnerOffset, kNumberSize));
    header->mtime = static_cast<uint32_t>(ReadOctal(block + kMtimeOffset, kLongNumberSize));
    // With a size from a pax record the header's field is not parsed, so a base-256 number there
    // does no harm.
    if (overrides.size)
        header->size = overrides.sizeValue;
    else if (!ReadSize(block, header->size))
        return finish(kTarFailure);
    if (!overrides.name) {
        char prefix[kPrefixSize + 1] = "";
        // Six bytes are compared, the NUL included, so GNU's blank after "ustar" does not match.
        if (std::memcmp(block + kMagicOffset, kPosixMagic, sizeof kPosixMagic) == 0)
            CopyField(prefix, block + kPrefixOffset, kPrefixSize);
        char name[kNameSize + 1];
        CopyField(name, block + kNameOffset, kNameSize);
        header->name[0] = '\0';
        // The longest joined name is 155 + 1 + 100 = 256 characters and a terminator.
        if (prefix[0]) {
            std::strcat(header->name, prefix);
            std::strcat(header->name, "/");
        }
        std::strcat(header->name, name);
    }
    if (!overrides.linkName) CopyField(header->linkName, block + kLinkNameOffset, kNameSize);
    // Taken before `finish` moves the stream back: the position is now just past the member's
    // header block.
    stream->dataStart = stream->position;
    stream->memberSize = header->size;
    const int code = finish(kTarOk);
    stream->described = code == kTarOk;
    return code;
}

// Reads a member in pieces: 1000 bytes may be taken as 600 and then 400. The last piece returns
// the stream to the header, so a further call starts the same data again and only TarNext moves
// on.
int TarReadData(TarStream* stream, void* buffer, uint32_t size) {
    if (stream->remaining == 0) {
        if (!stream->described || stream->lastHeader != stream->position) {
            TarHeader header;
            const int code = TarReadHeader(stream, &header);
            if (code != kTarOk) return code;
        }
        const int code = TarSeek(stream, stream->dataStart);
        if (code != kTarOk) return code;
        stream->remaining = stream->memberSize;
    }
    // A request beyond the rest is refused whole, not shortened, and nothing is read.
    if (size > stream->remaining) return kTarFailure;
    const int code = ReadBytes(stream, buffer, size);
    if (code != kTarOk) return code;
    stream->remaining -= size;
    return stream->remaining == 0 ? TarSeek(stream, stream->lastHeader) : kTarOk;
}

int TarNext(TarStream* stream) {
    if (stream->remaining > 0) {
        // Leaves a member whose data was read in part.
        stream->remaining = 0;
        const int code = TarSeek(stream, stream->lastHeader);
        if (code != kTarOk) return code;
    }
    if (!stream->described || stream->lastHeader != stream->position) {
        TarHeader header;
        const int code = TarReadHeader(stream, &header);
        if (code != kTarOk) return code;
    }
    stream->described = false;
    // Data of 700 bytes starting at 512 takes two blocks, so the next header is at 512 + 1024 =
    // 1536.
    return TarSeek(stream, stream->dataStart + RoundUpToBlock(stream->memberSize));
}
