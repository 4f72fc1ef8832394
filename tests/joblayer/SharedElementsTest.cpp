// The copper and tool layers of a job layer read their common Gerber
// elements from one shared list: each layer still holds exactly what
// reading the file with its own growth gives, and a change to one layer's
// elements (region delete, marks) reaches no other layer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/RegionDelete.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace shared_elements_test {

using namespace joblayer_test;

constexpr double kCopperGrowthDots = 0.1;
const double kToolMil[] = {8, 16, 32};

std::vector<GerberShape> RecordsOf(const Tarray* list) {
    std::vector<GerberShape> records;
    GerberShape record{};
    for (int i = 0; list && i < list->Count() && list->GetAt(i, &record); ++i) records.push_back(record);
    return records;
}

// The records the reader makes from the file with this growth: the
// reference, read on its own, without any layer.
std::vector<GerberShape> ReadWithGrowth(const std::string& path, double growthDots) {
    CNCGerber reader(path, false, false);
    Raster1 raster;
    if (!reader.LoadAndRender(CurrentJobLayerSettings().layerResolution, growthDots, raster, false, false, 0, false))
        return {};
    Tarray* list = reader.Layer()->TakeShapes();
    std::vector<GerberShape> records = RecordsOf(list);
    delete list;
    return records;
}

// Two pours (regions: records without a size) with a pad on each.
std::string RegionBoard() {
    return mivra::test::TestDataPath("joblayer/region-board.gbr").string();
}

// Field by field but the outline block's address (each reader owns its
// blocks): their points are compared instead.
::testing::AssertionResult SameRecords(const std::vector<GerberShape>& got, const std::vector<GerberShape>& expected) {
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " records, expected " << expected.size();
    for (size_t i = 0; i < got.size(); ++i) {
        GerberShape a = got[i], b = expected[i];
        const bool outlinesSame =
            a.outlinePointCount == b.outlinePointCount &&
            (a.outlinePointCount <= 0 || !a.outlinePoints || !b.outlinePoints ||
             std::memcmp(a.outlinePoints, b.outlinePoints, 2 * sizeof(double) * a.outlinePointCount) == 0);
        a.outlinePoints = b.outlinePoints = nullptr;
        if (!outlinesSame || std::memcmp(&a, &b, sizeof a) != 0)
            return ::testing::AssertionFailure() << "record " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

class SharedElementsTest : public JobLayerTest {
protected:
    void Load(const std::string& path) {
        UseTools({kToolMil[0], kToolMil[1], kToolMil[2]});
        ASSERT_TRUE(LoadBoard(layer_, path));
        ASSERT_NE(layer_.GetToolLayer(2), nullptr);
        const double dotsPerMil = 0.001 * CurrentJobLayerSettings().layerResolution;
        copperRef_ = ReadWithGrowth(path, kCopperGrowthDots);
        for (int t = 0; t < 3; ++t) toolRef_[t] = ReadWithGrowth(path, kToolMil[t] * dotsPerMil);
        ASSERT_FALSE(copperRef_.empty());
    }
    // Records of T(t + 1) that its growth makes differ from the copper's.
    size_t Differing(int t) const {
        size_t differing = 0;
        for (size_t i = 0; i < copperRef_.size(); ++i)
            differing += std::memcmp(&copperRef_[i], &toolRef_[t][i], sizeof(GerberShape)) != 0;
        return differing;
    }
    // Every layer holds what its own reading of the file gives.
    void ExpectEveryLayerAsRead(int except = -2) {
        if (except != -1) {
            EXPECT_TRUE(SameRecords(RecordsOf(layer_.CopperLayer()->ArrayVectorInfo), copperRef_));
        }
        for (int t = 0; t < 3; ++t) {
            if (t != except) {
                EXPECT_TRUE(SameRecords(RecordsOf(Elements(t)), toolRef_[t])) << "T" << t + 1;
            }
        }
    }
    Tarray* Elements(int t) { return layer_.GetToolLayer(t)->ArrayVectorInfo; }

    CNCObject layer_;
    std::vector<GerberShape> copperRef_, toolRef_[3];
};

TEST_F(SharedElementsTest, ToolLayersHoldTheirOwnGrowthAndShareTheRest) {
    Load(RegionBoard());
    ExpectEveryLayerAsRead();
    for (int t = 0; t < 3; ++t) {
        // The pads grow with the tool; the pours' records are the copper's.
        const size_t differing = Differing(t);
        ASSERT_GT(differing, 0u) << "the fixture must have records that depend on the growth";
        ASSERT_LT(differing, copperRef_.size() / 2);
        const Tarray& list = *Elements(t);
        EXPECT_GT(list.SharedRecordCount(), 0) << "T" << t + 1;
        EXPECT_EQ(static_cast<size_t>(list.PoolCount() - list.SharedRecordCount()), differing) << "T" << t + 1;
    }
}

TEST_F(SharedElementsTest, ToolLayersWhoseRecordsAllGrowKeepTheirOwnList) {
    Load(SmallBoard());  // every record (pads and tracks) carries a size
    ExpectEveryLayerAsRead();
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(Differing(t), copperRef_.size());
        EXPECT_EQ(Elements(t)->SharedRecordCount(), 0) << "T" << t + 1;
    }
}

TEST_F(SharedElementsTest, ARegionDeleteOnOneLayerReachesNoOther) {
    Load(RegionBoard());
    ASSERT_GT(Elements(0)->SharedRecordCount(), 0);
    const ViewRectangle everything{-1000, -1000, 1000, 1000};
    CNCVector& t1 = *layer_.GetToolLayer(0);
    RegionDeleteHistory history;
    ASSERT_GT(HitTestView(t1, everything, false), 0);
    ASSERT_EQ(history.PushRegionDelete(t1, nullptr), static_cast<int>(toolRef_[0].size()));
    EXPECT_EQ(Elements(0)->Count(), 0);
    ExpectEveryLayerAsRead(0);
    ASSERT_TRUE(history.UndoRegionDelete(t1, nullptr));
    ExpectEveryLayerAsRead();

    // Marks set on the copper's records stay the copper's.
    CNCVector& copper = *layer_.CopperLayer();
    ASSERT_GT(HitTestView(copper, everything, false), 0);
    for (const GerberShape& record : RecordsOf(copper.ArrayVectorInfo)) ASSERT_EQ(record.deleted, 1);
    ExpectEveryLayerAsRead(-1);
    ClearRecordMarks(copper);
    ExpectEveryLayerAsRead();
}

}  // namespace shared_elements_test
