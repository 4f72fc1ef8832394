// The nesting of the rub-out normalisation and the levels of the bitmap
// conversion against Clipper 6.4.2's PolyTree: on seeded random nested rings
// and on the traced outlines of corpus copper layers, every path's depth
// (level - 1) is the depth of its ring in the tree, and the normalisation
// keeps exactly the even depths, turned by depth.

#include <gtest/gtest.h>

#include "app/toolpath/RubOutPaths.h"
#include "app/writers/BitmapGerber.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/NestingReference.h"

namespace mivra::test {
namespace {

// Levels and the normalisation of `paths` against the tree; the rings the
// tree does not hold alone (touching rings of a traced board) are counted
// in `untouched` and left out.
void ExpectAsPolyTree(const MvVCalcBIB::Paths& paths, const std::string& what, int* compared = nullptr) {
    const std::vector<int> reference = PolyTreeDepths(paths);
    std::vector<int32_t> levels;
    ASSERT_TRUE(BitmapGerberLevels(paths, levels)) << what;
    int same = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (reference[i] < 0) continue;
        ++same;
        ASSERT_EQ(levels[i] - 1, reference[i]) << what << ": path " << i;
    }
    if (compared) *compared = same;

    MvVCalcBIB::Paths oriented = paths;
    ASSERT_EQ(OrientNestedPaths(oriented), 1) << what;
    size_t next = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if ((levels[i] - 1) % 2 != 0) continue;
        ASSERT_LT(next, oriented.size()) << what;
        const MvVCalcBIB::Path& kept = oriented[next++];
        EXPECT_EQ(KeyOf(kept), KeyOf(paths[i])) << what << ": path " << i << " kept in order";
        // A ring of no area counts as positive either way round.
        if (MvVCalcBIB::PathArea(kept) != 0) {
            EXPECT_EQ(MvVCalcBIB::Orientation(kept), (levels[i] - 1) % 4 == 2) << what << ": path " << i;
        }
    }
    EXPECT_EQ(next, oriented.size()) << what;
}

TEST(NestingAgainstPolyTree, SeededRandomNestedRings) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        const MvVCalcBIB::Paths paths = RandomNestedRings(seed, 20 + 40 * static_cast<int>(seed));
        int compared = 0;
        ExpectAsPolyTree(paths, "seed " + std::to_string(seed), &compared);
        EXPECT_EQ(compared, static_cast<int>(paths.size())) << "seed " << seed << ": every ring in the tree";
    }
}

class TracedBoardNesting : public ::testing::TestWithParam<const char*> {};

TEST_P(TracedBoardNesting, LevelsEqualThePolyTree) {
    auto file = CorpusPath(std::string("gerbv/example/") + GetParam());
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    const MvVCalcBIB::Paths paths = TracedLayerPaths(file->string());
    ASSERT_GT(paths.size(), 10u);
    int compared = 0;
    ExpectAsPolyTree(paths, GetParam(), &compared);
    // Traced rings may touch at a corner, where the tree joins them.
    EXPECT_GT(compared, static_cast<int>(paths.size()) * 9 / 10) << compared << " of " << paths.size();
}

INSTANTIATE_TEST_SUITE_P(Corpus, TracedBoardNesting,
                         ::testing::Values("protel-pnp/SE_SG_IF_V2.GTL", "dan/top.gbx", "eaglecad1/top-cop.gbx"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace mivra::test
