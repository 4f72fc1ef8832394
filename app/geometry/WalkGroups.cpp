#include "app/geometry/WalkGroups.h"

#include <algorithm>
#include <bit>

#include "app/core/WorkerSlots.h"
#include "app/geometry/Raster1.h"

namespace {

// Columns x0..x1 of one row, all edge pixels.
struct Run {
    int32_t x0;
    int32_t x1;
};

// The runs of consecutive rows; rowEnds[r] is where the runs of the r-th row
// end.  parent: the union-find links of the runs, by index into all runs of
// all rows (this block's from `first`); a root is the least index of its set.
struct RowRuns {
    std::vector<Run> runs;
    std::vector<int32_t> rowEnds;
    std::vector<int32_t> parent;
    int32_t first = 0;
    int top = 0;  // the first row
};

// Path halving; links always point to a lower index.
int32_t Find(std::vector<int32_t>& parent, int32_t i) {
    while (parent[static_cast<size_t>(i)] != i) {
        int32_t& link = parent[static_cast<size_t>(i)];
        link = parent[static_cast<size_t>(link)];
        i = link;
    }
    return i;
}

void Unite(std::vector<int32_t>& parent, int32_t a, int32_t b) {
    a = Find(parent, a);
    b = Find(parent, b);
    if (a < b)
        parent[static_cast<size_t>(b)] = a;
    else if (b < a)
        parent[static_cast<size_t>(a)] = b;
}

// Calls touch(i, j) for each run i of `upper` and run j of `lower` (the next
// row) that are 8-neighbours.
template <typename Touch>
void ForTouchingRuns(const Run* upper, size_t upperCount, const Run* lower, size_t lowerCount, Touch touch) {
    size_t i = 0, j = 0;
    while (i < upperCount && j < lowerCount) {
        if (upper[i].x0 <= lower[j].x1 + 1 && lower[j].x0 <= upper[i].x1 + 1) touch(i, j);
        if (upper[i].x1 < lower[j].x1)
            ++i;
        else
            ++j;
    }
}

// Row y's background bits in words of 64 pixels, the first pixel in the
// highest bit; the pixels outside the raster (beyond its last column, above
// and below it) count as background.
void BackgroundWords(const Raster1& raster, int y, std::vector<uint64_t>& words) {
    if (y < 0 || y >= raster.Height()) {
        std::fill(words.begin(), words.end(), ~uint64_t{0});
        return;
    }
    const uint8_t* row = raster.Row(y);
    const size_t bytes = static_cast<size_t>((raster.Width() + 7) / 8);
    for (size_t w = 0; w < words.size(); ++w) {
        uint64_t word = 0;
        for (size_t i = 8 * w; i < 8 * w + 8; ++i) word = (word << 8) | (i < bytes ? row[i] : 0xFFu);
        words[w] = word;
    }
    const int beyond = static_cast<int>(64 * words.size()) - raster.Width();
    if (beyond > 0) words.back() |= (uint64_t{1} << beyond) - 1;
}

// The background words widened by their neighbours in the row: a bit is set
// when the pixel or the one left or right of it is background.
void Widen(const std::vector<uint64_t>& words, std::vector<uint64_t>& wide) {
    const size_t count = words.size();
    for (size_t w = 0; w < count; ++w) {
        const uint64_t left = w > 0 ? words[w - 1] : ~uint64_t{0};
        const uint64_t right = w + 1 < count ? words[w + 1] : ~uint64_t{0};
        const uint64_t here = words[w];
        wide[w] = here | (here >> 1) | (left << 63) | (here << 1) | (right >> 63);
    }
}

// The runs of `rowCount` rows from `top` of the edge pixels: ink with a
// background pixel among its eight neighbours (the outside of the raster
// counted as background: more edge pixels only join more starts).
RowRuns EdgeRuns(const Raster1& raster, int top, size_t rowCount) {
    RowRuns block;
    const size_t count = static_cast<size_t>((raster.Width() + 63) / 64);
    std::vector<uint64_t> background(count), next(count), above(count), here(count), below(count);
    BackgroundWords(raster, top - 1, next);
    Widen(next, above);
    BackgroundWords(raster, top, background);
    Widen(background, here);
    for (size_t r = 0; r < rowCount; ++r) {
        const int y = top + static_cast<int>(r);
        BackgroundWords(raster, y + 1, next);
        Widen(next, below);
        const size_t rowStart = block.runs.size();
        for (size_t w = 0; w < count; ++w) {
            uint64_t edge = ~background[w] & (above[w] | here[w] | below[w]);
            while (edge != 0) {
                const int first = std::countl_zero(edge);
                const uint64_t rest = ~edge & (~uint64_t{0} >> first);
                const int end = rest != 0 ? std::countl_zero(rest) : 64;
                const auto x0 = static_cast<int32_t>(64 * w) + first, x1 = static_cast<int32_t>(64 * w) + end - 1;
                if (block.runs.size() > rowStart && block.runs.back().x1 + 1 == x0)
                    block.runs.back().x1 = x1;
                else
                    block.runs.push_back({x0, x1});
                edge = end == 64 ? 0 : edge & (~uint64_t{0} >> end);
            }
        }
        block.rowEnds.push_back(static_cast<int32_t>(block.runs.size()));
        std::swap(background, next);
        std::swap(above, here);
        std::swap(here, below);
    }
    return block;
}

// Links the touching runs of the block's consecutive rows (block-local
// indices as yet).
void UniteWithinBlock(RowRuns& block) {
    block.parent.resize(block.runs.size());
    for (size_t i = 0; i < block.parent.size(); ++i) block.parent[i] = static_cast<int32_t>(i);
    for (size_t r = 1; r < block.rowEnds.size(); ++r) {
        const int32_t upper = r >= 2 ? block.rowEnds[r - 2] : 0, lower = block.rowEnds[r - 1];
        ForTouchingRuns(block.runs.data() + upper, static_cast<size_t>(lower - upper), block.runs.data() + lower,
                        static_cast<size_t>(block.rowEnds[r] - lower), [&](size_t i, size_t j) {
                            Unite(block.parent, upper + static_cast<int32_t>(i), lower + static_cast<int32_t>(j));
                        });
    }
}

}  // namespace

