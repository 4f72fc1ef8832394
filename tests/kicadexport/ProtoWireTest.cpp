/*
 * Checks the protobuf wire reader and writer at the byte level, first against hand-made bytes and
 * then against protoc. Values are written, read back and compared, and damaged messages must fail
 * with the exact text for their kind of damage. The protoc test works in both directions, so an
 * error shared by writer and reader cannot cancel itself out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "exporters/kicad/ProtoWire.h"
#include "tests/kicadexport/KiCadTestTools.h"

namespace protowire_test {

using namespace kicadexport_test;

// Only runtime_error is turned into text; another exception type escapes and fails the test. "no
// error" matches none of the expected texts, so input that is wrongly accepted shows up.
std::string ThrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(ProtoWire, VarintsRoundTripAtEveryLengthBoundary) {
    // A varint carries seven bits per byte, so the length grows just past 2^7, 2^14, 2^35 and
    // 2^63: 127 takes one byte, 128 two, and 2^63 needs a tenth.
    const uint64_t values[] = {
        0, 1, 127, 128, 16383, 16384, (1ull << 35) - 1, 1ull << 35, (1ull << 63) - 1, 1ull << 63, UINT64_MAX};
    const size_t lengths[] = {1, 1, 1, 2, 2, 3, 5, 6, 9, 10, 10};
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string buffer;
        proto_wire::WriteVarint(buffer, values[i]);
        EXPECT_EQ(buffer.size(), lengths[i]) << values[i];
        size_t cursor = 0;
        EXPECT_EQ(proto_wire::ReadVarint(buffer, cursor), values[i]);
        EXPECT_EQ(cursor, buffer.size());
    }
}

TEST(ProtoWire, MalformedInputGivesThePartsTexts) {
    const std::string varint = "Invalid protobuf varint in KiCad response";
    const std::string length = "Invalid protobuf length in KiCad response";
    const std::string wire = "Unsupported protobuf wire type in KiCad response";
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The first byte is the key, field number * 8 + wire type, so 0x0A is field 1 with a length.
    // The length 80 80 80 80 10 is 16 * 2^28 = 2^32, which would become 0 if cut to 32 bits. "abc"
    // stands apart because its letters would otherwise extend the hex escape, and strings with
    // zero bytes need an explicit size.
    const Case cases[] = {
        {"key cut inside its varint", "\x80", varint},
        {"value cut inside its varint", std::string("\x08\xFF", 2), varint},
        {"eleven-byte varint", "\x08" + std::string(10, '\xFF') + "\x01", varint},
        {"length past the end",
         "\x0A\x05"
         "abc",
         length},
        {"length over 32 bits", "\x0A\x80\x80\x80\x80\x10", length},
        {"fixed 64-bit field", "\x09" + std::string(8, '\0'), wire},
        {"fixed 32-bit field", std::string("\x0D\0\0\0\0", 5), wire},
        {"group start", "\x0B", wire},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThrownText([&] { proto_wire::AllBytesFields(c.bytes, 1); }), c.text) << c.what;
    }
    // Ten bytes with the last one ending the varint are accepted.
    const std::string tenBytes = "\x08" + std::string(9, '\xFF') + "\x01";
    // Nine bytes of seven set bits give 63, and the final 01 supplies the 64th.
    size_t cursor = 0;
    proto_wire::Field field;
    ASSERT_TRUE(proto_wire::ReadField(tenBytes, cursor, field));
    EXPECT_EQ(field.Varint, UINT64_MAX);
}

TEST(ProtoWire, FindersTakeLengthDelimitedFieldsOfOneNumberOnly) {
    std::string message;
    proto_wire::WriteVarintField(message, 1, 7);
    proto_wire::WriteBytesField(message, 2, "first");
    proto_wire::WriteBytesField(message, 3, "");
    proto_wire::WriteBytesField(message, 2, "second");
    EXPECT_EQ(proto_wire::FirstBytesField(message, 2), "first");
    // Field 1 exists but is a varint, so the finder passes over it and returns the same empty
    // result as for an absent field. AllBytesFields does tell an empty field from an absent one,
    // as field 3 shows.
    EXPECT_EQ(proto_wire::FirstBytesField(message, 1), "");
    const auto all = proto_wire::AllBytesFields(message, 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], "second");
    EXPECT_EQ(proto_wire::AllBytesFields(message, 3).size(), 1u);
}

TEST(ProtoWire, ProtocReadsWhatWeWriteAndWeReadWhatProtocWrites) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    mivra::test::TestEnvironment environment;
    std::string distance;
    // A negative int64 travels as its 64-bit two's complement, which protoc must read back as -5.
    proto_wire::WriteVarintField(distance, 1, static_cast<uint64_t>(-5));
    std::string settings;
    proto_wire::WriteMessageField(settings, 1, distance);
    std::string netClass;
    proto_wire::WriteBytesField(netClass, 1, "Default \xE2\x82\xAC");
    proto_wire::WriteMessageField(netClass, 3, settings);
    EXPECT_EQ(ProtocDecode("NetClass", netClass, environment.root()),
              "name: \"Default \\342\\202\\254\"\nboard {\n  clearance {\n    value_nm: -5\n  }\n}\n");

    const std::string encoded =
        ProtocEncode("NetClass", "name: \"POWER\" board { clearance { value_nm: 280000 } }", environment.root());
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(proto_wire::FirstBytesField(encoded, 1), "POWER");
    const std::string_view value = proto_wire::FirstBytesField(proto_wire::FirstBytesField(encoded, 3), 1);
    size_t cursor = 0;
    proto_wire::Field field;
    ASSERT_TRUE(proto_wire::ReadField(value, cursor, field));
    EXPECT_EQ(field.Varint, 280000u);
}

}  // namespace protowire_test
