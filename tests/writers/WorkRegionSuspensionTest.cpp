// The work regions lifted for a build of the whole job and put back after
// it: the machining window's switch and the work-area selection.

#include <gtest/gtest.h>

#include "app/writers/WindowClipping.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

namespace {

TEST(WorkRegionSuspension, LiftsWhatIsInForceAndPutsBackExactlyThat) {
    TCNCSelect area;
    area.AddRect(0, 0, 1, 1);
    struct Case {
        const char* name;
        bool window;
        const TCNCSelect* selection;
        bool saved;
    } const cases[] = {
        {"nothing", false, nullptr, false},
        {"window only", true, nullptr, true},
        {"selection only", false, &area, true},
        {"both", true, &area, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWriterGlobals();
        WriterGlobals.Window.enabled = c.window;
        WriterGlobals.WorkArea = c.selection;
        EXPECT_EQ(SuspendWorkRegions(), c.saved);
        EXPECT_FALSE(WriterGlobals.Window.enabled);
        EXPECT_EQ(WriterGlobals.WorkArea, nullptr);
        EXPECT_FALSE(IsWorkAreaSelectionActive());
        // A second suspension keeps what the first one saved.
        EXPECT_EQ(SuspendWorkRegions(), c.saved);
        EXPECT_EQ(ResumeWorkRegions(), c.saved);
        EXPECT_EQ(WriterGlobals.Window.enabled, c.window);
        EXPECT_EQ(WriterGlobals.WorkArea, c.selection);
        // Forgotten after the resume.
        EXPECT_FALSE(ResumeWorkRegions());
        EXPECT_EQ(WriterGlobals.WorkArea, c.selection);
    }
    ResetWriterGlobals();
}

}  // namespace
