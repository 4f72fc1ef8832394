// The tar reader over archives in memory: results and moves of the member
// walk, and whole names and sizes from the ustar prefix, GNU long-name
// records and pax headers.  Archives of GNU tar and bsdtar are read against
// their own listing and extraction in ArchiveReferenceTest.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/odbpp/MemoryTar.h"

namespace mivra::test {
namespace {

// Walks tar archives built in memory and checks the result code, the header fields and the stream
// position after each step. Reading a header leaves the position where it was, reading data to its
// end returns there, and TarNext alone moves on to the next member. Extension records that carry a
// long name or a size belong to the member behind them, so the walk treats both as one entry. A
// TarWalk keeps the bytes, the stream over them and the last header together, because the stream
// goes on using the bytes after it is opened.
struct TarWalk {
    MemoryTar tar;
    TarStream stream;
    TarHeader header;
    // The bytes must be in place before the stream is opened over them. TarClose later marks this
    // same tar as closed, so tar has to live as long as the stream.
    explicit TarWalk(std::vector<uint8_t> bytes) {
        tar.bytes = std::move(bytes);
        OpenMemoryTar(stream, tar);
    }
    int Header() { return TarReadHeader(&stream, &header); }
};

// Layout: a 512-byte header, the data padded to whole 512-byte blocks, then the end of the
// archive.
std::vector<uint8_t> OneMember(const std::string& name, const std::string& data) {
    std::vector<uint8_t> bytes;
    AppendMember(bytes, name, data);
    AppendEnd(bytes);
    return bytes;
}

// Positions are byte offsets into the archive. Each block below starts a new archive, so they
// count from 0.
TEST(TarReader, WalkResultsAndMoves) {
    {
        // A single zero block is enough to report the end, and the position stays on it.
        TarWalk walk(std::vector<uint8_t>(512, 0));  // one all-zero block
        EXPECT_EQ(walk.Header(), kTarNullRecord);
        EXPECT_EQ(walk.stream.position, 0u);
    }
    {
        TarWalk walk(OneMember("empty", ""));
        ASSERT_EQ(walk.Header(), kTarOk);
        EXPECT_EQ(walk.header.size, 0u);
        EXPECT_EQ(walk.stream.position, 0u);  // the header is read without moving past it
        EXPECT_EQ(TarNext(&walk.stream), kTarOk);
        EXPECT_EQ(walk.stream.position, 512u);
        EXPECT_EQ(walk.Header(), kTarNullRecord);
    }
    {
        // One byte more than a block: the data takes two blocks, 1024 bytes, so the next header is
        // at 512 + 1024 = 1536.
        const std::string data(513, 'd');
        TarWalk walk(OneMember("f513", data));
        ASSERT_EQ(walk.Header(), kTarOk);
        EXPECT_EQ(walk.header.size, 513u);
        EXPECT_EQ(TarNext(&walk.stream), kTarOk);
        EXPECT_EQ(walk.stream.position, 512u + 1024u);
        // Read in two pieces, the data ends back at its header.
        TarWalk again(OneMember("f513", data));
        ASSERT_EQ(again.Header(), kTarOk);
        std::string got(513, '\0');
        // The first piece leaves the read inside the member, and the second must continue at byte
        // 500 of the data. TarNext then still has the whole member to skip.
        EXPECT_EQ(TarReadData(&again.stream, got.data(), 500), kTarOk);
        EXPECT_EQ(TarReadData(&again.stream, got.data() + 500, 13), kTarOk);
        EXPECT_EQ(got, data);
        EXPECT_EQ(again.stream.position, 0u);
        EXPECT_EQ(TarNext(&again.stream), kTarOk);
        EXPECT_EQ(again.stream.position, 1536u);
        // More than the member holds is refused.
        TarWalk over(OneMember("f513", data));
        ASSERT_EQ(over.Header(), kTarOk);
        EXPECT_EQ(TarReadData(&over.stream, got.data(), 514), kTarFailure);
    }
    // Flipping the lowest bit changes the byte sum by one, so the stored checksum no longer fits.
    // The offsets run from the first to the last byte of the header and leave out the checksum
    // field itself, bytes 148 to 155.
    for (size_t offset : {0u, 100u, 124u, 147u, 156u, 300u, 511u}) {
        std::vector<uint8_t> bytes = OneMember("name", "data");
        bytes[offset] ^= 0x01;
        TarWalk walk(bytes);
        EXPECT_EQ(walk.Header(), kTarBadChecksum) << "altered byte " << offset;
    }
    {
        std::vector<uint8_t> bytes = OneMember("cut", std::string(1000, 'c'));
        // The header promises 1000 bytes and 600 are there. Running out of input gives
        // kTarCannotRead, while asking for more than the member holds gives kTarFailure.
        bytes.resize(512 + 600);
        TarWalk walk(bytes);
        ASSERT_EQ(walk.Header(), kTarOk);
        std::string got(1000, '\0');
        EXPECT_EQ(TarReadData(&walk.stream, got.data(), 1000), kTarCannotRead);
        // A header cut short.
        TarWalk header(std::vector<uint8_t>(300, 1));
        // With 300 of 512 bytes there is no full block to sum, so the result is a read error and
        // not a bad checksum.
        EXPECT_EQ(header.Header(), kTarCannotRead);
    }
    {
        // A partly read member is left for the next.
        std::vector<uint8_t> bytes;
        AppendMember(bytes, "first", std::string(2000, 'a'));
        AppendMember(bytes, "second", "b");
        AppendEnd(bytes);
        TarWalk walk(bytes);
        ASSERT_EQ(walk.Header(), kTarOk);
        // Ten of 2000 bytes are read, so the stream stands in the middle of the data. TarNext must
        // work from the member's header and size, not from the bytes read, to land on the second
        // header at 512 + 2048 = 2560.
        char piece[10];
        ASSERT_EQ(TarReadData(&walk.stream, piece, 10), kTarOk);
        ASSERT_EQ(TarNext(&walk.stream), kTarOk);
        ASSERT_EQ(walk.Header(), kTarOk);
        EXPECT_STREQ(walk.header.name, "second");
        EXPECT_EQ(TarClose(&walk.stream), kTarOk);
        EXPECT_TRUE(walk.tar.closed);
    }
}

// The name and size are compared for kTarOk results alone; the failing cases leave them empty and
// 0.
struct MemberNameCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    std::string name;
    uint32_t size;
};

// The data follows the last header and is not checked against the size declared there, so a header
// can announce gigabytes that the archive does not contain.
std::vector<uint8_t> Archive(std::initializer_list<TarBlock> headers, const std::string& data = "") {
    std::vector<uint8_t> bytes;
    for (const TarBlock& block : headers) AppendBlock(bytes, block);
    AppendData(bytes, data);
    AppendEnd(bytes);
    return bytes;
}

// Puts one extension record before a member. Pax records get the same GNU name and layout as long
// names, so the reader has to recognise them by the type byte.
std::vector<uint8_t> WithRecord(char type, const std::string& recordData, const TarBlock& member,
                                const std::string& memberData = "") {
    std::vector<uint8_t> bytes;
    AppendBlock(bytes, MakeTarHeader("././@LongLink", recordData.size(), type, TarLayout::Gnu));
    AppendData(bytes, recordData);
    AppendBlock(bytes, member);
    AppendData(bytes, memberData);
    AppendEnd(bytes);
    return bytes;
}

TEST(TarReader, WholeNamesAndSizes) {
    const std::string full(100, 'n');  // fills the name field without a terminator
    // 280 characters, more than the 256 that a ustar prefix, a slash and the name field can hold
    // together, so it has to come from an extension record.
    const std::string longName = std::string(120, 'a') + "/" + std::string(150, 'b') + "/features";
    TarBlock base256 = MakeTarHeader("big", 0);
    // The high bit of the first size byte marks a binary number, here with the value 1. So small a
    // size is still refused, which shows that the encoding is the reason.
    base256.bytes[124] = 0x80;
    base256.bytes[135] = 0x01;
    // The checksum has to be renewed after the edit, or the case would end in kTarBadChecksum
    // instead.
    base256.Finish();
    TarBlock gnuWithPrefixBytes = MakeTarHeader("file", 0, '0', TarLayout::Gnu);
    // GNU keeps times there, not a prefix.
    gnuWithPrefixBytes.Field(345, 12, "14000000000");
    gnuWithPrefixBytes.Finish();

    std::vector<MemberNameCase> cases;
    cases.push_back({"100-byte name field", Archive({MakeTarHeader(full, 0)}), kTarOk, full, 0});
    cases.push_back({"ustar prefix",
                     Archive({MakeTarHeader("layers/top/features", 0, '0', TarLayout::Ustar, "job/steps/pcb")}), kTarOk,
                     "job/steps/pcb/layers/top/features", 0});
    cases.push_back({"GNU layout has no prefix", Archive({gnuWithPrefixBytes}), kTarOk, "file", 0});
    // The terminating zero is part of the record's data and size but must not show up in the name.
    cases.push_back({"GNU long name",
                     WithRecord('L', longName + '\0', MakeTarHeader("cut", 3, '0', TarLayout::Gnu), "ccc"), kTarOk,
                     longName, 3});
    // The pax size of 700 replaces the 0 in the member's header, and the mtime record is passed
    // over.
    cases.push_back(
        {"pax path and size",
         WithRecord('x', PaxRecord("mtime", "1700000000.5") + PaxRecord("path", longName) + PaxRecord("size", "700"),
                    MakeTarHeader("cut", 0), std::string(700, 'p')),
         kTarOk, longName, 700});
    cases.push_back({"pax global header is read past",
                     WithRecord('g', PaxRecord("comment", "x"), MakeTarHeader("g", 1), "1"), kTarOk, "g", 1});
    cases.push_back({"base-256 size", Archive({base256}), kTarFailure, "", 0});
    // The octal field can express 4 GiB, but the 32-bit size cannot. The largest accepted value is
    // 4294967295, as in the next case.
    cases.push_back({"4 GiB", Archive({MakeTarHeader("huge", 1ull << 32)}), kTarFailure, "", 0});
    cases.push_back(
        {"just under 4 GiB", Archive({MakeTarHeader("large", (1ull << 32) - 1)}), kTarOk, "large", 0xFFFFFFFFu});
    cases.push_back({"pax size of 4 GiB", WithRecord('x', PaxRecord("size", "4294967296"), MakeTarHeader("huge", 0)),
                     kTarFailure, "", 0});
    // The record claims 99 bytes and has 10.
    cases.push_back({"pax record of a wrong length", WithRecord('x', "99 path=x\n", MakeTarHeader("short", 0)),
                     kTarFailure, "", 0});
    // The length of 9 is right, so the missing "=" is the one thing wrong.
    cases.push_back(
        {"pax record without '='", WithRecord('x', "9 pathx\n\n", MakeTarHeader("short", 0)), kTarFailure, "", 0});
    cases.push_back({"long name of 4,096 bytes",
                     WithRecord('L', std::string(4096, 'l'), MakeTarHeader("cut", 0, '0', TarLayout::Gnu)), kTarFailure,
                     "", 0});
    // The end of the archive comes where the member should be, and it is reported as such.
    cases.push_back({"long name without a member",
                     [&] {
                         std::vector<uint8_t> bytes;
                         AppendBlock(bytes, MakeTarHeader("././@LongLink", 4, 'L', TarLayout::Gnu));
                         AppendData(bytes, "abc");
                         AppendEnd(bytes);
                         return bytes;
                     }(),
                     kTarNullRecord, "", 0});
    for (MemberNameCase& test : cases) {
        TarWalk walk(test.bytes);
        ASSERT_EQ(walk.Header(), test.result) << test.what;
        // Also holds after failures and with extension records: the position stays at the start of
        // the entry, before its first record.
        EXPECT_EQ(walk.stream.position, 0u) << test.what;
        if (test.result != kTarOk) continue;
        EXPECT_EQ(std::string(walk.header.name), test.name) << test.what;
        EXPECT_EQ(walk.header.size, test.size) << test.what;
        // An empty member has no data[0] to compare with, and the member just under 4 GiB has no
        // data in the archive.
        if (test.size == 0 || test.size > 100000) continue;
        // The data is the member's, after the extension records.
        std::string data(test.size, '\0');
        ASSERT_EQ(TarReadData(&walk.stream, data.data(), test.size), kTarOk) << test.what;
        // The test data repeats one letter, so bytes of an extension record mixed into it would
        // show.
        EXPECT_EQ(data.find_first_not_of(data[0]), std::string::npos) << test.what;
        // Skips the extension record and the member in one move. For the GNU long name that is two
        // headers and two data blocks, from 0 to 2048.
        ASSERT_EQ(TarNext(&walk.stream), kTarOk) << test.what;
        EXPECT_EQ(walk.Header(), kTarNullRecord) << test.what;
    }
}

}  // namespace
}  // namespace mivra::test
