/*
 * Keeps a group's jobs in one ordered list, plain sets serialised into byte blocks and other jobs
 * stored whole, with the sign of an order entry telling the two apart. Packing takes two steps
 * that share runCounts_: MeasureSet sizes a set and counts its tag runs, then Store writes the
 * bytes using those counts, so no other measurement may come between them. Store also notes each
 * set's box and point count, which can be read without unpacking. TakePlain unpacks a set and
 * counts down its block, whose bytes go with the last set.
 */
#include "app/toolpath/LpdJobList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <utility>

using namespace MvVCalcBIB;

namespace {

// Bytes a block holds; a set larger than this gets a block of its own size.
constexpr size_t kBlockBytes = size_t{1} << 20;

// A run of points sharing their tag words.
struct TagRun {
    uint32_t length;
    uint32_t tag1;
    int32_t tag2;
};

// Packed path: point count, run count, the points' X and Y, the runs.
size_t PackedPathBytes(size_t points, size_t runs) {
    // Must agree byte for byte with what Store writes. A closed square of 5 points in one tag run
    // takes 8 + 40 + 12 = 60 bytes, and 64 as a set of its own with the path count in front.
    return 2 * sizeof(uint32_t) + points * 2 * sizeof(int32_t) + runs * sizeof(TagRun);
}

template <typename T>
char* Put(char* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

template <typename T>
const char* Get(const char* at, T& value) {
    std::memcpy(&value, at, sizeof value);
    return at + sizeof value;
}

}  // namespace

// The atomic makes a Block immovable, so the list holds it by pointer. Freeing the bytes leaves
// the Block in place, which keeps the block numbers in other sets valid.
struct LpdJobList::Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t used = 0;
    // Sets of the block not yet taken; the block is freed at 0.
    std::atomic<uint32_t> untaken{0};
};

// Defaulted here and not in the header, because destroying the block pointers needs the complete
// Block type.
LpdJobList::LpdJobList() = default;
LpdJobList::~LpdJobList() = default;
LpdJobList::LpdJobList(LpdJobList&&) noexcept = default;
LpdJobList& LpdJobList::operator=(LpdJobList&&) noexcept = default;

void LpdJobList::Append(LpdJob job) {
    if (job.kind == LpdJob::Kind::kPlain) {
        // The index is taken before Pack, which adds the set at exactly that position.
        order_.push_back(static_cast<int32_t>(sets_.size()));
        Pack(job.paths.data(), job.paths.size());
        return;
    }
    // The first of the other jobs is stored as -1, the second as -2, so that index 0 stays
    // distinct from packed set 0.
    order_.push_back(-1 - static_cast<int32_t>(others_.size()));
    others_.push_back(std::move(job));
}

size_t LpdJobList::PlainPathsBytes(const std::vector<Path>& paths) {
    size_t bytes = 0;
    // Measures each path as a set of its own, path count included, just as AppendPlainPaths packs
    // them.
    for (const Path& path : paths) bytes += MeasureSet(&path, 1);
    return bytes;
}

void LpdJobList::ReserveBlock(size_t bytes) {
    // Pack looks at the last block alone, so room left in earlier blocks is not used again once
    // this one is added.
    if (bytes > 0) AddBlock(bytes);
}

void LpdJobList::AppendPlainPaths(const std::vector<Path>& paths) {
    for (const Path& path : paths) {
        order_.push_back(static_cast<int32_t>(sets_.size()));
        Pack(&path, 1);
    }
}

void LpdJobList::Splice(LpdJobList&& other) {
    // The bases are read before anything is appended, as they are the shifts for the other list's
    // indices.
    const auto setBase = static_cast<int32_t>(sets_.size());
    const auto otherBase = static_cast<int32_t>(others_.size());
    const auto blockBase = static_cast<uint32_t>(blocks_.size());
    // Negative entries move down: with 3 other jobs already here, -1 (index 0) becomes -4 (index
    // 3).
    for (int32_t entry : other.order_) order_.push_back(entry >= 0 ? entry + setBase : entry - otherBase);
    for (const PackedSet& set : other.sets_) sets_.push_back({set.block + blockBase, set.offset});
    extents_.insert(extents_.end(), other.extents_.begin(), other.extents_.end());
    // Moving the pointers leaves the packed bytes where they are, so set offsets need no change.
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    for (LpdJob& job : other.others_) others_.push_back(std::move(job));
    other = LpdJobList();
}

void LpdJobList::Pack(const Path* paths, size_t count) {
    const size_t bytes = MeasureSet(paths, count);
    if (blocks_.empty() || blocks_.back()->size - blocks_.back()->used < bytes) AddBlock(std::max(kBlockBytes, bytes));
    Store(paths, count, bytes);
}

