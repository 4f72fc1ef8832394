// The DipTrace hand-off: the request that a running Mivra's mailslot
// receives, the start route when Mivra does not run, clipboard-only, and
// the refused templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/DipTraceHandoff.h"
#include "tests/diptraceexport/DipTraceTestTools.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/UndeliveredAnswers.h"

namespace diptrace_test {
namespace handoff_test {

// Hands a job folder to DispatchJob() and checks which route it takes: "mailslot", "launch" or
// "clipboard-only". The job path is published through a callback that stands for the clipboard,
// while BridgeTarget.ini in the data folder decides about the target. This process owns the
// mailslot and plays the running Mivra; a recorder program, copied under the name Mivra, plays one
// that has yet to be started. Tests choose between the two by the executable they write into the
// settings, then compare the request received or the arguments recorded.
class DipTraceHandoffTest : public ::testing::Test {
protected:
    // Prepares both targets for each test. The settings file is left out on purpose, so a test
    // that does not call Settings() has no registered target.
    void SetUp() override {
        job_ = (environment_.root() / "run" / "ready" / "job.odb").string();
        fs::create_directories(job_);
        mailslot_ = mivra_.MailslotName();
        ASSERT_TRUE(mivra_.Open());
        // The real path of this test binary. Configured as the executable, it makes the mailslot's
        // owner and the target the same program, which counts as a running Mivra.
        self_ = fs::read_symlink("/proc/self/exe").string();
        recorder_ = environment_.root() / "programs" / "Mivra";
        fs::create_directories(recorder_.parent_path());
        // A folder of its own lets the launch test tell the program's folder from the test's
        // working folder.
        fs::copy_file(MIVRA_ARGV_RECORDER, recorder_);
        // Set in this process's environment, which a started program inherits.
        environment_.SetVariable("MIVRA_ARGV_RECORD", (environment_.root() / "argv.record").string());
        // A Mivra started with the request answers as the running one does.
        environment_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", kImported);
    }
    // BridgeTarget.ini in the data folder, as Mivra writes it.
    void Settings(const std::string& executable, const std::string& arguments, const std::string& mailslot,
                  const std::string& enabled = "1") {
        // WriteText() replaces the whole file, so a test can call Settings() repeatedly and the
        // next dispatch sees just the latest values.
        WriteText(fs::path(diptrace_bridge::BridgeDataFolder()) / "BridgeTarget.ini",
                  "[AfterExport]\r\nEnabled=" + enabled + "\r\nProgramName=Mivra\r\nExecutablePath=" + executable +
                      "\r\nArguments=" + arguments + "\r\nMailslotName=" + mailslot + "\r\n");
    }
    // The empty second argument stands for the settings file in the data folder; a path there
    // names another file. The callback notes what was published and reports success.
    std::string Dispatch(const std::string& space) {
        return diptrace_bridge::DispatchJob(job_, "", space, [this](const std::string& path) {
            published_ = path;
            return true;
        });
    }
    // The next request the running Mivra took.
    std::string Received() {
        // The result of the wait is not needed, because the list is read again below. If 2 s pass
        // without a request, the text "(nothing)" makes the failing comparison readable.
        WaitFor([&] { return mivra_.Requests().size() > seen_; }, 2000);
        const std::vector<std::string> requests = mivra_.Requests();
        // Moves seen_ past the request it returns, so repeated calls give the requests in order
        // and NothingNew() counts from there.
        return requests.size() > seen_ ? requests[seen_++] : std::string("(nothing)");
    }
    // Looks at this moment without waiting. A request that was not fetched with Received() still
    // counts as new.
    bool NothingNew() { return mivra_.Requests().size() == seen_; }
    std::string SharedLog() { return ReadText(fs::path(diptrace_bridge::BridgeDataFolder()) / "Logs" / "bridge.log"); }
    std::vector<std::string> RecordedArguments() {
        std::string record;
        // The started program runs on its own, so its record may appear after DispatchJob() has
        // been called; up to 10 s are allowed.
        WaitFor([&] { return fs::exists(environment_.root() / "argv.record"); }, 10000);
        record = ReadText(environment_.root() / "argv.record");
        std::vector<std::string> fields;
        // Each field ends with a NUL, so "a\0b\0" gives "a" and "b". An empty field is kept, and
        // text after the last NUL is ignored.
        for (size_t at = 0, end; (end = record.find('\0', at)) != std::string::npos; at = end + 1)
            fields.push_back(record.substr(at, end - at));
        return fields;
    }
    // Declared first, so it is destroyed last: the test's folder and variables outlast mivra_.
    mivra::test::TestEnvironment environment_;
    std::string job_, mailslot_, self_, published_;
    fs::path recorder_;
    // The text after "imported: " turns up again in the hand-off line of the shared log, which the
    // tests look for.
    static constexpr const char* kImported = "received|imported: 2 items, 2 layers";
    mivra::test::AnsweringMivra mivra_{kImported};
    // How many of mivra_'s requests Received() has already returned.
    size_t seen_ = 0;
};

TEST_F(DipTraceHandoffTest, RunningMivraReceivesTheRequestWithTheClearance) {
    Settings(self_, "-open-odbpp:\"%ODBPP%\"", mailslot_);
    EXPECT_EQ(Dispatch("0.2mm"), "mailslot");
    // The template holds just the open word. The version and CAD words are put in front of it and
    // the clearance is added at the end.
    EXPECT_EQ(Received(), "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -open-odbpp:\"" + job_ + "\" -space:0.2mm");
    EXPECT_EQ(published_, job_);
    const std::string log = SharedLog();
    for (const std::string& line :
         {std::string("CLIPBOARD CF_UNICODETEXT + CF_HDROP"), std::string("SPACE handoff=0.2mm"),
          std::string("TARGET settings="), "HANDOFF mailslot: " + job_ + " Mivra imported the job: 2 items, 2 layers."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Runs the argument templates through the mailslot route, which returns the finished command line
// as one string that can be compared whole.
TEST_F(DipTraceHandoffTest, TemplateTable) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string space;
        std::string request;  // empty: refused with `refusal`
        const char* refusal = "";
    };
    // Words already in the template win: the given version and CAD name stay, and "-SPACE:1mm"
    // stays although 0.2mm was asked for. The space word is recognised in capitals, but
    // "-Open-Odbpp" is refused, so the open word must match in case too. Placeholders are replaced
    // outside quotes as well.
    const Case cases[] = {
        {"both-words-present", "-bridge:\"X\" -bridge-version:\"9\" -open-odbpp:\"%ODBPP%\"", "",
         "-bridge:\"X\" -bridge-version:\"9\" -open-odbpp:\"" + job_ + "\""},
        {"space-kept", "-open-odbpp:\"%ODBPP%\" -SPACE:1mm", "0.2mm",
         "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -open-odbpp:\"" + job_ + "\" -SPACE:1mm"},
        {"placeholders", "-open-odbpp:\"%ODBPP%\" %ODBPP% %ODBPP_NAME% %BRIDGE_CAD% %BRIDGE_VERSION%", "",
         "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -open-odbpp:\"" + job_ + "\" " + job_ +
             " job.odb DipTrace 0.1.1"},
        {"other-case", "-Open-Odbpp:\"%ODBPP%\"", "", "",
         "Registered target has no supported ODB++ argument template."},
        {"import-only", "-import-odbpp:\"%ODBPP%\"", "", "",
         "Registered target has no supported ODB++ argument template."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(self_, c.arguments, mailslot_);
        std::string result;
        try {
            result = Dispatch(c.space);
        } catch (const diptrace_bridge::BridgeError& error) {
            // The refusal goes into the same variable as the route, so an accepted row that throws
            // shows its reason in the failed comparison.
            result = error.what();
        }
        if (c.request.empty()) {
            EXPECT_EQ(result, c.refusal);
            EXPECT_FALSE(!NothingNew());
        } else {
            EXPECT_EQ(result, "mailslot");
            // Taking the request here also keeps the count right for the refused rows that follow,
            // which expect nothing new.
            EXPECT_EQ(Received(), c.request);
        }
    }
    // The log grows over all rows, so it can be searched once at the end for the line of the
    // "space-kept" row.
    EXPECT_NE(SharedLog().find("SPACE existing target override retained"), std::string::npos);
}

TEST_F(DipTraceHandoffTest, RunningTargetThatRefusesTheRequestFails) {
    // A character outside the mailslot's code page: the running Mivra cannot
    // take the request, and no program is started in its place.
    job_ = (environment_.root() / "\xE6\x9D\xBF" / "job.odb").string();
    fs::create_directories(job_);
    Settings(self_, "-open-odbpp:\"%ODBPP%\"", mailslot_);
    std::string message;
    try {
        Dispatch("0.2mm");
    } catch (const diptrace_bridge::BridgeError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Target is running but its mailslot could not accept the request; output retained.");
    // The path was published although the hand-off failed, so the user still has the job on the
    // clipboard.
    EXPECT_EQ(published_, job_);
    EXPECT_FALSE(!NothingNew());
    // The recorder writes this file when it is started, so its absence shows that it was not.
    EXPECT_FALSE(fs::exists(environment_.root() / "argv.record"));
}

TEST_F(DipTraceHandoffTest, SettingThatExpandsTooFarIsRefused) {
    // The value alone uses up the 32,766 characters that fit, so the words around it in the
    // template push the expansion over the limit.
    environment_.SetVariable("DIPTRACE_TEST_LONG", std::string(32766, 'x'));
    Settings(self_, "-open-odbpp:\"%ODBPP%\" %DIPTRACE_TEST_LONG%", mailslot_);
    std::string message;
    try {
        Dispatch("");
    } catch (const diptrace_bridge::BridgeError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Invalid target setting.");
    EXPECT_FALSE(!NothingNew());
    // 32,766 characters and the terminator still fit: the executable setting
    // expands to itself plus the variable's value and is then no file.
    environment_.SetVariable("DIPTRACE_TEST_LONG", std::string(32766 - 20, 'x'));
    Settings("/%DIPTRACE_TEST_LONG%", "-open-odbpp:\"%ODBPP%\"", mailslot_);
    // The length is accepted now, and a path that names no file means no target: the result is a
    // route and not an error.
    EXPECT_EQ(Dispatch(""), "clipboard-only");
}

TEST_F(DipTraceHandoffTest, SettingsWhoseStateCannotBeToldStopTheHandoff) {
    // A link that points at itself: neither present nor absent.
    const fs::path loop = environment_.root() / "loop.ini";
    // Asking for the status of such a link fails with an error instead of "not found", which is
    // the difference this test needs.
    fs::create_symlink(loop, loop);
    std::string message;
    try {
        // Called directly, because Dispatch() has no way to pass another settings file.
        diptrace_bridge::DispatchJob(job_, loop.string(), "", [](const std::string&) { return true; });
    } catch (const std::filesystem::filesystem_error& error) {
        // Only the file system's own error is caught. A BridgeError would leave the test body and
        // fail the test.
        message = error.what();
    }
    EXPECT_NE(message.find("status"), std::string::npos) << message;
    EXPECT_NE(message.find(loop.string()), std::string::npos) << message;
    // The same for the executable; a missing one only means no target.
    Settings(loop.string(), "-open-odbpp:\"%ODBPP%\"", mailslot_);
    // Without this the text of the first error would satisfy the check below even if the second
    // call threw nothing.
    message.clear();
    try {
        Dispatch("");
    } catch (const std::filesystem::filesystem_error& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("status"), std::string::npos) << message;
    EXPECT_FALSE(!NothingNew());
}

TEST_F(DipTraceHandoffTest, StartsMivraWhenNoInstanceRuns) {
    // The mailslot names this process, which does not run the configured
    // program: the program is started in its own folder.
    Settings(recorder_.string(), "-open-odbpp:\"%ODBPP%\"", mailslot_);
    EXPECT_EQ(Dispatch("0.2032mm"), "launch");
    std::vector<std::string> recorded = RecordedArguments();
    // The working folder, the program, the four words of the request and the reply word.
    ASSERT_EQ(recorded.size(), 7u);
    // rfind() from position 0 tests for a prefix. Just the fixed start of the reply name is
    // checked, and the word is then removed so that the rest can be compared exactly.
    EXPECT_EQ(recorded.back().rfind("-reply:Torvane.ODBpp.Reply.", 0), 0u) << recorded.back();
    recorded.pop_back();
    // The recorder notes its working folder first, then its own path. The quotes of the template
    // are gone, as the program receives its arguments already split.
    EXPECT_EQ(recorded,
              (std::vector<std::string>{recorder_.parent_path().string(), recorder_.string(), "-bridge-version:0.1.1",
                                        "-bridge:DipTrace", "-open-odbpp:" + job_, "-space:0.2032mm"}));
    EXPECT_FALSE(!NothingNew());
    EXPECT_NE(SharedLog().find("HANDOFF launch: " + job_ + " Mivra imported the job: 2 items, 2 layers."),
              std::string::npos);
}

// A job Mivra did not import is not delivered: refused (its reason named),
// a Mivra that ended before its import, no answer in time.
TEST_F(DipTraceHandoffTest, AJobMivraDidNotImportIsNotDelivered) {
    // Limits the wait for an answer to one second, so the case without an answer ends soon.
    environment_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1000");
    for (const mivra::test::UndeliveredAnswer& c : mivra::test::UndeliveredAnswers()) {
        SCOPED_TRACE(c.why);
        // The answers are given to both targets, the mailslot in this process and the recorder
        // through its environment, so it does not matter which one the row uses.
        mivra_.SetAnswers(c.answers);
        environment_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answers);
        // The executable picks the route: this process counts as running, the recorder has to be
        // started.
        Settings(c.running ? self_ : recorder_.string(), "-open-odbpp:\"%ODBPP%\"", mailslot_);
        std::string message;
        try {
            // Just NotDeliveredError is caught here, so an error of an unrelated type ends the
            // test as a failure.
            Dispatch("");
        } catch (const diptrace_bridge::NotDeliveredError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.why);
        EXPECT_EQ(published_, job_);
    }
}

// Goes through the ways to have no target: no settings file, a disabled entry, and an executable
// that does not exist. In all three the job path is still published and no error is thrown.
TEST_F(DipTraceHandoffTest, ClipboardOnlyWithoutAUsableTarget) {
    EXPECT_EQ(Dispatch("0.2mm"), "clipboard-only");  // no settings file
    Settings(self_, "-open-odbpp:\"%ODBPP%\"", mailslot_, "0");
    EXPECT_EQ(Dispatch("0.2mm"), "clipboard-only");
    Settings((environment_.root() / "missing").string(), "-open-odbpp:\"%ODBPP%\"", mailslot_);
    EXPECT_EQ(Dispatch("0.2mm"), "clipboard-only");
    EXPECT_FALSE(!NothingNew());
    EXPECT_EQ(published_, job_);
    EXPECT_NE(SharedLog().find("HANDOFF clipboard-only: no valid registered target."), std::string::npos);
    // A clipboard that refuses is a warning only.
    diptrace_bridge::DispatchJob(job_, "", "", [](const std::string&) { return false; });
    EXPECT_NE(SharedLog().find("WARNING Clipboard could not be updated."), std::string::npos);
}

}  // namespace handoff_test
}  // namespace diptrace_test
