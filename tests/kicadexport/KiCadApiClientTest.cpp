#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "exporters/kicad/KiCadApiClient.h"
#include "exporters/kicad/ProtoWire.h"
#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/StandinProcess.h"

namespace kicadapiclient_test {

using namespace kicadexport_test;
using kicad_export::KiCadApiClient;
namespace fs = std::filesystem;

// Turns an exception into its text so that case tables can hold the outcome as a string; "no
// error" stands for a normal return.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// A private folder with a board file, the stand-in KiCad API server on an
// ipc address in it, and the exporter's two variables pointing there.
class KiCadApiClientFixture : public ::testing::Test {
protected:
    // Call this before constructing a client: it makes the folders, starts the server, waits up to
    // 5 seconds for it and then sets the socket and token variables. The board's name contains a
    // space on purpose of the path checks, and extra arguments go after the fixed ones.
    void StartStandin(const std::vector<std::string>& extra = {}) {
        board_ = environment_.root() / "boards" / "demo board.kicad_pcb";
        mivra::test::WriteFileInFolders(board_, "(kicad_pcb)");
        fs::create_directories(requests_);
        fs::create_directories(replies_);
        std::vector<std::string> arguments = {KiCadApiStandinPath(),
                                              "--listen",
                                              IpcAddress(environment_.root()),
                                              "--token",
                                              "secret",
                                              "--board",
                                              board_.string(),
                                              "--cli",
                                              KiCadCliStandinPath(),
                                              "--replies",
                                              replies_.string(),
                                              "--requests",
                                              requests_.string(),
                                              "--lifetime-ms",
                                              "30000"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto ready = environment_.root() / "standin.out";
        standin_ = std::make_unique<StandinProcess>(arguments, ready.string());
        ASSERT_TRUE(StandinProcess::WaitForPath(ready, 5000)) << "the stand-in KiCad did not start";
        environment_.SetVariable("KICAD_API_SOCKET", IpcAddress(environment_.root()));
        environment_.SetVariable("KICAD_API_TOKEN", "secret");
    }

    // copy_file throws when the target exists, so a test that changes boards has to empty the
    // replies folder first.
    void UseReplies(const fs::path& folder) {
        fs::create_directories(replies_);
        for (const char* name : {"GetNets.bin", "GetNetClassForNets.bin"})
            fs::copy_file(folder / name, replies_ / name);
    }

    // The order of these members matters: requests_ and replies_ are initialised from
    // environment_, and standin_, declared last, is destroyed first, before the environment whose
    // folder it works in.
    mivra::test::TestEnvironment environment_;
    fs::path board_;
    fs::path requests_ = environment_.root() / "requests";
    fs::path replies_ = environment_.root() / "replies";
    std::unique_ptr<StandinProcess> standin_;
};

TEST_F(KiCadApiClientFixture, ClearanceOfRealBoardsIsTheirSmallestNetClassClearance) {
    for (const char* name : {"pic_programmer", "video", "stickhub"}) {
        SCOPED_TRACE(name);
        fs::remove_all(replies_);
        fs::create_directories(replies_);
        UseReplies(KiCadApiData() / name);
        StartStandin();
        KiCadApiClient client;
        const auto document = client.GetOpenPcbDocument();
        const auto clearance = client.GetMinimumClearance(document);
        // The expected file holds the number in decimal with a newline at its end, hence the added
        // "\n" in the comparison.
        const std::string expected = mivra::test::ReadFileBytes(KiCadApiData() / name / "expected_clearance_nm");
        EXPECT_TRUE(clearance.Known);
        EXPECT_EQ(std::to_string(clearance.Nanometres) + "\n", expected);
        // The old server has to end here. StartStandin constructs the next process before its
        // assignment releases the previous one, and both would listen on the same ipc address.
        standin_.reset();
    }
}

// The order of the client calls fixes the file names read below, because saved requests are
// numbered as they arrive: documents 1, save 2, binary path 3, and the clearance query takes two,
// of which the net class request is 5.
TEST_F(KiCadApiClientFixture, RequestsDecodeWithProtocToTheFieldsKiCadReads) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    UseReplies(KiCadApiData() / "stickhub");
    StartStandin();
    {
        KiCadApiClient client;
        const auto document = client.GetOpenPcbDocument();
        EXPECT_EQ(document.BoardPath, board_.string());
        client.SaveDocument(document);
        EXPECT_EQ(client.GetKiCadBinaryPath(kicad_export::kKiCadCliProgramName), KiCadCliStandinPath());
        client.GetMinimumClearance(document);
    }
    const fs::path scratch = environment_.root();
    // Commands travel packed in a protobuf Any. In a request the Any is field 2, and its value
    // bytes are field 2 of the Any, so two FirstBytesField calls with 2 reach the command itself.
    // In a reply the Any is field 3, so the calls there take 3 and then 2.
    auto request = [&](const std::string& name) { return mivra::test::ReadFileBytes(requests_ / name); };
    const std::string first = ProtocDecode("ApiRequest", request("1-GetOpenDocuments.bin"), scratch);
    EXPECT_NE(first.find("kicad_token: \"secret\""), std::string::npos) << first;
    // The client runs inside this test process, so the process id in its name is the test's own.
    EXPECT_NE(first.find("client_name: \"org.torvane.kicad-lon-vex-" + std::to_string(getpid()) + "\""),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("type_url: \"type.googleapis.com/kiapi.common.commands.GetOpenDocuments\""), std::string::npos)
        << first;
    // The packed command: field 1 = 3 (the PCB document type).
    const std::string inner =
        std::string(proto_wire::FirstBytesField(proto_wire::FirstBytesField(request("1-GetOpenDocuments.bin"), 2), 2));
    EXPECT_EQ(ProtocDecodeRaw(inner, scratch), "1: 3\n");

