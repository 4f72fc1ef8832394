// The region delete on corpus drill files: the holes deleted by a rectangle
// and by its excluding delete add up to all holes, and an undo gives back
// the untouched Excellon text.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillData.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/RegionDelete.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

std::unique_ptr<TDrill> ReadDrill(const std::string& path) {
    auto drill = std::make_unique<TDrill>(path.c_str(), 0);
    drill->SetFormat(ExcellonDefaults());
    if (!drill->OpenInput()) return nullptr;
    drill->CloseInput();
    return drill->Read() ? std::move(drill) : nullptr;
}

class CorpusDrillRegionDelete : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusDrillRegionDelete, HolesAddUpAndUndoRestores) {
    auto file = CorpusPath(std::string("gerbv/example/") + GetParam());
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    auto probe = ReadDrill(file->string());
    if (!probe || !probe->Holes() || probe->Holes()->Count() < 10) GTEST_SKIP() << "our reader finds no holes in it";
    const int total = probe->Holes()->Count();
    const std::string untouched = ExcellonFileText(DrillHolesOf(*probe), "h", 0, {}).text;
    // The rectangle around the middle of the holes' extent (view form: Y up).
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int i = 0; i < total; ++i) {
        DrillHole h;
        probe->Holes()->GetAt(i, &h);
        x0 = std::min(x0, h.X), x1 = std::max(x1, h.X), y0 = std::min(y0, -h.Y), y1 = std::max(y1, -h.Y);
    }
    const ViewRectangle middle{(2 * x0 + x1) / 3, (2 * y0 + y1) / 3, (x0 + 2 * x1) / 3, (y0 + 2 * y1) / 3};
    for (double angle : {0.0, 0.5}) {
        CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0);
        layer.Resolution = 1000;
        if (angle != 0) layer.SetRotation(angle, (x0 + x1) / 2 * 1000, -(y0 + y1) / 2 * 1000);
        int deleted[2] = {};
        for (bool exclude : {false, true}) {
            auto drill = ReadDrill(file->string());
            ASSERT_TRUE(drill);
            HitTestViewHoles(*drill, &layer, middle, exclude);
            RegionDeleteHistory history;
            deleted[exclude] = history.PushRegionDelete(layer, drill.get());
            EXPECT_EQ(drill->Holes()->Count(), total - deleted[exclude]);
            EXPECT_TRUE(history.UndoRegionDelete(layer, drill.get()));
            EXPECT_EQ(ExcellonFileText(DrillHolesOf(*drill), "h", 0, {}).text, untouched);
        }
        // Slots with one end in and one out go with the excluding delete only.
        EXPECT_EQ(deleted[0] + deleted[1], total) << "angle " << angle;
        EXPECT_GT(deleted[0], 0) << "angle " << angle;
        EXPECT_GT(deleted[1], 0) << "angle " << angle;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDrillRegionDelete,
                         ::testing::Values("hellboard/hellboard.plated-drill.cnc",
                                           "../test/inputs/LimeSDR-QPCIe_1v2-RoundHoles.drl",
                                           "../test/inputs/test-drill-slot-drilled-g85.exc"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace mivra::test
