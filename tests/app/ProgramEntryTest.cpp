// Starts the real Mivra program with a private runtime folder, offscreen,
// and watches what it writes to the debug mailslot.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/MivraProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::InOrder;
using mivra::test::LogListener;
using mivra::test::MivraProcess;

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

// Any bytes may stand on a command line (a Linux file name need not be
// UTF-8): they are read as Windows-1252, as the bridge mailslot reads its
// datagrams; a bridge request's path is taken as the bytes given when it
// exists so, and one that exists under no reading is refused and told in
// the window (the error box, logged offscreen); the window opens either way.
TEST(ProgramEntry, ArgumentsThatAreNotUtf8StillStartTheWindow) {
    struct Case {
        std::string argument;
        std::string logged;
        std::string request;  // what the request's handling then logs
        std::string told;     // what the window tells after it opened
    };
    const Case cases[] = {
        {"-open-odbpp:/jobs/caf\xe9",
         "Command line is not UTF-8, read as Windows-1252: -open-odbpp:/jobs/caf\xC3\xA9\r\n",
         "Bridge request refused: The ODB++ input does not exist: /jobs/caf\xC3\xA9\r\n",
         "Lonvex: The design tool's request was refused: The ODB++ input does not exist: /jobs/caf\xC3\xA9\r\n"},
        {"open=/jobs/\xff\xfe.MVJ",
         "Command line is not UTF-8, read as Windows-1252: open=\"/jobs/\xC3\xBF\xC3\xBE.MVJ\"\r\n",
         "Pending file: /jobs/\xC3\xBF\xC3\xBE.MVJ", ""},
        {"-open-odbpp:/jobs/\x81",
         "Command line is neither UTF-8 nor Windows-1252 text; only a path that exists as given is taken\r\n",
         "Bridge request refused: The ODB++ input does not exist: /jobs/\x81\r\n",
         "Lonvex: The design tool's request was refused: The ODB++ input does not exist: /jobs/\x81\r\n"},
    };
    for (const Case& c : cases) {
        mivra::test::TestEnvironment env;
        LogListener log;
        ASSERT_TRUE(log.Open());
        MivraProcess mivra({c.argument}, {"MIVRA_AUTOCLOSE_MS=1500"});
        ASSERT_TRUE(mivra.started());
        EXPECT_EQ(mivra.WaitForExit(), 0) << c.argument;
        log.Drain();
        EXPECT_TRUE(InOrder(log.Text(), {"Mivra 4.2.1.0.VRKE: start\r\n", c.logged, c.request, "Main window opened\r\n",
                                         c.told, "Main window closed\r\n"}))
            << log.Text();
    }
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
