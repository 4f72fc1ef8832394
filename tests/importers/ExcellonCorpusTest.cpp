// Every Excellon file of the corpus against gerbv: gerbv exports the file
// as RS-274X, our Gerber reader reads that export, and its flashes and
// strokes must be our holes and slots (positions within 1e-5 in, diameters
// within 1e-4 in, as gerbv writes four decimals).  Files that declare no
// usable format get it from the table; files that must fail say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "platform/ProcessStart.h"
#include "tests/importers/ExcellonCorpusCases.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/importers/ExcellonTestSupport.h"

namespace {

using excellon_test::Check;
using excellon_test::GerbvHits;
using excellon_test::CorpusCase;
using excellon_test::GerbvInstalled;
using excellon_test::Hit;
using excellon_test::kCorpusCases;


class ExcellonCorpus : public ::testing::TestWithParam<CorpusCase> {
protected:
    void SetUp() override { ExcellonDefaults() = ExcellonFormat{}; }
    void TearDown() override { ExcellonDefaults() = ExcellonFormat{}; }
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_P(ExcellonCorpus, HolesMatchGerbvsExport) {
    const CorpusCase& c = GetParam();
    const auto path = excellon_test::CasePath(c);
    if (!path) GTEST_SKIP() << "corpus file absent: " << c.file;
    TDrill drill(path->string().c_str(), 0);
    if (c.format) drill.SetFormat(*c.format);
    const bool read = drill.Read();
    if (c.check == Check::Refused) {
        EXPECT_FALSE(read) << "expected refusal: " << c.note;
        return;
    }
    ASSERT_TRUE(read);
    if (c.check == Check::NoHoles) {
        EXPECT_EQ(drill.Holes()->Count(), 0) << c.note;
        return;
    }
    if (c.check == Check::Routes) {
        const std::vector<Hit> hits = excellon_test::HitsOf(drill);
        const auto slots =
            std::count_if(hits.begin(), hits.end(), [](const Hit& h) { return h.x0 != h.x1 || h.y0 != h.y1; });
        EXPECT_GT(drill.RoutedSlots, 0) << c.note;
        EXPECT_EQ(slots, drill.RoutedSlots) << c.note;
        EXPECT_EQ(drill.UnreadRoutes, 0) << c.note;
        return;
    }
    if (!GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    const auto reference = GerbvHits(*path, env_.root());
    ASSERT_TRUE(reference) << "gerbv could not export " << c.file;
    if (c.check == Check::Sizes) {
        std::vector<double> ourSizes, theirSizes;
        for (const Hit& hit : excellon_test::HitsOf(drill)) ourSizes.push_back(std::round(hit.diameter * 1e4));
        for (const Hit& hit : *reference) theirSizes.push_back(std::round(hit.diameter * 1e4));
        std::sort(ourSizes.begin(), ourSizes.end());
        std::sort(theirSizes.begin(), theirSizes.end());
        EXPECT_EQ(ourSizes, theirSizes) << c.note;
        return;
    }
    excellon_test::ExpectSameHits(*reference, excellon_test::HitsOf(drill), 1e-5, 1e-4, "against gerbv's export");
}

INSTANTIATE_TEST_SUITE_P(Files, ExcellonCorpus, ::testing::ValuesIn(kCorpusCases), excellon_test::CaseName);
