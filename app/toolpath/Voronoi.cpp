// Fortune's sweep over the chain's points, the edge filter and the chain
// building of TVoronoi.  The beach line is a doubly linked list of
// half-edges found from a hash of 2s slots; events wait in 4s buckets by
// their key y*; records come from pools of blocks of s records that are
// released together when the computation ends.

#include "app/toolpath/Voronoi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "app/gerber/ScanlineFill.h"

namespace {

// A site of the diagram, and also the record of a diagram vertex.
struct VoronoiSite {
    float x;
    float y;
    // Counts the edges and queued events that hold this record. It matters for vertices, which
    // Deref hands back to their pool at zero; sites stay in the site array whatever the count.
    int32_t refs;
    int32_t contour;  // of a site; 0 for a vertex
};

// The line a*x + b*y = c of equal distance to the two region sites, scaled by Bisect so that one
// of a and b is exactly 1. The two half-edges of one bisector share a single record, which SetEnd
// recycles once both ends are known.
struct VoronoiEdge {
    double a, b, c;
    VoronoiSite* end[2];     // left end, right end
    VoronoiSite* region[2];  // region 1 is the upper (or new) site
};

constexpr int kLeft = 0;
constexpr int kRight = 1;

// One piece of the beach line, linked left to right between the two sentinels. A null edge marks a
// sentinel, and an edge pointing to deletedMark marks a record that has left the list but may
// still be named by a hash slot.
struct VoronoiHalfEdge {
    VoronoiHalfEdge* left;
    VoronoiHalfEdge* right;
    VoronoiEdge* edge;
    // Number of inner hash slots that name this record. The two fixed sentinel slots are not
    // counted.
    int32_t refs;
    int side;
    // The crossing this half-edge waits for, or null when it has no event in the queue. After
    // QueueExtractMin it stays set so that the sweep can still read it.
    VoronoiSite* vertex;
    // Sweep height at which the event falls due: the vertex's y plus its distance to a site it is
    // equidistant from.
    float ystar;
    VoronoiHalfEdge* next;  // in its event bucket
};

// Records in blocks of `block` records with a free list; everything is
// released with the pool.
template <typename T>
class Pool {
public:
    explicit Pool(size_t block) : block_(block < 16 ? 16 : block) {}
    // A record comes back with whatever was in it, since recycled ones are not reset and new
    // blocks of plain structs are not initialised. Callers have to set each field. Addresses stay
    // valid while the pool lives, because growing blocks_ moves the block pointers and not the
    // blocks.
    T* Take() {
        if (!free_.empty()) {
            T* record = free_.back();
            free_.pop_back();
            return record;
        }
        // used_ starts at 0 and not at block_, so the test for an empty blocks_ is what makes the
        // very first Take allocate.
        if (used_ == block_ || blocks_.empty()) {
            blocks_.push_back(std::unique_ptr<T[]>(new T[block_]));
            used_ = 0;
        }
        return &blocks_.back()[used_++];
    }
    void Give(T* record) { free_.push_back(record); }

private:
    size_t block_;
    size_t used_ = 0;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<T*> free_;
};

// Packs the bit patterns of both floats, y in the high half: (1, 2) gives 0x400000003F800000. Two
// points match only when they are bit for bit equal. That is enough here because segments meeting
// at a vertex copy their coordinates from the same record.
uint64_t PointKey(VoronoiPoint p) {
    uint32_t x, y;
    std::memcpy(&x, &p.x, 4);
    std::memcpy(&y, &p.y, 4);
    return (static_cast<uint64_t>(y) << 32) | x;
}

float PointDistance(VoronoiPoint a, VoronoiPoint b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Clamps a bucket position computed in doubles before it becomes an int.
int Bucket(double position, int count) {
    // Written as a negated test so that NaN lands in slot 0 too. With 8 slots a position of 8.0,
    // which the largest coordinate gives, becomes 7; without the clamps a far-off position would
    // overflow the conversion to int.
    if (!(position >= 0)) return 0;
    if (position >= count - 1) return count - 1;
    return static_cast<int>(position);
}

}  // namespace

// The working state of one computation.
struct TVoronoi::Impl {
    TVoronoi& owner;
    // The caller's x, y pairs, not copied. They must outlive the sweep, since Inside may go back
    // to them.
    const int32_t* input;
    int count;
    // Where each ring of the chain starts: the outline at 0, then the holes.
    std::vector<int> ringStarts{0};

    // Sorted by y, then x, without duplicates. Edges point into this array, so it must not grow or
    // move once the sweep has begun.
    std::vector<VoronoiSite> sites;
    size_t nextSite = 0;
    // Number of the outline's last contour when the ring closes onto its first point, else 0.
    // ContourOf uses it to treat both runs as one.
    int wrapContour = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double deltaX = 0, deltaY = 0;
    // About the square root of the site count; it sizes both the hash and the event buckets.
    int s = 0;

    Pool<VoronoiHalfEdge> halfEdgePool;
    Pool<VoronoiEdge> edgePool;
    Pool<VoronoiSite> vertexPool;

    std::vector<VoronoiHalfEdge*> hash;
    VoronoiHalfEdge* leftEnd = nullptr;
    VoronoiHalfEdge* rightEnd = nullptr;
    VoronoiSite* bottomSite = nullptr;
    // Only its address is used, as the mark of a deleted half-edge.
    VoronoiEdge deletedMark{};