    const std::string save =
        std::string(proto_wire::FirstBytesField(proto_wire::FirstBytesField(request("2-SaveDocument.bin"), 2), 2));
    const std::string saveText = ProtocDecode("SaveDocument", save, scratch);
    // Only the file name goes into the save request, although BoardPath holds the full path.
    EXPECT_NE(saveText.find("board_filename: \"demo board.kicad_pcb\""), std::string::npos) << saveText;

    const std::string binary = std::string(
        proto_wire::FirstBytesField(proto_wire::FirstBytesField(request("3-GetKiCadBinaryPath.bin"), 2), 2));
    // Raw decoding needs no message definition and prints field numbers, so this pins the program
    // name to field 1.
    EXPECT_EQ(ProtocDecodeRaw(binary, scratch), "1: \"kicad-cli\"\n");

    // The second clearance request names every net the first reply gave, in order.
    const std::string nets = ProtocDecode(
        "NetsResponse",
        std::string(proto_wire::FirstBytesField(
            proto_wire::FirstBytesField(mivra::test::ReadFileBytes(KiCadApiData() / "stickhub" / "GetNets.bin"), 3),
            2)),
        scratch);
    const std::string forNets = std::string(
        proto_wire::FirstBytesField(proto_wire::FirstBytesField(request("5-GetNetClassForNets.bin"), 2), 2));
    std::string asNets = ProtocDecode("GetNetClassForNets", forNets, scratch);
    // The request calls its repeated field "net" and the reply calls it "nets", so the names are
    // levelled before the texts are compared. The search can resume at the same position because
    // "nets {" does not contain "net {", and the loop therefore ends.
    for (size_t at = asNets.find("net {"); at != std::string::npos; at = asNets.find("net {", at))
        asNets.replace(at, 5, "nets {");
    // Comparing the whole text covers the order and number of the nets as well as their names.
    EXPECT_EQ(asNets, nets);
}

// Each step gets one stage further: no variables, a socket without a token, both variables without
// a server, and a running server that is given another token.
TEST_F(KiCadApiClientFixture, ConnectionFailuresGiveThePartsTexts) {
    EXPECT_EQ(ErrorOf([] { KiCadApiClient client; }),
              "KiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor");
    environment_.SetVariable("KICAD_API_SOCKET", IpcAddress(environment_.root()));
    EXPECT_EQ(ErrorOf([] { KiCadApiClient client; }),
              "KiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor");
    environment_.SetVariable("KICAD_API_TOKEN", "secret");
    EXPECT_EQ(ErrorOf([] { KiCadApiClient client; }), "Failed to connect to KiCad IPC: Connection refused");
    StartStandin();
    // StartStandin sets the matching token itself, so the wrong one has to be set after it.
    environment_.SetVariable("KICAD_API_TOKEN", "wrong");
    EXPECT_EQ(ErrorOf([] { KiCadApiClient().GetOpenPcbDocument(); }), "KiCad IPC error: Token mismatch");
}

// Several rows break more than one rule, and the expected text shows which check comes first. The
// first block covers an absolute board name, which needs no project path.
TEST_F(KiCadApiClientFixture, DocumentRepliesAreCheckedInThePartsOrder) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    StartStandin({"--absolute-board"});
    {
        KiCadApiClient client;
        EXPECT_EQ(client.GetOpenPcbDocument().BoardPath, board_.string());
    }
    const fs::path scratch = environment_.root();
    const std::string folder = board_.parent_path().string();
    struct Case {
        const char* what;
        std::string documents;
        std::string text;
    };
    // In "two" the second document has no file name, yet the count is reported, so counting comes
    // before the name check. In "not UTF-8" the text format's octal \377 becomes the byte 0xFF,
    // and that text wins over the lacking project path. A project with an empty path gives the
    // UTF-8 text, not the one for a lacking project. In the last row the folder ends in "boards",
    // so "../boards/./" goes up and back down to the same file.
    const Case cases[] = {
        {"none", "", "No PCB document is open in KiCad PCB Editor"},
        {"two", "documents { type: 3 board_filename: \"a.kicad_pcb\" } documents { type: 3 }",
         "KiCad returned more than one open PCB document"},
        {"no file name", "documents { type: 3 }", "KiCad did not return the current PCB filename"},
        {"not UTF-8", "documents { board_filename: \"\\377.kicad_pcb\" }", "KiCad returned an invalid UTF-8 path"},
        {"relative without project", "documents { board_filename: \"demo board.kicad_pcb\" }",
         "KiCad returned a relative PCB filename without a project path"},
        {"empty project path", "documents { board_filename: \"x.kicad_pcb\" project { name: \"x\" } }",
         "KiCad returned an invalid UTF-8 path"},
        {"missing file", "documents { board_filename: \"gone.kicad_pcb\" project { path: \"" + folder + "\" } }",
         "The current KiCad PCB file does not exist on disk"},
        {"dot parts resolved",
         "documents { board_filename: \"../boards/./demo board.kicad_pcb\" project { path: \"" + folder + "/\" } }",
         "no error"},
    };
    for (const Case& c : cases) {
        // The server keeps running while its reply file is replaced, so a row takes effect with
        // the next request and needs no restart.
        const std::string inner = ProtocEncode("GetOpenDocumentsResponse", c.documents, scratch);
        mivra::test::WriteFileBytes(replies_ / "GetOpenDocuments.bin", ProtocReply(inner, scratch));
        std::string path;
        // The path is assigned only when the call returns, so it is compared only in the row that
        // expects no error.
        EXPECT_EQ(ErrorOf([&] { path = KiCadApiClient().GetOpenPcbDocument().BoardPath; }), c.text) << c.what;
        if (c.text == "no error") {
            EXPECT_EQ(path, board_.string());
        }
    }
}

