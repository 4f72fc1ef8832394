#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/bridges/BridgeMailslot.h"
#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/DataFolders.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "bridgecommon/HandoffAnswer.h"
#include "platform/Mailslot.h"
#include "tests/core/LogCapture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_request_roads_test {

namespace fs = std::filesystem;
using mivra::test::LogCapture;
using mivra::test::RunCommand;
using mivra::test::TestEnvironment;

// A private program folder (so the settings file lies in the test's tree)
// and a fresh pending request and mailslot.
struct BridgeRoads {
    TestEnvironment env;
    fs::path folder = env.root() / "program";
    BridgeRoads() {
        fs::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        Forget();
    }
    ~BridgeRoads() {
        Forget();
        SetProgramFolderForTesting("");
    }
    static void Forget() {
        CloseBridgeMailslot();
        ResetPendingBridgeForTesting();
        ResetIniPathForTesting();
        ResetDataFoldersForTesting();
    }
    // Sends the bytes to the bridge mailslot with socat, an independent
    // sender; `prefix` goes before the command (another user's identity).
    static int Send(const std::string& bytes, const std::string& prefix = "",
                    std::string path = mivra::platform::MailslotPath(BridgeMailslotName())) {
        fs::path file = fs::temp_directory_path() / ("bridge-datagram-" + std::to_string(getpid()));
        mivra::test::WriteFileBytes(file, bytes);
        int code = RunCommand(prefix + "socat -b 65536 -u OPEN:'" + file.string() + "' UNIX-SENDTO:'" + path + "' 2>&1")
                       .exitCode;
        fs::remove(file);
        return code;
    }
};

bool HaveSocat() {
    return RunCommand("command -v socat >/dev/null 2>&1").exitCode == 0;
}