    // Each entry is a dummy head of which only `next` is used, so that inserting and removing need
    // no special case for the first event.
    std::vector<VoronoiHalfEdge> buckets;  // heads of the event lists
    int eventCount = 0;
    // No queued event lies in a bucket below this one. QueueMin moves it up past empty buckets and
    // QueueInsert pulls it down again.
    int lowestBucket = 0;

    // Chains under construction: alive ones are found by their last point.
    std::vector<VoronoiChain> chains;
    // Parallel to chains. A chain that was merged keeps its slot with 0 here, so the indices
    // stored in byLast stay valid.
    std::vector<uint8_t> alive;
    std::unordered_multimap<uint64_t, int> byLast;

    Impl(TVoronoi& o, const int32_t* points, int n, size_t block)
        : owner(o), input(points), count(n), halfEdgePool(block), edgePool(block), vertexPool(block) {}

    // ---- step 1 and 2: sites and raster ----------------------------------
    int RingEnd(size_t ring) const { return ring + 1 < ringStarts.size() ? ringStarts[ring + 1] : count; }

    // Numbers the runs of touching points as contours and then sorts the points into sweep order.
    // The points (0,0), (1,0), (1,1), (5,1) get contours 1, 1, 1, 2, because the last step is
    // longer than one unit. Edges between sites of one contour are later rejected, so the
    // numbering decides which edges survive.
    void BuildSites() {
        sites.reserve(static_cast<size_t>(count));
        int contour = 1, outlineContour = 1;
        int32_t px = input[0], py = input[1];
        std::vector<std::pair<VoronoiSite, int>> ordered;
        ordered.reserve(static_cast<size_t>(count));
        const int outlineEnd = RingEnd(0);
        size_t nextRing = 1;
        for (int i = 0; i < count; ++i) {
            const int32_t x = input[2 * i], y = input[2 * i + 1];
            // A hole is an outline of its own, however close it starts.
            const bool ringStart = nextRing < ringStarts.size() && ringStarts[nextRing] == i;
            if (ringStart) ++nextRing;
            if (i > 0) {
                // Widened to 64 bits because the difference of two 32-bit coordinates can
                // overflow.
                const int64_t dx = int64_t(x) - px, dy = int64_t(y) - py;
                if (ringStart) {
                    ++contour;
                } else {
                    // A point repeated in a row adds nothing. The check does not run for the first
                    // point of a hole, which starts its contour even where it equals the point
                    // before.
                    if (x == px && y == py) continue;
                    if (dx > 1 || dx < -1 || dy > 1 || dy < -1) ++contour;
                }
            }
            // The index goes along as the last sort key, so equal points keep their input order
            // and the result is repeatable. Large coordinates are rounded by the conversion:
            // 16777217 becomes 16777216.
            ordered.push_back({VoronoiSite{float(x), float(y), 0, contour}, i});
            if (i < outlineEnd) outlineContour = contour;
            px = x;
            py = y;
        }
        {
            // The outline ring wraps when its last point touches its first.
            const int64_t dx = int64_t(input[2 * (outlineEnd - 1)]) - input[0];
            const int64_t dy = int64_t(input[2 * (outlineEnd - 1) + 1]) - input[1];
            // With outline contours 1, 2 and 3 and touching ends this is 3, and sites of contour 1
            // then count as 3. For an outline that is one single run it is 1, which changes
            // nothing.
            wrapContour = (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) ? outlineContour : 0;
        }
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            if (a.first.y != b.first.y) return a.first.y < b.first.y;
            if (a.first.x != b.first.x) return a.first.x < b.first.x;
            return a.second < b.second;
        });
        // A site given twice keeps its first contour; a second site on the
        // same spot would give a bisector of no direction.
        for (const auto& entry : ordered) {
            // Compares the rounded floats and not the input, so it also catches points that became
            // equal through the conversion. Sorting has made such points neighbours.
            if (!sites.empty() && sites.back().x == entry.first.x && sites.back().y == entry.first.y) continue;
            sites.push_back(entry.first);
        }
        // There is at least one site, because Compute refuses a count below 1 and the first point
        // is not skipped.
        xmin = xmax = sites[0].x;
        for (const VoronoiSite& site : sites) {
            xmin = std::min(xmin, site.x);
            xmax = std::max(xmax, site.x);
        }
        ymin = sites.front().y;
        ymax = sites.back().y;
        owner.siteCount_ = static_cast<int>(sites.size());
        BuildRaster();
    }

    // Draws the region as one bit per grid unit, for Inside to look up. The origin lies one unit
    // before the smallest coordinate: for x from 10 to 20 it is 9, so 10 falls in column 1 and 20
    // in column 11, with a width of 44 and a stride of 6 bytes.
    void BuildRaster() {
        const int64_t x0 = static_cast<int64_t>(std::floor(double(xmin) + 0.5));
        const int64_t y0 = static_cast<int64_t>(std::floor(double(ymin) + 0.5));
        const int64_t width = static_cast<int64_t>(std::floor(double(xmax) + 0.5)) - x0 + 34;
        const int64_t height = static_cast<int64_t>(std::floor(double(ymax) + 0.5)) - y0 + 34;
        if (width < 3 || height < 3) return;
        const int64_t stride = width / 8 + 1;
        // A raster beyond what the region can need at this resolution counts
        // as refused: the point-in-chain test serves instead.
        constexpr int64_t kMaxRasterBytes = int64_t(1) << 28;
        if (stride * height > kMaxRasterBytes || width > INT32_MAX / 2 || height > INT32_MAX / 2) return;
        try {
            std::vector<PolygonPoint> shifted(static_cast<size_t>(count));
            const int64_t ox = x0 - 1, oy = y0 - 1;
            for (int i = 0; i < count; ++i) {
                // Shifted in 64 bits and narrowed afterwards; the size limits above keep the
                // result within 32 bits.
                const int64_t x = int64_t(input[2 * i]) - ox, y = int64_t(input[2 * i + 1]) - oy;
                shifted[static_cast<size_t>(i)] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
            }
            owner.rasterBits_.assign(static_cast<size_t>(stride * height), 0);
            owner.rasterWidth_ = static_cast<int>(width);
            owner.rasterHeight_ = static_cast<int>(height);
            owner.rasterStride_ = static_cast<int>(stride);
            owner.rasterOriginX_ = static_cast<int>(ox);
            owner.rasterOriginY_ = static_cast<int>(oy);
            // The outline filled, each hole cleared (holes lie apart inside
            // the outline, so this is the even-odd rule over all rings).
            for (size_t ring = 0; ring < ringStarts.size(); ++ring) {
                const int begin = ringStarts[ring], size = RingEnd(ring) - begin;
                if (size >= 3)
                    FillPolygonBits(owner.rasterBits_.data(), owner.rasterStride_, owner.rasterWidth_,
                                    owner.rasterHeight_, shifted.data() + begin, size, ring == 0);
            }
        } catch (const std::bad_alloc&) {
            // Handled here and not in Compute, so a lack of memory for the raster does not end the
            // run. Empty bits make Inside test the rings directly.
            owner.rasterBits_.clear();
            owner.rasterBits_.shrink_to_fit();
        }
    }

    // ---- records ---------------------------------------------------------
    void Ref(VoronoiSite* site) { ++site->refs; }
    void Deref(VoronoiSite* site) {
        // Sites live in the site array; only vertices go back to their pool.
        if (--site->refs == 0 && site->contour == 0) vertexPool.Give(site);
    }

    // Overwrites the whole record, including refs and vertex, since a recycled one still carries
    // its former links.
    VoronoiHalfEdge* NewHalfEdge(VoronoiEdge* edge, int side) {
        VoronoiHalfEdge* he = halfEdgePool.Take();
        *he = VoronoiHalfEdge{nullptr, nullptr, edge, 0, side, nullptr, 0.0f, nullptr};
        return he;
    }

    // `after` needs a right neighbour, so this must not be called with rightEnd.
    void Insert(VoronoiHalfEdge* after, VoronoiHalfEdge* he) {
        he->left = after;
        he->right = after->right;
        after->right->left = he;
        after->right = he;
    }

    // Unlinks the record but does not give it to the pool, because hash slots may still name it.
    // HashSlot gives it back when the last such slot is looked at. Code that still needs the edge
    // has to use it before this call overwrites the pointer.
    void Delete(VoronoiHalfEdge* he) {
        he->left->right = he->right;
        he->right->left = he->left;
        he->edge = &deletedMark;
    }

    // Null stands for a slot out of range, an empty one, or one whose half-edge was deleted. In
    // the last case the slot is emptied and its reference dropped, so callers get half-edges that
    // are still in the list.
    VoronoiHalfEdge* HashSlot(int b) {
        if (b < 0 || b >= 2 * s) return nullptr;
        VoronoiHalfEdge* he = hash[static_cast<size_t>(b)];
        if (!he || he->edge != &deletedMark) return he;
        hash[static_cast<size_t>(b)] = nullptr;
        if (--he->refs == 0) halfEdgePool.Give(he);
        return nullptr;
    }

    // The site whose arc lies to the left of the half-edge. Beside a sentinel that is the first
    // site of the sweep, which has no bisector of its own on that side.
    VoronoiSite* LeftRegion(VoronoiHalfEdge* he) {
        if (!he->edge) return bottomSite;
        return he->side == kLeft ? he->edge->region[0] : he->edge->region[1];
    }
    VoronoiSite* RightRegion(VoronoiHalfEdge* he) {
        if (!he->edge) return bottomSite;
        return he->side == kLeft ? he->edge->region[1] : he->edge->region[0];
    }

    // ---- step 5: the half-edge left of a point ---------------------------
    static bool RightOf(const VoronoiHalfEdge* he, float px, float py) {
        const VoronoiEdge* e = he->edge;
        const VoronoiSite* top = e->region[1];
        const bool rightOfSite = px > top->x;
        if (rightOfSite && he->side == kLeft) return true;
        if (!rightOfSite && he->side == kRight) return false;
        bool above;
        // An exact comparison is fine because Bisect assigns the 1.0 literally. Sites with dx
        // equal to dy also get a = 1 and come here, with b = 1 and the same line.
        if (e->a == 1.0) {
            const double dyp = double(py) - top->y;
            const double dxp = double(px) - top->x;
            bool fast = false;
            // Two cheap linear tests come first. The quadratic comparison further down runs only
            // when they leave `fast` false.
            if ((!rightOfSite && e->b < 0.0) || (rightOfSite && e->b >= 0.0)) {
                above = dyp >= e->b * dxp;
                fast = above;
            } else {
                above = px + py * e->b > e->c;
                if (e->b < 0.0) above = !above;
                if (!above) fast = true;
            }
            if (!fast) {
                // Not zero in this branch, as a = 1 requires sites with different x, so the
                // division below is defined.
                const double dxs = double(top->x) - e->region[0]->x;
                above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
                if (e->b < 0.0) above = !above;
            }
        } else {
            // Takes the bisector's point at px and asks whether the sweep line is farther from it
            // than the upper site. For sites (0,0) and (0,4) the bisector is y = 2. With the sweep
            // at 6, px = 1 gives 16 > 1 + 4, so it is above; px = 5 gives 16 > 25 + 4, which
            // fails. The break point lies between, at about 3.46.
            const double yl = e->c - e->a * px;
            const double t1 = py - yl;
            const double t2 = double(px) - top->x;
            const double t3 = yl - top->y;
            above = t1 * t1 > t2 * t2 + t3 * t3;
        }
        return he->side == kLeft ? above : !above;
    }

    // Guesses a slot from px, takes the nearest usable half-edge and walks the list from there.
    // The result is the last half-edge the point is right of, or leftEnd when there is none.
    VoronoiHalfEdge* LeftBoundary(float px, float py) {
        const int slots = 2 * s;
        // deltaX is 0 when the sites all share one x; the search then starts at the left sentinel
        // in slot 0.
        int b = deltaX == 0 ? 0 : Bucket((double(px) - xmin) / deltaX * slots, slots);
        VoronoiHalfEdge* he = HashSlot(b);
        for (int i = 1; !he; ++i) {
            if ((he = HashSlot(b - i)) != nullptr) break;
            if ((he = HashSlot(b + i)) != nullptr) break;
            if (b - i < 0 && b + i >= slots) break;  // cannot happen: the sentinels stay
        }
        // Walking right overshoots by one and so steps back, while walking left stops on the
        // answer. The sentinels have no edge, so both loops test for them before calling RightOf.
        if (he == leftEnd || (he != rightEnd && RightOf(he, px, py))) {
            do {
                he = he->right;
            } while (he != rightEnd && RightOf(he, px, py));
            he = he->left;
        } else {
            do {
                he = he->left;
            } while (he != leftEnd && !RightOf(he, px, py));
        }
        // Remembers the answer for later points nearby. The first and last slot are left alone,
        // since the search above relies on the sentinels there. The replaced half-edge is not
        // given to the pool even at zero references: HashSlot has already cleared slot b of
        // deleted ones, so it is still in the list.
        if (b > 0 && b < slots - 1) {
            if (hash[static_cast<size_t>(b)]) --hash[static_cast<size_t>(b)]->refs;
            hash[static_cast<size_t>(b)] = he;
            ++he->refs;
        }
        return he;
    }

    // ---- step 6 and 7: bisectors and intersections -----------------------
    VoronoiEdge* Bisect(VoronoiSite* s1, VoronoiSite* s2) {
        VoronoiEdge* e = edgePool.Take();
        e->region[0] = s1;
        e->region[1] = s2;
        Ref(s1);
        Ref(s2);
        e->end[0] = e->end[1] = nullptr;
        const double dx = double(s2->x) - s1->x, dy = double(s2->y) - s1->y;
        e->c = dx * s1->x + dy * s1->y + (dx * dx + dy * dy) * 0.5;
        if (std::fabs(dx) > std::fabs(dy)) {
            e->a = 1.0;
            e->b = dy / dx;
            e->c /= dx;
        } else {
            e->b = 1.0;
            e->a = dx / dy;
            e->c /= dy;
        }
        return e;
    }

    // Returns a new vertex where the two half-edges meet, or null for a sentinel, a shared upper
    // site, nearly parallel bisectors, or a crossing on the half of a line that the half-edge does
    // not cover. The vertex starts with no references, so the caller should queue it at once.
    VoronoiSite* Intersect(VoronoiHalfEdge* h1, VoronoiHalfEdge* h2) {
        VoronoiEdge* e1 = h1->edge;
        VoronoiEdge* e2 = h2->edge;
        if (!e1 || !e2 || e1->region[1] == e2->region[1]) return nullptr;
        const double d = e1->a * e2->b - e1->b * e2->a;
        if (-1e-10 < d && d < 1e-10) return nullptr;
        const double x = (e1->c * e2->b - e2->c * e1->b) / d;
        const double y = (e2->c * e1->a - e1->c * e2->a) / d;
        VoronoiHalfEdge* h;
        VoronoiEdge* e;
        // The half-edge whose upper site comes first in sweep order decides whether the crossing
        // counts.
        if (e1->region[1]->y < e2->region[1]->y ||
            (e1->region[1]->y == e2->region[1]->y && e1->region[1]->x < e2->region[1]->x)) {
            h = h1;
            e = e1;
        } else {
            h = h2;
            e = e2;
        }
        const bool rightOfSite = x >= e->region[1]->x;
        if ((rightOfSite && h->side == kLeft) || (!rightOfSite && h->side == kRight)) return nullptr;
        VoronoiSite* v = vertexPool.Take();
        *v = VoronoiSite{float(x), float(y), 0, 0};
        return v;
    }

    static double Distance(const VoronoiSite* a, const VoronoiSite* b) {
        const double dx = double(a->x) - b->x, dy = double(a->y) - b->y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // ---- the event queue -------------------------------------------------
    void QueueInsert(VoronoiHalfEdge* he, VoronoiSite* v, double offset) {
        he->vertex = v;
        Ref(v);
        he->ystar = static_cast<float>(v->y + offset);
        const int slots = 4 * s;
        const int b = deltaY == 0 ? 0 : Bucket((double(he->ystar) - ymin) / deltaY * slots, slots);
        VoronoiHalfEdge* last = &buckets[static_cast<size_t>(b)];
        VoronoiHalfEdge* next;
        while ((next = last->next) != nullptr &&
               (he->ystar > next->ystar || (he->ystar == next->ystar && v->x > next->vertex->x)))
            last = next;
        he->next = last->next;
        last->next = he;
        ++eventCount;
        // A new event may fall before the bucket where the last search stopped.
        if (b < lowestBucket) lowestBucket = b;
    }

    // Does nothing for a half-edge without an event. The bucket is worked out again from the
    // stored float, exactly as QueueInsert did, so the event is found in that list; the walk has
    // no end test and relies on it. An event taken by QueueExtractMin must therefore not be passed
    // in.
    void QueueDelete(VoronoiHalfEdge* he) {
        if (!he->vertex) return;
        const int slots = 4 * s;
        const int b = deltaY == 0 ? 0 : Bucket((double(he->ystar) - ymin) / deltaY * slots, slots);
        VoronoiHalfEdge* last = &buckets[static_cast<size_t>(b)];
        while (last->next != he) last = last->next;
        last->next = he->next;
        --eventCount;
        Deref(he->vertex);
        he->vertex = nullptr;
    }

    // Call only while eventCount is above 0, because the scan has no other stop.
    VoronoiHalfEdge* QueueMin() {
        while (buckets[static_cast<size_t>(lowestBucket)].next == nullptr) ++lowestBucket;
        return buckets[static_cast<size_t>(lowestBucket)].next;
    }

    // The vertex reference taken by QueueInsert is not dropped here; the caller takes it over and
    // has to Deref it.
    VoronoiHalfEdge* QueueExtractMin() {
        VoronoiHalfEdge* he = QueueMin();
        buckets[static_cast<size_t>(lowestBucket)].next = he->next;
        --eventCount;
        return he;
    }

    // ---- step 4: the sweep -----------------------------------------------
    void SetEnd(VoronoiEdge* e, int side, VoronoiSite* v) {
        e->end[side] = v;
        Ref(v);
        if (!e->end[kRight - side]) return;
        AcceptEdge(*e);
        Deref(e->region[0]);
        Deref(e->region[1]);
        Deref(e->end[0]);
        Deref(e->end[1]);
        edgePool.Give(e);
    }

    // Handles sites and crossings in order of y, then x, until both run out. Finished edges leave
    // through SetEnd, so no list of edges is kept. Twelve sites give s = 4, hence 8 hash slots and
    // 16 buckets; one site gives s = 2, so the sentinels have separate slots.
    void Sweep() {
        s = static_cast<int>(std::sqrt(double(sites.size()) + 4));
        deltaX = double(xmax) - xmin;
        deltaY = double(ymax) - ymin;
        hash.assign(static_cast<size_t>(2 * s), nullptr);
        leftEnd = NewHalfEdge(nullptr, kLeft);
        rightEnd = NewHalfEdge(nullptr, kLeft);
        leftEnd->right = rightEnd;
        rightEnd->left = leftEnd;
        hash.front() = leftEnd;
        hash.back() = rightEnd;
        buckets.assign(static_cast<size_t>(4 * s), VoronoiHalfEdge{});
        bottomSite = &sites[nextSite++];
        VoronoiSite* newSite = nextSite < sites.size() ? &sites[nextSite++] : nullptr;
        for (;;) {
            float minY = 0, minX = 0;
            if (eventCount > 0) {
                const VoronoiHalfEdge* first = QueueMin();
                minY = first->ystar;
                minX = first->vertex->x;
            }
            // A site goes first when it is lower, or level and further left. On an exact tie the
            // crossing is handled first.
            if (newSite && (eventCount == 0 || newSite->y < minY || (newSite->y == minY && newSite->x < minX))) {
                VoronoiHalfEdge* lbnd = LeftBoundary(newSite->x, newSite->y);
                VoronoiHalfEdge* rbnd = lbnd->right;
                // The site whose arc lies above or below the new one; its arc is split in two by
                // the pair of half-edges that follows.
                VoronoiSite* bot = RightRegion(lbnd);
                VoronoiEdge* e = Bisect(bot, newSite);
                VoronoiHalfEdge* bisector = NewHalfEdge(e, kLeft);
                Insert(lbnd, bisector);
                if (VoronoiSite* p = Intersect(lbnd, bisector)) {
                    // A half-edge holds one event, so the older crossing with its former right
                    // neighbour is withdrawn before the new one is queued.
                    QueueDelete(lbnd);
                    QueueInsert(lbnd, p, Distance(p, newSite));
                }
                lbnd = bisector;
                bisector = NewHalfEdge(e, kRight);
                Insert(lbnd, bisector);
                // This half-edge is new and has no event to withdraw.
                if (VoronoiSite* p = Intersect(bisector, rbnd)) QueueInsert(bisector, p, Distance(p, newSite));
                newSite = nextSite < sites.size() ? &sites[nextSite++] : nullptr;
            } else if (eventCount > 0) {
                // The arc between lbnd and rbnd has shrunk to nothing. Both half-edges end at the
                // vertex, and one new bisector between the outer sites takes their place.
                VoronoiHalfEdge* lbnd = QueueExtractMin();
                VoronoiHalfEdge* llbnd = lbnd->left;
                VoronoiHalfEdge* rbnd = lbnd->right;
                VoronoiHalfEdge* rrbnd = rbnd->right;
                VoronoiSite* bot = LeftRegion(lbnd);
                VoronoiSite* top = RightRegion(rbnd);
                VoronoiSite* v = lbnd->vertex;
                // The event's hold on the vertex passes to the diagram.
                SetEnd(lbnd->edge, lbnd->side, v);
                SetEnd(rbnd->edge, rbnd->side, v);
                // Comes after SetEnd, which still needs the edge pointer that Delete replaces. The
                // event of lbnd is already out of the queue, whereas rbnd may have one waiting
                // that must go first.
                Delete(lbnd);
                QueueDelete(rbnd);
                Delete(rbnd);
                int side = kLeft;
                // Bisect expects the upper site second. Swapping the sites turns the bisector
                // round, so the half-edge that remains on the beach line becomes the right one.
                if (bot->y > top->y) {
                    std::swap(bot, top);
                    side = kRight;
                }
                VoronoiEdge* e = Bisect(bot, top);
                VoronoiHalfEdge* bisector = NewHalfEdge(e, side);
                Insert(llbnd, bisector);
                // The new edge starts at this vertex, on the end opposite to the side that is
                // still growing. Only after it holds the vertex can the event's own reference be
                // dropped; otherwise the record could go back to the pool while still in use.
                SetEnd(e, kRight - side, v);
                Deref(v);
                if (VoronoiSite* p = Intersect(llbnd, bisector)) {
                    QueueDelete(llbnd);
                    QueueInsert(llbnd, p, Distance(p, bot));
                }
                if (VoronoiSite* p = Intersect(bisector, rrbnd)) QueueInsert(bisector, p, Distance(p, bot));
            } else {
                break;
            }
        }
    }

    // ---- step 8: edge acceptance -----------------------------------------
    bool Inside(VoronoiPoint p) const {
        if (!(p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax)) return false;
        if (!owner.rasterBits_.empty()) {
            const int64_t x = static_cast<int64_t>(std::floor(double(p.x) + 0.5)) - owner.rasterOriginX_;
            const int64_t y = static_cast<int64_t>(std::floor(double(p.y) + 0.5)) - owner.rasterOriginY_;
            if (x < 0 || y < 0 || x >= owner.rasterWidth_ || y >= owner.rasterHeight_) return false;
            // The leftmost pixel of a byte is its highest bit: column 10 is byte 1, mask 0x20.
            const uint8_t byte = owner.rasterBits_[static_cast<size_t>(y * owner.rasterStride_ + x / 8)];
            return (byte & (0x80 >> (x % 8))) != 0;
        }
        bool inside = false;
        for (size_t ring = 0; ring < ringStarts.size(); ++ring)
            inside ^= PointInChain(input + 2 * ringStarts[ring], RingEnd(ring) - ringStarts[ring], p.x, p.y);
        return inside;
    }

    int ContourOf(const VoronoiSite* site) const {
        return site->contour == 1 && wrapContour != 0 ? wrapContour : site->contour;
    }

    // Keeps an edge when its sites belong to different contours and both its ends lie in the
    // region. Recording, when switched on, takes rejected edges as well, with the verdict.
    void AcceptEdge(const VoronoiEdge& e) {
        const VoronoiPoint a{e.end[0]->x, e.end[0]->y};
        const VoronoiPoint b{e.end[1]->x, e.end[1]->y};
        const int c0 = ContourOf(e.region[0]);
        const int c1 = ContourOf(e.region[1]);
        const bool accepted = c0 != 0 && c0 != c1 && Inside(a) && Inside(b);
        if (owner.recordEdges_)
            owner.edges_.push_back(
                {a, b, {e.region[0]->x, e.region[0]->y}, {e.region[1]->x, e.region[1]->y}, accepted});
        if (!accepted) return;
        ++owner.acceptedEdges_;
        AddSegment(a, b);
    }

    // ---- step 9: chains from segments -------------------------------------
    int FindByLast(VoronoiPoint p, int except = -1) const {
        auto range = byLast.equal_range(PointKey(p));
        int found = -1;
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == except) continue;
            // The earliest chain wins, so the result does not depend on the
            // hash's order.
            if (found < 0 || it->second < found) found = it->second;
        }
        return found;
    }

    // Must run before the chain's points are moved or changed, because the key is taken from its
    // last point.
    void Unlist(int index) {
        auto range = byLast.equal_range(PointKey(chains[static_cast<size_t>(index)].points.back()));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == index) {
                byLast.erase(it);
                break;
            }
        }
        alive[static_cast<size_t>(index)] = 0;
    }

    // Always takes a new slot at the end. The push may move the chain array, so references into it
    // do not survive this call.
    int List(VoronoiChain&& chain) {
        const int index = static_cast<int>(chains.size());
        byLast.emplace(PointKey(chain.points.back()), index);
        chains.push_back(std::move(chain));
        alive.push_back(1);
        return index;
    }

    // Appends to `grown` every listed chain that ends where it ends, each
    // reversed without its own last point.
    void AbsorbEndingChains(std::vector<VoronoiPoint>& grown) {
        for (int other; (other = FindByLast(grown.back())) >= 0;) {
            Unlist(other);
            std::vector<VoronoiPoint> points = std::move(chains[static_cast<size_t>(other)].points);
            for (size_t k = points.size() - 1; k-- > 0;) grown.push_back(points[k]);
        }
    }

    // Looks for a chain ending at b and lengthens it to a: after P-Q, the segment R-Q gives P, Q,
    // R. Where no chain ends at b the segment starts its own chain, even if another ends at a;
    // JoinPasses connects those.
    void AddSegment(VoronoiPoint a, VoronoiPoint b) {
        const int found = FindByLast(b);
        if (found < 0) {
            List(VoronoiChain{{a, b}});
            return;
        }
        Unlist(found);
        std::vector<VoronoiPoint> grown = std::move(chains[static_cast<size_t>(found)].points);
        grown.push_back(a);
        AbsorbEndingChains(grown);
        List(VoronoiChain{std::move(grown)});
    }

    // ---- step 10: finishing ----------------------------------------------
    // Join passes: a chain that starts where another ends is appended to
    // it; chains that end at the start of the joined chain take it in turn.
    // Iterative, so a join is never limited in depth.
    void JoinPasses() {
        // A joined chain is listed behind the range of the running pass, so another pass is needed
        // to look at it. Each join leaves fewer chains alive, which ends the loop.
        for (bool joined = true; joined;) {
            joined = false;
            for (int i = static_cast<int>(chains.size()) - 1; i >= 0; --i) {
                if (!alive[static_cast<size_t>(i)]) continue;
                const int a = FindByLast(chains[static_cast<size_t>(i)].points.front(), i);
                if (a < 0) continue;
                Unlist(a);
                Unlist(i);
                std::vector<VoronoiPoint> grown = std::move(chains[static_cast<size_t>(a)].points);
                const std::vector<VoronoiPoint>& tail = chains[static_cast<size_t>(i)].points;
                // Skips the first point of the tail, which equals the last of `grown`.
                grown.insert(grown.end(), tail.begin() + 1, tail.end());
                chains[static_cast<size_t>(i)].points.clear();
                for (int b; (b = FindByLast(grown.front())) >= 0;) {
                    Unlist(b);
                    std::vector<VoronoiPoint> head = std::move(chains[static_cast<size_t>(b)].points);
                    head.insert(head.end(), grown.begin() + 1, grown.end());
                    grown = std::move(head);
                }
                List(VoronoiChain{std::move(grown)});
                joined = true;
            }
        }
    }

    // Drops points that lie on the straight line between the last kept point and the next one: in
    // (0,0), (1,0), (2,0) the middle goes, as 1 + 1 is not longer than 2. Works in place, since
    // `kept` does not get ahead of i, and keeps both ends.
    static void Thin(std::vector<VoronoiPoint>& points) {
        if (points.size() <= 2) return;
        size_t kept = 1;
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            const VoronoiPoint p = points[kept - 1], m = points[i], q = points[i + 1];
            if (PointDistance(p, m) + PointDistance(m, q) <= PointDistance(p, q) + 1e-6f) continue;
            points[kept++] = m;
        }
        points[kept++] = points.back();
        points.resize(kept);
    }

    // Cells of one grid unit holding the chains' points, for the test
    // whether a point lies within distance 1 of another chain.
    struct NearGrid {
        std::unordered_multimap<uint64_t, std::pair<int, VoronoiPoint>> cells;
        static uint64_t Cell(int64_t x, int64_t y) {
            return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
        }
        void Add(int chain, VoronoiPoint p) {
            cells.emplace(Cell(static_cast<int64_t>(std::floor(p.x)), static_cast<int64_t>(std::floor(p.y))),
                          std::make_pair(chain, p));
        }
        // A point within distance 1 is at most one cell away in x and y, so the nine cells around
        // p are enough. A distance of exactly 1 counts as near.
        bool NearOther(int chain, VoronoiPoint p) const {
            const int64_t cx = static_cast<int64_t>(std::floor(p.x)), cy = static_cast<int64_t>(std::floor(p.y));
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    auto range = cells.equal_range(Cell(cx + dx, cy + dy));
                    for (auto it = range.first; it != range.second; ++it) {
                        if (it->second.first == chain) continue;
                        const float ex = it->second.second.x - p.x, ey = it->second.second.y - p.y;
                        if (ex * ex <= 1 && ey * ey <= 1 && ex * ex + ey * ey <= 1) return true;
                    }
                }
            }
            return false;
        }
    };

    // The new end beyond `end` (index e) away from the points walked from
    // index `from` in steps of `step`; false when this end stays.
    static bool ExtendEnd(const std::vector<VoronoiPoint>& points, int e, int step, float reach, VoronoiPoint* out) {
        const VoronoiPoint end = points[static_cast<size_t>(e)];
        const int n = static_cast<int>(points.size());
        int p = -1;
        for (int k = e + step; k >= 0 && k < n; k += step) {
            if (PointDistance(points[static_cast<size_t>(k)], end) >= 2 * reach) {
                p = k;
                break;
            }
        }
        if (p < 0) return false;
        const VoronoiPoint from = points[static_cast<size_t>(p)];
        const float lp = PointDistance(from, end);
        // No reach, or a point on the end itself (a zero-length edge): no
        // direction to extend in.
        if (!(lp > 0) || !(reach > 0)) return false;
        VoronoiPoint ext{end.x + (end.x - from.x) * reach / lp, end.y + (end.y - from.y) * reach / lp};
        // With points in between, the one halfway gives a second direction. If the two results
        // differ by more than one unit in x or y the chain bends here and is not extended;
        // otherwise they are averaged.
        if (std::abs(p - e) > 1) {
            // The forward case takes e as 0, which is what Finish passes.
            const int m = step < 0 ? (e + p) / 2 : p / 2;
            const VoronoiPoint mid = points[static_cast<size_t>(m)];
            const float lm = PointDistance(mid, end);
            // A middle point this close to the end gives no dependable direction, so the first
            // result stands alone.
            if (lm > 0.5f) {
                const VoronoiPoint ext2{end.x + (end.x - mid.x) * reach / lm, end.y + (end.y - mid.y) * reach / lm};
                if (std::fabs(ext2.x - ext.x) > 1 || std::fabs(ext2.y - ext.y) > 1) return false;
                ext = {(ext.x + ext2.x) / 2, (ext.y + ext2.y) / 2};
            }
        }
        *out = ext;
        return true;
    }

    // Turns the live chains into the owner's result. Joining comes first, then sorting, thinning
    // and extending, since the directions for the extension are taken from the thinned points.
    void Finish() {
        JoinPasses();
        std::vector<std::pair<uint64_t, int>> order;
        for (size_t i = 0; i < chains.size(); ++i)
            if (alive[i]) order.push_back({PointKey(chains[i].points.back()), static_cast<int>(i)});
        // Sorted by the key of the last point, with the index for ties, so the order of the result
        // is fixed for a given input.
        std::sort(order.begin(), order.end());
        std::vector<VoronoiChain>& result = owner.chains_;
        result.reserve(order.size());
        for (const auto& entry : order) result.push_back(std::move(chains[static_cast<size_t>(entry.second)]));
        chains.clear();
        byLast.clear();

        for (VoronoiChain& chain : result) Thin(chain.points);

        const float reach = owner.endExtension_;
        NearGrid grid;
        // The points of all chains go in before any end is extended, so the first chain is also
        // checked against the later ones.
        for (size_t i = 0; i < result.size(); ++i)
            for (VoronoiPoint p : result[i].points) grid.Add(static_cast<int>(i), p);
        for (size_t i = 0; i < result.size(); ++i) {
            std::vector<VoronoiPoint>& points = result[i].points;
            if (points.size() < 2) continue;
            const int chain = static_cast<int>(i);
            const int last = static_cast<int>(points.size()) - 1;
            // Both ends are worked out before either is added: inserting at the front shifts the
            // indices, and a new end would otherwise influence the direction of the other.
            VoronoiPoint newLast{}, newFirst{};
            const bool extendLast =
                !grid.NearOther(chain, points.back()) && ExtendEnd(points, last, -1, reach, &newLast);
            const bool extendFirst =
                !grid.NearOther(chain, points.front()) && ExtendEnd(points, 0, +1, reach, &newFirst);
            if (extendFirst) {
                points.insert(points.begin(), newFirst);
                // Later chains see the new end and stay put if it comes within distance 1 of
                // theirs.
                grid.Add(chain, newFirst);
            }
            if (extendLast) {
                points.push_back(newLast);
                grid.Add(chain, newLast);
            }
        }
    }
};