WalkGroups WalkStartGroups(const Raster1& raster, const std::vector<BandWalkStarts>& bands, int groupCount) {
    groupCount = std::clamp(groupCount, 1, 64);
    WalkGroups groups;
    groups.groupOf.resize(bands.size());
    if (bands.empty()) return groups;
    // Block 0 is the raster's first row, then one block a band, then the
    // last row: each block's last row lies right above the next block's first.
    const size_t blockCount = bands.size() + 2;
    std::vector<RowRuns> blocks(blockCount);
    mivra::workers::ParallelFor(blockCount, [&](size_t b) {
        if (b == 0)
            blocks[b] = EdgeRuns(raster, 0, 1);
        else if (b + 1 == blockCount)
            blocks[b] = EdgeRuns(raster, raster.Height() - 1, 1);
        else
            blocks[b] = EdgeRuns(raster, bands[b - 1].top, bands[b - 1].rowEnds->size());
        UniteWithinBlock(blocks[b]);
    });

    // One index space over all runs, then the links across block borders.
    size_t runCount = 0;
    for (RowRuns& block : blocks) {
        block.first = static_cast<int32_t>(runCount);
        runCount += block.runs.size();
    }
    std::vector<int32_t> parent(runCount);
    mivra::workers::ParallelFor(blockCount, [&](size_t b) {
        RowRuns& block = blocks[b];
        for (size_t i = 0; i < block.parent.size(); ++i)
            parent[static_cast<size_t>(block.first) + i] = block.parent[i] + block.first;
        std::vector<int32_t>().swap(block.parent);
    });
    for (size_t b = 1; b < blockCount; ++b) {
        const RowRuns& upper = blocks[b - 1];
        const RowRuns& lower = blocks[b];
        if (upper.rowEnds.empty() || lower.rowEnds.empty()) continue;
        const int32_t upperStart = upper.rowEnds.size() >= 2 ? upper.rowEnds[upper.rowEnds.size() - 2] : 0;
        ForTouchingRuns(upper.runs.data() + upperStart, static_cast<size_t>(upper.rowEnds.back() - upperStart),
                        lower.runs.data(), static_cast<size_t>(lower.rowEnds[0]), [&](size_t i, size_t j) {
                            Unite(parent, upper.first + upperStart + static_cast<int32_t>(i),
                                  lower.first + static_cast<int32_t>(j));
                        });
    }

    for (size_t b = 0; b < blockCount; ++b)
        blocks[b].top = b == 0 ? 0 : b + 1 == blockCount ? raster.Height() - 1 : bands[b - 1].top;
    // Each run's group, that of its set's root: the groups are stripes of
    // rows, each joined set of starts in that of its top row (its root's
    // row), so that each group's walks stay near each other in memory.
    // Links point to lower indices, so in rising order a run's link already
    // holds the group of their common root.
    std::vector<uint8_t> groupOfRun(runCount);
    for (const RowRuns& block : blocks) {
        size_t index = static_cast<size_t>(block.first);
        for (size_t r = 0; r < block.rowEnds.size(); ++r) {
            const int64_t top = block.top + static_cast<int64_t>(r);
            const auto rowGroup = static_cast<uint8_t>(top * groupCount / raster.Height());
            for (const size_t end = static_cast<size_t>(block.first + block.rowEnds[r]); index < end; ++index) {
                const auto link = static_cast<size_t>(parent[index]);
                groupOfRun[index] = link == index ? rowGroup : groupOfRun[link];
            }
        }
    }
    std::vector<int32_t>().swap(parent);
    std::vector<uint64_t>& present = groups.present;
    present.assign(bands.size(), 0);
    // Each start's group is that of its run.
    mivra::workers::ParallelFor(bands.size(), [&](size_t b) {
        const RowRuns& block = blocks[b + 1];
        const BandWalkStarts& band = bands[b];
        std::vector<uint8_t>& group = groups.groupOf[b];
        group.resize(band.starts->size());
        size_t next = 0;
        int32_t run = 0;
        uint64_t bandPresent = 0;
        for (size_t r = 0; r < band.rowEnds->size(); ++r) {
            for (const size_t end = static_cast<size_t>((*band.rowEnds)[r]); next < end; ++next) {
                // Every start lies in a run of its row.
                while (run + 1 < block.rowEnds[r] && block.runs[static_cast<size_t>(run)].x1 < (*band.starts)[next])
                    ++run;
                group[next] = groupOfRun[static_cast<size_t>(block.first + run)];
                bandPresent |= uint64_t{1} << group[next];
            }
            run = block.rowEnds[r];
        }
        present[b] = bandPresent;
    });
    return groups;
}
