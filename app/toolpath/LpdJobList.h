#pragma once
// The jobs of an LPD polarity group, in the order they came.
//
// Plain jobs, the bulk of a layer (one widened flash or stroke each), wait
// packed: 8 bytes a point (X, Y) with the tag words in runs, in blocks of
// about a MiB, instead of a path of 16-byte points in a heap block of its
// own.  The other jobs (offsets, compositions) are kept as they are.  A
// packed set reads back exactly as it was appended, point for point and tag
// for tag.  Once the group is handed to the union, each plain job's set is
// taken once, and a block is freed as soon as the last of its sets is
// taken, so that the sets leave memory while they are united.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class LpdJobList {
public:
    LpdJobList();
    ~LpdJobList();
    LpdJobList(LpdJobList&&) noexcept;
    LpdJobList& operator=(LpdJobList&&) noexcept;

    void Append(LpdJob job);
    // Plain jobs of one path each, in order; PlainPathsBytes is what they
    // take, and a block of that size reserved beforehand (on the thread
    // whose heap it is to come from) holds them all.
    size_t PlainPathsBytes(const std::vector<MvVCalcBIB::Path>& paths);
    void ReserveBlock(size_t bytes);
    void AppendPlainPaths(const std::vector<MvVCalcBIB::Path>& paths);
    // Appends the jobs of `other` after these, in their order.
    void Splice(LpdJobList&& other);
    size_t Size() const { return order_.size(); }
    bool Empty() const { return order_.empty(); }
    // Copies of the jobs in order, plain ones read back (tests).
    std::vector<LpdJob> Jobs() const;

    // ---- for the union ---------------------------------------------------
    bool IsPlain(size_t job) const { return order_[job] >= 0; }
    // Of a plain job: its set's point count, whether it holds no paths, and
    // its box (inclusive; meaningful when it has points); until
    // ReleaseExtents.
    size_t PlainPoints(size_t job) const;
    bool PlainEmpty(size_t job) const;
    void PlainBox(size_t job, int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY) const;
    // Frees the counts and boxes once the union has placed the sets.
    void ReleaseExtents();
    // A plain job's set, read back; once per job, from any thread.
    MvVCalcBIB::Paths TakePlain(size_t job);
    // The other jobs, in order; a job that is not plain is the
    // OtherIndex(job)-th of them.
    std::vector<LpdJob>& Others() { return others_; }
    size_t OtherIndex(size_t job) const { return static_cast<size_t>(-1 - order_[job]); }

private:
    struct Block;
    struct PackedSet {
        uint32_t block;
        uint32_t offset;
    };
    struct SetExtent {
        int32_t minX, minY, maxX, maxY;
        uint32_t points;
        uint32_t paths;
    };
    static MvVCalcBIB::Paths Read(const char* bytes, const PackedSet& set);
    // Packs a set of `count` paths, in the last block when it has room.
    void Pack(const MvVCalcBIB::Path* paths, size_t count);
    // The packed size of a set of `count` paths; leaves their tag-run
    // counts in runCounts_ for Store.
    size_t MeasureSet(const MvVCalcBIB::Path* paths, size_t count);
    void AddBlock(size_t size);
    // Packs the set just measured into the last block, which has room.
    void Store(const MvVCalcBIB::Path* paths, size_t count, size_t bytes);

    // Per job: the index of its packed set (>= 0), or -1 - its index in others_.
    std::vector<int32_t> order_;
    std::vector<PackedSet> sets_;
    std::vector<SetExtent> extents_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<LpdJob> others_;
    // The tag runs of each path of the set being packed.
    std::vector<uint32_t> runCounts_;
};
