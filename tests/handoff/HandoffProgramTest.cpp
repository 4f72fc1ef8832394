// The three builds of the hand-off program, run as they ship: exit codes,
// log lines, message boxes (through the test sink), the request that a
// mailslot receiver gets, the program started when no instance runs, and the
// clipboard as another program (xclip) reads it after the hand-off ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HandoffRun.h"
#include "platform/Mailslot.h"
#include "tests/support/TestEnvironment.h"

namespace handoff_program_test {

namespace fs = std::filesystem;

// Runs three separately built hand-off programs as child processes and compares what they leave
// behind: exit code, log, recorded message boxes, mailslot request, started program and clipboard.
// The fixture gives each test its own root with a job file, a target executable and a mailslot
// name, and the environment variables set there must be in place before a program starts, because
// the child reads them. Delivery tests either open a receiver first and let RunAnswered play the
// running instance, or name a mailslot nobody serves so that the target gets started. Logs and the
// box record grow from run to run, so tests remove them or compare only the last line where
// earlier runs would interfere.
struct Build {
    const char* name;
    const char* program;
    const char* dataFolder;
    const char* bridgeWords;
    const char* version;
};

// The bridge words keep their quotes because they are compared with the raw mailslot text. A
// started program receives the same words as separate arguments without quotes, which is why that
// test builds them again from name and version.
const Build kCadstar{"CADSTAR", MIVRA_HANDOFF_CADSTAR_PROGRAM, "Torvane/CadstarOdbExport",
                     "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\"", "0.1.1"};
const Build kFusion{"Fusion", MIVRA_HANDOFF_FUSION_PROGRAM, "FusionOdbExport",
                    "-bridge:\"Fusion\" -bridge-version:\"0.1.8\"", "0.1.8"};
const Build kOrcad{"OrCAD", MIVRA_HANDOFF_ORCAD_PROGRAM, "OrcadOdbExport",
                   "-bridge:\"OrCAD\" -bridge-version:\"0.5.3\"", "0.5.3"};
// The order matters where one test collects the boxes of several builds in a single file: the
// expected text lists them in this order.
const Build* const kBuilds[] = {&kCadstar, &kFusion, &kOrcad};

// A file that does not exist reads as an empty string, so comparing the result with "" also holds
// when nothing was written. Binary mode keeps the CR LF pairs that LogLines splits on.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The log's lines without their time stamps.
std::vector<std::string> LogLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::string text = ReadText(file);
    for (size_t at = 0; at < text.size();) {
        // A last line without CR LF still counts. Its end becomes the text size, and the step of
        // two past it ends the loop.
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t stamp = line.find("] ");
        // Only a line that opens with '[' loses its stamp. For "[t] abc" the "] " is found at 2,
        // so the text from 4 on, "abc", is kept. An empty line is fine here, since index 0 of an
        // empty std::string reads as a null character.
        lines.push_back(line[0] == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line);
        at = end + 2;
    }
    return lines;
}

// The hand-off run while a stand-in of the running Mivra takes its request
// from the receiver and answers it (when `answer` is not empty) at the
// reply slot that the request names: the exit code, the request as received
// without its reply word, and that word's slot.
struct AnsweredRun {
    // Stays -1 when the program could not be started, so a comparison with an expected exit code
    // fails.
    int exitCode = -1;
    std::string request;
    std::string replySlot;
};

// What Mivra answers when it imported a job.
const std::string kImported = "received|imported: 3 items, 3 layers";
// The log line that follows from kImported: the counts after "imported: " are repeated in a
// sentence. Change both together.
const std::string kImportedLine = "Mivra imported the job: 3 items, 3 layers.";

