/*
 * Builds and reads a flat run of tagged records in one growable block. The typed Add methods turn
 * their value into little-endian bytes and hand them to AppendRecord, the one place that grows the
 * block and moves used forward. The typed getters go through Search, which walks from record to
 * record starting at cursor_ and notes in lastEnd_ where the hit ends; they then test the payload
 * length before reading. Reading in sequence takes PeekId, then a getter, then Next, because
 * neither PeekId nor a getter moves cursor_, and PeekId leaves lastEnd_ alone too.
 */
#include "app/core/CNCProjectClass.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "app/core/ByteBlockChecksum.h"
#include "app/core/TGZip32.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "platform/AnsiCodePage.h"

namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kCompressedHeaderSize = 16;
constexpr uint32_t kFirstBlockSpare = 4096;
// Must stay at least 1: AppendRecord writes a NUL at buffer[used], one byte behind the last
// record.
constexpr uint32_t kReserveSpare = 16;

void PutLE32(char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

// Reads byte by byte because records have no padding and may start at odd offsets. The unsigned
// view keeps bytes from 0x80 up from being sign-extended into the higher ones.
uint32_t GetLE32(const char* in) {
    const auto* b = reinterpret_cast<const uint8_t*>(in);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool IsPureAscii(const char* text) {
    for (; *text; ++text)
        if (static_cast<uint8_t>(*text) >= 0x80) return false;
    return true;
}

}  // namespace

CNCProjectClass::CNCProjectClass(int initialCursor) : cursor_(initialCursor) {}

CNCProjectClass::~CNCProjectClass() {
    Clear();
}

int CNCProjectClass::Clear() {
    TrackedFree(&buffer);
    used = 0;
    return 1;
}

bool CNCProjectClass::IsPathStringId(uint32_t id) {
    switch (id) {
        case 0x20000001:
        case 0x20000003:
        case 0x20000004:
        case 0x20000007:
        case 0x30000006:
            return true;
        default:
            return false;
    }
}

// Writes one whole record (header and both payload parts) or nothing: room
// for all of it is made first.  The first block gets 4 KiB to spare; later
// growth follows the tracked heap's rule.
int CNCProjectClass::AppendRecord(uint32_t id, const void* first, uint32_t firstCount, const void* second,
                                  uint32_t secondCount) {
    if (used < 0) return 0;
    const uint64_t length = uint64_t(kHeaderSize) + firstCount + secondCount;
    const uint64_t end = uint64_t(used) + length;
    // The sum is formed in 64 bits and tested before any narrowing, so the casts to int and
    // unsigned below cannot overflow.
    if (end + kFirstBlockSpare + kTrackedSpareBytes > INT32_MAX) return 0;
    if (!buffer) {
        buffer = static_cast<char*>(TrackedAlloc(static_cast<int>(end + kFirstBlockSpare)));
        if (!buffer) return 0;
    } else {
        void* grown = TrackedReserve(buffer, static_cast<unsigned>(end + kReserveSpare));
        if (!grown) return 0;
        buffer = static_cast<char*>(grown);
    }
    char* at = buffer + used;
    PutLE32(at, id);
    // The stored length counts the header, so an int32 record states 12 and a double record 16.
    PutLE32(at + 4, static_cast<uint32_t>(length));
    if (firstCount) std::memcpy(at + kHeaderSize, first, firstCount);
    if (secondCount) std::memcpy(at + kHeaderSize + firstCount, second, secondCount);
    // used moves only after the whole record is in place; the NUL behind it is not counted and is
    // overwritten by the next record.
    used = static_cast<int>(end);
    buffer[used] = 0;
    return 1;
}

int CNCProjectClass::AddInt(uint32_t id, int32_t value) {
    char bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(value));
    return AppendRecord(id, bytes, sizeof bytes, nullptr, 0);
}

// The low half goes first: 1.0 has the bits 0x3FF0000000000000 and is stored as six zero bytes,
// then F0 3F.
int CNCProjectClass::AddDouble(uint32_t id, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    PutLE32(bytes, static_cast<uint32_t>(bits));
    PutLE32(bytes + 4, static_cast<uint32_t>(bits >> 32));
    return AppendRecord(id, bytes, sizeof bytes, nullptr, 0);
}

