/*
 * Feeds whole HTTP requests from memory to the receiver's request handler and compares the
 * replies, the saved files, the log and the hand-over to the program. MemoryStream plays the
 * connection, RecordingServices supplies folders and settings and notes what was logged and
 * dispatched, and the fixture's Serve joins the two for one request. Further tests call the text
 * helpers for headers, names and JSON directly. Write failures are switched on by a call outside
 * the fixture, so each test that uses them has to switch them off again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "exporters/easyeda/HttpReceiver.h"
#include "exporters/easyeda/ReceiverEntry.h"
#include "platform/AtomicFileWrite.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UndeliveredAnswers.h"

namespace httpreceiver_test {

using namespace easyeda_receiver;
using easyedaexport_test::RecordingServices;
namespace fs = std::filesystem;

// Request bytes from memory, handed out in pieces of at most `piece` bytes;
// the end of the bytes reads as the peer closing (or, with `silentAtEnd`,
// as a receive that timed out).
class MemoryStream : public RequestStream {
public:
    // A small piece splits the request at awkward places, such as within the blank line after the
    // headers, which the handler must put together again.
    explicit MemoryStream(std::string bytes, size_t piece = 8192) : bytes_(std::move(bytes)), piece_(piece) {}
    ssize_t Receive(char* buffer, size_t size) override {
        // With 10 bytes and a piece of 4, the calls return 4, 4 and 2, and then 0. The count never
        // exceeds the caller's buffer, nor what is left.
        const size_t count = std::min({size, piece_, bytes_.size() - at_});
        if (count == 0) return silentAtEnd ? -1 : 0;
        bytes_.copy(buffer, count, at_);
        at_ += count;
        return static_cast<ssize_t>(count);
    }
    // Appends, so a reply sent in several parts is still compared as one string. Sending never
    // fails here.
    bool Send(std::string_view bytes) override {
        sent.append(bytes);
        return true;
    }
    std::string sent;
    bool silentAtEnd = false;

private:
    std::string bytes_;
    size_t piece_;
    size_t at_ = 0;
};

// Returns what follows the first blank line. A reply without one, such as the empty reply of a
// closed connection, gives an empty string.
std::string Body(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

class HttpReceiverFixture : public ::testing::Test {
protected:
    // Each request gets a stream and services of its own, so what a test changes in services_
    // between two calls holds for the next one. An empty result means the handler closed the
    // connection without an answer.
    std::string Serve(const std::string& request, size_t piece = 8192) {
        MemoryStream stream(request, piece);
        const ReceiverServices made = services_.Make();
        HandleHttpRequest(stream, made);
        return stream.sent;
    }
    fs::path ExportFolder() { return services_.dataFolder / "ODBpp"; }

    mivra::test::TestEnvironment environment_;
    // Takes its data folder from environment_, so it must stay declared after it.
    RecordingServices services_{environment_.root() / "data"};
};

TEST(HttpReceiverText, HeaderValuesAreFoundAtLineStartsOnly) {
    // Two decoys come before the real header: a "content-length:9" within the request line and
    // X-Content-Length, which merely ends in the name. Matching within a line would give 9 or 5 in
    // place of 12.
    const std::string block =
        "POST /easyeda-odbpp?content-length:9 HTTP/1.1\r\nX-Content-Length: 5\r\ncontent-LENGTH: \t 12\r\n"
        "X-File-Name:a b\r\n\r\n";
    EXPECT_EQ(GetHeaderValue(block, "Content-Length"), "12");
    EXPECT_EQ(GetHeaderValue(block, "x-file-name"), "a b");
    EXPECT_EQ(GetHeaderValue(block, "Transfer-Encoding"), "");
}

TEST(HttpReceiverText, NamesAreDecodedAndCleaned) {
    // In these rows a percent sign with two characters after it is replaced even if they are not
    // hex digits: "%4g" gives the byte 4 and "%zz" a zero byte. With just one character left, as
    // in "x%4", it stays. The zero byte is why that expected string is built with an explicit
    // length.
    const std::pair<std::string, std::string> decoded[] = {
        {"My%20Board.zip", "My Board.zip"}, {"a+b.zip", "a b.zip"}, {"x%4", "x%4"},
        {"%zz!", std::string("\0!", 2)},    {"%4g", "\x04"},        {"%e2%82%ac", "\xE2\x82\xAC"}};
    for (const auto& [in, out] : decoded) EXPECT_EQ(UrlDecode(in), out) << in;
    // Path separators become underscores, so "../../etc/x" turns into one plain file name instead
    // of a way out of the folder. A name that is empty or holds just dots and blanks falls back to
    // the default.
    const std::pair<const char*, const char*> cleaned[] = {{"..\\..\\x.zip", ".._.._x.zip"},
                                                           {"../../etc/x", ".._.._etc_x"},
                                                           {". . .", "EasyEDA_ODBpp_Output"},
                                                           {"", "EasyEDA_ODBpp_Output"},
                                                           {"a<b>c:d\"e|f?g*h\x01.zip", "a_b_c_d_e_f_g_h_.zip"}};
    for (const auto& [in, out] : cleaned) EXPECT_EQ(SanitizeFileName(in), out) << in;
    EXPECT_EQ(JsonEscape("C:\\a \"b\"\r\n"), "C:\\\\a \\\"b\\\"\\r\\n");
    // The extension follows the first bytes of the body: PK 3 4 for zip, 1F 8B for gzip, and
    // "ustar" at offset 257 for tar.
    EXPECT_EQ(NameWithArchiveExtension("board", "PK\3\4rest"), "board.zip");
    EXPECT_EQ(NameWithArchiveExtension("board", "\x1F\x8B..."), "board.tgz");
    EXPECT_EQ(NameWithArchiveExtension("board", std::string(257, '\0') + "ustar"), "board.tar");
    // A name that already has an archive extension, in any case of letters, is kept even when the
    // body shows another type.
    EXPECT_EQ(NameWithArchiveExtension("board.ZIP", "\x1F\x8B"), "board.ZIP");
    EXPECT_EQ(NameWithArchiveExtension("board", "text"), "board");
}

TEST_F(HttpReceiverFixture, RequestLinesAndRefusalsGiveThePartsReplies) {
    // A pre-flight is answered on any path. The reply is compared byte for byte because the
    // browser decides by these headers whether the page may send its upload.
    const std::string options = Serve("OPTIONS /anything HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(options,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-File-Name, X-File-Type, X-Board-Name, X-EasyEDA-Version, "
              "X-EasyEDA-Mode, X-Native-File-Name, X-Native-File-Type, X-Native-File-Size\r\nConnection: close\r\n"
              "Content-Length: 2\r\n\r\n{}");
    struct Case {
        const char* what;
        std::string request;
        std::string reply;  // status line + body, or "" for a closed connection
    };
    const std::string post = "POST /easyeda-odbpp HTTP/1.1\r\n";
    // Both size limits are passed by a single byte: 536870913 is 512 x 1024 x 1024 + 1, and the
    // chunk size 20000001 is the same number in hex. Both are refused from the announced size, as
    // no body follows. Broken chunks get a reply, whereas a body shorter than its Content-Length
    // just ends the connection.
    const Case cases[] = {
        {"lower-case method", "post /easyeda-odbpp HTTP/1.1\r\n\r\n",
         "404 {\"ok\":false,\"error\":\"Unknown endpoint.\"}"},
        {"other path", "GET / HTTP/1.1\r\n\r\n", "404 {\"ok\":false,\"error\":\"Unknown endpoint.\"}"},
        {"no length", post + "\r\n", "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid ODB++ data size.\"}"},
        {"length 0", post + "Content-Length: 0\r\n\r\n",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid ODB++ data size.\"}"},
        {"negative", post + "Content-Length: -4\r\n\r\n",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid ODB++ data size.\"}"},
        {"512 MiB + 1", post + "Content-Length: 536870913\r\n\r\n",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid ODB++ data size.\"}"},
        {"bad chunk end", post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid chunked ODB++ data.\"}"},
        {"chunk over 512 MiB", post + "Transfer-Encoding: chunked\r\n\r\n20000001\r\n",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid chunked ODB++ data.\"}"},
        {"chunked cut off", post + "Transfer-Encoding: Chunked\r\n\r\n5\r\nab",
         "400 {\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid chunked ODB++ data.\"}"},
        {"foreign origin", post + "Origin: https://evil.example\r\nContent-Length: 3\r\n\r\nabc",
         "403 {\"ok\":false,\"error\":\"Origin not allowed.\"}"},
        {"foreign origin pre-flight", "OPTIONS /easyeda-odbpp HTTP/1.1\r\nOrigin: http://localhost:8080\r\n\r\n",
         "403 {\"ok\":false,\"error\":\"Origin not allowed.\"}"},
        {"body cut off", post + "Content-Length: 10\r\n\r\nabc", ""},
        {"header never ends", "GET /easyeda-odbpp/status HTTP/1.1\r\nX: y\r\n", ""},
        {"header block of 65,537 bytes",
         "GET /easyeda-odbpp/status HTTP/1.1\r\nX: " + std::string(65537 - 43, 'a') + "\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        // In pieces of 1000 bytes the longest header block takes 66 receives, so the limit has to
        // hold for the sum and not for a single receive.
        const std::string reply = Serve(c.request, 1000);
        // "HTTP/1.1 " is nine characters long, so the status code stands at 9 to 11 and a reply is
        // compared as, for example, "404 {...}".
        const std::string got = reply.empty() ? "" : reply.substr(9, 3) + " " + Body(reply);
        EXPECT_EQ(got, c.reply) << c.what;
    }
    EXPECT_FALSE(fs::exists(ExportFolder())) << "nothing of a refused request is written";
    // A header block of 65,536 bytes still fits.
    const std::string fits = "GET /easyeda-odbpp/status HTTP/1.1\r\nX: " + std::string(65536 - 43, 'a') + "\r\n\r\n";
    // The 43 taken off the filler are the fixed bytes around it: 39 up to and including "X: " and
    // 4 for the two line ends. This guards the arithmetic, since a wrong count would test another
    // length unnoticed.
    ASSERT_EQ(fits.size(), 65536u);
    EXPECT_EQ(Body(Serve(fits)), "{\"ok\":true,\"targetEnabled\":false,\"targetValid\":false,\"programName\":\"\"}");
}

// The file an upload was saved as: the "path" of its reply.
fs::path SavedPath(const std::string& reply) {
    // Cuts the text between the key and the next quote without undoing JSON escapes, so it suits
    // paths that hold no quote or backslash. An error reply has no path and gives an empty one.
    const std::string body = Body(reply);
    const std::string key = "\"path\":\"";
    const size_t start = body.find(key);
    if (start == std::string::npos) return {};
    return body.substr(start + key.size(), body.find('"', start + key.size()) - start - key.size());
}

// Each upload is saved whole under a name of its own, made of the name it
// gave, and handed over with that path.
TEST_F(HttpReceiverFixture, UploadsAreSavedWholeAndHandedOver) {
    services_.settings.Enabled = true;
    services_.settings.ProgramName = "Mivra";
    // The name in the header wins over the one in the query. Content-Length is 6, so "PK\3\4xy" is
    // the body and the "EXTRA" behind it must not reach the file.
    const std::string first =
        "POST /easyeda-odbpp?name=ignored.zip HTTP/1.1\r\nx-file-name: My%20Board.zip\r\nCONTENT-LENGTH: 6\r\n"
        "X-EasyEDA-Version: 2.2\r\nX-Board-Name: B%C3%B6ard\r\n\r\nPK\3\4xyEXTRA";
    const std::string reply = Serve(first, 3);
    const fs::path path = SavedPath(reply);
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(path, ExportFolder(), "My Board")) << path;
    EXPECT_EQ(Body(reply),
              "{\"ok\":true,\"path\":\"" + path.string() +
                  "\",\"size\":6,\"clipboardOk\":true,\"clipboardError\":\"\","
                  "\"targetConfigured\":true,\"targetLaunched\":true,\"programName\":\"Mivra\",\"targetError\":\"\","
                  "\"imported\":\"Mivra imported the job: 3 items, 3 layers.\"}");
    EXPECT_EQ(mivra::test::ReadFileBytes(path), "PK\3\4xy");
    // Exactly one hand-over, with the same path that the reply names.
    EXPECT_EQ(services_.dispatched, std::vector<std::string>{path.string()});
    // The board name is logged decoded. The literal is split before "ard" because the "a" would
    // otherwise be read as one more digit of the hex escape.
    EXPECT_TRUE(
        services_.Logged("Request | EasyEDA=2.2 Mode= Board=B\xC3\xB6"
                         "ard NativeName= NativeType= NativeSize= FinalType="));
    EXPECT_TRUE(services_.Logged("Save complete | Path=" + path.string() + " Size=6"));
    // The same name again: a file of its own, the first one kept.
    const fs::path again = SavedPath(Serve(first));
    EXPECT_NE(again, path);
    // The digits derived from the board name are the same for both uploads, so the two paths
    // differ in another part of the name.
    EXPECT_EQ(mivra::test::ExportArchiveBoardDigits(again), mivra::test::ExportArchiveBoardDigits(path));
    EXPECT_EQ(mivra::test::ReadFileBytes(path), "PK\3\4xy");

    // Chunked, named by the query, with extensions and a trailer; the first
    // size line uses the 0x form.
    const fs::path chunked =
        SavedPath(Serve("POST /easyeda-odbpp?name=a+b.zip&x=1 HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                        "0x3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n",
                        5));
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(chunked, ExportFolder(), "a b")) << chunked;
    EXPECT_EQ(mivra::test::ReadFileBytes(chunked), "abcde");
    // A first chunk of size 0 saves an empty file; a name without an
    // archive extension gets the one the body shows, else stays.
    const fs::path empty = SavedPath(
        Serve("POST /easyeda-odbpp HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-File-Name: empty.zip\r\n\r\n0\r\n\r\n"));
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(empty, ExportFolder(), "empty")) << empty;
    EXPECT_EQ(fs::file_size(empty), 0u);
    const fs::path unnamed = SavedPath(Serve("POST /easyeda-odbpp HTTP/1.1\r\nContent-Length: 4\r\n\r\nPK\3\4"));
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(unnamed, ExportFolder(), "EasyEDA_ODBpp_Output")) << unnamed;
    const fs::path notes =
        SavedPath(Serve("POST /easyeda-odbpp HTTP/1.1\r\nContent-Length: 4\r\nX-File-Name: notes\r\n\r\ntext"));
    // The body "text" matches no archive type, so the saved file is expected with "bin", where the
    // checks above leave the extension at its default.
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(notes, ExportFolder(), "notes", "bin")) << notes;
    EXPECT_TRUE(services_.Logged("Request | Name=notes has no .zip, .tar or .tgz extension; Mivra will refuse it"));
}

// An upload Mivra did not import is never delivered: a job it refused (the
// reason named), a Mivra that ended before its import, no answer in time.
// The reply says why, that nothing was handed over and nothing imported;
// the saved file stays.
TEST_F(HttpReceiverFixture, AJobMivraDidNotImportIsNotDelivered) {
    mivra::test::AnsweringMivra mivra("");
    // Has to be open before the loop, which writes its mailslot name into the settings.
    ASSERT_TRUE(mivra.Open());
    environment_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1000");
    environment_.SetVariable("MIVRA_ARGV_RECORD", (environment_.root() / "argv.record").string());
    const std::string recorder = MIVRA_BINARY_DIR "/tests/standins/argvrecorder/ArgvRecorder";
    // The program's own hand-off, over the test's folders.
    ReceiverServices services = services_.Make();
    services.Dispatch = ProgramServices([](const std::string&, std::string&) { return true; }).Dispatch;
    const std::string upload =
        "POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: board.zip\r\nContent-Length: 4\r\n\r\nPK\3\4";
    for (const mivra::test::UndeliveredAnswer& c : mivra::test::UndeliveredAnswers()) {
        SCOPED_TRACE(c.why);
        mivra.SetAnswers(c.answers);
        environment_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answers);
        // Written anew for each case because the mailslot name depends on it: where no Mivra is
        // running, the settings name a mailslot other than the one opened above, so the hand-off
        // cannot reach that one.
        mivra::test::WriteFileInFolders(services_.dataFolder / "settings.ini",
                                        "[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + recorder +
                                            "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" +
                                            (c.running ? mivra.MailslotName() : std::string("Torvane.ODBpp.4000000")) +
                                            "\n");
        // Serve is not used here, since it makes fresh services for each request and would lose
        // the Dispatch replaced above.
        MemoryStream stream(upload);
        HandleHttpRequest(stream, services);
        const fs::path path = SavedPath(stream.sent);
        // "ok" stays true because the save succeeded; the failed hand-over shows in
        // targetLaunched, in the reason given as targetError and in the empty "imported".
        EXPECT_EQ(Body(stream.sent), "{\"ok\":true,\"path\":\"" + path.string() +
                                         "\",\"size\":4,\"clipboardOk\":true,\"clipboardError\":\"\","
                                         "\"targetConfigured\":true,\"targetLaunched\":false,\"programName\":"
                                         "\"Mivra\",\"targetError\":\"" +
                                         c.why + "\",\"imported\":\"\"}");
        EXPECT_EQ(mivra::test::ReadFileBytes(path), "PK\3\4");
    }
}

TEST_F(HttpReceiverFixture, FailedWritesLeaveNoFileAndNoTemporary) {
    fs::create_directories(ExportFolder());
    // A file that could be mistaken for the upload's own temporary. It must survive both the
    // failed and the successful upload with its content unchanged.
    mivra::test::WriteFileBytes(ExportFolder() / "job.zip.tmp", "an earlier upload of that name");
    const std::string request =
        "POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: job.zip\r\nContent-Length: 9\r\n\r\nnew bytes";
    // The write breaks off after 4 of the 9 bytes, so a partly written file exists that has to be
    // removed again.
    mivra::platform::FailReplacementAfterBytesForTesting(4);
    const std::string reply = Serve(request);
    // -1 switches the failure off. It must be done before the second upload below, which is
    // expected to succeed.
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_EQ(reply.substr(9, 3), "500");
    EXPECT_NE(Body(reply).find("\"error\":\"Cannot finalize output: "), std::string::npos) << Body(reply);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(ExportFolder())) ++files;
    // The one file left is job.zip.tmp from above; a second would be the remains of the failed
    // upload.
    EXPECT_EQ(files, 1u) << "no temporary file stays";
    const fs::path saved = SavedPath(Serve(request));
    EXPECT_EQ(mivra::test::ReadFileBytes(saved), "new bytes");
    EXPECT_EQ(mivra::test::ReadFileBytes(ExportFolder() / "job.zip.tmp"), "an earlier upload of that name");
}

// A link that another user left in the export folder under the name an
// upload gives is never written through, nor any other file there; the
// longest names a file may have are saved too.
TEST_F(HttpReceiverFixture, UploadsNeverWriteThroughALinkAndTakeTheLongestNames) {
    fs::create_directories(ExportFolder());
    const fs::path outside = environment_.root() / "outside" / "notes.txt";
    mivra::test::WriteFileInFolders(outside, "notes");
    // Writing to board.zip directly would follow the link and replace the notes outside the
    // folder. The checks below want the notes and the link itself unchanged, and the upload under
    // another name.
    fs::create_symlink(outside, ExportFolder() / "board.zip");
    const std::string reply =
        Serve("POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: board.zip\r\nContent-Length: 4\r\n\r\nPK\3\4");
    EXPECT_EQ(Body(reply).substr(0, 10), "{\"ok\":true") << reply;
    EXPECT_EQ(mivra::test::ReadFileBytes(outside), "notes");
    EXPECT_TRUE(fs::is_symlink(ExportFolder() / "board.zip"));
    EXPECT_EQ(mivra::test::ReadFileBytes(SavedPath(reply)), "PK\3\4");

    // 255 bytes is the usual limit for a file name on Linux. The saved name also carries a part
    // that makes it unique, so a given name of 255 has to be shortened, and the cut must fall
    // before ".zip" for the extension to survive.
    for (const size_t length : {249, 255}) {
        const std::string name = std::string(length - 4, 'b') + ".zip";
        const std::string longReply =
            Serve("POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: " + name + "\r\nContent-Length: 2\r\n\r\nPK");
        EXPECT_EQ(Body(longReply).substr(0, 10), "{\"ok\":true") << longReply;
        const fs::path saved = SavedPath(longReply);
        EXPECT_LE(saved.filename().string().size(), 255u);
        EXPECT_EQ(saved.extension(), ".zip");
        EXPECT_EQ(mivra::test::ReadFileBytes(saved), "PK") << length;
    }
}

TEST_F(HttpReceiverFixture, ConfiguredFolderIsUsedWhenWritableElseTheDefault) {
    const fs::path configured = environment_.root() / "configured";
    services_.settings.ExportDirectory = configured.string();
    const std::string request = "POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: j.zip\r\nContent-Length: 2\r\n\r\nPK";
    // The upload is not lost when the configured folder is missing: it goes to the default one and
    // the log says why.
    EXPECT_EQ(SavedPath(Serve(request)).parent_path(), ExportFolder()) << "a missing configured folder is not created";
    EXPECT_TRUE(services_.Logged("Configured export directory unavailable | " + configured.string()));
    fs::create_directories(configured);
    EXPECT_EQ(SavedPath(Serve(request)).parent_path(), configured);
    EXPECT_TRUE(services_.Logged("Using configured export directory | " + configured.string()));
    // Writing fails in the configured folder: once more in the default one.
    mivra::platform::FailReplacementAfterBytesForTesting(1);
    // The retry has to succeed while the failure is still switched on, so this relies on it
    // striking a single write.
    const fs::path retried = SavedPath(Serve(request));
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_EQ(retried.parent_path(), ExportFolder());
    EXPECT_EQ(mivra::test::ReadFileBytes(retried), "PK");
    // The configured folder is still set and writable, yet the upload is refused: the data folder
    // has to be known before the export folder is chosen.
    services_.dataFolder.clear();
    EXPECT_EQ(Body(Serve(request)), "{\"ok\":false,\"stage\":\"save\",\"error\":\"Cannot resolve LocalAppData.\"}");
    EXPECT_EQ(Body(Serve("GET /easyeda-odbpp/status HTTP/1.1\r\n\r\n")),
              "{\"ok\":false,\"error\":\"Cannot resolve LocalAppData.\"}");
}

// Names of any bytes (UTF-8 of every length, stray and cut sequences,
// overlong forms, surrogates, control characters, quotes, backslashes),
// escaped, and the reply to an upload whose name is no UTF-8: Python's
// strict reader takes each as a JSON string of valid UTF-8, and a name that
// is UTF-8 reads back as itself.  Before, the bytes went out as they were.
TEST_F(HttpReceiverFixture, RepliesAreValidUtf8JsonWhateverBytesTheNamesHold) {
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 reads the replies";
    // The seed is fixed, and the standard lays down the sequence of mt19937, so each run tests the
    // same names. Taking the remainder, rather than a library distribution, keeps that true across
    // standard libraries.
    std::mt19937 random(134);
    // The later entries are not valid UTF-8 by themselves: stray and cut bytes, an overlong slash,
    // a surrogate, a value above U+10FFFF and FF. Joined, some become valid, as "\xc3" followed by
    // "\x81" does, which is why Python judges the whole name and not its pieces.
    const std::string pieces[] = {"a",
                                  "\"",
                                  "\\",
                                  "\r",
                                  "\n",
                                  "\t",
                                  "\x01",
                                  "\x1f",
                                  "\x7f",
                                  "\xc3\xa9",
                                  "\xe2\x82\xac",
                                  "\xf0\x9f\x98\x80",
                                  "\x81",
                                  "\x8d",
                                  "\xc3",
                                  "\xe2\x82",
                                  "\xc0\xaf",
                                  "\xed\xa0\x80",
                                  "\xf4\x90\x80\x80",
                                  "\xff",
                                  " "};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        // Joins 0 to 11 pieces, so empty names occur too.
        for (int n = static_cast<int>(random() % 12); n > 0; --n) name += pieces[random() % std::size(pieces)];
        names.push_back(name);
    }
    std::string lines;
    for (const std::string& name : names) {
        std::string hex;
        for (unsigned char byte : name) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        // One line per name: its bytes in hex, a blank, then the JSON string. The hex holds no
        // blank, so the first blank separates the two, and the line format depends on JsonEscape
        // turning line ends into escapes. An empty name gives a line that starts with the blank.
        lines += hex + " \"" + JsonEscape(name) + "\"\n";
    }
    const std::string upload =
        "POST /easyeda-odbpp HTTP/1.1\r\nX-File-Name: %81%8dboard.zip\r\nContent-Length: 4\r\n\r\nPK\3\4";
    // The "-" takes the place of the hex and tells the script that a whole reply follows, not a
    // single string.
    lines += "- " + Body(Serve(upload)) + "\n";
    const fs::path file = environment_.root() / "replies.txt";
    mivra::test::WriteFileBytes(file, lines);
    // A name that is not UTF-8 only has to give valid JSON, while a valid one must read back
    // unchanged. For the upload, the bytes 81 and 8D must show up in the path as U+FFFD. A
    // mismatch ends the script with a message holding the hex or the reply in question.
    const std::string check =
        "import json,sys\n"
        "for line in open(sys.argv[1],'rb').read().split(b'\\n')[:-1]:\n"
        "    given,text=line.split(b' ',1)\n"
        "    value=json.loads(text.decode('utf-8'))\n"
        "    if given!=b'-':\n"
        "        raw=bytes.fromhex(given.decode())\n"
        "        try: expected=raw.decode('utf-8')\n"
        "        except UnicodeDecodeError: expected=None\n"
        "        if expected is not None and value!=expected: sys.exit('changed: '+given.decode())\n"
        "    elif not value['ok'] or '\\ufffd' not in value['path']: sys.exit('upload: '+text.decode())\n"
        "print('read')\n";
    mivra::test::WriteFileBytes(environment_.root() / "check.py", check);
    // sys.exit writes its message to standard error; joining it to the output makes a failed
    // comparison show which name was at fault.
    const auto run = mivra::test::RunCommand("python3 '" + (environment_.root() / "check.py").string() + "' '" +
                                             file.string() + "' 2>&1");
    EXPECT_EQ(run.output, "read\n");
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace httpreceiver_test
