#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exporters/kicad/KiCadExportFlow.h"
#include "exporters/kicad/SettingsHandoff.h"
#include "platform/Mailslot.h"
#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/kicadexport/StandinProcess.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/UndeliveredAnswers.h"

namespace kicadexportflow_test {

using namespace kicadexport_test;
using namespace kicad_export;
namespace fs = std::filesystem;

// The stand-in KiCad serving a board with pic_programmer's nets, the
// stand-in kicad-cli delivering a real job, and the exporter's folders in
// the test's tree.
class KiCadExportFlowFixture : public ::testing::Test {
protected:
    // The job comes first, so that a machine without zip skips before a process is started. The
    // folders, replies and variables must be in place before the spawn, because the server gets a
    // copy of the environment at that moment; a variable that a test sets later does not reach it.
    void SetUp() override {
        job_ = MakeOdbJobZip(environment_.root());
        if (job_.empty()) GTEST_SKIP() << "zip is not installed";
        board_ = environment_.root() / "boards" / "pic_programmer.kicad_pcb";
        mivra::test::WriteFileInFolders(board_, "(kicad_pcb)");
        fs::create_directories(replies_);
        fs::create_directories(requests_);
        UseBoardReplies("pic_programmer");
        environment_.SetVariable("KICAD_CLI_STANDIN_ZIP", job_);
        environment_.SetVariable("KICAD_CLI_STANDIN_LOG", (environment_.root() / "cli.log").string());
        environment_.SetVariable("KICAD_API_SOCKET", IpcAddress(environment_.root()));
        environment_.SetVariable("KICAD_API_TOKEN", "token");
        standin_ = std::make_unique<StandinProcess>(
            std::vector<std::string>{KiCadApiStandinPath(), "--listen", IpcAddress(environment_.root()), "--token",
                                     "token", "--board", board_.string(), "--cli", KiCadCliStandinPath(), "--replies",
                                     replies_.string(), "--requests", requests_.string()},
            (environment_.root() / "standin.out").string());
        // The spawn itself creates standin.out empty, and WaitForPath ignores an empty file, so
        // this waits until the server has written something to its output.
        ASSERT_TRUE(StandinProcess::WaitForPath(environment_.root() / "standin.out", 5000));
    }
    // Overwriting is needed because SetUp has already filled the folder; without it copy_file
    // throws when a test switches to another board's nets. The board file keeps its name, so
    // archives are still named after pic_programmer.
    void UseBoardReplies(const std::string& board) {
        for (const char* name : {"GetNets.bin", "GetNetClassForNets.bin"})
            fs::copy_file(KiCadApiData() / board / name, replies_ / name, fs::copy_options::overwrite_existing);
    }
    void WriteSettings(const std::string& text) {
        mivra::test::WriteFileInFolders(environment_.dataHome() / "KiCadOdbExport" / "settings.ini", text);
    }
    // The hooks append to statuses_ and clipboard_, which are not emptied between calls. A test
    // that exports more than once has to clear them, or compare them before the next run.
    ExportResult Export() {
        ExportResult result;
        ExportHooks hooks;
        hooks.PostStatus = [this](const std::string& status) { statuses_.push_back(status); };
        hooks.PublishToClipboard = [this](const std::string& path) { clipboard_.push_back(path); };
        ExportKiCadBoard(result, hooks);
        return result;
    }
    // The requests folder is not emptied between exports, so a true answer covers the whole test
    // so far. A test that wants to see no request has to ask before a later run sends one.
    bool Requested(const std::string& command) {
        for (const auto& entry : fs::directory_iterator(requests_))
            if (entry.path().filename().string().find("-" + command + ".bin") != std::string::npos) return true;
        return false;
    }
    // The archive the last export left in the folder (the default one when
    // none is given); empty when there is none.
    fs::path LastArchive(fs::path folder = {}) {
        if (folder.empty()) folder = environment_.dataHome() / "KiCadOdbExport" / "ODBpp";
        fs::path newest;
        // With the error code a missing folder gives an empty loop instead of an exception, and
        // the name check below then reports the problem as a test failure.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (newest.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(newest))
                newest = entry.path();
        EXPECT_TRUE(mivra::test::IsExportArchiveOf(newest, folder, "pic_programmer")) << newest;
        return newest;
    }
    fs::path DefaultZip() { return LastArchive(); }