// The two nets named here let the client go on to its second request; the net classes that answer
// it vary from case to case.
TEST_F(KiCadApiClientFixture, ClearanceTakesTheSmallestPositiveValue) {
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    StartStandin();
    const fs::path scratch = environment_.root();
    mivra::test::WriteFileBytes(
        replies_ / "GetNets.bin",
        ProtocReply(ProtocEncode("NetsResponse", "nets { name: \"a\" } nets { name: \"b\" }", scratch), scratch));
    struct Case {
        const char* what;
        std::string classes;
        bool known;
        int64_t nanometres;
    };
    // Builds one map entry from net name to net class in protobuf text form. An empty board
    // argument leaves the class without board settings.
    const auto entry = [](const char* net, const std::string& board) {
        return std::string("classes { key: \"") + net + "\" value { name: \"c\" " + board + " } } ";
    };
    // The first row takes 150000 out of 200000 and 150000. Values of zero or below do not count,
    // so the second row stays unknown with 0. In the third row net a has no board part and net b
    // no clearance, so 90000 is found only if both are passed over; it counts although "c" is not
    // among the nets the server listed.
    const Case cases[] = {
        {"two classes",
         entry("a", "board { clearance { value_nm: 200000 } }") +
             entry("b", "board { clearance { value_nm: 150000 } }"),
         true, 150000},
        {"zero and negative ignored",
         entry("a", "board { clearance { value_nm: 0 } }") + entry("b", "board { clearance { value_nm: -7 } }"), false,
         0},
        {"missing links skip",
         entry("a", "") + entry("b", "board { }") + entry("c", "board { clearance { value_nm: 90000 } }"), true, 90000},
        {"no entries", "", false, 0},
    };
    // One client serves the whole test, so this also shows that its connection can be used for
    // many requests in a row.
    KiCadApiClient client;
    const auto document = client.GetOpenPcbDocument();
    for (const Case& c : cases) {
        mivra::test::WriteFileBytes(replies_ / "GetNetClassForNets.bin",
                                    ProtocReply(ProtocEncode("NetClassForNetsResponse", c.classes, scratch), scratch));
        const auto clearance = client.GetMinimumClearance(document);
        EXPECT_EQ(clearance.Known, c.known) << c.what;
        EXPECT_EQ(clearance.Nanometres, c.nanometres) << c.what;
    }
    // A reply beyond nng's default receive limit (one entry per net of a large board).
    std::string many;
    // The values fall from 300000 to 300000 - 39999 = 260001, so the smallest one sits in the last
    // entry and is found only when the reply is read to its end.
    for (int i = 0; i < 40000; ++i)
        many += entry(("a-net-with-a-longer-name-" + std::to_string(i)).c_str(),
                      "board { clearance { value_nm: " + std::to_string(300000 - i) + " } }");
    const std::string large = ProtocReply(ProtocEncode("NetClassForNetsResponse", many, scratch), scratch);
    // nng's default limit is 1 MiB, 1,048,576 bytes; a smaller reply would pass without touching
    // it and prove nothing.
    ASSERT_GT(large.size(), 1u << 20);
    mivra::test::WriteFileBytes(replies_ / "GetNetClassForNets.bin", large);
    EXPECT_EQ(client.GetMinimumClearance(document).Nanometres, 260001);
}

