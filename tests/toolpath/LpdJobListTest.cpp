// A group's job list gives back every job as it was appended (plain jobs'
// sets point for point and tag for tag), and uniting the list gives the
// union of its realised jobs in order, point for point and tag for tag.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/LpdJobList.h"

using namespace MvVCalcBIB;

namespace {

// Points compare by X and Y only: the tag words are compared here too.
void ExpectSamePaths(const Paths& expected, const Paths& actual, const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i].size(), actual[i].size()) << what << " path " << i;
        for (size_t k = 0; k < expected[i].size(); ++k) {
            const IntPoint& e = expected[i][k];
            const IntPoint& a = actual[i][k];
            ASSERT_TRUE(e.X == a.X && e.Y == a.Y && e.Tag1 == a.Tag1 && e.Tag2 == a.Tag2)
                << what << " path " << i << " point " << k;
        }
    }
}

// A circle of n points, every point tagged (tag1, key), and the first point
// repeated at the end as shape insertion leaves it.
Path TaggedCircle(double cx, double cy, double r, int n, uint32_t tag1, int32_t key) {
    Path p;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        p.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(t))),
                       static_cast<int32_t>(std::lround(cy + r * std::sin(t))), tag1, key);
    }
    p.push_back(p.front());
    return p;
}

LpdJob Plain(Paths paths) {
    LpdJob job;
    job.paths = std::move(paths);
    return job;
}

LpdJob Offset(Path path, double delta) {
    LpdJob job;
    job.kind = LpdJob::Kind::kOffset;
    job.delta = delta;
    job.paths.push_back(std::move(path));
    return job;
}

// Plain jobs of every form a set takes (tags changing along a path, two
// paths, no paths, an empty path, a set larger than a block of the list),
// between jobs that are not plain.
std::vector<LpdJob> JobsOfEveryForm() {
    std::vector<LpdJob> jobs;
    jobs.push_back(Plain({TaggedCircle(0, 0, 4e5, 29, 0, 7)}));
    // A stroke: its two caps on two arc sources, the straight sides on none.
    Path stroke = TaggedCircle(1e6, 0, 2e5, 16, 0, 8);
    for (size_t k = 8; k < stroke.size(); ++k) stroke[k].Tag2 = k < 12 ? 0 : 9;
    stroke.back().Tag2 = stroke.front().Tag2;
    jobs.push_back(Plain({stroke}));
    jobs.push_back(Offset(TaggedCircle(2e6, 0, 3e5, 12, 0, 0), 5e4));
    Path hole = TaggedCircle(3e6, 0, 1e5, 20, 500000001, -3);
    ReversePath(hole);
    jobs.push_back(Plain({TaggedCircle(3e6, 0, 3e5, 40, 1000000002, 11), hole}));
    jobs.push_back(Plain({}));
    jobs.push_back(Plain({Path{}, TaggedCircle(4e6, 0, 1e5, 10, 0, 12)}));
    LpdJob composite;
    composite.kind = LpdJob::Kind::kComposite;
    composite.parts.push_back({Plain({TaggedCircle(5e6, 0, 3e5, 24, 0, 13)}), false});
    composite.parts.push_back({Plain({TaggedCircle(5e6, 0, 1e5, 24, 0, 14)}), true});
    jobs.push_back(std::move(composite));
    // 150,000 points of 8 bytes: more than a block.
    jobs.push_back(Plain({TaggedCircle(0, 4e7, 3e7, 150000, 3, 15)}));
    jobs.push_back(Plain({TaggedCircle(6e6, 0, 2e5, 24, 0, 16)}));
    return jobs;
}