    // Has to stay the first member: the initialisers of replies_ and requests_ call its root(),
    // and members are destroyed in reverse order, so the server is stopped before the environment
    // goes away.
    mivra::test::TestEnvironment environment_;
    std::string job_;
    fs::path board_;
    fs::path replies_ = environment_.root() / "replies";
    fs::path requests_ = environment_.root() / "requests";
    std::unique_ptr<StandinProcess> standin_;
    std::vector<std::string> statuses_;
    std::vector<std::string> clipboard_;
};

TEST_F(KiCadExportFlowFixture, WithoutTargetTheArchiveIsReportedWithItsClearance) {
    const ExportResult result = Export();
    // The message shows this size in units of 1048576 bytes with two decimals. The clearance line
    // gives one value in both units: 250000 nm is 0.250 mm, and 250000 / 25400 = 9.84 mil.
    const auto size = fs::file_size(DefaultZip());
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Kind, MessageKind::Information);
    EXPECT_TRUE(result.ShowMessage);
    EXPECT_EQ(result.Message, "ODB++ export successful.\n\nZIP:\n" + DefaultZip().string() +
                                  "\n\nSize: " + FormatFixed(static_cast<double>(size) / 1048576.0, 2) +
                                  " MB\n\nMinimum configured copper clearance: 0.250 mm (9.84 mil)");
    // Comparing the bytes shows that the reported archive is the very job kicad-cli delivered, not
    // merely a file with the right name.
    EXPECT_EQ(mivra::test::ReadFileBytes(DefaultZip()), mivra::test::ReadFileBytes(job_));
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"Preparing PCB...", "Saving PCB...", "Generating ODB++...", "Finishing..."}));
    EXPECT_EQ(clipboard_, std::vector<std::string>{DefaultZip().string()});
    EXPECT_TRUE(Requested("SaveDocument"));
}

TEST_F(KiCadExportFlowFixture, ReadOnlyBoardIsExportedFromDiskWithoutSaving) {
    chmod(board_.c_str(), 0444);
    ExportResult result = Export();
    EXPECT_NE(result.Message.find("ODB++ export successful.\n\nThe PCB could not be saved because it is read-only.\n"
                                  "ODB++ was exported from the existing file on disk.\n\nZIP:\n"),
              std::string::npos)
        << result.Message;
    EXPECT_FALSE(Requested("SaveDocument"));
    EXPECT_EQ(statuses_.size(), 3u) << "no \"Saving PCB...\"";
    // A save that KiCad refuses for permission reasons counts the same.
    chmod(board_.c_str(), 0644);
    // The first half needs no protoc, so only the refusal replies made below depend on it. The
    // board is writable again by now, which lets the export get as far as asking KiCad to save.
    if (!ProgramAvailable("protoc")) GTEST_SKIP() << "protoc (protobuf-compiler) is not installed";
    const fs::path scratch = environment_.root();
    // Both replies carry status 2, so the text alone decides. "PERMISSION Denied" is matched
    // whatever its case and the export goes on from disk, while "Board is locked" names no
    // permission problem and ends the export with KiCad's own words.
    mivra::test::WriteFileBytes(
        replies_ / "SaveDocument.bin",
        ProtocEncode("ApiResponse", "status { status: 2 error_message: \"File: PERMISSION Denied\" }", scratch));
    result = Export();
    EXPECT_NE(result.Message.find("because it is read-only"), std::string::npos) << result.Message;
    mivra::test::WriteFileBytes(
        replies_ / "SaveDocument.bin",
        ProtocEncode("ApiResponse", "status { status: 2 error_message: \"Board is locked\" }", scratch));
    result = Export();
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Message, "KiCad IPC error: Board is locked");
}

TEST_F(KiCadExportFlowFixture, FailedRunsShowCodeAndOutputTail) {
    struct Case {
        const char* scenario;
        std::string message;
    };
    // The exporter's own exit code is 1 in each case; kicad-cli's code appears only in the text.
    // 139 is 128 + 11, the shell's number for a program ended by SIGSEGV. An exit code of 0
    // without an archive still counts as a failure, and an empty archive gets a message without
    // code or output.
    const Case cases[] = {
        {"segv", "ODB++ export failed.\n\nExit code: 139\n\nLoading board\nExporting ODB++\n"},
        {"nozip", "ODB++ export failed.\n\nExit code: 0\n\nLoading board\nExporting ODB++\n"},
        {"empty", "kicad-cli created an empty ODB++ ZIP file"},
    };
    for (const Case& c : cases) {
        environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", c.scenario);
        const ExportResult result = Export();
        EXPECT_EQ(result.ExitCode, 1) << c.scenario;
        EXPECT_EQ(result.Kind, MessageKind::Error) << c.scenario;
        EXPECT_EQ(result.Message, c.message) << c.scenario;
    }
    // With 5000 bytes of output the message keeps the last 1800 characters after the heading. The
    // end marker, 13 characters long, proves that the beginning was dropped and not the end.
    environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", "fail");
    environment_.SetVariable("KICAD_CLI_STANDIN_OUTPUT_BYTES", "5000");
    const ExportResult result = Export();
    const std::string head = "ODB++ export failed.\n\nExit code: 3\n\n";
    ASSERT_EQ(result.Message.substr(0, head.size()), head);
    EXPECT_EQ(result.Message.size(), head.size() + 1800);
    EXPECT_EQ(result.Message.substr(result.Message.size() - 13), "END-OF-OUTPUT");
}