// Starts the program without waiting, takes one request from the receiver, answers it and only
// then collects the exit code. The receiver must already exist when this is called, or the request
// has nowhere to arrive. When no request comes, the request stays empty and the caller's
// comparison fails.
AnsweredRun RunAnswered(const std::vector<std::string>& arguments, mivra::platform::MailslotServer& receiver,
                        const std::string& answer) {
    AnsweredRun run;
    const pid_t pid = handoff_run::Start(arguments);
    if (pid < 0) return run;
    if (auto message = receiver.Read(10000)) {
        run.request.assign(message->begin(), message->end());
        // The search runs from the end because the reply word is the last one; the same text
        // inside the job path would not be taken for it.
        const size_t word = run.request.rfind(" -reply:");
        if (word != std::string::npos) {
            // " -reply:" is 8 characters long, so the slot name starts at word + 8. Cutting the
            // request at word removes the part that changes with each process id and leaves text
            // that a test can compare exactly.
            run.replySlot = run.request.substr(word + 8);
            run.request.resize(word);
            // The answers between '|', one message each, as Mivra sends them.
            for (size_t at = 0; at < answer.size();) {
                // "received|imported: 3 items, 3 layers" becomes two messages: characters 0 to 7,
                // then everything from 9 on. An empty answer skips the loop, so the program hears
                // nothing and runs into its time limit.
                size_t end = answer.find('|', at);
                if (end == std::string::npos) end = answer.size();
                mivra::platform::MailslotWrite(run.replySlot, answer.data() + at, end - at);
                at = end + 1;
            }
        }
    }
    // Must come after the answers. The program waits for them before it ends, so waiting for it
    // first would turn every answered run into a timeout.
    run.exitCode = handoff_run::Wait(pid);
    // The slot is the hand-off's own.
    if (run.replySlot != "Torvane.ODBpp.Reply." + std::to_string(pid)) run.replySlot = "unexpected: " + run.replySlot;
    return run;
}

class HandoffProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes go to this file instead of the screen, which lets the tests run unattended and
        // compare title, kind and text.
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        // No display: the clipboard is unavailable unless a test starts one.
        env_.SetVariable("DISPLAY", "");
        // The space in the name is deliberate test data: it shows whether the path stays in one
        // piece in the quoted request, in the arguments of a started program and as %20 in a file
        // URI.
        job_ = env_.root() / "exports" / "board job.zip";
        fs::create_directories(job_.parent_path());
        // Two bytes are enough, because the hand-off runs here succeed without a readable archive.
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a program looks at it.
        std::ofstream(job_) << "PK";
        target_ = env_.root() / "programs" / "Mivra";
        fs::create_directories(target_.parent_path());
        // The target is a copy of a recorder that writes down its arguments, placed in a folder of
        // its own so that the working directory of the started program can be checked as well.
        fs::copy_file(MIVRA_ARGV_RECORDER, target_);
        // The test's process id keeps test processes that run side by side from receiving each
        // other's requests.
        mailslot_ = "Torvane.ODBpp." + std::to_string(getpid());
    }

    fs::path DataFolder(const Build& build) { return env_.dataHome() / build.dataFolder; }
    // Logs lie below the state folder, apart from the settings, which lie below the data folder;
    // both use the build's folder name.
    fs::path LogFile(const Build& build) { return env_.root() / "state" / build.dataFolder / "Logs" / "handoff.log"; }

    // Without a file argument the settings go to the build's default place. An existing file is
    // replaced, so calling this again for the same build changes its settings for the next run.
    // One text serves all builds, with the executable written under both keys.
    void WriteSettings(const Build& build, const std::string& enabled, const std::string& executable,
                       const std::string& mailslot, fs::path file = {}) {
        if (file.empty()) file = DataFolder(build) / "BridgeTarget.ini";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[AfterExport]\r\nEnabled=" << enabled
                            << "\r\nProgramName=Mivra\r\nExecutablePath=" << executable
                            << "\r\nExecutable=" << executable
                            << "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" << mailslot
                            << "\r\n[Export]\r\nDirectory=\r\n";
    }

    std::string Boxes() { return ReadText(env_.root() / "boxes.log"); }

    mivra::test::TestEnvironment env_;
    fs::path job_;
    fs::path target_;
    std::string mailslot_;
};

// One fixture per group, so that the groups run side by side.
class HandoffCommandLine : public HandoffProgram {};
class HandoffDelivery : public HandoffProgram {};
class HandoffClipboard : public HandoffProgram {};
class HandoffClearanceWords : public HandoffProgram {};

