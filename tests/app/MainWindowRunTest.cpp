// The real Mivra program as a new user starts it: empty private folders,
// offscreen, closed by MIVRA_AUTOCLOSE_MS.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/MivraProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::InOrder;
using mivra::test::LogListener;
using mivra::test::MivraProcess;

// InOrder looks for each line after the end of the previous match, so SimStop logged after
// SaveMainSettings fails the test, while other lines may stand between.
TEST(MainWindowRun, StartsAndClosesInOrderWithTheSettingsWrittenAfterTheSimulatorStopped) {
    // Declared first and so destroyed last: if an ASSERT returns early, the program is killed and
    // the log reader joined before the environment goes.
    mivra::test::TestEnvironment env;
    LogListener log;
    // The mailslot must exist before the program starts, or its first lines are lost.
    ASSERT_TRUE(log.Open());
    MivraProcess mivra({}, {"MIVRA_AUTOCLOSE_MS=1500"});
    ASSERT_TRUE(mivra.started());
    // A program still running after 90 seconds gives -1, as does one killed by a signal.
    EXPECT_EQ(mivra.WaitForExit(), 0);
    // The reader thread may lag behind the exit; this returns once 300 ms pass without a message.
    log.Drain();
    EXPECT_TRUE(InOrder(log.Text(),
                        {
                            "Step: LoadExtendedDeskSettings\r\n",
                            "Step: LoadColorMap\r\n",
                            "Step: InitViewRecord\r\n",
                            "Step: SimStart\r\n",
                            "Step: CreateBoardCanvas\r\n",
                            "Bridges: ",
                            "Main window opened\r\n",
                            "Step: FreeObjectTable\r\n",
                            "Step: SimStop\r\n",
                            "Step: SaveMainSettings\r\n",
                            "Main window closed\r\n",
                        }))
        << log.Text();
}

TEST(MainWindowRun, OpensALayerFileOfTheCommandLineAsTopCopper) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    const std::string layer = mivra::test::TestDataPath("joblayer/small-board.gbr").string();
    MivraProcess mivra({"open=" + layer}, {"MIVRA_AUTOCLOSE_MS=3000"});
    ASSERT_TRUE(mivra.started());
    EXPECT_EQ(mivra.WaitForExit(), 0);
    log.Drain();
    // The import must be logged between the window's opening and the saving of the settings, with
    // the path exactly as passed.
    EXPECT_TRUE(InOrder(log.Text(), {"Main window opened\r\n", "Imported " + layer + " as the top copper layer\r\n",
                                     "Step: SaveMainSettings\r\n"}))
        << log.Text();
}

}  // namespace