// A run that the exporter's checks refuse hands nothing to the configured
// Mivra: a kicad-cli that wrote the archive and then failed, an empty
// archive, none at all.
TEST_F(KiCadExportFlowFixture, RefusedRunsHandNothingOver) {
    // The process id keeps test programs that run at the same time from sharing a slot. The slot
    // is opened before the first export, so a hand-over would have a receiver and be seen.
    const std::string name = "Torvane.ODBpp." + std::to_string(getpid());
    mivra::platform::MailslotServer mailslot;
    ASSERT_TRUE(mailslot.Create(name, 32767));
    WriteSettings("[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" +
                  std::string(MIVRA_BINARY_DIR "/tests/standins/argvrecorder/ArgvRecorder") +
                  "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + name + "\n");
    for (const char* scenario : {"fail-after-job", "empty", "nozip"}) {
        SCOPED_TRACE(scenario);
        environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", scenario);
        const ExportResult result = Export();
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Kind, MessageKind::Error);
        // Read has to come back with nothing in each round. The clipboard list is not cleared
        // between rounds, so the check below also covers the earlier ones.
        EXPECT_FALSE(mailslot.Read(300)) << "a refused archive was handed over";
        EXPECT_TRUE(clipboard_.empty());
    }
}

TEST_F(KiCadExportFlowFixture, ConfiguredFolderThatFailsIsRetriedOnceInTheDefault) {
    const fs::path configured = environment_.root() / "Boards" / "Out";
    fs::create_directories(configured);
    environment_.SetVariable("BOARD_ROOT", (environment_.root() / "Boards").string());
    // The value exercises three steps at once: the variable is expanded, backslashes become
    // separators, and x\.. is folded away although no folder x exists. The result must be the
    // plain path Boards/Out, which the log assertions below compare with the raw text.
    WriteSettings("[Export]\nDirectory=%BOARD_ROOT%\\x\\..\\Out\n");
    ExportResult result = Export();
    EXPECT_NE(result.Message.find("ZIP:\n" + LastArchive(configured).string() + "\n"), std::string::npos)
        << result.Message;
    // This scenario fails only in the configured folder, so the second attempt in the default
    // folder can succeed.
    environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", "fail-in:" + configured.string());
    result = Export();
    EXPECT_NE(result.Message.find("ZIP:\n" + DefaultZip().string() + "\n"), std::string::npos) << result.Message;
    const std::string log =
        mivra::test::ReadFileBytes(environment_.root() / "state" / "KiCadOdbExport" / "Logs" / "runtime.log");
    EXPECT_NE(log.find("] Configured export directory: %BOARD_ROOT%\\x\\..\\Out\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Using configured export directory: " + configured.string() + "\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("] Using default export directory: " + DefaultZip().parent_path().string() + "\r\n"),
              std::string::npos);
    // Without the configured folder there is no second run.
    fs::remove_all(configured);
    environment_.SetVariable("KICAD_CLI_STANDIN_SCENARIO", "fail");
    // Drops the entries of the earlier exports, so that the log holds only the runs of the next
    // one.
    fs::remove(environment_.root() / "cli.log");
    EXPECT_EQ(Export().Message.substr(0, 36), "ODB++ export failed.\n\nExit code: 3\n\n");
    const std::string cliLog = mivra::test::ReadFileBytes(environment_.root() / "cli.log");
    // Searches behind the first run's "cwd=" entry; a board argument found there could only come
    // from a second run.
    EXPECT_EQ(cliLog.find("pcb\n", cliLog.find("cwd=")), std::string::npos) << "kicad-cli ran twice";
}