int CNCProjectClass::AddBlob(uint32_t id, const void* data, int count) {
    if (!data || count <= 0) return 0;
    return AppendRecord(id, data, static_cast<uint32_t>(count), nullptr, 0);
}

// The terminating NUL is part of the payload. For a path id the UTF-8 record comes first: "abc"
// under 0x20000001 becomes a 12-byte record 0x21000001 followed by a 12-byte record 0x20000001,
// while a path with other than ASCII characters gets only the first of them.
int CNCProjectClass::AddString(uint32_t id, const char* text) {
    if (!text || !*text) return 0;
    const size_t length = std::strlen(text);
    if (length >= INT32_MAX) return 0;
    const int count = static_cast<int>(length + 1);
    if (!IsPathStringId(id)) return AddBlob(id, text, count);
    if (!IsValidUtf8(text)) return 0;
    if (!AddBlob(id | kUtf8PathBit, text, count)) return 0;
    if (!IsPureAscii(text)) return 1;
    return AddBlob(id, text, count);
}

int CNCProjectClass::AddCompressed(uint32_t id, const void* data, int count) {
    if (!data || count <= 0) return 0;
    void* stream = nullptr;
    uint32_t streamLength = 0;
    if (!GZipCompress(data, static_cast<uint32_t>(count), &stream, &streamLength)) return 0;
    char header[kCompressedHeaderSize];
    PutLE32(header, static_cast<uint32_t>(count));
    PutLE32(header + 4, streamLength);
    PutLE32(header + 8, ByteBlockChecksum(stream, streamLength));
    PutLE32(header + 12, 0);
    // Passing header and stream as two parts makes them one record without joining them in a
    // temporary block. The stream is freed below whether or not the append succeeded.
    const int added = AppendRecord(id, header, sizeof header, stream, streamLength);
    TrackedFree(&stream);
    return added;
}

// The first record with the id at or after the cursor.  A record that lies
// wholly inside the buffer is found (and lastEnd moves behind it) whatever its
// payload; the caller decides whether the payload is long enough.
bool CNCProjectClass::Search(uint32_t id, Found& found) {
    if (!buffer || cursor_ < 0 || used < 0) return false;
    const int64_t end = used;
    int64_t offset = cursor_;
    while (offset + kHeaderSize <= end) {
        const uint32_t recordId = GetLE32(buffer + offset);
        const uint32_t length = GetLE32(buffer + offset + 4);
        // A length of 0 would keep the walk on the same record for good, so anything below the
        // header size ends it.
        if (length < kHeaderSize) return false;
        if (recordId == id) {
            if (offset + int64_t(length) > end) return false;
            lastEnd_ = static_cast<int>(offset + length);
            found.payload = offset + kHeaderSize;
            found.length = length - kHeaderSize;
            return true;
        }
        // The 64-bit offset cannot wrap: a stated length of 0xFFFFFFFF carries it past end and the
        // loop stops.
        offset += length;
    }
    return false;
}

// A payload offset is at least 8, since the header lies before it, so 0 can stand for the absent
// buffer.
int CNCProjectClass::FindRecord(uint32_t id) {
    if (!buffer) return 0;
    Found found;
    return Search(id, found) ? static_cast<int>(found.payload) : -1;
}

// A payload longer than 4 bytes is accepted and its first 4 are read. One that is too short gives
// false, yet lastEnd_ has already moved behind that record.
bool CNCProjectClass::FindInt(uint32_t id, int32_t& value) {
    Found found;
    if (!Search(id, found) || found.length < 4) return false;
    value = static_cast<int32_t>(GetLE32(buffer + found.payload));
    return true;
}

int32_t CNCProjectClass::GetInt(uint32_t id, int32_t defaultValue) {
    int32_t value;
    return FindInt(id, value) ? value : defaultValue;
}

