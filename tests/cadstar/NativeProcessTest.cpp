/*
 * Exercises command-line quoting, the life of a child process and the process list, with small
 * POSIX programs as children. Quoting is checked by splitting the quoted line again with separate
 * code and comparing the words. The child tests launch, poll until the child has ended, read its
 * exit code and then close it; that order matters, because the exit code is read from the open
 * child. No test resumes a child: it runs after the launch without a further call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exporters/cadstar/NativeProcess.h"
#include "tests/support/TestEnvironment.h"

namespace native_process_test {

namespace fs = std::filesystem;

// The Windows C runtime's rules for splitting a command line into argv,
// written from its documentation: blanks and tabs separate words outside
// quotes; 2n backslashes before a quote give n backslashes and the quote
// opens or closes; 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; inside quotes, "" gives a literal quote.
std::vector<std::string> SplitWindowsWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        // A word begins at any character that is not a blank, a quote included, so "" yields an
        // empty word instead of vanishing.
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // Backslashes are counted first, because their meaning depends on whether a quote
            // follows the run.
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // In "C:\dir\\" the last two backslashes give one, and as two is even, the quote
                // after them closes the word.
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // Both quotes are consumed and the quoted state stays on, so the word
                    // continues.
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word.append(backslashes, '\\');
                // The run may have reached the end of the line or a blank outside quotes; then no
                // character is taken and the outer condition ends the word.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

TEST(NativeProcessTest, QuotedArgumentsSplitBackUnchanged) {
    // Without the empty pair of quotes the argument would disappear from the line.
    EXPECT_EQ(cadstar::QuoteArgument(""), "\"\"");
    EXPECT_EQ(cadstar::QuoteArgument("plain"), "\"plain\"");
    // The final backslash is doubled, or it would escape the closing quote and join the next
    // argument to this one.
    EXPECT_EQ(cadstar::QuoteArgument("C:\\dir\\"), "\"C:\\dir\\\\\"");
    EXPECT_EQ(cadstar::QuoteArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
    const std::vector<std::string> arguments = {"a b",
                                                "ends\\",
                                                "say \"hi\"",
                                                "",
                                                "\\\\server\\share\\",
                                                "\"",
                                                "a\\\\\"b",
                                                "tab\there",
                                                "\\",
                                                "x y\\\\",
                                                "--run",
                                                "0123456789ABCDEF0123456789ABCDEF"};
    // The program path is quoted by the same function and has a blank in it, so it must come back
    // as the first word.
    std::string line = cadstar::QuoteArgument("C:\\Program Files\\CadstarOdbExport.exe");
    for (const std::string& argument : arguments) line += " " + cadstar::QuoteArgument(argument);
    std::vector<std::string> expected{"C:\\Program Files\\CadstarOdbExport.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(SplitWindowsWords(line), expected);
}

class NativeChildTest : public ::testing::Test {
protected:
    // Waits (at most 10 s) until the child ended.
    static bool Ended(const cadstar::NativeChild& child) {
        // 2000 polls with a pause of 5 ms each make the 10 s. A child that hangs gives false
        // rather than blocking the test run.
        for (int i = 0; i < 2000; ++i) {
            if (cadstar::WaitForChild(child)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    mivra::test::TestEnvironment env_;
};

TEST_F(NativeChildTest, RunningChildThenItsExitCode) {
    // The sleep keeps the child alive long enough for the two checks of the running state that
    // follow.
    cadstar::NativeChild child = cadstar::LaunchSuspendedChild("/bin/sh", {"-c", "sleep 0.3; exit 7"}, false);
    EXPECT_FALSE(child.ForegroundGranted);
    EXPECT_FALSE(cadstar::WaitForChild(child));
    EXPECT_EQ(cadstar::ChildExitCode(child), cadstar::kStillActive);
    ASSERT_TRUE(Ended(child));
    EXPECT_EQ(cadstar::ChildExitCode(child), 7u);
    EXPECT_EQ(cadstar::ChildExitCode(child), 7u);  // read again until closed
    // Copied before the close, so that the lookup below does not depend on what the close leaves
    // in child.
    std::uint32_t pid = child.ProcessId;
    cadstar::CloseNativeChild(child);
    EXPECT_THROW(cadstar::ProcessImagePath(pid), std::runtime_error);
    // EXPECT_THROW checks the type of the exception; the second call is there to read its message.
    try {
        cadstar::ProcessImagePath(pid);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot inspect process identity");
    }
}

TEST_F(NativeChildTest, ArgumentsReachTheChildUnchangedInTheProgramFolder) {
    const fs::path out = env_.root() / "argv.txt";
    // With sh -c, the first argument after the script becomes $0 and the others $@. So the script
    // gets the output path as $0 and prints the four test arguments in brackets, one per line,
    // after the working directory.
    const std::vector<std::string> arguments = {
        "-c",
        "pwd > \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$0\"",
        out.string(),
        "a b",
        "ends\\",
        "say \"hi\"",
        ""};
    cadstar::NativeChild child = cadstar::LaunchSuspendedChild("/bin/sh", arguments, false);
    // The output file is complete only once the shell has ended.
    ASSERT_TRUE(Ended(child));
    EXPECT_EQ(cadstar::ChildExitCode(child), 0u);
    cadstar::CloseNativeChild(child);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // On many systems /bin is a link to usr/bin, hence the canonical path. The last line, [],
    // shows that the empty argument arrived.
    EXPECT_EQ(text.str(), fs::canonical("/bin").string() + "\n[a b]\n[ends\\]\n[say \"hi\"]\n[]\n");
}

TEST_F(NativeChildTest, ForegroundGrantFollowsTheActivationToken) {
    // Both variables are emptied, so that a token from the desktop session running the test cannot
    // grant anything.
    env_.SetVariable("DESKTOP_STARTUP_ID", "");
    env_.SetVariable("XDG_ACTIVATION_TOKEN", "");
    cadstar::NativeChild without = cadstar::LaunchSuspendedChild("/bin/true", {}, true);
    EXPECT_FALSE(without.ForegroundGranted);
    env_.SetVariable("XDG_ACTIVATION_TOKEN", "token-1");
    cadstar::NativeChild with = cadstar::LaunchSuspendedChild("/bin/true", {}, true);
    EXPECT_TRUE(with.ForegroundGranted);
    // The token is still set here, so the missing request alone decides the result.
    cadstar::NativeChild notAsked = cadstar::LaunchSuspendedChild("/bin/true", {}, false);
    EXPECT_FALSE(notAsked.ForegroundGranted);
    for (cadstar::NativeChild* child : {&without, &with, &notAsked}) {
        ASSERT_TRUE(Ended(*child));  // runs in every case
        cadstar::CloseNativeChild(*child);
    }
}

TEST_F(NativeChildTest, MissingProgramCannotLaunch) {
    // The bare name would be found through PATH; its failure shows that the launch does not search
    // there.
    for (const std::string& program : {(env_.root() / "missing").string(), std::string("true")}) {
        try {
            cadstar::LaunchSuspendedChild(program, {}, false);
            // Reached only if the launch returned instead of throwing.
            ADD_FAILURE() << program << " started";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot launch native child");
        }
    }
}

TEST(NativeProcessTest, InventoryHoldsTheCallingProcess) {
    std::vector<cadstar::ProcessEntry> processes = cadstar::ListProcesses();
    const auto self = static_cast<std::uint32_t>(getpid());
    auto found = std::find_if(processes.begin(), processes.end(),
                              [self](const cadstar::ProcessEntry& entry) { return entry.ProcessId == self; });
    ASSERT_NE(found, processes.end());
    // The list holds the bare file name, while ProcessImagePath below gives the full path of the
    // same link target.
    EXPECT_EQ(found->ExeFile, fs::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(found->ParentProcessId, static_cast<std::uint32_t>(getppid()));
    EXPECT_EQ(cadstar::ProcessImagePath(self), fs::read_symlink("/proc/self/exe").string());
}

}  // namespace native_process_test