// A refused command line ends with 11, and a refused progress value with 22. The spacing cases
// cover a missing digit on either side of the point, a second point, seven decimals, zero, a value
// just above 10000, a sign, an exponent and too many leading zeros. Options may not be repeated
// and their case counts. 4294967296 is 2^32, one more than an unsigned 32-bit number holds.
TEST_F(HandoffCommandLine, CommandLinesThatAreRefusedBeforeAnyLogLine) {
    const std::string job = job_.string();
    struct Case {
        const Build* build;
        std::vector<std::string> words;
        int exitCode;
    } cases[] = {
        {&kCadstar, {}, 11},
        {&kCadstar, {job, "--settings"}, 11},
        {&kCadstar, {job, "--space-mm", ".5"}, 11},
        {&kCadstar, {job, "--space-mm", "5."}, 11},
        {&kCadstar, {job, "--space-mm", "1.2.3"}, 11},
        {&kCadstar, {job, "--space-mm", "0.1234567"}, 11},
        {&kCadstar, {job, "--space-mm", "0"}, 11},
        {&kCadstar, {job, "--space-mm", "10000.1"}, 11},
        {&kCadstar, {job, "--space-mm", "-1"}, 11},
        {&kCadstar, {job, "--space-mm", "1e3"}, 11},
        {&kCadstar, {job, "--space-mm", "00000000.1000"}, 11},
        {&kCadstar, {job, "--space-mm", "0.2", "--space-mm", "0.3"}, 11},
        {&kCadstar, {job, "--settings", "a.ini", "--settings", "b.ini"}, 11},
        {&kCadstar, {job, "--Settings", "a.ini"}, 11},
        {&kFusion, {}, 11},
        {&kFusion, {job, "0.2mm", "x"}, 11},
        {&kFusion, {"--export-progress", "0"}, 22},
        {&kFusion, {"--export-progress", "012"}, 22},
        {&kFusion, {"--export-progress", "12x"}, 22},
        {&kFusion, {"--export-progress", "4294967296"}, 22},
        {&kOrcad, {}, 11},
        {&kOrcad, {job, "0.2mm"}, 11},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{c.build->program};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(handoff_run::Run(arguments), c.exitCode) << c.build->name << " " << ::testing::PrintToString(c.words);
        // The log is not removed between cases, so a single case that got as far as logging would
        // also fail the later cases of its build.
        EXPECT_FALSE(fs::exists(LogFile(*c.build))) << c.build->name;
    }
    EXPECT_EQ(Boxes(), "");
}

