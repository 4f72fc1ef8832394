// The shared hand-off: target settings in, request out.  Each case writes a
// settings file, runs the dispatch, and reads what a mailslot receiver got
// (or what the started program was given) from outside the code under test.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/bridges/ExternalCommandLine.h"
#include "bridgecommon/Handoff.h"
#include "bridgecommon/HandoffTransport.h"
#include "platform/CommandLine.h"
#include "platform/Mailslot.h"
#include "tests/support/TestEnvironment.h"

namespace handoff_dispatch_test {

namespace fs = std::filesystem;
using bridge_handoff::DispatchResult;

// Sets only the names and the folder rule and leaves the other rules and the message texts at the
// defaults of Policy. The tests lean on those defaults: -bridge: comes before -bridge-version:,
// and a refused mailslot leads to a program start. A fresh value is built on each call, so a test
// may change its copy, as the section test does.
bridge_handoff::Policy CadstarPolicy() {
    bridge_handoff::Policy policy;
    policy.bridgeName = "CADSTAR";
    policy.bridgeVersion = "0.1.1";
    policy.directory = bridge_handoff::DirectoryRule::FolderItselfOrParent;
    return policy;
}

// Makes the parent folders first, because an ofstream does not create them. Binary mode keeps the
// \r\n pairs and the NULs of UTF-16 text as given. An existing file is replaced, and the temporary
// stream closes before the function returns, so the text can be read back at once.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string instead of an error; WaitForRecord relies on
// this when no record appears in time.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The record of ArgvRecorder: working folder, then argv, NUL after each.
std::vector<std::string> WaitForRecord(const fs::path& file) {
    // The started program writes its record in its own time, so the test polls: at most 400 waits
    // of 10 ms, about 4 seconds. If the file is still absent after that, the text is empty and so
    // is the returned list.
    for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> fields;
    std::string text = ReadText(file);
    // Each NUL closes one field, so "a\0bc\0" gives "a" (at 0, end 1) and "bc" (at 2, end 4), and
    // the loop stops at 5. An empty argument is kept as an empty field, while text after the last
    // NUL is dropped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// Gives each test its own folder tree, a copy of the recorder program and a listening mailslot. A
// dispatch can therefore be watched at both of its exits: Received() shows what was sent, and
// argv.record under the root shows what a started program was given.
class HandoffDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank in the folder name makes each request depend on correct quoting. The job is a
        // folder, not a file, which is why %ODBPP_DIR% gives the job path itself and not its
        // parent.
        job_ = env_.root() / "out dir" / "job.odb";
        fs::create_directories(job_);
        recorder_ = env_.root() / "programs" / "Mivra";
        fs::create_directories(recorder_.parent_path());
        // The copy gives the target an executable that really exists in a folder of the test's
        // own; that folder is later expected as the working folder of the started program.
        fs::copy_file(MIVRA_ARGV_RECORDER, recorder_);
        // Names the file the recorder writes. It is set before any dispatch because a started
        // program receives its environment at launch.
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        // The number at the end is this process's own id, so the name belongs to a running
        // process, and test processes running side by side do not share a mailslot.
        mailslot_ = "Torvane.ODBpp." + std::to_string(getpid());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // receiver.
        ASSERT_TRUE(receiver_.Create(mailslot_, 32767));
    }

    // Takes the text of the whole file, not just one section, and writes it over the file of the
    // previous call. A target must therefore be read before the next call. Returning the path lets
    // the call stand directly inside ReadTarget.
    fs::path Settings(const std::string& afterExport) {
        fs::path file = env_.root() / "settings" / "BridgeTarget.ini";
        WriteText(file, afterExport);
        return file;
    }

