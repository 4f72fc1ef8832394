// "--finalize": the replacing copy that never leaves a part of a file, the
// export-folder probe, the Altium hand-off (mailslot, start, fall-back to the
// clipboard and the message) and bad input, run through the program.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exporters/altium/AltiumExport.h"
#include "platform/Mailslot.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UndeliveredAnswers.h"

namespace altium_finalize_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::TreeSnapshot;
using altium_test_files::Write;
using altium_test_files::WritePreparedProject;

// A complete (empty) ZIP archive with some bytes before it.
std::string SmallZip() {
    // The end record of a ZIP archive is 22 bytes: the 4-byte signature and 18 zero bytes for no
    // entries and no comment. With the 2048 bytes before it the file has 2070, which the tests
    // expect as "Size=2070" in the log and "2 KB" in the box.
    return std::string(2048, 'z') + std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

// The settings file as Mivra writes it: UTF-16LE with a byte-order mark.
std::string Utf16Settings(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    // The zero byte is the high half of each unit, so the text must be plain ASCII.
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
}

// Prepares a native archive, a temporary project for the board and a Mivra program that records
// how it was started. The tests run the export program on these and then read back its exit code,
// the archive, the boxes, the log and the record. The settings file is left out, so a test that
// needs one writes it.
class AltiumFinalize : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        // The started program leaves its words here; when the file is missing, no program was
        // started.
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        // An empty DISPLAY makes the clipboard fail, so exit code 3 is the normal result of an
        // export that nobody takes over.
        env_.SetVariable("DISPLAY", "");
        native_ = env_.root() / "Temp" / "Project Outputs for Bridge" / "ODB" / "Bridge.zip";
        Write(native_, SmallZip());
        // No file is made at this path; finalization gets it as text. The inner dot checks that
        // only the last extension goes: the archive's name starts with "Board.Rev2".
        source_ = "/designs/Board.Rev2.PcbDoc";
        // The temporary project was prepared for this board.
        WritePreparedProject(env_.root() / "Temp", source_);
        data_ = env_.dataHome() / "AltiumOdbExport";
        log_ = data_ / "Logs" / "bridge.log";
        mivra_ = env_.root() / "programs" / "Mivra";
        fs::create_directories(mivra_.parent_path());
        fs::copy_file(MIVRA_ARGV_RECORDER, mivra_);
        // The process id keeps test programs that run at the same time from using one mailslot.
        mailslot_ = "Torvane.ODBpp." + std::to_string(getpid());
    }

    // The two sections disagree on purpose: [AfterExport] has Enabled=0 and another mailslot, so a
    // test that passes "1" and its own mailslot fails if the wrong section wins. The executable is
    // given in [AfterExport] alone and must be taken from there.
    void WriteSettings(const std::string& enabled, const std::string& executable, const std::string& mailslot,
                       const std::string& directory = "") {
        // [Target] is read first; [AfterExport] fills what it leaves empty.
        Write(data_ / "settings.ini",
              Utf16Settings("[Target]\r\nEnabled=" + enabled + "\r\nMailslotName=" + mailslot +
                            "\r\n[AfterExport]\r\nEnabled=0\r\nProgramName=Mivra\r\nExecutablePath=" + executable +
                            "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=Torvane.ODBpp.1\r\n[Export]\r\n"
                            "Directory=" +
                            directory + "\r\n"));
    }

    // A finalization of a new export of the board (each gives the export lock
    // back).
    int Finalize(const std::vector<std::string>& extra = {}) {
        // The project is written again for each run, so a test can finalize several times in a
        // row.
        WritePreparedProject(env_.root() / "Temp", source_);
        std::vector<std::string> words{ALTIUM_ODB_EXPORT_PROGRAM, "--finalize", native_.string(), source_};
        words.insert(words.end(), extra.begin(), extra.end());
        return handoff_run::Run(words);
    }

    // The log is compared whole, so a test that finalizes more than once removes the file before
    // the run whose box it checks.
    std::string Boxes() { return Read(env_.root() / "boxes.log"); }

    // The archive of the board the last finalization left in the folder
    // (the default one when none is given); empty when there is none.
    fs::path Archive(fs::path folder = {}) {
        // Every export gets its own name, so several may lie here; the one written last is taken,
        // and of two with equal times the first listed.
        if (folder.empty()) folder = data_ / "ODBpp";
        const std::vector<fs::path> found = mivra::test::ExportArchivesOf(folder, "Board.Rev2");
        fs::path newest;
        for (const fs::path& path : found)
            if (newest.empty() || fs::last_write_time(path) > fs::last_write_time(newest)) newest = path;
        return newest;
    }

    // The request as it is sent to a mailslot, with quotes around the values. A clearance part has
    // to bring its own leading blank.
    std::string Request(const fs::path& target, const std::string& space = "") {
        return "-bridge:\"AltiumDesigner\" -bridge-version:\"0.2.3\" -open-odbpp:\"" + target.string() + "\"" + space;
    }

    // The box of an export that stayed with the user. The size is fixed, so it fits SmallZip
    // alone.
    std::string ResultBox(const fs::path& target, const std::string& tail) {
        return "information\tAltium Lonvex\tODB++ export successful.\\n\\nZIP:\\n" + target.string() +
               "\\n\\nSize: 2 KB" + tail + "\n";
    }

    mivra::test::TestEnvironment env_;
    fs::path native_, data_, log_, mivra_;
    std::string source_, mailslot_;
};

