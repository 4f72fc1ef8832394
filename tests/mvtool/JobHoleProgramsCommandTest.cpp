// mvtool job-programs with drills, the marking drill and the entry-point
// drill: LinuxCNC's rs274 reads the marking and entry-point programs
// without an error; the marking program plunges once on every hole of both
// sides that is no slot, where gerbv reads it; the entry-point program
// plunges exactly where the cut program plunges; the export writes the
// files of the program list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/importers/ExcellonHits.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using excellon_test::Hit;
using mivra::test::ReferenceRun;

// The points where a program's tool goes straight down under feed, as
// rs274 reads it, rounded to its printing (0.0001 in).
std::vector<std::pair<long, long>> Plunges(const ReferenceRun& run) {
    std::vector<std::pair<long, long>> points;
    // NAN equals nothing, so the first move can never count as a plunge: there is no earlier
    // position to compare it with.
    double x = NAN, y = NAN, z = NAN;
    for (const auto& move : run.moves) {
        // Rapids and retracts are left out: the move must be a feed, keep x and y exactly, and end
        // lower than it began. A hole fed down in several steps would give several points.
        if (move.kind == 'F' && move.x == x && move.y == y && move.z < z)
            points.emplace_back(std::lround(move.x * 10000), std::lround(move.y * 10000));
        // Updated on every move, rapids included, because a plunge is judged from wherever the
        // previous move ended.
        x = move.x, y = move.y, z = move.z;
    }
    return points;
}

// The value of a "name value" line of the report.
double ReportValue(const std::string& output, const std::string& name) {
    // The newline in front ties the name to the start of a line, so a longer name ending the same
    // way is not matched. The report's very first line cannot be found this way.
    const size_t at = output.find("\n" + name + " ");
    // The 2 skips the newline and the blank: for "failed" the number starts 8 characters after the
    // match. A missing line gives NAN, which fails every EXPECT_EQ, even against another NAN.
    return at == std::string::npos ? NAN : std::stod(output.substr(at + name.size() + 2));
}

// The paths are put between single quotes on the command line, so they must not contain one.
struct Job {
    std::string name;
    std::string top, outline, drill, drillBottom;
};