TEST(PendingBridgeRequest, TheReportTellsNameFileAndClearance) {
    struct Case {
        const char* what;
        const char *name, *version, *input;
        double clearanceMm;
        std::string report;
    };
    const Case cases[] = {
        {"the KiCad request", "KiCad", "0.3.3", "C:\\Exports\\board.zip", 0.2,
         "KiCad v0.3.3 Lonvex\r\n\r\nImport ODB++ Archive: board.zip\r\n\r\n"
         "PCB Design Rules \xE2\x80\x94 Min. Clearance: 0.200 mm ( 7.9 mil )"},
        {"a tiny clearance", "KiCad", "0.3.3", "/jobs/b.tgz", 0.001,
         "KiCad v0.3.3 Lonvex\r\n\r\nImport ODB++ Archive: b.tgz\r\n"},
        {"a name without a version", "KiCad", "", "/jobs/folder", 0, "Import ODB++ Archive: folder\r\n"},
        {"8 mil", "", "", "x:job.zip", 0.2032,
         "Import ODB++ Archive: job.zip\r\n\r\nPCB Design Rules \xE2\x80\x94 Min. Clearance: 0.203 mm ( 8.0 mil )"},
        {"nothing", "", "", "", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BridgeImportReport(c.name, c.version, c.input, c.clearanceMm), c.report) << c.what;
}

TEST(PendingBridgeRequest, EveryRoadDescribesItsRequestAndKeepsItsClearance) {
    BridgeRoads roads;
    LogCapture log;
    ASSERT_TRUE(
        HandOffExternalCommandLine("-bridge:KiCad -bridge-version:0.3.3 -open-odbpp:/jobs/b\xC3\xA4.zip "
                                   "-space:0.2mm",
                                   false));
    PendingBridgeState& pending = PendingBridge();
    EXPECT_TRUE(pending.pending);
    EXPECT_EQ(pending.input, "/jobs/b\xC3\xA4.zip");
    EXPECT_EQ(pending.bridgeName, "KiCad");
    EXPECT_EQ(pending.spaceMm, 0.2);
    BridgeRequestRecord record;
    ASSERT_TRUE(ReadBridgeRequest(record));
    EXPECT_EQ(record.name, "KiCad");
    EXPECT_EQ(record.version, "0.3.3");
    EXPECT_EQ(record.file, "/jobs/b\xE4.zip");  // narrowed to single bytes
    EXPECT_EQ(record.clearanceMm, 0.2);
    EXPECT_EQ(record.tick, pending.lastHandOffTick);
    EXPECT_NE(record.tick, 0u);

    // A later request waits behind it with its own words: without a
    // clearance it does not inherit the earlier one; the log names it.
    ASSERT_TRUE(HandOffExternalCommandLine("-import-odbpp:/jobs/second.tgz", false));
    EXPECT_EQ(pending.input, "/jobs/b\xC3\xA4.zip");
    ASSERT_EQ(pending.waiting.size(), 1u);
    EXPECT_EQ(pending.waiting[0].input, "/jobs/second.tgz");
    EXPECT_EQ(pending.waiting[0].spaceMm, 0);
    EXPECT_EQ(pending.waiting[0].bridgeName, "");
    EXPECT_TRUE(log.Contains("Bridge request waits behind 1: '/jobs/second.tgz'\r\n")) << log.Text();
    pending.pending = false;
    ASSERT_TRUE(TakeNextBridgeRequest());
    EXPECT_EQ(pending.input, "/jobs/second.tgz");
    EXPECT_EQ(pending.spaceMm, 0);
    EXPECT_EQ(pending.bridgeName, "");

    // A negative, far too large or tick-less record is no valid description.
    IniWriteDouble(kBridgeRequestSection, "SpaceMM", -1);
    EXPECT_FALSE(ReadBridgeRequest(record));
    IniWriteDouble(kBridgeRequestSection, "SpaceMM", 10.5);
    EXPECT_FALSE(ReadBridgeRequest(record)) << record.clearanceMm;
    IniWriteDouble(kBridgeRequestSection, "SpaceMM", 10);
    EXPECT_TRUE(ReadBridgeRequest(record));
    IniWriteDouble(kBridgeRequestSection, "SpaceMM", 0);
    IniWriteInt(kBridgeRequestSection, "ParamL", 0);
    EXPECT_FALSE(ReadBridgeRequest(record));
}

// The input of the request taken last: the pending one, or the last of
// those waiting behind it.
std::string LatestRequest() {
    const PendingBridgeState& state = PendingBridge();
    return state.waiting.empty() ? state.input : state.waiting.back().input;
}

TEST(PendingBridgeRequest, RefusedRequestsChangeNothing) {
    BridgeRoads roads;
    LogCapture log;
    ASSERT_TRUE(HandOffExternalCommandLine("-open-odbpp:/jobs/kept.zip", false));
    std::string tooLongPath = "-open-odbpp:/" + std::string(1040, 'p') + ".zip";
    std::string tooLongText = "-open-odbpp:/jobs/x.zip -bridge:" + std::string(1600, 'b');
    const std::string refused[] = {"-foo", "-bridge:KiCad", tooLongPath, tooLongText};
    for (const std::string& text : refused) EXPECT_FALSE(HandOffExternalCommandLine(text.c_str(), false)) << text;
    EXPECT_FALSE(HandOffExternalCommandLine(nullptr, false));
    EXPECT_EQ(PendingBridge().input, "/jobs/kept.zip");
    EXPECT_TRUE(log.Contains("Bridge request refused: Invalid or too long Unicode file name\r\n")) << log.Text();
    EXPECT_TRUE(log.Contains("Bridge request of 1632 bytes refused: longer than 1551 bytes\r\n")) << log.Text();
    EXPECT_TRUE(log.Contains("Bridge request refused: Unknown command-line option: -foo\r\n")) << log.Text();
    // A start that only opens a file carries no request and is not refused.
    for (const char* text : {"open=/opt/Mivra/Samples/MivraSample.gbr", "\"open=/my files/board.gbr\"", "  "}) {
        EXPECT_FALSE(HandOffExternalCommandLine(text, false)) << text;
        EXPECT_FALSE(log.Contains("Unknown command-line option: open=")) << log.Text();
    }
    EXPECT_EQ(PendingBridge().input, "/jobs/kept.zip");
    // A path that is no UTF-8 and exists under no reading is taken as the
    // ANSI text it reads as: the import that follows tells the user that it
    // does not exist.
    ASSERT_TRUE(HandOffExternalCommandLine("-open-odbpp:/jobs/\xFF.zip", false));
    EXPECT_EQ(LatestRequest(), "/jobs/\xC3\xBF.zip");
    EXPECT_THROW(SetPendingBridgeInput(std::string(1040, 'p')), EConvertError);
    EXPECT_EQ(PendingBridge().input, "");
}

TEST(BridgeMailslot, ARequestFromSocatBecomesThePendingInput) {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    BridgeRoads roads;
    ASSERT_TRUE(CreateBridgeMailslot());
    EXPECT_EQ(BridgeMailslotName(), "Torvane.ODBpp." + std::to_string(getpid()));
    struct stat st {};
    ASSERT_EQ(lstat(mivra::platform::MailslotPath(BridgeMailslotName()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "the slot is open to others";

    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/job.zip -space:0.2mm"), 0);
    PollBridgeMailslot();
    EXPECT_TRUE(PendingBridge().pending);
    EXPECT_EQ(PendingBridge().input, "/tmp/job.zip");
    EXPECT_EQ(PendingBridge().spaceMm, 0.2);
    // Windows-1252 bytes from an exporter that writes the ANSI code page.
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/j\xFCrgen.zip"), 0);
    PollBridgeMailslot();
    EXPECT_EQ(LatestRequest(), "/tmp/j\xC3\xBCrgen.zip");
    // A Linux file name that is not UTF-8 and exists so is taken as those
    // bytes, also with a byte Windows-1252 leaves unassigned.
    for (const char* name : {"caf\xe9", "job\x81"}) {
        const std::string folder = (roads.env.root() / name).string();
        ASSERT_TRUE(fs::create_directories(folder)) << name;
        ASSERT_EQ(roads.Send("-open-odbpp:" + folder), 0) << name;
        PollBridgeMailslot();
        EXPECT_EQ(LatestRequest(), folder) << name;
    }

    CloseBridgeMailslot();
    EXPECT_EQ(BridgeMailslotName(), "");
    EXPECT_NE(roads.Send("-open-odbpp:/tmp/late.zip"), 0);
}

TEST(BridgeMailslot, SeventeenMessagesTakeTwoPollsAndWaitInTheirOrder) {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    BridgeRoads roads;
    LogCapture log;
    ASSERT_TRUE(CreateBridgeMailslot());
    for (int i = 1; i <= 17; ++i) ASSERT_EQ(roads.Send("-open-odbpp:/tmp/" + std::to_string(i) + ".zip"), 0);
    PollBridgeMailslot();
    EXPECT_EQ(PendingBridge().input, "/tmp/1.zip");
    EXPECT_EQ(PendingBridge().waiting.size(), 15u);
    PollBridgeMailslot();
    EXPECT_EQ(PendingBridge().waiting.size(), 16u);
    PollBridgeMailslot();
    // Each is imported in turn: none is dropped, none overtakes another.
    for (int i = 1; i <= 17; ++i) {
        EXPECT_EQ(PendingBridge().input, "/tmp/" + std::to_string(i) + ".zip");
        PendingBridge().pending = false;
        EXPECT_EQ(TakeNextBridgeRequest(), i < 17) << i;
    }
}

TEST(BridgeMailslot, BadMessagesAreDroppedAndAnOversizedOneMakesTheSlotAnew) {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    BridgeRoads roads;
    LogCapture log;
    ASSERT_TRUE(CreateBridgeMailslot());
    const std::string path = mivra::platform::MailslotPath(BridgeMailslotName());
    ASSERT_EQ(roads.Send(std::string("-open-odbpp:/tmp/a.zip\0x", 24)), 0);
    ASSERT_EQ(roads.Send("-foo -open-odbpp:/tmp/b.zip"), 0);
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/c.zip -bridge:" + std::string(1600, 'b')), 0);
    PollBridgeMailslot();
    EXPECT_FALSE(PendingBridge().pending);

    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(roads.Send(std::string(40000, 'x')), 0);
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/lost.zip"), 0);
    PollBridgeMailslot();
    EXPECT_TRUE(log.Contains("Bridge mailslot: a message of 40000 bytes, the slot is made anew\r\n")) << log.Text();
    EXPECT_FALSE(PendingBridge().pending) << "a waiting message survived the new slot";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(mivra::platform::MailslotPath(BridgeMailslotName()), path);
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/after.zip"), 0);
    PollBridgeMailslot();
    EXPECT_EQ(PendingBridge().input, "/tmp/after.zip");
}

TEST(BridgeMailslot, AMessageFromAnotherUserIsDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "sending as another user needs root (setpriv)";
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    BridgeRoads roads;
    LogCapture log;
    ASSERT_TRUE(CreateBridgeMailslot());
    // Open the way to the socket for everyone, so that only the check of
    // the sender's credentials stands between another user and the slot.
    const fs::path socket = mivra::platform::MailslotPath(BridgeMailslotName());
    for (fs::path p = socket; p != roads.env.root().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::all, fs::perm_options::add);
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/foreign.zip", "setpriv --reuid=65534 --regid=65534 --clear-groups ",
                         socket.string()),
              0);
    // Closed again, so that the debug log's slot beside it is usable.
    for (fs::path p = socket.parent_path(); p != roads.env.root().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove);
    PollBridgeMailslot();
    EXPECT_FALSE(PendingBridge().pending);
    EXPECT_TRUE(log.Contains("Bridge mailslot: a message from another user dropped\r\n")) << log.Text();
    ASSERT_EQ(roads.Send("-open-odbpp:/tmp/own.zip", "", socket.string()), 0);
    PollBridgeMailslot();
    EXPECT_EQ(PendingBridge().input, "/tmp/own.zip");
}

TEST(BridgeHandOver, TheHandOverFileOfItsTickBecomesThePendingRequest) {
    BridgeRoads roads;
    LogCapture log;
    const fs::path job = roads.env.root() / "job folder";
    fs::create_directories(job);
    // What a second start leaves: the file of its tick and the record.
    const uint32_t tick = 0xBEEF;
    const std::string file = BridgeRequestFileName(tick);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(fs::path(file).filename(), "~BEEF.opn");
    mivra::test::WriteFileBytes(file, job.string() + std::string(1, '\0'));
    torvane::TExternalCommandLine request = torvane::TExternalCommandLine::Parse(
        "-bridge:Fusion -bridge-version:1 -space:8mil -open-odbpp:\"" + job.string() + "\"");
    ASSERT_TRUE(request.Valid);
    WriteBridgeRequest(tick, request);
    ASSERT_TRUE(TakeHandedOverBridgeRequest(tick));
    EXPECT_EQ(PendingBridge().input, job.string());
    EXPECT_EQ(PendingBridge().lastHandOffTick, tick);
    EXPECT_DOUBLE_EQ(PendingBridge().spaceMm, 0.2032);
    EXPECT_EQ(PendingBridge().bridgeName, "Fusion");

    // A file whose record belongs to another tick brings no clearance; a
    // path that does not exist is not taken.
    const std::string other = BridgeRequestFileName(tick + 1);
    mivra::test::WriteFileBytes(other, job.string() + std::string(1, '\0'));
    ASSERT_TRUE(TakeHandedOverBridgeRequest(tick + 1));
    ASSERT_EQ(PendingBridge().waiting.size(), 1u);
    EXPECT_EQ(PendingBridge().waiting.back().spaceMm, 0);
    EXPECT_EQ(PendingBridge().waiting.back().handOffTick, tick + 1);
    mivra::test::WriteFileBytes(other, "/no/such/job" + std::string(1, '\0'));
    EXPECT_FALSE(TakeHandedOverBridgeRequest(tick + 1));
    EXPECT_FALSE(TakeHandedOverBridgeRequest(0x1234));
    EXPECT_EQ(PendingBridge().waiting.size(), 1u);
    EXPECT_EQ(PendingBridge().lastHandOffTick, tick) << "the pending request keeps its own file";
}

// A sender's reply slot: what Mivra answered there, one message at a time.
struct SenderSlot {
    std::string name;
    mivra::platform::MailslotServer slot;
    explicit SenderSlot(int number) : name("Torvane.ODBpp.Reply." + std::to_string(number)) {
        EXPECT_TRUE(slot.Create(name, 4096));
    }
    std::string Next() {
        auto message = slot.Read(0);
        return message ? std::string(message->begin(), message->end()) : "(none)";
    }
};

// Whatever road a request takes, its sender learns that Mivra has it
// ("received") or why not, and then once what became of it: what the
// import brought in, or why nothing came in; a request never replaces
// another, and one beyond the queue's bound is refused.
TEST(BridgeRequestAnswer, EachRoadAnswersItsSenderOnceTaken) {
    BridgeRoads roads;
    LogCapture log;
    const fs::path job = roads.env.root() / "job";
    fs::create_directories(job);
    const std::string archive = (roads.env.root() / "board.zip").string();
    mivra::test::WriteFileBytes(archive, "PK");
    SenderSlot refused(11), first(12), second(13), handedOver(14), missing(16), closed(17);
    auto request = [](const SenderSlot& sender, const std::string& rest) {
        return "-bridge:Fusion -bridge-version:0.1.8 " + rest + " -reply:" + sender.name;
    };
    using bridge_handoff::AnswerKind;

    // Refused where it enters (the reply word may stand anywhere).
    EXPECT_FALSE(HandOffExternalCommandLine(("-reply:" + refused.name + " -open-odbpp:/x/board.rar").c_str(), false));
    EXPECT_EQ(refused.Next(), "refused: The ODB++ input must be an existing folder or a .zip, .tar, or .tgz archive.");
    EXPECT_EQ(PendingBridge().refusal,
              "The design tool's request was refused: The ODB++ input must be an existing folder or a .zip, .tar, or "
              ".tgz archive.");
    PendingBridge().refusal.clear();

    // Taken, then a second one behind it: both are told at once that Mivra
    // has them, and each learns its import's outcome when it ran.
    ASSERT_TRUE(HandOffExternalCommandLine(request(first, "-open-odbpp:\"" + job.string() + "\"").c_str(), false));
    EXPECT_EQ(first.Next(), "received");
    ASSERT_TRUE(HandOffExternalCommandLine(request(second, "-open-odbpp:\"" + archive + "\"").c_str(), false));
    EXPECT_EQ(second.Next(), "received");
    EXPECT_EQ(first.Next(), "(none)") << "a later request replaces none";
    AnswerPendingBridgeRequest(AnswerKind::Imported, "3 items, 3 layers");
    AnswerPendingBridgeRequest(AnswerKind::Imported, "3 items, 3 layers");
    EXPECT_EQ(first.Next(), "imported: 3 items, 3 layers");
    EXPECT_EQ(first.Next(), "(none)") << "answered once";
    PendingBridge().pending = false;
    ASSERT_TRUE(TakeNextBridgeRequest());
    EXPECT_EQ(PendingBridge().input, archive);
    AnswerPendingBridgeRequest(AnswerKind::Refused, "The ODB++ import failed: not a ZIP archive");
    EXPECT_EQ(second.Next(), "refused: The ODB++ import failed: not a ZIP archive");

    // The running window's side of a second start: the record of the tick
    // names the sender.
    const uint32_t tick = 0xA11;
    torvane::TExternalCommandLine described =
        torvane::TExternalCommandLine::Parse(request(handedOver, "-open-odbpp:\"" + job.string() + "\""));
    ASSERT_TRUE(described.Valid) << described.Error;
    EXPECT_EQ(described.ReplyTo, handedOver.name);
    mivra::test::WriteFileBytes(BridgeRequestFileName(tick), job.string() + std::string(1, '\0'));
    WriteBridgeRequest(tick, described);
    ASSERT_TRUE(TakeHandedOverBridgeRequest(tick));
    EXPECT_EQ(handedOver.Next(), "received");
    described.ReplyTo = missing.name;
    mivra::test::WriteFileBytes(BridgeRequestFileName(tick + 1), "/no/such/job" + std::string(1, '\0'));
    WriteBridgeRequest(tick + 1, described);
    EXPECT_FALSE(TakeHandedOverBridgeRequest(tick + 1));
    EXPECT_EQ(missing.Next(), "refused: The handed-over request names no file or folder that exists.");
    // Another tick's record names no sender of this hand-over.
    mivra::test::WriteFileBytes(BridgeRequestFileName(tick + 3), job.string() + std::string(1, '\0'));
    ASSERT_TRUE(TakeHandedOverBridgeRequest(tick + 3));
    EXPECT_EQ(PendingBridge().waiting.back().replyTo, "");

    // The queue's bound: the one beyond it is refused with the reason.
    while (PendingBridge().waiting.size() < kMaxWaitingBridgeRequests)
        ASSERT_TRUE(HandOffExternalCommandLine(("-open-odbpp:\"" + job.string() + "\"").c_str(), false));
    EXPECT_FALSE(HandOffExternalCommandLine(request(closed, "-open-odbpp:\"" + job.string() + "\"").c_str(), false));
    EXPECT_EQ(closed.Next(),
              "refused: Mivra has 32 bridge requests waiting already; export again once it has "
              "imported them.");
    PendingBridge().refusal.clear();
    // Mivra closing: everyone still waiting is told.
    RefuseAllBridgeRequests("Mivra was closed before it imported the job.");
    EXPECT_EQ(handedOver.Next(), "refused: Mivra was closed before it imported the job.");
    EXPECT_FALSE(PendingBridge().pending);
    EXPECT_TRUE(PendingBridge().waiting.empty());
    for (SenderSlot* sender : {&refused, &first, &second, &handedOver, &missing, &closed})
        EXPECT_EQ(sender->Next(), "(none)") << sender->name;
}

// The reply word: a reply slot's name only, once; any other value refuses
// the request, and a slot name is never a path.
TEST(BridgeRequestAnswer, OnlyAReplySlotNameIsTaken) {
    struct Case {
        std::string words;
        std::string replyTo;
        std::string error;
    } cases[] = {
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.Reply.1", "Torvane.ODBpp.Reply.1", ""},
        {"-REPLY:Torvane.ODBpp.Reply.4294967295 -open-odbpp:/a.zip", "Torvane.ODBpp.Reply.4294967295", ""},
        {"-open-odbpp:/a.zip", "", ""},
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.Reply.", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.Reply.12345678901", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.Reply.1a", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.1", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip -reply:../Torvane.ODBpp.Reply.1", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip \"-reply:Torvane.ODBpp.Reply.1/x\"", "", "The reply slot is not one of a bridge."},
        {"-open-odbpp:/a.zip -reply:Torvane.ODBpp.Reply.1 -reply:Torvane.ODBpp.Reply.2", "Torvane.ODBpp.Reply.1",
         "The reply slot was supplied more than once."},
        // Refused for another reason: the sender is still known.
        {"-open-odbpp:/a.rar -reply:Torvane.ODBpp.Reply.7", "Torvane.ODBpp.Reply.7",
         "The ODB++ input must be an existing folder or a .zip, .tar, or .tgz archive."},
        {"-unknown -reply:Torvane.ODBpp.Reply.7", "Torvane.ODBpp.Reply.7", "Unknown command-line option: -unknown"},
    };
    for (const Case& c : cases) {
        const torvane::TExternalCommandLine parsed = torvane::TExternalCommandLine::Parse(c.words);
        EXPECT_EQ(parsed.ReplyTo, c.replyTo) << c.words;
        EXPECT_EQ(parsed.Error, c.error) << c.words;
        EXPECT_EQ(parsed.Valid, c.error.empty()) << c.words;
    }
}

}  // namespace bridge_request_roads_test