// The list gives back `jobs`: copies of every job, the plain ones' counts,
// and each plain set taken (in another order than appended).
void ExpectGivesBack(LpdJobList& list, const std::vector<LpdJob>& jobs) {
    ASSERT_EQ(list.Size(), jobs.size());
    const std::vector<LpdJob> copies = list.Jobs();
    ASSERT_EQ(copies.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string what = "job " + std::to_string(i);
        EXPECT_EQ(copies[i].kind, jobs[i].kind) << what;
        EXPECT_EQ(copies[i].delta, jobs[i].delta) << what;
        EXPECT_EQ(copies[i].parts.size(), jobs[i].parts.size()) << what;
        ExpectSamePaths(jobs[i].paths, copies[i].paths, what);
        ASSERT_EQ(list.IsPlain(i), jobs[i].kind == LpdJob::Kind::kPlain) << what;
        if (!list.IsPlain(i)) {
            EXPECT_EQ(list.Others()[list.OtherIndex(i)].delta, jobs[i].delta) << what;
            continue;
        }
        size_t points = 0;
        for (const Path& p : jobs[i].paths) points += p.size();
        EXPECT_EQ(list.PlainPoints(i), points) << what;
        EXPECT_EQ(list.PlainEmpty(i), jobs[i].paths.empty()) << what;
    }
    for (size_t i = jobs.size(); i-- > 0;)
        if (list.IsPlain(i)) ExpectSamePaths(jobs[i].paths, list.TakePlain(i), "taken job " + std::to_string(i));
}

TEST(LpdJobList, GivesBackEveryJobAsAppended) {
    const std::vector<LpdJob> jobs = JobsOfEveryForm();
    LpdJobList list;
    for (const LpdJob& job : jobs) list.Append(job);
    ExpectGivesBack(list, jobs);
}

TEST(LpdJobList, SplicedListsGiveBackTheirJobsInOrder) {
    // Jobs of every form over two lists, then plain one-path jobs packed in
    // a reserved block of a third, spliced after the first list.
    std::vector<LpdJob> jobs = JobsOfEveryForm();
    const size_t split = 4;
    LpdJobList first, second, third;
    for (size_t i = 0; i < jobs.size(); ++i) (i < split ? first : second).Append(jobs[i]);
    std::vector<Path> paths;
    for (int k = 0; k < 30; ++k) paths.push_back(TaggedCircle(1e6 * k, 9e6, 2e5, 12 + k, 0, 100 + k));
    third.ReserveBlock(third.PlainPathsBytes(paths));
    third.AppendPlainPaths(paths);
    for (const Path& path : paths) jobs.push_back(Plain({path}));
    first.Splice(std::move(second));
    first.Splice(std::move(third));
    EXPECT_TRUE(second.Empty());
    ExpectGivesBack(first, jobs);
}

// Tagged circles scattered over a square (some overlapping), offset jobs
// among them, and a large disc that spreads over many tiles: about 40,000
// points, several tiles' worth of the union.
std::vector<LpdJob> ScatteredJobs(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0, 8e6), radius(4e4, 2e5);
    std::vector<LpdJob> jobs;
    for (int i = 0; i < 1500; ++i) {
        const double r = radius(random), cy = position(random), cx = position(random);
        Path circle = TaggedCircle(cx, cy, r, 24, 0, i + 1);
        jobs.push_back(i % 7 == 0 ? Offset(std::move(circle), 3e4) : Plain({std::move(circle)}));
    }
    jobs.push_back(Plain({TaggedCircle(4e6, 4e6, 2.5e6, 2000, 9, 2000)}));
    jobs.push_back(Plain({}));
    return jobs;
}

TEST(LpdJobList, UnitedListEqualsUnionOfItsRealisedJobsInOrder) {
    for (unsigned seed : {1u, 2u}) {
        const std::vector<LpdJob> jobs = ScatteredJobs(seed);
        std::vector<Paths> realised;
        for (const LpdJob& job : jobs) realised.push_back(RealiseLpdJob(job));
        for (int threads : {1, 4}) {
            LpdWorkerThreads.store(threads);
            const Paths expected = UnionOfSets(realised);
            LpdJobList list;
            for (const LpdJob& job : jobs) list.Append(job);
            const Paths united = UniteJobs(std::move(list));
            ASSERT_GT(united.size(), 100u);
            ExpectSamePaths(expected, united,
                            "seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
        }
    }
    LpdWorkerThreads.store(0);
}

}  // namespace