TEST_F(HandoffCommandLine, WithoutUserFoldersTheDataFolderIsMissing) {
    // A user without a home folder: no variables and no password entry.
    if (geteuid() != 0 || !handoff_run::OnPath("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run as a user without an entry";
    // With both variables empty, only the password entry could still name a home folder, and user
    // id 54321 is expected to have none.
    env_.SetVariable("XDG_DATA_HOME", "");
    env_.SetVariable("HOME", "");
    // The programs run as another user here, who needs access to the test's root; otherwise the
    // missing permission could decide the result instead of the missing data folder.
    fs::permissions(env_.root(), fs::perms::all, fs::perm_options::add);
    for (const Build* build : kBuilds)
        EXPECT_EQ(handoff_run::Run({"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups",
                                    build->program, job_.string()}),
                  12)
            << build->name;
}

TEST_F(HandoffCommandLine, MissingInputEndsWith13) {
    const std::string missing = (env_.root() / "nothing.zip").string();
    const std::string folder = job_.parent_path().string();
    EXPECT_EQ(handoff_run::Run({kCadstar.program, missing}), 13);
    // The complete log is compared, which also fixes the order: the spacing is reported before the
    // input is checked.
    EXPECT_EQ(LogLines(LogFile(kCadstar)),
              (std::vector<std::string>{"SPACE omitted: no verified rule value supplied.",
                                        "Exported ODB++ file or folder is missing: " + missing}));
    EXPECT_EQ(Boxes(), "error\tCADSTAR Lonvex\tThe ODB++ input file or folder does not exist.\n");

    // The first build is left out because it accepts a folder as a job; these two take an archive
    // file only.
    for (const Build* build : {&kFusion, &kOrcad}) {
        EXPECT_EQ(handoff_run::Run({build->program, missing}), 13) << build->name;
        EXPECT_EQ(handoff_run::Run({build->program, folder}), 13) << build->name << ": a folder is no archive";
        // Both runs append to the same log, so the lines of the first are still there after the
        // second.
        EXPECT_EQ(LogLines(LogFile(*build)), (std::vector<std::string>{"Exported archive is missing: " + missing,
                                                                       "Exported archive is missing: " + folder}));
    }
    // The text is the same as before the loop, which proves that the four runs in it added no box.
    EXPECT_EQ(Boxes(), "error\tCADSTAR Lonvex\tThe ODB++ input file or folder does not exist.\n")
        << "the archive builds show no box";
    // Without any display the box cannot show; the run still ends with 13.
    env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", "");
    env_.SetVariable("QT_QPA_PLATFORM", "");
    env_.SetVariable("WAYLAND_DISPLAY", "");
    EXPECT_EQ(handoff_run::Run({kCadstar.program, missing}), 13);
}

TEST_F(HandoffDelivery, EachBuildSendsItsRequestToTheRunningInstance) {
    mivra::platform::MailslotServer receiver;
    // The receiver has to be open before the first run. Without it the programs would start the
    // target instead of sending.
    ASSERT_TRUE(receiver.Create(mailslot_, 32767));
    fs::path folderJob = env_.root() / "exports" / "cad job";
    fs::create_directories(folderJob);
    // The first case ends in a slash, which the request must not contain. The second gives a
    // relative path with "..", which must arrive absolute and shortened, and uses 10000, the
    // largest spacing accepted. The builds also differ in their logs: only the first reports the
    // spacing and the mailslot route.
    struct Case {
        const Build* build;
        std::vector<std::string> words;
        std::string settings;  // a --settings file below the test root, else the default file
        std::string request;
        std::vector<std::string> log;
    } cases[] = {
        {&kCadstar,
         {folderJob.string() + "/", "--space-mm", "0.2"},
         "",
         std::string(kCadstar.bridgeWords) + " -open-odbpp:\"" + folderJob.string() + "\" -space:0.2mm",
         {"SPACE from configured CADSTAR rules: 0.2mm", "Clipboard warning: The clipboard is unavailable.",
          "Route: mailslot write accepted: " + mailslot_, kImportedLine,
          "AfterExport dispatch succeeded; target import not confirmed by helper."}},
        {&kCadstar,
         {"exports/../exports/board job.zip", "--settings", "custom/target.ini", "--space-mm", "10000"},
         "custom/target.ini",
         std::string(kCadstar.bridgeWords) + " -open-odbpp:\"" + job_.string() + "\" -space:10000mm",
         {"SPACE from configured CADSTAR rules: 10000mm", "Clipboard warning: The clipboard is unavailable.",
          "Route: mailslot write accepted: " + mailslot_, kImportedLine,
          "AfterExport dispatch succeeded; target import not confirmed by helper."}},
        {&kFusion,
         {job_.string(), "8mil"},
         "",
         std::string(kFusion.bridgeWords) + " -open-odbpp:\"" + job_.string() + "\" -space:8mil",
         {"Clipboard warning: The clipboard is unavailable.", kImportedLine, "AfterExport target started."}},
        {&kOrcad,
         {job_.string()},
         "",
         std::string(kOrcad.bridgeWords) + " -open-odbpp:\"" + job_.string() + "\"",
         {"Clipboard warning: The clipboard is unavailable.", kImportedLine, "AfterExport target started."}},
    };
    // The second case names its job and its settings file relative to the working directory, which
    // the child process inherits from here.
    fs::current_path(env_.root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build->name);
        if (c.settings.empty()) {
            WriteSettings(*c.build, "1", target_.string(), mailslot_);
        } else {
            // The default file is written as disabled, so a program that ignored --settings would
            // find no target and send nothing.
            WriteSettings(*c.build, "0", target_.string(), mailslot_);
            WriteSettings(*c.build, "1", target_.string(), mailslot_, env_.root() / c.settings);
        }
        // The whole log is compared below and the first build runs twice, so lines of its earlier
        // run have to go.
        fs::remove(LogFile(*c.build));
        std::vector<std::string> arguments{c.build->program};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const AnsweredRun run = RunAnswered(arguments, receiver, kImported);
        EXPECT_EQ(run.exitCode, 1) << "delivered, clipboard unavailable";
        EXPECT_EQ(run.request, c.request);
        EXPECT_EQ(run.replySlot.rfind("Torvane.ODBpp.Reply.", 0), 0u) << run.replySlot;
        // A read without waiting finds nothing more, so each run sent exactly one request.
        EXPECT_FALSE(receiver.Read(0));
        EXPECT_EQ(LogLines(LogFile(*c.build)), c.log);
    }
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record")) << "nothing started";
    EXPECT_EQ(Boxes(), "");
}

TEST_F(HandoffClearanceWords, FusionClearanceWordsThatAreNotPlainNumbersAreIgnored) {
    mivra::platform::MailslotServer receiver;
    ASSERT_TRUE(receiver.Create(mailslot_, 32767));
    WriteSettings(kFusion, "1", target_.string(), mailslot_);
    // A word that cannot be used is dropped and the job is still delivered. Accepted is a plain
    // number directly followed by a lower-case mm or mil, above zero and up to 10000 mm. The limit
    // in mil follows from the same length: 10000 / 0.0254 is about 393700.8, so 393700mil passes.
    // A word that merely ends in mm but holds spaces or further options is dropped as a whole.
    struct Case {
        const char* word;
        const char* space;  // the -space: word passed on, or empty
    } cases[] = {
        {"0.2mm", " -space:0.2mm"},
        {"8mil", " -space:8mil"},
        {"10000mm", " -space:10000mm"},
        {"393700mil", " -space:393700mil"},
        {"8", ""},
        {"mm", ""},
        {"mil", ""},
        {"x8mm", ""},
        {"1e9mm", ""},
        {"infmm", ""},
        {" 1mm", ""},
        {"+1mm", ""},
        {"0mm", ""},
        {"10000.5mm", ""},
        {"0.2 mm", ""},
        {"1 -open-odbpp:x mm", ""},
        {"0.2MM", ""},
    };
    for (const Case& c : cases) {
        const AnsweredRun run = RunAnswered({kFusion.program, job_.string(), c.word}, receiver, kImported);
        EXPECT_EQ(run.exitCode, 1) << c.word;
        EXPECT_EQ(run.request, std::string(kFusion.bridgeWords) + " -open-odbpp:\"" + job_.string() + "\"" + c.space)
            << c.word;
    }
}

TEST_F(HandoffDelivery, WithoutARunningInstanceTheProgramIsStartedWithTheRequest) {
    // The started program answers as Mivra does when the import ran.
    env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", kImported);
    for (const Build* build : kBuilds) {
        SCOPED_TRACE(build->name);
        // The wait below ends as soon as the file exists, so a record left by the previous build
        // would be read in place of the new one.
        fs::remove(env_.root() / "argv.record");
        // The settings still name the mailslot of an instance that has ended.
        WriteSettings(*build, "1", target_.string(), "Torvane.ODBpp.999999");
        // Start and Wait are used separately because the process id is needed later: the reply
        // slot in the recorded arguments contains it.
        const pid_t handoff = handoff_run::Start({build->program, job_.string()});
        EXPECT_EQ(handoff_run::Wait(handoff), 1);
        fs::path record = env_.root() / "argv.record";
        // The record is written by another process, so its file may appear late. The wait is at
        // most 500 times 10 ms, about 5 seconds, after which an empty record fails the comparison.
        for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = ReadText(record);
        // Each field in the record ends with a null character, and text after the last one is not
        // taken.
        std::vector<std::string> fields;
        for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
            fields.push_back(text.substr(at, end - at));
        // The first field is the working directory, expected to be the target's own folder, and
        // the second is the program path. The rest are the request's words, one argument each and
        // without quotes, so the space in the job path must not split it.
        std::vector<std::string> expected{target_.parent_path().string(), target_.string(),
                                          std::string("-bridge:") + build->name,
                                          std::string("-bridge-version:") + build->version};
        expected.push_back("-open-odbpp:" + job_.string());
        expected.push_back("-reply:Torvane.ODBpp.Reply." + std::to_string(handoff));
        EXPECT_EQ(fields, expected);
        EXPECT_EQ(LogLines(LogFile(*build)).back(),
                  build == &kCadstar ? "AfterExport dispatch succeeded; target import not confirmed by helper."
                                     : "AfterExport target started.");
    }
}

// Delivered only when Mivra says it imported the job: its refusal (a job it
// could not read), a text that is no answer, no answer within the wait, or
// no end of its import within the wait make the job not delivered, with the
// reason in the log and (except in the OrCAD build) in the warning.
TEST_F(HandoffDelivery, OnlyAnImportedJobIsDelivered) {
    mivra::platform::MailslotServer receiver;
    ASSERT_TRUE(receiver.Create(mailslot_, 32767));
    // Two separate limits, one for the first sign that the request was taken and one for the end
    // of the import. Both are shortened to half a second so that the unanswered cases finish
    // quickly; the messages report that wait as 1 second.
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "500");
    env_.SetVariable("MIVRA_TEST_HANDOFF_IMPORT_MS", "500");
    // The two escaped bytes are a UTF-8 letter, which must come through to the log and the box
    // unchanged.
    const std::string refusal = "The ODB++ import failed: not a ZIP archive: /x/caf\xC3\xA9.zip";
    const std::string late =
        "Not confirmed: Mivra did not take the request in time: it is busy or cannot take requests, and may still "
        "import the job once it is free; output retained. Seconds waited: 1";
    const std::string lateImport =
        "Not confirmed: Mivra took the request but did not report its import in time; it may still import the job; "
        "output retained. Seconds waited: 1";
    // The answer decides which limit runs out. Without "received" the request counts as not taken,
    // so "" and "accepted" both give the first message. After "received" only a known result ends
    // the wait, and "Imported:" with a capital letter is not one, so the second message follows. A
    // refusal is valid with or without "received" before it.
    struct Case {
        std::string answer;
        int exitCode;
        std::string lastLine;
    } cases[] = {
        {kImported, 1, ""},
        {"received|refused: " + refusal, 3,
         "AfterExport warning: Not delivered: Mivra did not import the job: " + refusal},
        {"refused: " + refusal, 3, "AfterExport warning: Not delivered: Mivra did not import the job: " + refusal},
        {"", 3, "AfterExport warning: " + late},
        // Taken before its import, never a delivery.
        {"accepted", 3, "AfterExport warning: " + late},
        {"received", 3, "AfterExport warning: " + lateImport},
        {"received|Imported: 3 items", 3, "AfterExport warning: " + lateImport},
    };
    for (const Build* build : kBuilds) {
        WriteSettings(*build, "1", target_.string(), mailslot_);
        // The log grows over the cases of a build. The imported case therefore has to stay first:
        // its line is searched in the whole log and could otherwise come from an earlier run,
        // while the others look at the last line only.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(build->name) + " answer '" + c.answer + "'");
            fs::remove(env_.root() / "boxes.log");
            const AnsweredRun run = RunAnswered({build->program, job_.string()}, receiver, c.answer);
            EXPECT_EQ(run.exitCode, c.exitCode);
            const std::vector<std::string> log = LogLines(LogFile(*build));
            if (c.exitCode == 1) {
                EXPECT_NE(std::find(log.begin(), log.end(), kImportedLine), log.end());
                EXPECT_EQ(Boxes(), "");
                continue;
            }
            EXPECT_EQ(log.back(), c.lastLine);
            // The box shows the same message as the log, without the log's leading words.
            const std::string warning = c.lastLine.substr(std::string("AfterExport warning: ").size());
            EXPECT_EQ(Boxes(),
                      build == &kOrcad ? "" : "warning\t" + std::string(build->name) + " Lonvex\t" + warning + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record")) << "a refusal never starts the program";
}

// A Mivra that said it has the job and ended before its import (killed):
// not delivered, told at once rather than after the wait.
TEST_F(HandoffDelivery, AMivraThatEndsBeforeItsImportIsNoDelivery) {
    // The recorder sends only this first answer and then ends. The expected message differs from
    // the one for a timeout, so the test can tell that the program noticed the end of the process.
    env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", "received");
    for (const Build* build : kBuilds) {
        SCOPED_TRACE(build->name);
        WriteSettings(*build, "1", target_.string(), "Torvane.ODBpp.999999");
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(handoff_run::Wait(handoff_run::Start({build->program, job_.string()})), 3);
        EXPECT_EQ(LogLines(LogFile(*build)).back(),
                  "AfterExport warning: Not delivered: Mivra ended before it imported the job; output retained.");
    }
}

TEST_F(HandoffDelivery, AFailedHandoverWarnsExceptInTheOrcadBuild) {
    // Neither the file nor its folder exists, and no receiver is open for the mailslot, so nothing
    // can take the job.
    const std::string missing = (env_.root() / "no" / "Mivra").string();
    const std::string error = "The configured after-export executable does not exist: " + missing;
    for (const Build* build : kBuilds) {
        WriteSettings(*build, "1", missing, mailslot_);
        EXPECT_EQ(handoff_run::Run({build->program, job_.string()}), 3) << build->name;
        EXPECT_EQ(LogLines(LogFile(*build)).back(), "AfterExport warning: " + error) << build->name;
    }
    // The file is not emptied between builds, so it holds the boxes of the first two in loop order
    // and nothing from the third.
    EXPECT_EQ(Boxes(), "warning\tCADSTAR Lonvex\t" + error + "\nwarning\tFusion Lonvex\t" + error + "\n");
}

TEST_F(HandoffDelivery, NoTargetEnabled) {
    for (const Build* build : kBuilds) {
        WriteSettings(*build, "0", target_.string(), mailslot_);
        // 5 means no target and no clipboard either, since the fixture leaves DISPLAY empty. With
        // a working clipboard the same situation gives 4, as the clipboard test shows.
        EXPECT_EQ(handoff_run::Run({build->program, job_.string()}), 5) << build->name;
        EXPECT_EQ(LogLines(LogFile(*build)).back(), "AfterExport target disabled or not configured.");
    }
    // CADSTAR: a --settings file that does not exist reads as no target.
    EXPECT_EQ(handoff_run::Run({kCadstar.program, job_.string(), "--settings", "/no/such.ini"}), 5);
    EXPECT_EQ(LogLines(LogFile(kCadstar)).back(), "AfterExport target disabled or not configured.");
    EXPECT_EQ(Boxes(), "") << "the information box needs the path on the clipboard";
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record"));
}

// Under a private X server: the path is on the clipboard after the program
// has ended, as text and as a file drop, and the information box follows.
TEST_F(HandoffClipboard, ClipboardHoldsThePathAsTextAndFileDropAfterTheExit) {
    if (!handoff_run::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb could not start";
    // Replaces the empty value from the fixture, and must be set before the first program starts.
    env_.SetVariable("DISPLAY", display.Display());
    // No session bus for the keeper's toolkit to look for.
    env_.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env_.root() / "no-bus").string());
    // No settings are written in this test, so no target exists and only the clipboard part runs.
    // The first build shows the full path in its box, the other two only the file name. The sink
    // writes a line break as a backslash and an n, which keeps each box on one line of the file.
    struct Case {
        const Build* build;
        std::string path;
        std::string box;
    } cases[] = {
        {&kCadstar, job_.string(),
         "information\tCADSTAR Lonvex\tODB++ output is available; its path was copied to the clipboard:\\n\\n" +
             job_.string() + "\n"},
        {&kFusion, job_.string(),
         "information\tFusion Lonvex\tODB++ archive created and copied to the clipboard:\\n\\nboard job.zip\n"},
        {&kOrcad, job_.string(),
         "information\tOrCAD Lonvex\tODB++ archive created and copied to the clipboard:\\n\\nboard job.zip\n"},
    };
    // The clipboard is still held for one build when the next one runs, so the second and third
    // cases also show that a hand-off can take it over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build->name);
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(handoff_run::Run({c.build->program, c.path}), 4) << "no target, the path on the clipboard";
        EXPECT_EQ(Boxes(), c.box);
        std::vector<std::string> log = LogLines(LogFile(*c.build));
        EXPECT_NE(std::find(log.begin(), log.end(), "Clipboard: CF_UNICODETEXT and CF_HDROP updated: " + c.path),
                  log.end());
        // An X selection is served by a living process, not stored by the server. Getting the path
        // here, after Run has returned, shows that something outlives the program to answer for
        // it.
        auto [textCode, text] = handoff_run::Capture({"xclip", "-o", "-selection", "clipboard"});
        EXPECT_EQ(textCode, 0);
        EXPECT_EQ(text, c.path);
        auto [uriCode, uris] = handoff_run::Capture({"xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"});
        EXPECT_EQ(uriCode, 0);
        // In a URI the space becomes %20, and the list format ends each line with CR LF.
        EXPECT_EQ(uris, "file://" + job_.parent_path().string() + "/board%20job.zip\r\n");
        auto [filesCode, files] =
            handoff_run::Capture({"xclip", "-o", "-selection", "clipboard", "-t", "x-special/gnome-copied-files"});
        // This format has the action on the first line and the URI on the second, with no line
        // break at the end.
        EXPECT_EQ(files, "copy\nfile://" + job_.parent_path().string() + "/board%20job.zip");
    }
    // Another program taking the clipboard ends the keeper; the next
    // hand-off takes it back.
    auto [code, output] =
        handoff_run::Capture({"sh", "-c", "printf other | xclip -i -selection clipboard >/dev/null 2>&1"});
    EXPECT_EQ(code, 0);
    // Reading back the new text shows that the process holding the path gave up the selection when
    // another program claimed it.
    EXPECT_EQ(handoff_run::Capture({"xclip", "-o", "-selection", "clipboard"}).second, "other");
}

}  // namespace handoff_program_test
