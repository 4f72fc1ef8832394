// Receipts against the byte layout written out independently here, and the
// reader's refusals.

#include <random>

#include "setup/cadstar/Receipt.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

namespace {

// The receipt bytes of one entry, laid out field by field.
std::string ReceiptEntryBytes(const std::string& name, std::uint32_t type, const std::string& data) {
    // Each length and the type take four bytes. Entry "A" with type 1 and two data bytes is 4 + 1
    // + 4 + 4 + 2 = 15 bytes long.
    std::string out;
    pe_fixture::U32(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    pe_fixture::U32(out, type);
    pe_fixture::U32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

// The count is given separately from the entries, so a case can announce more values than follow.
std::string ReceiptBytes(std::uint32_t count, const std::string& entries) {
    std::string out = "CSVAL001";
    pe_fixture::U32(out, count);
    return out + entries;
}

}  // namespace

TEST(ReceiptTest, TheMenuUsageExampleIsThirtyEightBytes) {
    cadstar::ValueSnapshot snapshot{{u"Menu_Usage", cadstar::MakeNumber(0)}};
    const std::string bytes = cadstar::WriteReceipt(snapshot);
    // 8 bytes of magic, 4 of count, 4 + 10 for the name, 4 of type and 4 + 4 for the data make 38.
    // The explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes, std::string("CSVAL001\x01\0\0\0\x0A\0\0\0Menu_Usage\x04\0\0\0\x04\0\0\0\0\0\0\0", 38));
    EXPECT_EQ(cadstar::WriteReceipt({}), std::string("CSVAL001\0\0\0\0", 12));
    EXPECT_TRUE(cadstar::ReadReceipt(std::string("CSVAL001\0\0\0\0", 12)).empty());
}

TEST(ReceiptTest, RandomSnapshotsComeBackEqual) {
    // A fixed seed gives the same 200 snapshots on each run, so a failing round can be repeated.
    std::mt19937 random(93);
    // The names include an empty one, two that differ only in case, and one outside the basic
    // plane, which takes two UTF-16 units.
    const std::u16string names[] = {u"", u"Item1User", u"item1user", u"Button4 Label", u"\u00e9t\u00e9", u"\U0001F600"};
    for (int round = 0; round < 200; ++round) {
        cadstar::ValueSnapshot snapshot;
        for (const std::u16string& name : names) {
            if (random() % 2) continue;
            // Zero to eight arbitrary bytes, drawn independently of the type: the receipt has to
            // keep data that does not fit its type.
            std::string data(random() % 9, '\0');
            for (char& c : data) c = static_cast<char>(random());
            snapshot[name] = {static_cast<std::uint32_t>(random() % 13), data};
        }
        const std::string bytes = cadstar::WriteReceipt(snapshot);
        EXPECT_EQ(cadstar::ReadReceipt(bytes), snapshot);
    }
}

TEST(ReceiptTest, TheReaderRefusesEverythingButOneReceipt) {
    const std::string a = ReceiptEntryBytes("A", 1, std::string("x\0", 2));
    const std::string b = ReceiptEntryBytes("B", 4, std::string(4, '\0'));
    struct Case {
        std::string bytes;
        std::string failure;
    };
    // Built with an explicit length of 3, otherwise the name would end at its zero byte.
    std::string nulName = ReceiptEntryBytes(std::string("A\0B", 3), 1, "");
    // Cutting the last byte of a leaves one data byte where two are announced, a wrong field size.
    // Cutting to seven bytes ends inside the type, a truncation. The name length 01 00 10 00 reads
    // as 1048577, far beyond the input. "Name" and "name" count as two values.
    const Case cases[] = {
        {std::string("CSVAL001\0\0\0", 11), "Unknown registry receipt format"},
        {std::string("CSVAL002\0\0\0\0", 12), "Unknown registry receipt format"},
        {ReceiptBytes(0, "") + "x", "Trailing receipt data"},
        {ReceiptBytes(10001, ""), "Invalid receipt value count"},
        {ReceiptBytes(2, a + a), "Duplicate receipt value"},
        {ReceiptBytes(2, b + a), "passed"},
        {ReceiptBytes(1, a.substr(0, a.size() - 1)), "Invalid receipt field size"},
        {ReceiptBytes(1, a.substr(0, 7)), "Truncated receipt"},
        {ReceiptBytes(1, nulName), "Invalid receipt value name"},
        {ReceiptBytes(1, std::string("\x01\0\x10\0", 4)), "Invalid receipt field size"},
        {ReceiptBytes(1, ReceiptEntryBytes("\xC3", 1, "")), "Invalid UTF-8"},
        {ReceiptBytes(2, ReceiptEntryBytes("Name", 1, "") + ReceiptEntryBytes("name", 1, "")), "passed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { cadstar::ReadReceipt(c.bytes); }), c.failure) << c.bytes.size();
    // The reader takes any order; the writer writes names ascending.
    EXPECT_EQ(cadstar::WriteReceipt(cadstar::ReadReceipt(ReceiptBytes(2, b + a))), ReceiptBytes(2, a + b));
}

}  // namespace cadstar_setup_test