bool CNCProjectClass::FindDouble(uint32_t id, double& value) {
    Found found;
    if (!Search(id, found) || found.length < 8) return false;
    const uint64_t bits = uint64_t(GetLE32(buffer + found.payload)) | uint64_t(GetLE32(buffer + found.payload + 4))
                                                                          << 32;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

double CNCProjectClass::GetDouble(uint32_t id, double defaultValue) {
    double value;
    return FindDouble(id, value) ? value : defaultValue;
}

// The copy has 4 bytes to spare behind the payload, set to 0, so a container
// that adopts it keeps a NUL behind its records.
bool CNCProjectClass::GetBlob(uint32_t id, char** block, int* count) {
    if (!block) return false;
    Found found;
    if (!Search(id, found)) return false;
    // The payload is at least 8 bytes shorter than used, so adding 4 still fits an int.
    char* copy = static_cast<char*>(TrackedAlloc(static_cast<int>(found.length + 4)));
    if (!copy) return false;
    std::memcpy(copy, buffer + found.payload, found.length);
    std::memset(copy + found.length, 0, 4);
    *block = copy;
    if (count) *count = static_cast<int>(found.length);
    return true;
}

// The last payload byte is taken as the terminator whatever it holds: a 4-byte payload "abcd"
// without a NUL reads as "abc". A text too long for out is cut, so "abc" read with outSize 3 gives
// "ab".
bool CNCProjectClass::GetString(uint32_t id, char* out, int outSize) {
    if (IsPathStringId(id)) return GetPathString(id, out, outSize);
    Found found;
    if (!out || outSize <= 0 || !Search(id, found) || found.length < 1) return false;
    // At most min(payload, size) - 1 bytes, stopping at a NUL.
    const int64_t limit = std::min<int64_t>(found.length, outSize) - 1;
    const char* text = buffer + found.payload;
    int64_t n = 0;
    while (n < limit && text[n]) ++n;
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = 0;
    return true;
}

// Prefers the UTF-8 record and falls back to the plain one, whose text is converted from the ANSI
// code page. When the UTF-8 record is taken, lastEnd_ stands behind it, so Next leads to the plain
// copy if AddString wrote one.
bool CNCProjectClass::GetPathString(uint32_t id, char* out, int outSize) {
    if (!out || outSize <= 0) return false;
    out[0] = 0;
    Found found;
    const bool utf8 = Search(id | kUtf8PathBit, found);
    if (!utf8 && !Search(id, found)) return false;
    const char* text = buffer + found.payload;
    // The calls below read up to a NUL, so one must lie inside the payload or they would run on
    // into the next record.
    if (found.length == 0 || !std::memchr(text, 0, found.length)) return false;
    if (utf8) return CopyUtf8Checked(text, out, outSize);
    std::string converted;
    if (!CodePageToUtf8(text, mivra::platform::CP_ACP, converted)) {
        out[0] = 0;
        return false;
    }
    return CopyUtf8Checked(converted.c_str(), out, outSize);
}

bool CNCProjectClass::GetCompressed(uint32_t id, char** block, int* count) {
    if (!block || !count) return false;
    Found found;
    if (!Search(id, found) || found.length < kCompressedHeaderSize) return false;
    const char* header = buffer + found.payload;
    const uint32_t rawLength = GetLE32(header);
    const uint32_t streamLength = GetLE32(header + 4);
    const uint32_t checksum = GetLE32(header + 8);
    // The stream must fill the rest of the payload exactly: with a 100-byte stream the payload is
    // 116 bytes and the record 124. Length, size limit and checksum are all tested before
    // inflating, and the outputs are set only after that succeeded.
    if (streamLength != found.length - kCompressedHeaderSize) return false;
    if (rawLength > kGZipOutputLimit) return false;
    const char* stream = header + kCompressedHeaderSize;
    if (ByteBlockChecksum(stream, streamLength) != checksum) return false;
    void* output = nullptr;
    uint32_t outputLength = 0;
    if (!GZipDecompress(stream, streamLength, &output, &outputLength, rawLength)) return false;
    *block = static_cast<char*>(output);
    *count = static_cast<int>(outputLength);
    return true;
}

// 0 also for a record that runs past `used`: no search would return it, so a
// reader walking by PeekId and Next stops there instead of standing still.
uint32_t CNCProjectClass::PeekId() const {
    if (!buffer || cursor_ < 0 || used < 0) return 0;
    const int64_t offset = cursor_;
    if (offset + kHeaderSize > int64_t(used)) return 0;
    const uint32_t length = GetLE32(buffer + offset + 4);
    if (length < kHeaderSize || offset + int64_t(length) > int64_t(used)) return 0;
    return GetLE32(buffer + offset);
}