// nngcat, an independent REP peer, answers one request with fixed bytes.
class NngcatPeer {
public:
    // Starts nngcat and returns once its socket listens. The socket file of an earlier peer is
    // removed first, so that the wait cannot be met by a leftover. With an empty reply no --file
    // is given, and nngcat takes the request without answering, which is how the time limit is
    // tested.
    NngcatPeer(const fs::path& folder, const std::string& reply) {
        const fs::path replyFile = folder / "nngcat-reply.bin";
        mivra::test::WriteFileBytes(replyFile, reply);
        std::vector<std::string> arguments = {"nngcat", "--rep",   "--listen", IpcAddress(folder),
                                              "--raw",  "--count", "1"};
        if (!reply.empty()) arguments.insert(arguments.end(), {"--file", replyFile.string()});
        output_ = folder / "nngcat-request.bin";
        fs::remove(folder / "kicad.sock");
        process_ = std::make_unique<StandinProcess>(arguments, output_.string());
        EXPECT_TRUE(StandinProcess::WaitForListeningSocket(folder / "kicad.sock", 5000)) << "nngcat did not listen";
    }
    // Call this after the client's command. It gives nngcat up to 2 seconds to finish, so that the
    // raw request has been written out before the file is read.
    std::string Request() {
        process_->Wait(2000);
        return mivra::test::ReadFileBytes(output_);
    }

private:
    fs::path output_;
    std::unique_ptr<StandinProcess> process_;
};