TVoronoi::TVoronoi(float endExtension) : endExtension_(endExtension) {}

TVoronoi::~TVoronoi() = default;

void TVoronoi::Compute(const int32_t* points, int count) {
    Compute(points, count, {});
}

// Discards the previous chains and edges first; a null pointer or a count below 1 then leaves the
// result empty. `count` is in points, so the array holds twice as many integers.
void TVoronoi::Compute(const int32_t* points, int count, const std::vector<int>& holeStarts) {
    chains_.clear();
    edges_.clear();
    siteCount_ = 0;
    acceptedEdges_ = 0;
    if (!points || count < 1) return;
    try {
        const size_t block = static_cast<size_t>(std::sqrt(double(count) + 4));
        Impl work(*this, points, count, block);
        // Starts that are out of order, out of range or leave a ring empty
        // are left out: the points join the ring before.
        for (int start : holeStarts)
            if (start > work.ringStarts.back() && start < count) work.ringStarts.push_back(start);
        // The ring starts must be complete before this call, because contours and raster both
        // depend on them. The sweep then needs the sorted sites, and Finish the chains the sweep
        // has built.
        work.BuildSites();
        work.Sweep();
        work.Finish();
    } catch (const std::bad_alloc&) {
        // A refused block ends the run: the pools went with the work state,
        // and no half-built chain is handed out.
        chains_.clear();
        chains_.shrink_to_fit();
        edges_.clear();
        acceptedEdges_ = 0;
    }
}