    // Builds one complete section that ends in a line break, so two of them can be joined into one
    // file. The recorder's path appears under both ExecutablePath and Executable; a test that
    // swaps the program by replacing the bare path changes both entries.
    std::string Section(const std::string& name, const std::string& arguments, const std::string& mailslot,
                        const std::string& enabled = "1") {
        return "[" + name + "]\r\nEnabled=" + enabled +
               "\r\nProgramName=Mivra\r\nExecutablePath=" + recorder_.string() +
               "\r\nExecutable=" + recorder_.string() + "\r\nArguments=" + arguments + "\r\nMailslotName=" + mailslot +
               "\r\n";
    }

    // Reads with a wait of 0, so a message must already be there when Dispatch returns. Each read
    // takes one message out, and nullopt means that none was queued, which differs from a message
    // without bytes.
    std::optional<std::string> Received() {
        auto message = receiver_.Read(0);
        if (!message) return std::nullopt;
        return std::string(message->begin(), message->end());
    }

    mivra::test::TestEnvironment env_;
    fs::path job_;
    fs::path recorder_;
    std::string mailslot_;
    mivra::platform::MailslotServer receiver_;
};

TEST_F(HandoffDispatch, TargetSettingsGiveTheRequestTheMailslotReceives) {
    const std::string job = job_.string();
    // The expected text has three parts: the missing bridge words in front, the filled-in
    // template, and the clearance at the end. Each word is judged alone: a template with -Bridge:x
    // still gets -bridge-version: in front, and its -SPACE:1mm keeps -space:0.2mm from being
    // added. An empty template leaves no stray blank behind the bridge words.
    struct Case {
        const char* name;
        std::string arguments;
        std::string clearance;
        std::string expected;
    } cases[] = {
        {"path with a blank and a clearance", "-open-odbpp:\"%ODBPP%\"", "0.2mm",
         "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -open-odbpp:\"" + job + "\" -space:0.2mm"},
        {"zip placeholder", "-open-odbpp:\"%ODBPP_ZIP%\"", "",
         "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -open-odbpp:\"" + job + "\""},
        {"bridge word in other case and a space word kept", "-Bridge:x -open-odbpp:\"%ODBPP%\" -SPACE:1mm", "0.2mm",
         "-bridge-version:\"0.1.1\" -Bridge:x -open-odbpp:\"" + job + "\" -SPACE:1mm"},
        {"a bridge word inside another word does not count", "x-bridge:y", "",
         "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" x-bridge:y"},
        {"empty template", "", "", "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\""},
        {"empty template with a clearance", "", "8mil", "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -space:8mil"},
        {"folder and name placeholders of an exported folder",
         "-open-odbpp:\"%ODBPP%\" dir=%ODBPP_DIR% name=%ODBPP_NAME% %BRIDGE_CAD%/%BRIDGE_VERSION%", "",
         "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -open-odbpp:\"" + job + "\" dir=" + job +
             " name=job.odb CADSTAR/0.1.1"},
        {"placeholder repeated", "%ODBPP%|%ODBPP%", "",
         "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" " + job + "|" + job},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge_handoff::Target target =
            bridge_handoff::ReadTarget(CadstarPolicy(), Settings(Section("AfterExport", c.arguments, mailslot_)));
        DispatchResult result;
        ASSERT_TRUE(bridge_handoff::Dispatch(CadstarPolicy(), target, job, c.clearance, result)) << result.error;
        EXPECT_EQ(result.route, DispatchResult::Route::Mailslot);
        EXPECT_EQ(Received(), c.expected);
        // The first read emptied the queue, so a second message here would mean the request was
        // sent twice. It also leaves the queue empty for the next case.
        EXPECT_FALSE(Received()) << "one request, one message";
    }
}

TEST_F(HandoffDispatch, MivrasParserReadsBackThePathAndTheClearance) {
    // Paths that the Windows quoting must carry intact: blanks, backslashes
    // inside names, a percent sign, characters of the ANSI code page.
    const char* names[] = {"plain", "two  blanks", "back\\slash", "100% done", "caf\xC3\xA9"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The name is used as a folder above job.zip, so its special characters sit in the middle
        // of the path. A backslash is an ordinary character in a file name here, so "back\slash"
        // is one folder, and it must come back unchanged.
        fs::path job = env_.root() / name / "job.zip";
        WriteText(job, "PK");
        bridge_handoff::Target target = bridge_handoff::ReadTarget(
            CadstarPolicy(), Settings(Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_)));
        DispatchResult result;
        ASSERT_TRUE(bridge_handoff::Dispatch(CadstarPolicy(), target, job.string(), "0.25mm", result));
        std::optional<std::string> received = Received();
        ASSERT_TRUE(received);
        // The mailslot carries Windows-1252; decode before splitting.
        std::string utf8;
        // The loop variable must be unsigned: where char is signed, a byte such as 0xE9 would be
        // negative, pass the test below 0x80 and be copied undecoded.
        for (unsigned char c : *received) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                // Writes the two-byte UTF-8 form. For é, 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80
                // | 0x29 = 0xA9, the bytes in the table above. This holds for 0xA0 to 0xFF, where
                // Windows-1252 and Unicode agree; a name with a character such as the euro sign
                // would need a real table.
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        // Mivra's own parser of a request reads it back.
        torvane::TExternalCommandLine request = torvane::TExternalCommandLine::Parse(utf8);
        EXPECT_TRUE(request.Valid) << request.Error;
        EXPECT_EQ(request.Kind, torvane::ExternalRequestKind::kOpen);
        EXPECT_EQ(request.InputPath, job.string());
        EXPECT_EQ(request.BridgeName, "CADSTAR");
        EXPECT_EQ(request.BridgeVersion, "0.1.1");
        EXPECT_TRUE(request.SpaceGiven);
        EXPECT_DOUBLE_EQ(request.SpaceMm, 0.25);
    }
}

TEST_F(HandoffDispatch, NothingIsSentWithoutAUsableTargetOrAPathTheRequestCannotCarry) {
    // Two outcomes are kept apart. A target that is absent or switched off is a success with no
    // error, because there is nothing to do; Enabled=yes counts as switched off. A configured
    // target that cannot be used, or a path or request that cannot be carried, returns false with
    // a message.
    struct Case {
        const char* name;
        std::string settings;  // empty: no settings file
        std::string path;
        bool result;
        // Compared in full, including the path or size at its end. For the overlong request the
        // size is 55 bytes up to the opening quote of the path, the path itself, 2 for the closing
        // quote and a blank, 1500 for the filler and 13 for " -space:0.2mm": 1570 plus the length
        // of the path.
        std::string error;
    } cases[] = {
        {"no settings file", "", job_.string(), true, ""},
        {"disabled", Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_, "0"), job_.string(), true, ""},
        {"enabled is not a number", Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_, "yes"), job_.string(),
         true, ""},
        {"sections without entries", "[AfterExport]\r\n[Target]\r\n", job_.string(), true, ""},
        {"missing executable",
         "[AfterExport]\r\nEnabled=1\r\nExecutablePath=/no/such/Mivra\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\n"
         "MailslotName=" +
             mailslot_ + "\r\n",
         job_.string(), false, "The configured after-export executable does not exist: /no/such/Mivra"},
        {"executable expands to nothing",
         "[AfterExport]\r\nEnabled=1\r\nExecutablePath=%MIVRA_HANDOFF_TEST_EMPTY%\r\nMailslotName=" + mailslot_ +
             "\r\n",
         job_.string(), false, "The configured after-export executable does not exist: "},
        {"executable is a folder",
         "[AfterExport]\r\nEnabled=1\r\nExecutablePath=" + env_.root().string() + "\r\nMailslotName=" + mailslot_ +
             "\r\n",
         job_.string(), false, "The configured after-export executable does not exist: " + env_.root().string()},
        {"path with a double quote", Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_), "/tmp/a\"b/job",
         false, CadstarPolicy().texts.unsafePath + "/tmp/a\"b/job"},
        {"path ending in a backslash", Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_), "/tmp/job\\",
         false, CadstarPolicy().texts.unsafePath + "/tmp/job\\"},
        {"request longer than Mivra takes",
         Section("AfterExport", "-open-odbpp:\"%ODBPP%\" " + std::string(1500, 'x'), mailslot_), job_.string(), false,
         CadstarPolicy().texts.requestTooLong +
             std::to_string(std::string("-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -open-odbpp:\"").size() +
                            job_.string().size() + 2 + 1500 + std::string(" -space:0.2mm").size()) +
             " bytes."},
        {"path with a line feed", Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", mailslot_), "/tmp/a\nb", false,
         CadstarPolicy().texts.unsafePath + "/tmp/a\nb"},
    };
    env_.SetVariable("MIVRA_HANDOFF_TEST_EMPTY", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path settings = env_.root() / "settings" / "BridgeTarget.ini";
        // Clears the file of the previous case, which would otherwise be read by a case that wants
        // none. Removing a file that does not exist is no error.
        fs::remove(settings);
        if (!c.settings.empty()) settings = Settings(c.settings);
        bridge_handoff::Target target = bridge_handoff::ReadTarget(CadstarPolicy(), settings.string());
        DispatchResult result;
        EXPECT_EQ(bridge_handoff::Dispatch(CadstarPolicy(), target, c.path, "0.2mm", result), c.result);
        EXPECT_EQ(result.error, c.error);
        // The route stays None for both outcomes, so a caller cannot tell "nothing to do" from a
        // refusal by the route; the return value and the error do that.
        EXPECT_EQ(result.route, DispatchResult::Route::None);
        EXPECT_FALSE(Received());
    }
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record")) << "no program was started";
}