TEST_F(KiCadExportFlowFixture, HandOffGoesToTheRunningMivraElseStartsIt) {
    // These nets have a smaller clearance than the fixture's default board, which shows up below
    // as -space:0.2mm.
    UseBoardReplies("video");
    mivra::test::AnsweringMivra mivra("received|imported: 4 items, 4 layers");
    ASSERT_TRUE(mivra.Open());
    const std::string recorder = MIVRA_BINARY_DIR "/tests/standins/argvrecorder/ArgvRecorder";
    WriteSettings("[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + recorder +
                  "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + mivra.MailslotName() + "\n");
    ExportResult result = Export();
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Kind, MessageKind::Information);
    EXPECT_EQ(result.Message, "ODB++ export delivered.\n\nMivra imported the job: 4 items, 4 layers.");
    // Has to be an ASSERT, since the next check indexes the first request. The settings name only
    // the -open-odbpp argument; the bridge arguments before it and the clearance after it are
    // added by the exporter.
    ASSERT_EQ(mivra.Requests().size(), 1u);
    EXPECT_EQ(mivra.Requests()[0],
              "-bridge:\"KiCad\" -bridge-version:\"0.3.3\" -open-odbpp:\"" + DefaultZip().string() + "\" -space:0.2mm");
    // A delivered job leaves the clipboard alone, unlike an export without a target.
    EXPECT_TRUE(clipboard_.empty());

    // Mivra not running: the program is started with the same request.
    const fs::path record = environment_.root() / "argv.rec";
    environment_.SetVariable("MIVRA_ARGV_RECORD", record.string());
    environment_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", "received|imported: 4 items, 4 layers");
    // The slot name differs from the one the answering Mivra holds open, so the request finds no
    // receiver and the program has to be started.
    WriteSettings("[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + recorder +
                  "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=Torvane.ODBpp.4000000\n");
    result = Export();
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_TRUE(StandinProcess::WaitForPath(record, 5000));
    std::string recorded = mivra::test::ReadFileBytes(record);
    // The record is a list of strings that each end in a zero byte, beginning with the recorder's
    // folder. The zeros are added as characters because a "\0" literal would append nothing. The
    // quotes of the mailslot request are gone here, as they only delimit arguments. Only this
    // beginning is compared, so whatever the recorder writes after it does not matter.
    const std::string expected = fs::path(recorder).parent_path().string() + '\0' + recorder + '\0' + "-bridge:KiCad" +
                                 '\0' + "-bridge-version:0.3.3" + '\0' + "-open-odbpp:" + DefaultZip().string() + '\0' +
                                 "-space:0.2mm" + '\0';
    EXPECT_EQ(recorded.substr(0, expected.size()), expected);

    // A configured program that is gone: the archive stays and the message says why.
    WriteSettings("[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=/nowhere/Mivra\n");
    // The export itself succeeded, so the exit code stays 0. The reason takes the place of the
    // clearance line in the message.
    result = Export();
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(result.ShowMessage);
    EXPECT_NE(result.Message.find(" MB\n\nThe configured application was not started.\n"
                                  "The configured after-export executable does not exist: /nowhere/Mivra"),
              std::string::npos)
        << result.Message;
    EXPECT_EQ(result.Message.find("clearance"), std::string::npos);
}

// A job Mivra did not import is never delivered: a job it refused (the
// reason named), a Mivra that ended before its import, and one that did
// not answer in time; the archive stays on the clipboard, the exit code
// says so.
TEST_F(KiCadExportFlowFixture, AJobMivraDidNotImportIsReportedAsNotDelivered) {
    mivra::test::AnsweringMivra mivra("");
    ASSERT_TRUE(mivra.Open());
    environment_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1000");
    const std::string recorder = MIVRA_BINARY_DIR "/tests/standins/argvrecorder/ArgvRecorder";
    for (const mivra::test::UndeliveredAnswer& c : mivra::test::UndeliveredAnswers()) {
        SCOPED_TRACE(c.why);
        // The same answers go to the open slot and to the recorder, so a case works whether its
        // Mivra is already running or has to be started; c.running picks the way through the slot
        // name below.
        mivra.SetAnswers(c.answers);
        environment_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answers);
        WriteSettings("[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + recorder +
                      "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" +
                      (c.running ? mivra.MailslotName() : std::string("Torvane.ODBpp.4000000")) + "\n");
        // Without this the list would still hold the previous case's path and the comparison with
        // a single entry would fail.
        clipboard_.clear();
        const ExportResult result = Export();
        EXPECT_EQ(result.ExitCode, kNotDeliveredExitCode);
        EXPECT_EQ(result.Kind, MessageKind::Warning);
        EXPECT_NE(result.Message.find(" MB\n\n" + c.why), std::string::npos) << result.Message;
        EXPECT_EQ(clipboard_, std::vector<std::string>{DefaultZip().string()});
    }
}