// ASSERT and GTEST_SKIP return from this function only, so a calling test should do nothing after
// it that relies on success.
void CheckHoleProgramsJob(const Job& job) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (scripts/install-deps.sh --test)";
    if (std::system("command -v gerbv >/dev/null 2>&1") != 0) GTEST_SKIP() << "gerbv is not installed";
    mivra::test::TestEnvironment env;
    const std::filesystem::path exported = env.root() / "export";
    std::filesystem::create_directories(exported);
    const auto result = mivra::test::RunMvtool("job-programs --top '" + job.top + "' --outline '" + job.outline +
                                               "' --drill '" + job.drill + "' --drill-bottom '" + job.drillBottom +
                                               "' --marking --entry-points --export '" + exported.string() +
                                               "' --prefix Board1 --ext GNC '" + env.root().string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReportValue(result.output, "failed"), 0) << result.output;
    EXPECT_EQ(ReportValue(result.output, "written"), ReportValue(result.output, "programs"));
    EXPECT_TRUE(std::filesystem::exists(exported / "Board1 - Marking Drill (Top).GNC"));
    EXPECT_TRUE(std::filesystem::exists(exported / "Board1 - Drill EP (Top).GNC"));

    ReferenceRun marking, entry, cut;
    const std::string tools = excellon_test::WriteRs274ToolTable(env.root());
    // The programs are read from the output folder under their fixed names; of the exported copies
    // only the existence of two is checked.
    ASSERT_TRUE(mivra::test::RunRs274(rs274, (env.root() / "Marking_Drill_Top.ngc").string(), &marking, tools));
    ASSERT_TRUE(mivra::test::RunRs274(rs274, (env.root() / "Drill_EP_Top.ngc").string(), &entry, tools));
    ASSERT_TRUE(mivra::test::RunRs274(rs274, (env.root() / "Cut_Top.ngc").string(), &cut, tools));
    EXPECT_FALSE(marking.refused) << marking.error;
    EXPECT_FALSE(entry.refused) << entry.error;
    EXPECT_FALSE(cut.refused) << cut.error;

    // Every plain hole of both files, as gerbv reads them, once.
    std::multiset<std::pair<long, long>> holes;
    // Both files go into one multiset without mirroring, so a position present in both counts
    // twice and needs two plunges.
    for (const std::string& drill : {job.drill, job.drillBottom}) {
        const auto read = excellon_test::GerbvHits(drill, env.root());
        ASSERT_TRUE(read) << drill;
        for (const Hit& hit : *read)
            if (hit.x0 == hit.x1 && hit.y0 == hit.y1)
                holes.emplace(std::lround(hit.x0 * 10000), std::lround(hit.y0 * 10000));
    }
    const std::vector<std::pair<long, long>> spots = Plunges(marking);
    std::multiset<std::pair<long, long>> spotted(spots.begin(), spots.end());
    // The multiset keeps repeated plunges, so a hole marked twice shows up here as a surplus.
    EXPECT_EQ(spotted.size(), holes.size());
    // Within one unit of rs274's printing (gerbv's reading is exact to 1e-5 in).
    auto near = [](const std::pair<long, long>& a, const std::pair<long, long>& b) {
        return std::labs(a.first - b.first) <= 1 && std::labs(a.second - b.second) <= 1;
    };
    for (const auto& hole : holes) {
        auto found = std::find_if(spotted.begin(), spotted.end(), [&](const auto& s) { return near(s, hole); });
        EXPECT_NE(found, spotted.end()) << job.name << ": hole " << hole.first << "," << hole.second;
        // Each plunge is used up by the hole it matches, so one plunge cannot serve two holes.
        // With the tolerance of one unit, a hole at 10000 accepts 9999 to 10001.
        if (found != spotted.end()) spotted.erase(found);
    }

    const std::vector<std::pair<long, long>> entries = Plunges(entry), cuts = Plunges(cut);
    EXPECT_FALSE(entries.empty());
    using PointSet = std::set<std::pair<long, long>>;
    const PointSet entrySet(entries.begin(), entries.end()), cutSet(cuts.begin(), cuts.end());
    // The set drops duplicates, so a smaller size means some point was drilled more than once.
    EXPECT_EQ(entrySet.size(), entries.size()) << "each point drilled once";
    // No tolerance is needed, as both sides come from rs274 with the same rounding. Comparing sets
    // lets the cut program come down repeatedly on one point.
    EXPECT_EQ(entrySet, cutSet);
}

TEST(JobHoleProgramsCommand, KiCadMarkingAndEntryPointProgramsPlungeOnTheHolesAndTheCutEntries) {
    CheckHoleProgramsJob({"kicad", ExcellonFile("board-F_Cu.gbr"), ExcellonFile("board-Edge_Cuts.gbr"),
                          ExcellonFile("board-in-decimal.drl"), ExcellonFile("board-mm-decimal.drl")});
}

TEST(JobHoleProgramsCommand, CorpusMarkingAndEntryPointProgramsPlungeOnTheHolesAndTheCutEntries) {
    const auto top = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.front.gbr");
    const auto outline = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GM1");
    const auto drill = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.plated-drill.cnc");
    const auto orcad = mivra::test::CorpusPath("gerbv/example/orcad/thruhole.tap");
    if (!top || !outline || !drill || !orcad) GTEST_SKIP() << "corpus absent";
    // The files come from different boards, which does no harm: holes are compared only with the
    // marking program, and entry points only with the cut.
    CheckHoleProgramsJob({"corpus", top->string(), outline->string(), drill->string(), orcad->string()});
}

TEST(JobHoleProgramsCommand, DrillEditRefusesBadInput) {
    // These cases need neither rs274 nor gerbv, so this test is not skipped where those are
    // absent.
    for (const char* arguments :
         {"drill-edit", "drill-edit missing.drl out.drl", "drill-edit --resize 0.1 a b", "drill-edit --delete x a b"}) {
        const auto result = mivra::test::RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
    }
}

}  // namespace
