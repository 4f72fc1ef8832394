// The KiCad API stand-in's own Protocol Buffers coding against protoc: the
// replies it builds are the bytes protoc encodes, and it reads the requests
// protoc encodes.  So the exporter's wire code meets an independent coder.

#include <gtest/gtest.h>

#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/standins/kicad_api/StandinProtobuf.h"

namespace kicadexport_test {
namespace {

using standin_protobuf::Message;

TEST(StandinProtobuf, RepliesAreTheBytesProtocEncodes) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    mivra::test::TestEnvironment env;
    const std::string longName(300, 'b');  // a length of two varint bytes
    struct Case {
        const char* type;
        Message message;
        std::string text;
    } cases[] = {
        {"GetOpenDocumentsResponse",
         Message().Nested(1,
                          Message().Number(1, 3).Text(4, longName + ".kicad_pcb").Nested(5, Message().Text(2, "/p"))),
         "documents { type: 3 board_filename: \"" + longName + ".kicad_pcb\" project { path: \"/p\" } }"},
        {"ApiResponse", Message().Nested(2, Message().Number(1, 6).Text(2, "Token mismatch")),
         "status { status: 6 error_message: \"Token mismatch\" }"},
        {"Distance", Message().Number(1, (uint64_t{1} << 40) + 5), "value_nm: 1099511627781"},
        {"Distance", Message().Number(1, 128), "value_nm: 128"},
        {"NetCode", Message().Number(1, 127), "value: 127"},
        {"PathResponse", Message().Text(1, "/opt/k\xC3\xBC/kicad-cli"), "path: \"/opt/k\xC3\xBC/kicad-cli\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string expected = ProtocEncode(c.type, c.text, env.root());
        ASSERT_FALSE(expected.empty()) << "protoc failed";
        EXPECT_EQ(c.message.bytes(), expected);
    }
}

TEST(StandinProtobuf, ReadsTheRequestsProtocEncodes) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    mivra::test::TestEnvironment env;
    const std::string token(200, 't');
    const std::string request = ProtocEncode(
        "ApiRequest",
        "header { kicad_token: \"" + token +
            "\" client_name: \"x\" } message { type_url: \"type.googleapis.com/kiapi.common.commands.SaveDocument\" "
            "value: \"\\010\\001\" }",
        env.root());
    ASSERT_FALSE(request.empty());
    const auto header = standin_protobuf::BytesField(request, 1);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(standin_protobuf::BytesField(*header, 1), token);
    EXPECT_EQ(standin_protobuf::BytesField(*standin_protobuf::BytesField(request, 2), 1),
              "type.googleapis.com/kiapi.common.commands.SaveDocument");
    // Cut inside a field, the request is malformed, never read past its end.
    const size_t headerEnd = 1 + standin_protobuf::VarintBytes(header->size()).size() + header->size();
    for (size_t size = 1; size < request.size(); ++size) {
        if (size == headerEnd) continue;
        EXPECT_FALSE(standin_protobuf::BytesField(std::string_view(request.data(), size), 2).has_value()) << size;
    }
}

}  // namespace
}  // namespace kicadexport_test