TEST_F(KiCadApiClientFixture, RepliesFromNngcatGiveThePartsTexts) {
    if (!ProgramAvailable("nngcat")) GTEST_SKIP() << "nngcat (nng-utils) is not installed";
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    const fs::path scratch = environment_.root();
    environment_.SetVariable("KICAD_API_SOCKET", IpcAddress(scratch));
    environment_.SetVariable("KICAD_API_TOKEN", "t");
    // Shortens the client's wait to 700 ms, because the last case has to sit it out in full.
    environment_.SetVariable("MIVRA_TEST_KICAD_IPC_TIMEOUT_MS", "700");
    // Status 1 is accepted as success, so a reply with nothing else gets past the status check and
    // shows how each command treats absent content.
    const std::string statusOnly = ProtocEncode("ApiResponse", "status { status: 1 }", scratch);
    const std::string status5 = ProtocEncode("ApiResponse", "status { status: 5 }", scratch);
    // An empty encoding would quietly change the cases: NngcatPeer takes an empty reply to mean no
    // answer at all.
    ASSERT_FALSE(statusOnly.empty());
    struct Case {
        const char* what;
        std::string reply;
        std::function<void(KiCadApiClient&)> command;
        std::string text;
    };
    // The net case also shows that an empty net list ends the clearance query after one request,
    // since the peer answers no second one. The truncated varint swaps the final byte 0x01 for
    // 0x81, whose high bit promises another byte that never comes. In the next row 0x0D is field 1
    // with wire type 5, a 32-bit value, and four bytes follow it, so the field is well formed but
    // of a kind the client refuses.
    const Case cases[] = {
        {"status only, binary path", statusOnly, [](KiCadApiClient& c) { c.GetKiCadBinaryPath("kicad-cli"); },
         "KiCad did not return the kicad-cli path"},
        {"status only, documents", statusOnly, [](KiCadApiClient& c) { c.GetOpenPcbDocument(); },
         "No PCB document is open in KiCad PCB Editor"},
        {"status only, nets", statusOnly, [](KiCadApiClient& c) { EXPECT_FALSE(c.GetMinimumClearance({}).Known); },
         "no error"},
        {"status 5 without a message", status5, [](KiCadApiClient& c) { c.SaveDocument({}); }, "KiCad IPC error: 5"},
        {"no status", ProtocEncode("ApiResponse", "header { kicad_token: \"t\" }", scratch),
         [](KiCadApiClient& c) { c.SaveDocument({}); }, "KiCad IPC response has no status"},
        {"truncated varint", statusOnly.substr(0, statusOnly.size() - 1) + "\x81",
         [](KiCadApiClient& c) { c.SaveDocument({}); }, "Invalid protobuf varint in KiCad response"},
        {"fixed-width field at the top", statusOnly + std::string("\x0D\1\2\3\4", 5),
         [](KiCadApiClient& c) { c.SaveDocument({}); }, "Unsupported protobuf wire type in KiCad response"},
        {"no reply within the time limit", "", [](KiCadApiClient& c) { c.SaveDocument({}); },
         "Failed to receive KiCad IPC response: Timed out"},
    };
    for (const Case& c : cases) {
        // A peer quits after one request, so each case needs a new one, started before the client
        // connects.
        NngcatPeer peer(scratch, c.reply);
        KiCadApiClient client;
        EXPECT_EQ(ErrorOf([&] { c.command(client); }), c.text) << c.what;
        const std::string request = peer.Request();
        // What nngcat received is one whole request that protoc reads.
        EXPECT_NE(ProtocDecode("ApiRequest", request, scratch).find("kicad_token: \"t\""), std::string::npos) << c.what;
    }
}

}  // namespace kicadapiclient_test
