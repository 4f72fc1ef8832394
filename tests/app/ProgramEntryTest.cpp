// Starts the real Mivra program with a private runtime folder, offscreen,
// and watches what it writes to the debug mailslot.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mailslot.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(90);

// One run of Mivra.
class MivraProcess {
public:
    // extraEnvironment comes first and so wins over the inherited variables;
    // the variables named in `removed` are not passed on.
    MivraProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                 const std::vector<std::string>& removed = {}) {
        std::vector<std::string> argvText{MIVRA_PROGRAM_PATH};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> environment = extraEnvironment;
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::erase_if(environment, [&](const std::string& entry) {
            for (const std::string& name : removed)
                if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
            return false;
        });
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        started_ = posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
    }

    ~MivraProcess() {
        if (started_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }
    bool Running() {
        if (!started_ || exited_) return false;
        return !Reap(WNOHANG);
    }
    void Signal(int signalNumber) { kill(pid_, signalNumber); }

    // The exit code once the program ended by itself; -1 when it was killed
    // by a signal or is still running after the timeout.
    int WaitForExit(std::chrono::seconds timeout = kStartTimeout) {
        auto deadline = Clock::now() + timeout;
        while (!exited_ && Clock::now() < deadline) {
            if (Reap(WNOHANG)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    bool Reap(int options) {
        pid_t got = waitpid(pid_, &status_, options);
        if (got == pid_) exited_ = true;
        return exited_;
    }

    pid_t pid_ = -1;
    int status_ = 0;
    bool started_ = false;
    bool exited_ = false;
};

// The debug-log viewer of the test: collects every message in order.
class LogListener {
public:
    bool Open() { return slot_.Create("MVKALRAS", 65536); }

    // Reads until a message holds `text` or the timeout passes.
    bool WaitFor(const std::string& text, std::chrono::seconds timeout = kStartTimeout) {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (Text().find(text) != std::string::npos) return true;
            ReadOne(100);
        }
        return Text().find(text) != std::string::npos;
    }

    // Reads what is still on its way.
    void Drain() {
        while (ReadOne(300)) {
        }
    }

    std::string Text() const {
        std::string all;
        for (const std::string& m : messages_) all += m;
        return all;
    }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    bool ReadOne(int timeoutMs) {
        auto message = slot_.Read(timeoutMs);
        if (!message) return false;
        messages_.emplace_back(message->begin(), message->end());
        return true;
    }

    mivra::platform::MailslotServer slot_;
    std::vector<std::string> messages_;
};

// Whether the lines appear in the text in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(ProgramEntry, RunsUntilSigtermThenShutsDownInOrderAndReportsMemory) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    std::string board = (env.root() / "data" / "my board.MVJ").string();
    std::ofstream(board) << "x";

    MivraProcess mivra({"open=" + board}, {});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(mivra.Running());

    mivra.Signal(SIGTERM);
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    EXPECT_TRUE(InOrder(log.Text(), {
                                        "Mivra 4.2.1.0.VRKE: start\r\n",
                                        "Utilities started\r\n",
                                        "Pending file: " + board + " (exists)\r\n",
                                        "Main window opened\r\n",
                                        "Signal 15: closing the main window\r\n",
                                        "Main window closed\r\n",
                                        "Utilities stopped\r\n",
                                        "\r\nMivra Memory Report\r\n",
                                        "MEM.Objects=0\r\n",
                                    }));
    for (const std::string& message : log.messages()) EXPECT_LE(message.size(), 368u);
}

TEST(ProgramEntry, WithoutListenerTheLogMutesAndTheProgramStillRuns) {
    mivra::test::TestEnvironment env;
    MivraProcess mivra({}, {"MIVRA_AUTOCLOSE_MS=3000"});
    ASSERT_TRUE(mivra.started());
    // A viewer that starts late gets the lines written after the mute ran out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LogListener log;
    ASSERT_TRUE(log.Open());
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    EXPECT_TRUE(InOrder(log.Text(), {"Main window closed\r\n", "Utilities stopped\r\n", "Mivra Memory Report\r\n"}));
}

TEST(ProgramEntry, ArgumentsThatAreNotUtf8EndWithExitCode1AndDoNothing) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({"open=\xff\xfe.MVJ"}, {});
    ASSERT_TRUE(mivra.started());
    EXPECT_EQ(mivra.WaitForExit(), 1);
    log.Drain();
    EXPECT_TRUE(log.messages().empty()) << log.Text();
}

TEST(ProgramEntry, TooLongFileNameIsRefusedAndStartUpGoesOn) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({"open=/tmp/" + std::string(2000, 'a') + ".MVJ"}, {"MIVRA_AUTOCLOSE_MS=500"});
    ASSERT_TRUE(mivra.started());
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    std::string text = log.Text();
    EXPECT_TRUE(InOrder(text, {"Utilities started\r\n", "Invalid or too long UTF-8 file name, starting without a file",
                               "Main window opened\r\n", "Mivra Memory Report\r\n"}));
    EXPECT_EQ(text.find("Pending file:"), std::string::npos);
}

TEST(ProgramEntry, WithoutDisplayItSaysSoAndEndsInOrder) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({}, {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(mivra.started());
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    EXPECT_TRUE(InOrder(log.Text(), {"Utilities started\r\n", "Mivra needs a display", "Utilities stopped\r\n",
                                     "Mivra Memory Report\r\n"}));
}

}  // namespace
