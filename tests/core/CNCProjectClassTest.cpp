/*
 * Pins down the byte layout of the project container and how its reads behave on good, cut and
 * altered data. A container is one buffer of records, each a 32-bit id, a 32-bit length that
 * counts its own 8-byte header, and a payload. Tests either write through the Add methods and read
 * back, or build records by hand with Record and Text and place them with Adopt. Reads search
 * forward from a cursor that Next moves behind the record last found, so the order of calls
 * matters in the sequential tests. Blocks handed out by GetBlob and GetCompressed come from the
 * tracked heap and belong to the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/core/ByteBlockChecksum.h"
#include "app/core/CNCProjectClass.h"
#include "app/core/TrackedHeap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first whatever the host's byte order, so 0x30000001 becomes 01 00 00 30.
void PutLE32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One record written by hand: id, length (payload + 8 unless given), payload.
Bytes Record(uint32_t id, const Bytes& payload, int64_t length = -1) {
    Bytes out;
    PutLE32(out, id);
    // A negative length means "work it out". The parameter is 64 bits wide so that a deliberately
    // bad length such as 0xFFFFFFF8 stays positive and is written as given.
    PutLE32(out, length < 0 ? uint32_t(payload.size() + 8) : uint32_t(length));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The NUL is part of the payload and counts in the record length: "ab" takes 3 bytes, giving a
// length of 11.
Bytes Text(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies the used bytes and leaves out the NUL behind them, so two containers can be compared by
// their records alone.
Bytes Contents(const CNCProjectClass& project) {
    if (!project.buffer) return {};
    return Bytes(project.buffer, project.buffer + project.used);
}

// Adopts bytes as a file read would: a tracked block with a NUL behind.
void Adopt(CNCProjectClass& project, const Bytes& bytes) {
    project.Clear();
    // The tracked heap is used because the container may later grow this block itself. One extra
    // byte holds the NUL, which used does not count.
    project.buffer = static_cast<char*>(TrackedAlloc(int(bytes.size() + 1)));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(project.buffer, bytes.data(), bytes.size());
    project.buffer[bytes.size()] = 0;
    project.used = int(bytes.size());
}

// Fixes the stored format byte by byte, so a change that still reads back its own output is caught
// when it would break existing data. The UTF-8 copy of a path carries the path's id plus
// 0x01000000: 0x20000001 is paired with 0x21000001, and 0x30000006 with 0x31000006.
TEST(CNCProjectClass, RecordsLaidOutExactlyAsWritten) {
    CNCProjectClass project;
    EXPECT_EQ(project.AddInt(0x10000001, -2), 1);
    EXPECT_EQ(project.AddDouble(0x70000002, 1.5), 1);
    EXPECT_EQ(project.AddString(0x20000002, "ab"), 1);
    EXPECT_EQ(project.AddBlob(0x40000003, "\x01\x02\x03", 3), 1);
    EXPECT_EQ(project.AddString(0x20000001, "C:\\b.gbr"), 1);
    EXPECT_EQ(project.AddString(0x30000006, "d/\xC3\xA9.gbr"), 1);
    const Bytes expected = Cat({
        {0x01, 0x00, 0x00, 0x10, 0x0C, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF},
        {0x02, 0x00, 0x00, 0x70, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},
        {0x02, 0x00, 0x00, 0x20, 0x0B, 0x00, 0x00, 0x00, 'a', 'b', 0x00},
        {0x03, 0x00, 0x00, 0x40, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
        // Pure ASCII path: UTF-8 copy first, then the plain one.
        Record(0x21000001, Text("C:\\b.gbr")),
        Record(0x20000001, Text("C:\\b.gbr")),
        // Non-ASCII path: the UTF-8 copy only.
        Record(0x31000006, Text("d/\xC3\xA9.gbr")),
    });
    EXPECT_EQ(Contents(project), expected);
    // The buffer keeps a NUL directly behind the last record, outside the used count.
    EXPECT_EQ(project.buffer[project.used], 0);
}

TEST(CNCProjectClass, EveryKindReadsBackAfterWriting) {
    CNCProjectClass project;
    const std::string gerber = "%FSLAX24Y24*%\n%MOIN*%\nX0Y0D02*\nX10000Y0D01*\nM02*\n";
    // Values that a detour through text or float would damage: a signed zero, a very small number,
    // a fraction without an exact binary form and an infinity.
    const double values[] = {0.0, -0.0, 1e-300, -123.456, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 5; ++i) project.AddDouble(0x70000010 + i, values[i]);
    project.AddInt(0x10000001, INT32_MIN);
    project.AddString(0x20000002, "Layer \xE9");  // 8-bit text outside paths is stored as it is
    project.AddString(0x20000003, "/home/\xE3\x83\x9C\xE3\x83\xBC\xE3\x83\x89/top.gbr");
    project.AddBlob(0x40000004, gerber.data(), int(gerber.size()));
    ASSERT_EQ(project.AddCompressed(0x30000001, gerber.data(), int(gerber.size())), 1);

    for (int i = 0; i < 5; ++i) {
        double v = 7;
        ASSERT_TRUE(project.FindDouble(0x70000010 + i, v));
        // Compares the bits, because -0.0 == 0.0 holds and a plain comparison would miss a lost
        // sign.
        EXPECT_EQ(std::memcmp(&v, &values[i], sizeof v), 0) << i;
    }
    EXPECT_EQ(project.GetInt(0x10000001, 0), INT32_MIN);
    char text[1041];
    ASSERT_TRUE(project.GetString(0x20000002, text, sizeof text));
    EXPECT_STREQ(text, "Layer \xE9");
    ASSERT_TRUE(project.GetString(0x20000003, text, sizeof text));
    EXPECT_STREQ(text, "/home/\xE3\x83\x9C\xE3\x83\xBC\xE3\x83\x89/top.gbr");
    char* block = nullptr;
    int count = 0;
    ASSERT_TRUE(project.GetBlob(0x40000004, &block, &count));
    EXPECT_EQ(std::string(block, count), gerber);
    // The caller owns the block and frees it before the pointer is reused for the next read;
    // otherwise the first block would leak.
    TrackedFree(&block);
    ASSERT_TRUE(project.GetCompressed(0x30000001, &block, &count));
    EXPECT_EQ(std::string(block, count), gerber);
    // The inflated block has a NUL behind its data too, not included in count, so text content can
    // be used as a C string.
    EXPECT_EQ(block[count], 0);
    TrackedFree(&block);
}

// The payload starts with four 32-bit fields: raw length, stream length, checksum of the stream,
// and zero. With the 8-byte record header, the stream therefore begins at offset 24. The checksum
// covers the compressed bytes, not the 5000 raw ones, so it can be tested before inflating.
TEST(CNCProjectClass, CompressedPayloadHeaderDescribesTheStream) {
    CNCProjectClass project;
    const std::string data(5000, 'G');
    ASSERT_EQ(project.AddCompressed(0x30000002, data.data(), int(data.size())), 1);
    const Bytes bytes = Contents(project);
    auto le32 = [&](size_t at) {
        // Bytes are promoted to int before shifting; the cast on the top byte keeps a value of
        // 0x80 or more from being shifted into the sign bit.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    };
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(le32(0), 0x30000002u);
    EXPECT_EQ(le32(4), bytes.size());
    EXPECT_EQ(le32(8), data.size());
    EXPECT_EQ(le32(12), bytes.size() - 24);
    EXPECT_EQ(le32(16), ByteBlockChecksum(bytes.data() + 24, bytes.size() - 24));
    EXPECT_EQ(le32(20), 0u);
}

// "abc" as one stored deflate block, then CRC-32 and length: a 16-byte stream.
Bytes AbcStream() {
    return {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00};
}

// Builds a consistent payload by default. Passing streamLength or checksum makes that one field
// disagree with the stream while the rest stays right, so a refusal can be traced to a single
// cause.
Bytes CompressedPayload(uint32_t rawLength, const Bytes& stream, int64_t streamLength = -1, int64_t checksum = -1) {
    Bytes out;
    PutLE32(out, rawLength);
    PutLE32(out, streamLength < 0 ? uint32_t(stream.size()) : uint32_t(streamLength));
    PutLE32(out, checksum < 0 ? ByteBlockChecksum(stream.data(), stream.size()) : uint32_t(checksum));
    PutLE32(out, 0);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

TEST(CNCProjectClass, CompressedRecordsAreCheckedBeforeAndWhileInflating) {
    const Bytes abc = AbcStream();
    Bytes altered = abc;
    altered[6] = 'B';
    struct Case {
        const char* what;
        Bytes payload;
        bool readable;
    };
    // The stated raw length is an upper bound, not an exact size: stating 100 for 3 bytes is
    // accepted, stating 2 is refused. The stated stream length must match exactly, so 15 fails for
    // the 16 bytes present. The altered stream keeps the checksum of the unaltered one, and an
    // 8-byte payload cannot hold the 16-byte header.
    const Case cases[] = {
        {"hand-written record", CompressedPayload(3, abc), true},
        {"header claims more than it holds", CompressedPayload(100, abc), true},
        {"one stream byte altered", CompressedPayload(3, altered, -1, ByteBlockChecksum(abc.data(), abc.size())),
         false},
        {"checksum wrong", CompressedPayload(3, abc, -1, 12345), false},
        {"stream length differs from payload", CompressedPayload(3, abc, 15), false},
        {"inflates to more than the header states", CompressedPayload(2, abc), false},
        {"claims more than any record may hold", CompressedPayload(0xFFFFFFFF, abc), false},
        {"payload shorter than its header", Bytes{3, 0, 0, 0, 0, 0, 0, 0}, false},
        {"empty payload", Bytes{}, false},
    };
    for (const Case& c : cases) {
        CNCProjectClass project;
        Adopt(project, Record(0x30000001, c.payload));
        char* block = nullptr;
        int count = -1;
        EXPECT_EQ(project.GetCompressed(0x30000001, &block, &count), c.readable) << c.what;
        if (c.readable) {
            // Even where the header states 100, count must be the 3 bytes really produced.
            EXPECT_EQ(std::string(block, count), "abc");
            TrackedFree(&block);
        } else {
            // A refused read leaves the pointer null, so the caller has nothing to free.
            EXPECT_EQ(block, nullptr) << c.what;
        }
    }
}

// An add that returns 0 must leave the container byte for byte as it was. This matters most for
// paths, which can take two records: the text has to be checked before the first is written, or a
// lone copy would remain.
TEST(CNCProjectClass, RefusedAddsWriteNothing) {
    CNCProjectClass project;
    project.AddInt(0x10000001, 1);
    const Bytes before = Contents(project);
    EXPECT_EQ(project.AddBlob(0x40000001, nullptr, 4), 0);
    EXPECT_EQ(project.AddBlob(0x40000001, "x", 0), 0);
    EXPECT_EQ(project.AddBlob(0x40000001, "x", -1), 0);
    EXPECT_EQ(project.AddString(0x20000002, ""), 0);
    EXPECT_EQ(project.AddString(0x20000002, nullptr), 0);
    EXPECT_EQ(project.AddCompressed(0x30000001, nullptr, 10), 0);
    EXPECT_EQ(project.AddCompressed(0x30000001, "x", 0), 0);
    const char* invalidPaths[] = {
        "\xC0\xAF.gbr",          // overlong '/'
        "\xED\xA0\x80.gbr",      // surrogate
        "\xF4\x90\x80\x80.gbr",  // above U+10FFFF
        "caf\xE9.gbr",           // 8-bit text, not UTF-8
        "cut\xE2\x82",           // sequence cut short
    };
    for (const char* path : invalidPaths) EXPECT_EQ(project.AddString(0x20000001, path), 0) << path;
    EXPECT_EQ(Contents(project), before);
}

TEST(CNCProjectClass, PathReadsPreferTheUtf8Copy) {
    struct Case {
        const char* what;
        Bytes records;
        bool ok;
        const char* text;
    };
    // The UTF-8 copy decides wherever it stands in the sequence. If it is present but malformed
    // the read fails, rather than quietly returning a plain copy that may name another file. With
    // the plain copy alone, its 8-bit text is converted, so E9 comes back as C3 A9.
    const Case cases[] = {
        {"older file: ANSI copy only", Record(0x20000001, Text("C:\\caf\xE9.gbr")), true, "C:\\caf\xC3\xA9.gbr"},
        {"UTF-8 copy wins over the plain one",
         Cat({Record(0x20000001, Text("plain.gbr")), Record(0x21000001, Text("\xC3\xA9.gbr"))}), true, "\xC3\xA9.gbr"},
        {"unusable UTF-8 copy is not passed over",
         Cat({Record(0x21000001, Text("caf\xE9.gbr")), Record(0x20000001, Text("cafe.gbr"))}), false, ""},
        {"ANSI byte without a character", Record(0x20000001, Text("a\x81.gbr")), false, ""},
        {"no NUL in the payload", Record(0x21000001, Bytes{'a', 'b'}), false, ""},
        {"empty payload", Record(0x21000001, Bytes{}), false, ""},
        {"absent", Record(0x20000002, Text("x")), false, ""},
    };
    for (const Case& c : cases) {
        CNCProjectClass project;
        Adopt(project, c.records);
        // Starts with text in it so that a failed read is seen to empty the buffer, not merely to
        // leave it alone.
        char out[64] = "junk";
        EXPECT_EQ(project.GetString(0x20000001, out, sizeof out), c.ok) << c.what;
        EXPECT_STREQ(out, c.text) << c.what;
    }
}

// A shortened description is still useful, but a shortened path would name a different file, so
// the two kinds are treated differently when the buffer is small.
TEST(CNCProjectClass, TextsAreCutOrRefusedByBufferSize) {
    CNCProjectClass project;
    project.AddString(0x20000002, "abcdefgh");
    project.AddString(0x20000001, "/a/b/c.gbr");
    char out[5];
    EXPECT_TRUE(project.GetString(0x20000002, out, sizeof out));  // plain text: cut, still found
    EXPECT_STREQ(out, "abcd");
    EXPECT_FALSE(project.GetString(0x20000001, out, sizeof out));  // path: never cut
    EXPECT_STREQ(out, "");
    // Exactly enough for the path: 10 characters and the NUL.
    char big[11];
    EXPECT_TRUE(project.GetString(0x20000001, big, sizeof big));
    EXPECT_FALSE(project.GetString(0x20000001, nullptr, 10));
    EXPECT_FALSE(project.GetString(0x20000001, big, 0));
}

// Follows two positions: the cursor, where searches begin, and lastEnd, the end of the record last
// found. A search updates lastEnd and leaves the cursor alone; Next then copies lastEnd into the
// cursor.
TEST(CNCProjectClass, SearchesStartAtTheCursorAndTakeTheFirstMatch) {
    CNCProjectClass project;
    project.AddInt(0x10000001, 1);  // record 0..12
    project.AddInt(0x10000002, 2);  // 12..24
    project.AddInt(0x10000001, 3);  // 24..36
    EXPECT_EQ(project.GetInt(0x10000001, 0), 1);
    // The result is the offset of the payload, so the record at 0 gives 8. The earlier read did
    // not move the cursor, which is why the same record is found again.
    EXPECT_EQ(project.FindRecord(0x10000001), 8);
    EXPECT_EQ(project.PeekId(), 0x10000001u);
    project.Next();  // behind the record last found
    EXPECT_EQ(project.Cursor(), 12);
    EXPECT_EQ(project.PeekId(), 0x10000002u);
    // The cursor is at 12 now, so the first record with this id is out of reach and the one at 24
    // answers.
    EXPECT_EQ(project.GetInt(0x10000001, 0), 3);
    EXPECT_EQ(project.FindRecord(0x10000099), -1);
    project.Next();  // the failed search left lastEnd behind the second 0x10000001
    EXPECT_EQ(project.Cursor(), 36);
    EXPECT_EQ(project.PeekId(), 0u);
    // Searches do not wrap round: the record at 12 lies before the cursor, so the default is
    // returned.
    EXPECT_EQ(project.GetInt(0x10000002, -7), -7);

    project.Clear();  // cursor and lastEnd stay
    EXPECT_EQ(project.Cursor(), 36);
    // Without a buffer the answer is 0, not -1. Payload offsets start at 8, so neither value can
    // be mistaken for a match.
    EXPECT_EQ(project.FindRecord(0x10000001), 0);
    EXPECT_EQ(project.PeekId(), 0u);
    project.Next();
    EXPECT_EQ(project.Cursor(), 36);
}

TEST(CNCProjectClass, DamagedRecordsAreNeverReturned) {
    const Bytes good = Record(0x10000001, {7, 0, 0, 0});
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t peek;  // PeekId at offset 0
    };
    // A length under 8 cannot cover its own header, and following a length of 0 would keep the
    // search in one place forever; both stop it before the good record behind. The length 13
    // exceeds the 12 bytes present. The record with a 2-byte payload is well formed as a record,
    // so PeekId shows its id although no int can be read from it.
    const Case cases[] = {
        {"length below 8 ends the search", Cat({Record(0x10000005, {}, 4), good}), 0},
        {"length 0", Cat({Record(0x10000001, {}, 0), good}), 0},
        {"length past the end", Record(0x10000001, {7, 0, 0, 0}, 13), 0},
        {"length that overflows 32-bit offsets", Record(0x10000001, {7, 0, 0, 0}, 0xFFFFFFF8), 0},
        {"int record too short for its value", Record(0x10000001, {7, 0}), 0x10000001},
        {"header cut short", Bytes{0x01, 0x00, 0x00, 0x10, 0x0C}, 0},
    };
    for (const Case& c : cases) {
        CNCProjectClass project;
        Adopt(project, c.bytes);
        int32_t value = -1;
        EXPECT_FALSE(project.FindInt(0x10000001, value)) << c.what;
        EXPECT_EQ(project.GetInt(0x10000001, -5), -5) << c.what;
        double d;
        EXPECT_FALSE(project.FindDouble(0x10000001, d)) << c.what;
        EXPECT_EQ(project.PeekId(), c.peek) << c.what;
    }
    // Records before a damaged one stay readable.
    CNCProjectClass project;
    Adopt(project, Cat({good, Record(0x10000002, {}, 3), Record(0x10000003, {1, 0, 0, 0})}));
    EXPECT_EQ(project.GetInt(0x10000001, 0), 7);
    // The length of 3 hides where the next record starts, so the intact one behind it is
    // unreachable and the default comes back.
    EXPECT_EQ(project.GetInt(0x10000003, 0), 0);
}

// A container of every kind cut at every byte: each record lying whole
// before the cut is found with the value written, none reaching past it is
// found.  And a compressed record with any one byte changed hands out the
// bytes stored or nothing: never other bytes.
TEST(CNCProjectClass, EveryCutKeepsTheWholeRecordsAndAChangedCompressedRecordGivesNothingElse) {
    std::string stored;
    // The multiplier varies the numbers from line to line while keeping the text the same on each
    // run.
    for (int i = 0; i < 300; ++i) stored += "line " + std::to_string(i * 7919 % 1000) + "\n";
    CNCProjectClass written;
    ASSERT_TRUE(written.AddInt(0x10000001, -123456));
    ASSERT_TRUE(written.AddDouble(0x70000002, 2.718281828459045));
    ASSERT_TRUE(written.AddString(0x20000005, "a description"));
    ASSERT_TRUE(written.AddString(0x20000001, "boards/top.gbr"));  // a path: two records
    ASSERT_TRUE(written.AddCompressed(0x30000001, stored.data(), static_cast<int>(stored.size())));
    ASSERT_TRUE(written.AddInt(0x10000009, 99));
    const Bytes bytes = Contents(written);
    // Where each record ends, by the layout the records were written in.
    const size_t compressedLength = bytes.size() - 12 - (12 + 16 + 22 + 23 + 23);
    // Lengths are 8 plus the payload: int 12, double 16, "a description" with its NUL 22, and each
    // copy of the path 23. They add up to 96, where the compressed record starts; its size depends
    // on the compressor, so it is what remains after taking off those 96 and the final 12.
    const size_t ends[] = {12, 28, 50, 73, 96, 96 + compressedLength, bytes.size()};
    ASSERT_EQ(ends[6], ends[5] + 12);

    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        CNCProjectClass project;
        Adopt(project, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Declared afresh for each cut, so a value read at an earlier cut cannot pass for a result
        // of this one.
        int32_t i = 0;
        double d = 0;
        char text[64] = {};
        char* block = nullptr;
        int count = 0;
        EXPECT_EQ(project.FindInt(0x10000001, i) && i == -123456, cut >= ends[0]) << cut;
        EXPECT_EQ(project.FindDouble(0x70000002, d) && d == 2.718281828459045, cut >= ends[1]) << cut;
        EXPECT_EQ(project.GetString(0x20000005, text, sizeof text) && std::string(text) == "a description",
                  cut >= ends[2])
            << cut;
        // A path is read from its UTF-8 copy, the first of its two records.
        EXPECT_EQ(project.GetString(0x20000001, text, sizeof text) && std::string(text) == "boards/top.gbr",
                  cut >= ends[3])
            << cut;
        const bool inflated = project.GetCompressed(0x30000001, &block, &count);
        EXPECT_EQ(inflated && std::string(block, static_cast<size_t>(count)) == stored, cut >= ends[5]) << cut;
        // The check above would also pass if a cut record were handed out with wrong bytes; this
        // one demands that it is not handed out at all.
        EXPECT_EQ(inflated, cut >= ends[5]) << cut;
        TrackedFree(&block);
        EXPECT_EQ(project.FindInt(0x10000009, i) && i == 99, cut >= ends[6]) << cut;
    }

    // Covers the whole compressed record, headers included. Success is allowed because some
    // changes do no harm, such as a raw length raised above the true one; what counts is that any
    // bytes returned are the stored ones.
    for (size_t at = ends[4]; at < ends[5]; ++at) {
        for (const uint8_t flip : {0x01, 0x80}) {
            Bytes changed = bytes;
            changed[at] ^= flip;
            CNCProjectClass project;
            Adopt(project, changed);
            char* block = nullptr;
            int count = 0;
            if (project.GetCompressed(0x30000001, &block, &count)) {
                EXPECT_EQ(std::string(block, static_cast<size_t>(count)), stored)
                    << "byte " << at << " ^ " << int(flip);
            }
            TrackedFree(&block);
        }
    }
}

TEST(CNCProjectClass, ShortRecordIsPassedOverByASequentialReader) {
    CNCProjectClass project;
    Adopt(project, Cat({Record(0x70000001, {1, 2, 3}), Record(0x10000002, {9, 0, 0, 0})}));
    ASSERT_EQ(project.PeekId(), 0x70000001u);
    double d;
    EXPECT_FALSE(project.FindDouble(0x70000001, d));
    // The failed FindDouble still matched the id and set lastEnd to 11, the end of the short
    // record. Next can therefore step over it instead of leaving a sequential reader stuck.
    project.Next();
    EXPECT_EQ(project.PeekId(), 0x10000002u);
}

TEST(CNCProjectClass, NestedSequenceIsOpenedThroughItsBlob) {
    CNCProjectClass inner;
    inner.AddDouble(0x70000001, 2.5);
    inner.AddString(0x20000001, "/x/top.gtl");
    CNCProjectClass outer;
    outer.AddInt(0x10000001, 4);
    outer.AddBlob(0x40000002, inner.buffer, inner.used);

    CNCProjectClass opened;
    // The blob is read straight into the members of another container, which takes over the block.
    // This works because GetBlob delivers what a container expects: a tracked block, its size and
    // a NUL behind.
    ASSERT_TRUE(outer.GetBlob(0x40000002, &opened.buffer, &opened.used));
    EXPECT_EQ(opened.used, inner.used);
    EXPECT_EQ(opened.buffer[opened.used], 0);
    char path[32];
    ASSERT_TRUE(opened.GetString(0x20000001, path, sizeof path));  // any order inside
    EXPECT_STREQ(path, "/x/top.gtl");
    EXPECT_EQ(opened.GetDouble(0x70000001, 0), 2.5);
    EXPECT_EQ(opened.AddInt(0x10000009, 1), 1);  // an adopted block can still grow
    EXPECT_EQ(opened.GetInt(0x10000009, 0), 1);
}

TEST(CNCProjectClass, IsPathStringIdKnowsExactlyFiveIds) {
    const uint32_t paths[] = {0x20000001, 0x20000003, 0x20000004, 0x20000007, 0x30000006};
    for (uint32_t id : paths) EXPECT_TRUE(CNCProjectClass::IsPathStringId(id)) << std::hex << id;
    // Near misses: 0x21000001 is the id of a path's UTF-8 copy but not itself a path id, and
    // 0x20000006 differs from the listed 0x30000006 in its top digit alone, so the whole id has to
    // be compared.
    const uint32_t others[] = {0x20000002, 0x21000001, 0x30000001, 0x20000006, 0x10000001};
    for (uint32_t id : others) EXPECT_FALSE(CNCProjectClass::IsPathStringId(id)) << std::hex << id;
}

}  // namespace
