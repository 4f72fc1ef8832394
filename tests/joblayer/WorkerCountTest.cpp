// A job's results do not depend on the number of workers: the paths of every
// layer after a recalculation (tool paths, pair lists, the joined polygons)
// and the layers' contour tables and the rub-out's contours are the same,
// point for point and byte for byte, with one worker and with eight.  The clipping runs are split into many strips here
// (a low strip size), so that the small board takes the split paths.

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/Tarray.h"
#include "app/geometry/VectorLayerRecords.h"

#include "app/joblayer/RubOutTools.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/clipping/StripExecution.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace worker_count_test {

using namespace joblayer_test;
using MvVCalcBIB::Paths;

// Everything a recalculation and a rub-out leave behind, as comparable values.
struct JobResults {
    std::vector<Paths> paths;
    std::vector<std::vector<uint8_t>> contours;  // each layer's contour table, byte for byte
    std::vector<double> slotLengths;
    std::vector<int32_t> slotContours;
};

// The contour records' fields and their elements' bytes.
std::vector<uint8_t> ContourBytes(const CNCVector& layer) {
    std::vector<uint8_t> bytes;
    auto put = [&](const void* data, size_t size) {
        const auto* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + size);
    };
    ContourRecord record{};
    for (int i = 0; layer.ContourList && i < layer.ContourList->Count() && layer.ContourList->GetAt(i, &record); ++i) {
        put(&record.elementCount, sizeof record.elementCount);
        put(&record.minX, 4 * sizeof record.minX);
        put(&record.closed, 2);
        put(&record.byteLength, sizeof record.byteLength);
        if (record.elements && record.byteLength > 0) put(record.elements, static_cast<size_t>(record.byteLength));
    }
    return bytes;
}

void AddLayerPaths(JobResults& results, const CNCVector* layer) {
    if (!layer) return;
    results.contours.push_back(ContourBytes(*layer));
    results.paths.push_back(layer->PolyVector.PolyPaths);
    results.paths.push_back(layer->PolyVector.PolyPaths2);
    results.paths.push_back(layer->PolyVector.PolyPaths3);
}

JobResults ComputeJob(int workers) {
    joblayer::SetWorkerLimit(workers);
    LpdWorkerThreads = 0;
    JobResults results;
    CNCObject object;
    if (!LoadBoard(object)) {
        ADD_FAILURE() << object.LoadFailure;
        return results;
    }
    AddLayerPaths(results, object.CopperLayer());
    for (int t = 0; t < 3; ++t) AddLayerPaths(results, object.GetToolLayer(t));
    object.RubOutRegionCount = 1;
    object.RubOutRegions[0] = object.WholeLayerRegion();
    EXPECT_TRUE(object.BuildRubOut(1));
    const CNCVector& t1 = *object.GetToolLayer(0);
    results.paths.push_back(t1.PolyVector.RubOutArea);
    for (const auto& slot : t1.PolyVector.Rubout) {
        results.slotLengths.push_back(slot.PathLength);
        results.slotContours.push_back(slot.ContourCount);
    }
    return results;
}

// The points' coordinates.  Their tags are left out: arc-source keys are
// numbered as the layers' jobs register them, which depends on how the jobs
// interleave; the contours made from them are compared byte for byte.
bool SamePoints(const Paths& a, const Paths& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].size() != b[i].size()) return false;
        for (size_t k = 0; k < a[i].size(); ++k)
            if (a[i][k].X != b[i][k].X || a[i][k].Y != b[i][k].Y) return false;
    }
    return true;
}

class WorkerCountTest : public JobLayerTest {
protected:
    void TearDown() override {
        MvVCalcBIB::StripPoints = savedStrip_;
        SetUsableRubOutTools({});
        JobLayerTest::TearDown();
    }

private:
    size_t savedStrip_ = MvVCalcBIB::StripPoints.load();
};

}  // namespace worker_count_test

using namespace worker_count_test;

TEST_F(WorkerCountTest, RecalculationAndRubOutAreTheSameForOneAndEightWorkers) {
    MvVCalcBIB::StripPoints = 60;
    UseTools({8, 16, 32});
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.fullRubOut = true;
    SetJobLayerSettings(settings);
    SetUsableRubOutTools({0.016, 0.032, 0.062});

    const JobResults one = ComputeJob(1);
    const JobResults eight = ComputeJob(8);
    ASSERT_EQ(one.paths.size(), 13u);
    ASSERT_EQ(eight.paths.size(), one.paths.size());
    size_t filled = 0;
    for (size_t i = 0; i < one.paths.size(); ++i) {
        EXPECT_TRUE(SamePoints(one.paths[i], eight.paths[i])) << "path list " << i;
        filled += one.paths[i].empty() ? 0 : 1;
    }
    EXPECT_GE(filled, 7u) << "the lists compared must hold paths";
    ASSERT_EQ(one.contours.size(), eight.contours.size());
    for (size_t i = 0; i < one.contours.size(); ++i) EXPECT_TRUE(one.contours[i] == eight.contours[i]) << "contours " << i;
    EXPECT_FALSE(one.contours[1].empty());
    EXPECT_EQ(one.slotLengths, eight.slotLengths);
    EXPECT_EQ(one.slotContours, eight.slotContours);
    EXPECT_GT(one.slotContours[0] + one.slotContours[1] + one.slotContours[2], 0);
}