size_t LpdJobList::MeasureSet(const Path* paths, size_t count) {
    size_t bytes = sizeof(uint32_t);
    runCounts_.clear();
    for (const Path& path : std::span(paths, count)) {
        // A run starts at the first point and wherever either tag changes: tags A A B A make 3
        // runs, and an empty path has none.
        uint32_t runs = 0;
        for (size_t k = 0; k < path.size(); ++k)
            if (k == 0 || path[k].Tag1 != path[k - 1].Tag1 || path[k].Tag2 != path[k - 1].Tag2) ++runs;
        runCounts_.push_back(runs);
        bytes += PackedPathBytes(path.size(), runs);
    }
    return bytes;
}

void LpdJobList::AddBlock(size_t size) {
    auto block = std::make_unique<Block>();
    block->size = size;
    // Plain new leaves the bytes unset, where make_unique would zero the whole block first.
    block->bytes.reset(new char[size]);
    blocks_.push_back(std::move(block));
}

void LpdJobList::Store(const Path* paths, size_t count, size_t bytes) {
    // The box starts inside out so that the first point sets all four sides; a set without points
    // keeps it that way.
    SetExtent extent{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0, static_cast<uint32_t>(count)};
    Block& block = *blocks_.back();
    // Block number and offset are noted before used moves past the set.
    const PackedSet record{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.used)};
    char* at = block.bytes.get() + block.used;
    at = Put(at, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const Path& path = paths[i];
        at = Put(at, static_cast<uint32_t>(path.size()));
        at = Put(at, runCounts_[i]);
        for (const IntPoint& p : path) {
            at = Put(at, p.X);
            at = Put(at, p.Y);
            extent.minX = std::min(extent.minX, p.X);
            extent.minY = std::min(extent.minY, p.Y);
            extent.maxX = std::max(extent.maxX, p.X);
            extent.maxY = std::max(extent.maxY, p.Y);
        }
        extent.points += static_cast<uint32_t>(path.size());
        for (size_t k = 0; k < path.size();) {
            // The run takes its tags from point k, so the inner loop moves on by at least one
            // point. The comparison matches MeasureSet's, so the runs written equal the count
            // stored above.
            TagRun run{0, path[k].Tag1, path[k].Tag2};
            while (k < path.size() && path[k].Tag1 == run.tag1 && path[k].Tag2 == run.tag2) {
                ++run.length;
                ++k;
            }
            at = Put(at, run);
        }
    }
    block.used += bytes;
    block.untaken.fetch_add(1, std::memory_order_relaxed);
    sets_.push_back(record);
    extents_.push_back(extent);
}

Paths LpdJobList::Read(const char* bytes, const PackedSet& set) {
    const char* at = bytes + set.offset;
    uint32_t paths = 0;
    at = Get(at, paths);
    Paths out(paths);
    for (Path& path : out) {
        uint32_t points = 0, runs = 0;
        at = Get(at, points);
        at = Get(at, runs);
        path.resize(points);
        for (IntPoint& p : path) {
            at = Get(at, p.X);
            at = Get(at, p.Y);
        }
        // k carries on from run to run; the run lengths add up to the path's point count.
        size_t k = 0;
        for (uint32_t r = 0; r < runs; ++r) {
            TagRun run{};
            at = Get(at, run);
            for (uint32_t n = 0; n < run.length; ++n, ++k) {
                path[k].Tag1 = run.tag1;
                path[k].Tag2 = run.tag2;
            }
        }
    }
    return out;
}

// Call this before sets are taken, since a block whose sets have all been taken has no bytes to
// read.
std::vector<LpdJob> LpdJobList::Jobs() const {
    std::vector<LpdJob> jobs;
    jobs.reserve(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        if (!IsPlain(i)) {
            jobs.push_back(others_[OtherIndex(i)]);
            continue;
        }
        const PackedSet& set = sets_[static_cast<size_t>(order_[i])];
        LpdJob job;
        job.paths = Read(blocks_[set.block]->bytes.get(), set);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The job must be plain: the entry is used as a set index without a check, here and in the next
// two methods.
size_t LpdJobList::PlainPoints(size_t job) const {
    return extents_[static_cast<size_t>(order_[job])].points;
}

bool LpdJobList::PlainEmpty(size_t job) const {
    return extents_[static_cast<size_t>(order_[job])].paths == 0;
}

void LpdJobList::PlainBox(size_t job, int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY) const {
    const SetExtent& extent = extents_[static_cast<size_t>(order_[job])];
    minX = extent.minX;
    minY = extent.minY;
    maxX = extent.maxX;
    maxY = extent.maxY;
}

void LpdJobList::ReleaseExtents() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<SetExtent>().swap(extents_);
}

Paths LpdJobList::TakePlain(size_t job) {
    const PackedSet& set = sets_[static_cast<size_t>(order_[job])];
    Block& block = *blocks_[set.block];
    Paths out = Read(block.bytes.get(), set);
    // The set is copied out before the count drops. With 3 sets left, fetch_sub returns 3, 2 and
    // 1, and the thread that gets 1 frees the bytes. Acquire-release order makes the other
    // threads' reads finish before that.
    if (block.untaken.fetch_sub(1, std::memory_order_acq_rel) == 1) block.bytes.reset();
    return out;
}
