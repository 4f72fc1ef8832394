// Joining the strokes of a vector program whose ends meet.
//
// Stroke i grows while a later stroke of its mode meets one of its ends,
// always taking the first such stroke in list order; when the meeting end is
// i's start, i is turned round first, and the joined stroke is turned round
// when its far end is the one that meets.  The growing stroke is held as a
// chain of the strokes taken, each with its direction, and a flag for the
// direction of the whole chain: turning it round flips the flag, and the
// bytes are written once, when it has stopped growing.  A chain grown at
// both ends in turn is thus turned round in constant time instead of having
// its whole block reversed, and no block is copied as it grows.  The bytes
// are those that reversing and appending the blocks step by step would give,
// since reversing twice gives the elements back as they were.
//
// The candidates come from the end-point index in rising stroke order per
// cell, so the walk of a cell stops at the first that meets; strokes up to
// the growing one and strokes already taken are dropped from the index as
// the walk meets them, so many strokes meeting at one point are not walked
// again and again.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "app/core/HugePages.h"
#include "app/core/Tarray.h"
#include "app/geometry/PncEndPointIndex.h"
#include "app/geometry/PncProgram.h"

namespace {

struct End {
    double x = 0, y = 0;
    bool valid = false;
};

bool Meet(const End& a, const End& b) {
    if (!a.valid || !b.valid) return false;
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy <= TPNCClass::kMeetSquared;
}

// Lines and arcs that fill the stroke's bytes exactly, the last one at
// lastElementOffset: only such a stroke can be turned round and joined
// without losing or changing bytes.
bool IsWellFormed(const PncStrokeRecord& r) {
    if (!r.elements || r.elementCount <= 0) return false;
    int32_t offset = 0, index = 0, last = 0;
    PncElement element;
    for (int32_t at = 0; NextPncElement(r, &offset, &index, &element); at = offset) last = at;
    return index == r.elementCount && offset == r.byteLength && last == r.lastElementOffset;
}

// The strokes taken by the growing one, in the order of the chain when
// `turned` is false, else in the opposite order and each the other way.
class StrokeChain {
public:
    struct Piece {
        int32_t stroke;
        bool reversed;
    };

    void Start(int32_t stroke) {
        pieces_.assign(1, {stroke, false});
        turned_ = false;
    }
    void TurnRound() { turned_ = !turned_; }
    void Append(int32_t stroke, bool reversed) {
        if (turned_)
            pieces_.push_front({stroke, !reversed});
        else
            pieces_.push_back({stroke, reversed});
    }
    size_t Size() const { return pieces_.size(); }
    const std::deque<Piece>& Pieces() const { return pieces_; }

    // The chain's bytes, in order, into `to` (room for every piece).
    // Returns the offset of the last element.
    int32_t Write(const std::vector<PncStrokeRecord>& strokes, uint8_t* to, std::vector<int32_t>& offsets) const {
        int32_t written = 0, last = 0;
        const auto writePiece = [&](const Piece& piece, bool reversed) {
            const PncStrokeRecord& r = strokes[static_cast<size_t>(piece.stroke)];
            if (reversed) {
                last = written + WriteReversedElements(r, to + written, offsets);
            } else {
                std::memcpy(to + written, r.elements, static_cast<size_t>(r.byteLength));
                last = written + r.lastElementOffset;
            }
            written += r.byteLength;
        };
        if (turned_)
            for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) writePiece(*it, !it->reversed);
        else
            for (const Piece& piece : pieces_) writePiece(piece, piece.reversed);
        return last;
    }

private:
    std::deque<Piece> pieces_;
    bool turned_ = false;
};

}  // namespace