TEST_F(KiCadExportFlowFixture, StartedOutsideKiCadSaysSo) {
    unsetenv("KICAD_API_SOCKET");
    const ExportResult result = Export();
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Message, "KiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor");
    // The single status shows that the run stops before it saves or generates anything.
    EXPECT_EQ(statuses_, std::vector<std::string>{"Preparing PCB..."});
}

TEST(KiCadHandoffText, ClearanceWordsAndPermissionTexts) {
    // A clearance that is a whole number of mils is written in mil, others in mm without trailing
    // zeros: 127000 / 25400 = 5 gives "5mil", while 200000 / 25400 = 7.87 gives "0.2mm". Zero, a
    // negative value or an unset flag gives an empty text.
    const std::pair<int64_t, const char*> cases[] = {
        {200000, "0.2mm"},  {127000, "5mil"},   {254000, "10mil"}, {1000000, "1mm"},
        {150000, "0.15mm"}, {250000, "0.25mm"}, {0, ""},           {-5, ""}};
    for (const auto& [nanometres, text] : cases) {
        EXPECT_EQ(bridge_handoff::ClearanceText({true, nanometres}), text) << nanometres;
    }
    EXPECT_EQ(bridge_handoff::ClearanceText({false, 200000}), "");
    // The code is 2 throughout, so these check the wording only: case does not matter, and the
    // bare word "permissions" is not enough.
    EXPECT_TRUE(IsPermissionError(KiCadApiError(2, "Access DENIED by policy")));
    EXPECT_TRUE(IsPermissionError(KiCadApiError(2, "file is Read Only")));
    EXPECT_FALSE(IsPermissionError(KiCadApiError(2, "")));
    EXPECT_FALSE(IsPermissionError(KiCadApiError(2, "permissions")));
    EXPECT_EQ(FormatFixed(1048576.0 / 1048576.0, 2), "1.00");
    EXPECT_EQ(FormatFixed(200000.0 / 25400.0, 2), "7.87");
    EXPECT_EQ(FormatFixed(200000.0 / 1000000.0, 3), "0.200");
}

TEST(KiCadHandoffText, TargetSectionWinsOverAfterExport) {
    mivra::test::TestEnvironment environment;
    const fs::path settings = environment.dataHome() / "KiCadOdbExport" / "settings.ini";
    struct Case {
        const char* what;
        std::string text;
        bool enabled;
        std::string program;
    };
    // The choice is made key by key, not section by section. In the second case Enabled=-1 defers
    // to [AfterExport] while the name T still comes from [Target]; in the third the 0 counts as a
    // real value, but the empty name falls through to A.
    const Case cases[] = {
        {"Target 1, AfterExport 0", "[Target]\nEnabled=1\n[AfterExport]\nEnabled=0\nProgramName=M\n", true, "M"},
        {"Target -1 falls back", "[Target]\nEnabled=-1\nProgramName=T\n[AfterExport]\nEnabled=1\n", true, "T"},
        {"empty Target key", "[Target]\nEnabled=0\nProgramName=\n[AfterExport]\nEnabled=1\nProgramName=A\n", false,
         "A"},
        {"no file", "", false, ""},
        {"UTF-16LE with BOM", "utf16:[AfterExport]\r\nEnabled=1\r\nProgramName=Wide\r\n", true, "Wide"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, so that the "no file" case really has none; removing a
        // file that does not exist is no error.
        fs::remove(settings);
        if (c.text.rfind("utf16:", 0) == 0) {
            std::string wide = "\xFF\xFE";
            // The braces build a string of two characters, the letter and a zero byte, which is
            // UTF-16LE for ASCII text. substr(6) drops the "utf16:" marker.
            for (const char ch : c.text.substr(6)) wide += std::string{ch, '\0'};
            mivra::test::WriteFileInFolders(settings, wide);
        } else if (!c.text.empty()) {
            mivra::test::WriteFileInFolders(settings, c.text);
        }
        bridge_handoff::Target target;
        std::string path, error;
        // A missing file is not an error: the reader still returns true, with the target disabled
        // and the path left empty.
        ASSERT_TRUE(bridge_handoff::ReadSettingsIni(target, path, error)) << c.what;
        EXPECT_EQ(target.Enabled, c.enabled) << c.what;
        EXPECT_EQ(target.ProgramName, c.program) << c.what;
        EXPECT_EQ(path.empty(), c.text.empty()) << c.what;
    }
}

}  // namespace kicadexportflow_test
