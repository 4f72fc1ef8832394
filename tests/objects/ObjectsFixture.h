#pragma once
// What the object table tests share: an empty table and group list before
// each test and everything freed after it, the program-wide settings put
// back, and the small board fixture of the job layer tests.

#include <gtest/gtest.h>

#include <string>

#include "app/core/ComputationCancelled.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/support/TestEnvironment.h"

namespace objects_test {

// Twelve pads in a grid, pairs joined by tracks (0.6 x 0.3 inch).
inline std::string SmallBoard() {
    return mivra::test::TestDataPath("joblayer/small-board.gbr").string();
}

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLimit_ = joblayer::WorkerLimit();
        savedBorder_ = GerberBorderInches();
        ClearObjectTable();
        UndoRestoreActive = false;
        ComputationCancelled = 0;
        RubOutRegionTotals[0] = RubOutRegionTotals[1] = 0;
        CurrentViewRecord = ViewRecord{};
    }
    void TearDown() override {
        FreeObjectTable();
        UndoRestoreActive = false;
        ComputationCancelled = 0;
        joblayer::SetWorkerLimit(savedLimit_);
        SetGerberBorderInches(savedBorder_);
        SetJobLayerSettings(JobLayerSettings{});
        ResetToolStores();
    }

    // A new item with its own layer, appended to the table.
    static CNCObj* AddItem() {
        auto* item = new CNCObj;
        EXPECT_TRUE(AddObjectToTable(item));
        return item;
    }

private:
    int savedLimit_ = 1;
    double savedBorder_ = 0;
};

}  // namespace objects_test