bool TPNCClass::JoinStrokes() {
    paths_->Lock();
    // The large arrays ask for huge pages: at 10^6 strokes they are some
    // 300 MB of fresh memory, whose page faults would otherwise cost more
    // than the join.
    std::vector<PncStrokeRecord> strokes;
    mivra::ReserveWithHugePages(strokes, static_cast<size_t>(paths_->Count()));
    strokes.resize(static_cast<size_t>(paths_->Count()));
    for (int k = 0; k < paths_->Count(); ++k) paths_->GetAt(k, &strokes[static_cast<size_t>(k)]);
    const int n = static_cast<int>(strokes.size());
    std::vector<char> alive(static_cast<size_t>(n), 1);
    // The ends of every stroke as read: a stroke later in the list than the
    // growing one is still as read, and the candidates are read from here,
    // not from their element bytes.
    struct Ends {
        End start, end;
        int32_t toolCode = 0;
        bool joinable = false;
    };
    std::vector<Ends> ends;
    mivra::ReserveWithHugePages(ends, static_cast<size_t>(n));
    ends.resize(static_cast<size_t>(n));
    PncEndPointIndex index;
    index.Reserve(2 * strokes.size());
    for (int k = 0; k < n; ++k) {
        const PncStrokeRecord& r = strokes[static_cast<size_t>(k)];
        if (r.closed || !IsWellFormed(r)) continue;
        Ends& e = ends[static_cast<size_t>(k)];
        e = {{}, {}, r.toolCode, true};
        e.start.valid = PathRecordStartPoint(r, &e.start.x, &e.start.y, 1.0);
        e.end.valid = PathCursorPoint(r, &e.end.x, &e.end.y, 1.0);
        if (e.start.valid) index.Add(2 * k, e.start.x, e.start.y);
        if (e.end.valid) index.Add(2 * k + 1, e.end.x, e.end.y);
    }
    index.Seal(2 * n);

    StrokeChain chain;
    std::vector<int32_t> offsets;
    for (int i = 0; i < n; ++i) {
        PncStrokeRecord& a = strokes[static_cast<size_t>(i)];
        if (!alive[static_cast<size_t>(i)] || !ends[static_cast<size_t>(i)].joinable) continue;
        chain.Start(i);
        // The chain's two ends and the index cells they lie in; `grown` its
        // counts and extents, `a` the stroke as read until the bytes are written.
        End si = ends[static_cast<size_t>(i)].start, ei = ends[static_cast<size_t>(i)].end;
        int32_t startCell = index.CellOf(2 * i), endCell = index.CellOf(2 * i + 1);
        PncStrokeRecord grown = a;
        for (;;) {
            // The first later stroke of the same mode that meets either end
            // of i, which is the one the ordered search would take.
            // Strokes up to i and strokes taken are never candidates again.
            int first = n;
            auto dead = [&](int j) { return j <= i || !alive[static_cast<size_t>(j)]; };
            auto consider = [&](int j) {
                if (j >= first) return true;
                const Ends& b = ends[static_cast<size_t>(j)];
                if (b.toolCode != a.toolCode) return false;
                const End &sj = b.start, &ej = b.end;
                if (!(Meet(si, sj) || Meet(si, ej) || Meet(ei, sj) || Meet(ei, ej))) return false;
                first = j;
                return true;
            };
            if (si.valid) index.Near(startCell, consider, dead);
            if (ei.valid) index.Near(endCell, consider, dead);
            if (first == n) break;
            const PncStrokeRecord& b = strokes[static_cast<size_t>(first)];
            if (b.byteLength > std::numeric_limits<int32_t>::max() - grown.byteLength) break;
            const End sj = ends[static_cast<size_t>(first)].start, ej = ends[static_cast<size_t>(first)].end;
            // Which end of i meets, and whether j joins the other way round.
            const bool turnChain = Meet(si, sj) || Meet(si, ej);
            const bool reversed = turnChain ? !Meet(si, sj) : !Meet(ei, sj);
            if (turnChain) {
                chain.TurnRound();
                std::swap(si, ei);
                std::swap(startCell, endCell);
            }
            chain.Append(first, reversed);
            ei = reversed ? sj : ej;
            endCell = index.CellOf(2 * first + (reversed ? 0 : 1));
            alive[static_cast<size_t>(first)] = 0;
            grown.elementCount += b.elementCount;
            grown.byteLength += b.byteLength;
            if (grown.extentsValid && b.extentsValid) {
                grown.minX = std::min(grown.minX, b.minX), grown.minY = std::min(grown.minY, b.minY);
                grown.maxX = std::max(grown.maxX, b.maxX), grown.maxY = std::max(grown.maxY, b.maxY);
            } else {
                grown.extentsValid = 0;
            }
        }
        if (chain.Size() == 1) continue;
        grown.elements = new (std::nothrow) uint8_t[static_cast<size_t>(grown.byteLength)];
        if (!grown.elements) {
            // Nothing is joined: the strokes taken stay as they were read.
            outOfMemory_ = true;
            for (const StrokeChain::Piece& piece : chain.Pieces()) alive[static_cast<size_t>(piece.stroke)] = 1;
            continue;
        }
        mivra::AdviseHugePages(grown.elements, static_cast<size_t>(grown.byteLength));
        grown.lastElementOffset = chain.Write(strokes, grown.elements, offsets);
        for (const StrokeChain::Piece& piece : chain.Pieces()) {
            PncStrokeRecord& taken = strokes[static_cast<size_t>(piece.stroke)];
            delete[] taken.elements;
            taken.elements = nullptr;
        }
        a = grown;
    }

    // Every record was copied out above: the strokes left go back into the
    // pool's own room, which holds them all, so that nothing grows or moves.
    paths_->ClearEntriesAndRecords();
    paths_->Reserve(static_cast<int>(std::count(alive.begin(), alive.end(), 1)));
    uint64_t key = 1;
    for (int k = 0; k < n; ++k)
        if (alive[static_cast<size_t>(k)]) paths_->Put(&strokes[static_cast<size_t>(k)], key++);
    const bool remain = paths_->Count() > 0;
    paths_->Unlock();
    return remain;
}