// Stops a copy half-way and checks that the earlier export survives, then lets the same copy
// succeed, and last tries a source that does not exist.
TEST_F(AltiumFinalize, TheReplacingCopyNeverLeavesAPartOfAFile) {
    const fs::path source = env_.root() / "big.zip";
    const fs::path target = env_.root() / "out" / "Board.zip";
    Write(source, std::string(200000, 'n'));
    Write(target, "the earlier export");

    // A copy that the file-size limit stops half-way.
    pid_t child = fork();
    // The limit is set in a child process, because a lowered hard limit cannot be raised again
    // without privilege and would hamper the tests that follow.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the limit. Ignored, the write fails with
        // EFBIG instead, and the copy has to deal with it.
        signal(SIGXFSZ, SIG_IGN);
        // 65536 bytes lie well inside the 200000 of the source, so the copy has begun when it
        // fails.
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool copied = altium_export::CopyFileReplacing(source.string(), target.string(), error);
        // _exit leaves without running the exit handlers the child inherited from the test
        // program. Its code tells the cases apart: 0 for the expected failure, 1 for a copy that
        // succeeded, 2 for another error text.
        _exit(copied ? 1 : (error == "File too large" ? 0 : 2));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code means something only when the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy fails with the system's text";
    EXPECT_EQ(TreeSnapshot(target.parent_path()), "Board.zip=the earlier export\n")
        << "the earlier export stays whole and no temporary file is left";

    std::string error;
    ASSERT_TRUE(altium_export::CopyFileReplacing(source.string(), target.string(), error)) << error;
    EXPECT_EQ(Read(target), Read(source));
    EXPECT_EQ(fs::directory_iterator(target.parent_path())->path(), target);

    // A missing source must be noticed before the target is touched: the copy made above is still
    // there afterwards.
    EXPECT_FALSE(altium_export::CopyFileReplacing((env_.root() / "none").string(), target.string(), error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(Read(target), Read(source));
}

// The copy goes to the name itself: a link found there is replaced, never
// written through, and the longest legal names are copied to.
TEST_F(AltiumFinalize, TheReplacingCopyTakesLinksAndTheLongestNames) {
    const fs::path source = env_.root() / "Board.zip";
    Write(source, "the export");
    const fs::path outside = env_.root() / "outside.txt";
    Write(outside, "someone else's");
    const fs::path folder = env_.root() / "out";
    fs::create_directories(folder);
    // The link bears the target's name and leads to a file outside the folder; writing through it
    // would overwrite that file.
    fs::create_symlink(outside, folder / "Board.zip");
    std::string error;
    ASSERT_TRUE(altium_export::CopyFileReplacing(source.string(), (folder / "Board.zip").string(), error)) << error;
    EXPECT_EQ(Read(outside), "someone else's");
    EXPECT_FALSE(fs::is_symlink(folder / "Board.zip"));
    EXPECT_EQ(Read(folder / "Board.zip"), "the export");

    // The name has 245 + 4 = 249 characters, where Linux file systems commonly allow 255. A
    // temporary name made by adding more than six characters to it would be refused.
    const fs::path longest = folder / (std::string(245, 'b') + ".zip");
    ASSERT_TRUE(altium_export::CopyFileReplacing(source.string(), longest.string(), error)) << error;
    EXPECT_EQ(Read(longest), "the export");
}

// The probe expands variables, tidies the path and tells whether the folder can be used. Being run
// on a usable folder, a file and a missing path, it must leave the disk as it was.
TEST_F(AltiumFinalize, ExportFolderProbe) {
    const fs::path folder = env_.root() / "Export";
    fs::create_directories(folder);
    Write(env_.root() / "file", "x");
    env_.SetVariable("EXPORT_ROOT", env_.root().string());
    // The resolved path is expected for unusable folders too. Doubled slashes, "." and ".." are
    // folded away, while a slash at the end is kept.
    struct Case {
        std::string configured;
        bool usable;
        std::string resolved;
    } cases[] = {
        {"%EXPORT_ROOT%/Export", true, folder.string()},
        {"%EXPORT_ROOT%//./Export/", true, folder.string() + "/"},
        {"%EXPORT_ROOT%/x/../Export", true, folder.string()},
        {"%EXPORT_ROOT%/file", false, (env_.root() / "file").string()},
        {"%EXPORT_ROOT%/missing", false, (env_.root() / "missing").string()},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string resolved;
        EXPECT_EQ(altium_export::ProbeExportDirectory(c.configured, resolved), c.usable) << c.configured;
        EXPECT_EQ(resolved, c.resolved) << c.configured;
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "the probe leaves no file";
    EXPECT_FALSE(fs::exists(env_.root() / "missing")) << "the probe makes no folder";
}

// Below 1048576 bytes the size is in whole KB, cut and not rounded: 1048575 / 1024 is 1023.999 and
// gives 1023. From there on it is in MB with up to six digits: 5000000 / 1048576 gives 4.76837.
TEST_F(AltiumFinalize, SizesAndClearances) {
    EXPECT_EQ(altium_export::SizeText(1048575), "1023 KB");
    EXPECT_EQ(altium_export::SizeText(1048576), "1 MB");
    EXPECT_EQ(altium_export::SizeText(5000000), "4.76837 MB");
    EXPECT_EQ(altium_export::SizeText(2621440), "2.5 MB");
    // Zero, a sign, letters, an empty word and a leading blank are all refused: the clearance must
    // be a positive whole number and nothing else.
    for (const char* word : {"0", "-5", "12x", "abc", "", " 1"})
        EXPECT_FALSE(altium_export::ParseClearance(word).has_value()) << word;
    EXPECT_EQ(altium_export::ParseClearance("15000"), 15000);
    // 10000 units make one mil. Zeros at the end are dropped, but no digit is lost: 123456789
    // gives 12345.6789, which six digits could not hold.
    EXPECT_EQ(altium_export::ClearanceText(15000), "1.5mil");
    EXPECT_EQ(altium_export::ClearanceText(10000), "1mil");
    EXPECT_EQ(altium_export::ClearanceText(1), "0.0001mil");
    EXPECT_EQ(altium_export::ClearanceText(123456789), "12345.6789mil");
}

// With a listener at the configured mailslot the request goes there, and the program, though
// configured, must not be started.
TEST_F(AltiumFinalize, RunningMivraGetsTheRequestThroughItsMailslot) {
    mivra::test::AnsweringMivra mivra("received|imported: 5 items, 4 layers");
    ASSERT_TRUE(mivra.Open());
    WriteSettings("1", mivra_.string(), mailslot_);
    // Runs on the project that SetUp prepared, which serves for this one finalization.
    EXPECT_EQ(handoff_run::Run({ALTIUM_ODB_EXPORT_PROGRAM, "--finalize", native_.string(), source_}), 0);
    const fs::path target = Archive();
    ASSERT_EQ(mivra.Requests().size(), 1u);
    EXPECT_EQ(mivra.Requests()[0], Request(target));
    EXPECT_EQ(Read(target), SmallZip());
    EXPECT_EQ(Boxes(), "information\tAltium Lonvex\tODB++ export delivered.\\n\\nBoard: " + source_ +
                           "\\n\\nMivra imported the job: 5 items, 4 layers.\n");
    // No record means that the mailslot was enough and no second Mivra was started.
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record"));
    const std::vector<std::string> log = LogLines(log_);
    // The four lines below are counted from the end of the log, so fewer would reach before its
    // start.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[log.size() - 4], "Stage: Finalize begin | SourcePCB=" + source_ +
                                       " NativeOutput=" + native_.string() + " Destination=" + target.string());
    EXPECT_EQ(log[log.size() - 3], "Stage: Using default export directory | " + (data_ / "ODBpp").string());
    EXPECT_EQ(log[log.size() - 2], "Stage: Finalize copied | Destination=" + target.string() + " Size=2070");
    EXPECT_EQ(log.back(), "Stage: Finalize delivered | Destination=" + target.string() +
                              " Mivra imported the job: 5 items, 4 layers.");
}

// A job Mivra did not import: refused (the reason named), a Mivra that
// ended before its import, no answer in time; the archive stays, on the
// clipboard where there is one, the box says why, the status is 5.
TEST_F(AltiumFinalize, AJobMivraDidNotImportIsNotDelivered) {
    // Opened without answers; each case sets its own before it runs.
    mivra::test::AnsweringMivra mivra("");
    ASSERT_TRUE(mivra.Open());
    // Shortens the wait for an answer, which the case without one has to sit out in full.
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1000");
    for (const mivra::test::UndeliveredAnswer& c : mivra::test::UndeliveredAnswers()) {
        SCOPED_TRACE(c.why);
        mivra.SetAnswers(c.answers);
        // The started program gets the same answers as the mailslot, so a case reads alike
        // whichever of the two is asked.
        env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answers);
        // For a Mivra that is not running, the settings name a mailslot this test does not open,
        // and the program has to be started instead.
        WriteSettings("1", mivra_.string(), c.running ? mailslot_ : "Torvane.ODBpp.4000000");
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(Finalize(), altium_export::kFinalizeNotDelivered);
        const fs::path target = Archive();
        EXPECT_EQ(Read(target), SmallZip());
        std::string box = ResultBox(target, "\\n\\nWarning: Cannot open the clipboard.\\n\\n" + c.why);
        // ResultBox writes the kind for a plain result; here the same box must come as a warning.
        box.replace(0, std::string("information").size(), "warning");
        EXPECT_EQ(Boxes(), box);
    }
}

// Nobody opens the mailslot here, so the program must be started, and its words are compared with
// what the mailslot would have been sent.
TEST_F(AltiumFinalize, MivraNotRunningIsStartedWithTheRequest) {
    WriteSettings("1", mivra_.string(), mailslot_);
    // The started program answers as Mivra does after its import.
    env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", "received|imported: 5 items, 4 layers");
    // finalize-auto takes the archive from the temporary folder and passes
    // the clearance in 0.0001 mil.
    std::string temp, error;
    // "--finalize-auto" is given no archive path, so the archive and the prepared project must lie
    // in the folder the exporter itself works out.
    ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
    Write(fs::path(temp) / "Project Outputs for Bridge" / "ODB" / "Bridge.zip", SmallZip());
    WritePreparedProject(temp, source_);
    EXPECT_EQ(handoff_run::Run({ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", source_, "15000"}), 0);
    std::string record;
    // Waits up to 400 times 10 ms, about 4 seconds, for the started program to write its record.
    for (int i = 0; i < 400 && record.empty(); ++i) {
        record = Read(env_.root() / "argv.record");
        if (record.empty()) usleep(10000);
    }
    std::vector<std::string> words;
    // Splits the record at its NUL bytes. The loop relies on one after every word, the last
    // included.
    for (size_t at = 0; at < record.size();) {
        size_t end = record.find('\0', at);
        words.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    // Seven words: the folder it was started in, one that is not compared, and five switches. The
    // count must hold before words[6] is used.
    ASSERT_EQ(words.size(), 7u) << record;
    EXPECT_EQ(words[0], mivra_.parent_path().string()) << "started in its own folder";
    // The switches carry no quotes, as each is a word of its own. The reply mailslot's name
    // differs from run to run: its first 27 characters are "-reply:Torvane.ODBpp.Reply.", and the
    // rest is taken from the word itself, so just the fixed part is checked.
    EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.end()),
              (std::vector<std::string>{"-bridge:AltiumDesigner", "-bridge-version:0.2.3",
                                        "-open-odbpp:" + Archive().string(), "-space:1.5mil",
                                        "-reply:Torvane.ODBpp.Reply." + words[6].substr(27)}));
    EXPECT_EQ(Boxes().rfind("information\tAltium Lonvex\tODB++ export delivered.", 0), 0u) << Boxes();
}

// The first half has neither a program nor a display; the second turns the hand-off off and gives
// the clipboard a display of its own.
TEST_F(AltiumFinalize, NeitherRouteGivesTheMessageAndTheClipboard) {
    // The configured program does not exist: the box says so.
    WriteSettings("1", (env_.root() / "missing" / "Mivra").string(), mailslot_);
    EXPECT_EQ(Finalize(), 3) << "no display: the clipboard cannot take the file";
    EXPECT_EQ(Boxes(), ResultBox(Archive(),
                                 "\\n\\nWarning: Cannot open the clipboard.\\n\\nThe configured application "
                                 "was not started.\\nThe configured after-export executable does not exist: " +
                                     (env_.root() / "missing" / "Mivra").string()));

    // The skips come after the first half, which needs no tools and is checked in any case.
    if (!handoff_run::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb could not start";
    env_.SetVariable("DISPLAY", display.Display());
    fs::remove(env_.root() / "boxes.log");
    // With Enabled=0 the mailslot and the program are left alone, so a working clipboard is what
    // brings the exit code to 0.
    WriteSettings("0", mivra_.string(), mailslot_);
    EXPECT_EQ(Finalize(), 0);
    const fs::path target = Archive();
    EXPECT_EQ(Boxes(), ResultBox(target, "\\n\\nThe ZIP file and its path were copied to the Clipboard."));
    EXPECT_EQ(handoff_run::Capture({"xclip", "-o", "-selection", "clipboard"}).second, target.string());
    // The clipboard offers two forms at once: the path as text, and a file link that ends with CR
    // LF, as a URI list requires.
    EXPECT_EQ(handoff_run::Capture({"xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"}).second,
              "file://" + target.string() + "\r\n");
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record"));
}

TEST_F(AltiumFinalize, ConfiguredExportFolder) {
    const fs::path configured = env_.root() / "Exports";
    fs::create_directories(configured);
    env_.SetVariable("EXPORT_ROOT", env_.root().string());
    WriteSettings("0", mivra_.string(), mailslot_, "%EXPORT_ROOT%/Exports");
    // The folder does not affect the exit code: 3 again stands for an archive that was made but
    // could not go to the clipboard.
    EXPECT_EQ(Finalize(), 3);
    EXPECT_EQ(Read(Archive(configured)), SmallZip());
    EXPECT_TRUE(Archive().empty());
    EXPECT_TRUE(fs::is_directory(data_ / "ODBpp")) << "the default folder is made also when not used";
    const std::vector<std::string> log = LogLines(log_);
    // The log shows the setting as written and then as expanded, in the first two lines, since
    // this is the first run in a new data folder.
    EXPECT_EQ(log[0], "Stage: Configured export directory | %EXPORT_ROOT%/Exports");
    EXPECT_EQ(log[1], "Stage: Using configured export directory | " + configured.string());
    // The next export of the board gets a name of its own: the first stays.
    EXPECT_EQ(Finalize(), 3);
    EXPECT_EQ(mivra::test::ExportArchivesOf(configured, "Board.Rev2").size(), 2u);
}

// Breaks one input at a time. Bad settings still give an archive, in the default folder, and exit
// code 3; without a usable archive or default folder the export fails with 4 and one error box.
TEST_F(AltiumFinalize, BadInputKeepsEverything) {
    // A marker for the usual result box, whose text holds the archive's path and can be built only
    // after the run.
    const std::string kClipboardBox = "(the result box)";
    const std::string generic =
        "error\tAltium Lonvex\tODB++ export finalization failed.\\nStage: Copying native "
        "output\\nSee log: " +
        log_.string() + "\n";
    struct Case {
        const char* name;
        // Does the damage of the case, after the loop has brought back a clean data folder and a
        // good archive.
        std::function<void()> setUp;
        int exitCode;
        std::string box;
    } cases[] = {
        {"no settings file", [] {}, 3, kClipboardBox},
        {"damaged settings file",
         [&] { Write(data_ / "settings.ini", std::string("\xFF\xFE[\0T\0\xD8\0\0\0=\0\n", 14) + "\x01\x02garbage"); },
         3, kClipboardBox},
        {"settings path is a folder", [&] { fs::create_directories(data_ / "settings.ini"); }, 3, kClipboardBox},
        {"configured export folder is a file",
         [&] {
             Write(env_.root() / "ExportFile", "a file, not a folder");
             WriteSettings("0", "", "", (env_.root() / "ExportFile").string());
         },
         3, kClipboardBox},
        {"default export folder is a file", [&] { Write(data_ / "ODBpp", "a file, not a folder"); }, 4, generic},
        {"empty native archive", [&] { Write(native_, ""); }, 4, generic},
        {"missing native archive", [&] { fs::remove(native_); }, 4, generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        fs::remove_all(env_.root() / "boxes.log");
        // Written anew each time, as the last two cases empty or delete it.
        Write(native_, SmallZip());
        c.setUp();
        // Taken after the damage, so the broken files themselves belong to what must stay
        // unchanged.
        const std::vector<std::string> before = altium_test_files::TreeEntries(env_.root());
        EXPECT_EQ(Finalize(), c.exitCode);
        EXPECT_EQ(Boxes(),
                  c.box == kClipboardBox ? ResultBox(Archive(), "\\n\\nWarning: Cannot open the clipboard.") : c.box);
        // Nothing that was there is gone or changed: only the copy, the log
        // and the boxes are new, and the export's lock is given back.
        const std::vector<std::string> after = altium_test_files::TreeEntries(env_.root());
        for (const std::string& entry : before) {
            // These two change in a normal run and are left out of the comparison.
            if (entry.rfind("boxes.log", 0) == 0 || entry.rfind("export.lock=", 0) == 0) continue;
            EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << entry;
        }
        if (c.exitCode == 4) {
            // A failed run must end its log with the failure line; a run with exit code 3 must
            // have left a whole archive.
            EXPECT_EQ(LogLines(log_).back().rfind("Stage: Finalize failed | NativeExists=", 0), 0u);
        } else {
            EXPECT_EQ(Read(Archive()), SmallZip());
        }
    }
}

}  // namespace altium_finalize_test