// Half the route width, but at most 2 mil, in raster dots: a width of 3 mil gives 1.5 mil, one of
// 10 mil gives 2.
float VoronoiEndExtension(Length routeWidth, double rasterDpi) {
    return static_cast<float>(Length::FromMil(std::min(routeWidth.Mil() / 2, 2.0)).Dots(rasterDpi));
}

// Counts the edges crossed by a vertical ray from the point towards larger y; an odd number means
// inside. For the square (0,0) to (4,4) and the point (2,1) only the edge at y = 4 counts. Fewer
// than three points enclose nothing.
bool PointInChain(const int32_t* points, int count, double x, double y) {
    if (count < 3) return false;
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is included without
    // repeating the first point.
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const double x1 = points[2 * j], y1 = points[2 * j + 1];
        const double x2 = points[2 * i], y2 = points[2 * i + 1];
        const double lo = std::min(x1, x2), hi = std::max(x1, x2);
        // Open at the lower x and closed at the upper, so a corner shared by two edges is not
        // counted twice: in that square x = 4 can be inside, x = 0 cannot. Vertical edges fail the
        // test as well, which keeps the division below from dividing by zero.
        if (!(x > lo && x <= hi)) continue;
        const double yc = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
        if (yc > y) inside = !inside;
    }
    return inside;
}