TEST_F(HandoffDispatch, SettingsSectionsFollowTheBridgesRule) {
    // The two sections differ in arguments and mailslot name, so each value that is read shows
    // which section it came from. The test only reads targets and dispatches nothing, so nobody
    // has to listen on these mailslots.
    const std::string afterExport = Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.1");
    const std::string targetSection = Section("Target", "-import-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.2");
    using bridge_handoff::SectionRule;
    // The rules differ in how they mix sections. AfterExportElseTarget picks one whole section and
    // passes over an AfterExport without entries. TargetThenAfterExport decides per key: with
    // Enabled=-1 and Arguments=-x in Target, those two come from there and the mailslot name from
    // AfterExport. Any -1 style value other than 0 in the table counts as enabled, and a disabled
    // target still has its other fields filled in.
    struct Case {
        const char* name;
        SectionRule rule;
        std::string settings;
        bool enabled;
        std::string arguments;
        std::string mailslot;
    } cases[] = {
        {"AfterExport wins", SectionRule::AfterExportElseTarget, targetSection + afterExport, true,
         "-open-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.1"},
        {"Target when AfterExport has no entries", SectionRule::AfterExportElseTarget,
         "[AfterExport]\r\n" + targetSection, true, "-import-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.2"},
        {"Target first, key by key", SectionRule::TargetThenAfterExport,
         "[Target]\r\nEnabled=-1\r\nArguments=-x\r\n" + afterExport, true, "-x", "Torvane.ODBpp.1"},
        {"Target disabled wins over AfterExport", SectionRule::TargetThenAfterExport,
         "[Target]\r\nEnabled=0\r\n" + afterExport, false, "-open-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.1"},
        {"AfterExport only", SectionRule::AfterExportOnly, targetSection, false, "", ""},
    };
    // The same file in UTF-16LE with its byte-order mark, as Mivra may
    // write it, reads the same.
    auto utf16 = [](const std::string& text) {
        std::string bytes = "\xFF\xFE";
        // Each ASCII character becomes its own byte followed by a zero byte, low byte first, so
        // "[" turns into 5B 00. The braces append exactly two characters; a C string would end at
        // the zero. The shortcut holds for ASCII text only.
        for (char c : text) bytes += {c, '\0'};
        return bytes;
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Runs over the array and not over the vector, because push_back may move the vector's
    // elements and would break a loop over it. The five cases become ten.
    for (const Case& c : cases) {
        Case wide = c;
        wide.settings = utf16(c.settings);
        all.push_back(wide);
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        bridge_handoff::Policy policy = CadstarPolicy();
        policy.sections = c.rule;
        bridge_handoff::Target target = bridge_handoff::ReadTarget(policy, Settings(c.settings));
        EXPECT_EQ(target.Enabled, c.enabled);
        EXPECT_EQ(target.Arguments, c.arguments);
        EXPECT_EQ(target.MailslotName, c.mailslot);
    }
}

TEST_F(HandoffDispatch, EnvironmentIsExpandedBeforeThePlaceholders) {
    // The variable has the same name as a placeholder on purpose. As the environment goes first,
    // %ODBPP% becomes this value and the job path never reaches it, while %ODBPP_ZIP% is no
    // variable, survives that step and takes the path.
    env_.SetVariable("ODBPP", "/from/the/environment");
    env_.SetVariable("MIVRA_HANDOFF_TEST_DIR", recorder_.parent_path().string());
    // Placeholders are replaced in the configured template only: a path
    // holding a placeholder's text reaches the request as it is.
    fs::path tricky = env_.root() / "x%BRIDGE_CAD%y";
    fs::create_directories(tricky);
    std::string settings = Section("AfterExport", "-open-odbpp:\"%ODBPP%\" -import-odbpp:\"%ODBPP_ZIP%\"", mailslot_);
    // The executable path may use the environment too.
    bridge_handoff::ReplaceAll(settings, "ExecutablePath=" + recorder_.string(),
                               "ExecutablePath=%MIVRA_HANDOFF_TEST_DIR%/Mivra");
    bridge_handoff::Target target = bridge_handoff::ReadTarget(CadstarPolicy(), Settings(settings));
    DispatchResult result;
    ASSERT_TRUE(bridge_handoff::Dispatch(CadstarPolicy(), target, tricky.string(), "", result)) << result.error;
    EXPECT_EQ(Received(),
              "-bridge:\"CADSTAR\" -bridge-version:\"0.1.1\" -open-odbpp:\"/from/the/environment\" "
              "-import-odbpp:\"" +
                  env_.root().string() + "/x%BRIDGE_CAD%y\"");
}

TEST_F(HandoffDispatch, MailslotNamesThatAreNotTheRunningInstancesStartTheProgram) {
    // Each name fails in its own way: empty, no number, a letter after the digits, the right
    // process id but lower-case letters, 2^32, which no longer fits 32 bits, and 2^32 - 1, which
    // just fits. Under the default policy each of them leads to a program start and not to an
    // error.
    const std::string names[] = {"", "Torvane.ODBpp.", "Torvane.ODBpp.12a", "torvane.odbpp." + std::to_string(getpid()),
                                 "Torvane.ODBpp.4294967296", "Torvane.ODBpp.4294967295",
                                 // a well-formed name that nobody listens to
                                 "Torvane.ODBpp.1"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The record of the previous case must go first; otherwise WaitForRecord would find it at
        // once and the comparison would use old data.
        fs::remove(env_.root() / "argv.record");
        bridge_handoff::Target target = bridge_handoff::ReadTarget(
            CadstarPolicy(), Settings(Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", name)));
        DispatchResult result;
        ASSERT_TRUE(bridge_handoff::Dispatch(CadstarPolicy(), target, job_.string(), "0.2mm", result)) << result.error;
        EXPECT_EQ(result.route, DispatchResult::Route::Started);
        EXPECT_FALSE(Received());
        std::vector<std::string> record = WaitForRecord(env_.root() / "argv.record");
        // The recorder sees the words after the quotes have been taken off: -bridge:"CADSTAR"
        // arrives as -bridge:CADSTAR, and the job path stays one argument despite the blank in
        // "out dir".
        std::vector<std::string> expected{
            recorder_.parent_path().string(), recorder_.string(), "-bridge:CADSTAR", "-bridge-version:0.1.1",
            "-open-odbpp:" + job_.string(),   "-space:0.2mm"};
        EXPECT_EQ(record, expected) << "working folder, then argv";
        EXPECT_EQ(result.commandLine, recorder_.string() + " " + result.request) << "no blank, no quotes";
    }
}

TEST_F(HandoffDispatch, ExecutableWithABlankIsQuotedInTheCommandLine) {
    fs::path spaced = env_.root() / "Program Files" / "Mivra";
    fs::create_directories(spaced.parent_path());
    fs::copy_file(recorder_, spaced);
    std::string settings = Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", "");
    // Replaces the bare path, so ExecutablePath and Executable both point to the copy in the
    // folder with the blank. The empty mailslot name sends the dispatch straight to the program
    // start.
    bridge_handoff::ReplaceAll(settings, recorder_.string(), spaced.string());
    bridge_handoff::Target target = bridge_handoff::ReadTarget(CadstarPolicy(), Settings(settings));
    DispatchResult result;
    ASSERT_TRUE(bridge_handoff::Dispatch(CadstarPolicy(), target, job_.string(), "", result)) << result.error;
    EXPECT_EQ(result.commandLine, "\"" + spaced.string() + "\" " + result.request);
    std::vector<std::string> record = WaitForRecord(env_.root() / "argv.record");
    // The list is empty if the program never wrote its record, so this check must come before
    // record[0] is read.
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], spaced.parent_path().string());
}

TEST_F(HandoffDispatch, AProgramThatCannotStartReportsTheError) {
    fs::path notExecutable = env_.root() / "programs" / "NotAProgram";
    WriteText(notExecutable, "just text");
    // The permissions are replaced, not added to, which leaves the owner read and write only. The
    // file still exists, so the dispatch gets past the check for a missing executable and fails at
    // the start itself.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    std::string settings = Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", "");
    bridge_handoff::ReplaceAll(settings, recorder_.string(), notExecutable.string());
    bridge_handoff::Target target = bridge_handoff::ReadTarget(CadstarPolicy(), Settings(settings));
    DispatchResult result;
    EXPECT_FALSE(bridge_handoff::Dispatch(CadstarPolicy(), target, job_.string(), "", result));
    // A file without execute permission: access denied, Windows error 5.
    EXPECT_EQ(result.error, CadstarPolicy().texts.startFailed + "5");
    EXPECT_EQ(result.route, DispatchResult::Route::None);
}

TEST_F(HandoffDispatch, VariantPoliciesChangeOnlyTheirRules) {
    // Departs from the defaults in how bridge words are found, their order, the folder
    // placeholder, the demand for an open word and the answer to a refused mailslot. The checks
    // below take these up one after another.
    bridge_handoff::Policy dipTrace;
    dipTrace.bridgeName = "DipTrace";
    dipTrace.bridgeVersion = "0.1.1";
    dipTrace.optionMatch = bridge_handoff::OptionMatch::SubstringExactCase;
    dipTrace.prefixOrder = bridge_handoff::PrefixOrder::VersionThenBridge;
    dipTrace.directory = bridge_handoff::DirectoryRule::ExportedPath;
    dipTrace.requireOpenOdbppWord = true;
    dipTrace.onMailslotRefused = bridge_handoff::MailslotRefusal::Fail;

    bridge_handoff::Target target = bridge_handoff::ReadTarget(
        dipTrace, Settings(Section("AfterExport", "-open-odbpp:\"%ODBPP%\" %ODBPP_DIR%", mailslot_)));
    DispatchResult result;
    ASSERT_TRUE(bridge_handoff::Dispatch(dipTrace, target, job_.string(), "0.2mm", result)) << result.error;
    EXPECT_EQ(Received(), "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -open-odbpp:\"" + job_.string() + "\" " +
                              job_.string() + " -space:0.2mm");

    // -BRIDGE: counts only as a word start ignoring case, not as a substring.
    std::string text = "-BRIDGE:x";
    // Changes the text in place. With an exact-case match -BRIDGE: does not count as the bridge
    // word, so both words are put in front; under the default match, -Bridge:x in the first test
    // keeps -bridge: out.
    bridge_handoff::AppendBridgeArguments(dipTrace, text);
    EXPECT_EQ(text, "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -BRIDGE:x");

    target =
        bridge_handoff::ReadTarget(dipTrace, Settings(Section("AfterExport", "-import-odbpp:\"%ODBPP%\"", mailslot_)));
    // The mailslot in this target is the live one, so the refusal comes from the template alone:
    // it has an import word but no open word.
    EXPECT_FALSE(bridge_handoff::Dispatch(dipTrace, target, job_.string(), "", result));
    EXPECT_EQ(result.error, dipTrace.texts.templateWithoutOpen);

    target = bridge_handoff::ReadTarget(dipTrace,
                                        Settings(Section("AfterExport", "-open-odbpp:\"%ODBPP%\"", "Torvane.ODBpp.1")));
    // The same kind of unheard mailslot name starts the program under the default policy. With
    // MailslotRefusal::Fail the dispatch gives up instead, and the absent record below shows that
    // the program was not used as a way out.
    EXPECT_FALSE(bridge_handoff::Dispatch(dipTrace, target, job_.string(), "", result));
    EXPECT_EQ(result.error, dipTrace.texts.mailslotRefused);
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record"));
}

TEST(HandoffQuoting, QuoteArgumentSplitsBackToTheWord) {
    struct Case {
        std::string word;
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"dir\\ with\\", "\"dir\\ with\\\\\""},
        {"x\\\"y", "\"x\\\\\\\"y\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(bridge_util::QuoteArgument(c.word), c.quoted);
        // An empty word is quoted as nothing at all, so splitting would give back "program" alone.
        // The others are put behind a program name because Windows splits the first word of a
        // command line by different rules.
        if (!c.word.empty()) {
            std::vector<std::string> words =
                mivra::platform::SplitWindowsCommandLine("program " + bridge_util::QuoteArgument(c.word));
            EXPECT_EQ(words, (std::vector<std::string>{"program", c.word}));
        }
    }
}

TEST(HandoffEnvironment, UnknownNamesStayAndTheirClosingSignMayOpenTheNext) {
    mivra::test::TestEnvironment env;
    env.SetVariable("HANDOFF_A", "alpha");
    // An unknown name is copied as it stands, and the search goes on at its closing sign. In
    // "%HANDOFF_NONE%HANDOFF_A%" the second % therefore opens %HANDOFF_A%, which gives
    // "%HANDOFF_NONEalpha". Names are matched with their case, and a % without a partner stays.
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"%HANDOFF_A%", "alpha"},
        {"x%HANDOFF_A%y%HANDOFF_A%", "xalphayalpha"},
        {"%HANDOFF_NONE%", "%HANDOFF_NONE%"},
        {"%HANDOFF_NONE%HANDOFF_A%", "%HANDOFF_NONEalpha"},
        {"%%", "%%"},
        {"50% and %HANDOFF_A", "50% and %HANDOFF_A"},
        {"%handoff_a%", "%handoff_a%"},
    };
    for (const Case& c : cases) EXPECT_EQ(bridge_handoff::ExpandEnvironment(c.text), c.expanded) << c.text;
    // A value of 40,000 characters is more than the expansion accepts. The whole input comes back
    // as it was, not cut short or emptied.
    env.SetVariable("HANDOFF_HUGE", std::string(40000, 'x'));
    EXPECT_EQ(bridge_handoff::ExpandEnvironment("%HANDOFF_HUGE%"), "%HANDOFF_HUGE%") << "too long: unchanged";
}

}  // namespace handoff_dispatch_test
