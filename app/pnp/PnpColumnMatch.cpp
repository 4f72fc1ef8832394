// The least-cost matching of a fixed-column row's runs to the header's
// columns, and the check that no other matching reads it otherwise at
// nearly that cost.

#include "app/pnp/PnpColumnMatch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/pnp/PnpValueText.h"

namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 4;
// A key column (anything but free text) left empty.
constexpr int64_t kEmptyKeyCost = 4;
// A second matching within this much of the best one makes the row doubtful.
constexpr int64_t kDoubtMargin = 3;
// A run that is no side word under the side column: the row is read so that
// the word is reported as no side, rather than pushed into another column.
constexpr int64_t kForeignSideCost = 3;

bool IsKey(PnpColumnKind kind) {
    return kind != PnpColumnKind::Text;
}

// What it costs to read the text as a value of the kind; kNone when it
// cannot be one.
int64_t FitCost(std::string_view text, PnpColumnKind kind) {
    switch (kind) {
        case PnpColumnKind::Length:
            return WholeLength(text) ? 0 : kNone;
        case PnpColumnKind::Angle:
            return WholeAngle(text) ? 0 : kNone;
        case PnpColumnKind::Integer:
            return WholeDecimal(text) ? 0 : kNone;
        case PnpColumnKind::Side:
            return SideWord(text) ? 0 : kForeignSideCost;
        case PnpColumnKind::Designator:
        case PnpColumnKind::Text:
            return 0;
    }
    return kNone;
}

int64_t Distance(size_t a, size_t b) {
    return a > b ? static_cast<int64_t>(a - b) : static_cast<int64_t>(b - a);
}

class Matcher {
public:
    Matcher(std::string_view row, const std::vector<PnpHeaderColumn>& columns) : row_(row), columns_(columns) {
        for (size_t i = 0; i < row.size();) {
            if (row[i] == ' ' || row[i] == '\t') {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < row.size() && row[i] != ' ' && row[i] != '\t') ++i;
            // A unit word one blank after a number is that number's unit
            // ("12.5 mm", "90 deg"): one value.
            const std::string_view word = row.substr(start, i - start);
            if (!runs_.empty() && start <= runs_.back().end + 1 && (LengthUnitWord(word) || IsAngleUnitWord(word)) &&
                WholeDecimal(RunText(runs_.size() - 1))) {
                runs_.back().end = i;
                continue;
            }
            runs_.push_back({start, i});
        }
        for (size_t i = 1; i < runs_.size(); ++i) compact_ = compact_ && runs_[i].begin <= runs_[i - 1].end + 1;
        const size_t m = columns.size();
        fits_.resize(runs_.size() * m);
        for (size_t i = 0; i < runs_.size(); ++i)
            for (size_t k = 0; k < m; ++k)
                fits_[i * m + k] = FitCost(row.substr(runs_[i].begin, runs_[i].end - runs_[i].begin), columns[k].kind);
        emptyBefore_.assign(m + 1, 0);
        for (size_t k = 0; k < m; ++k)
            emptyBefore_[k + 1] = emptyBefore_[k] + (IsKey(columns[k].kind) ? kEmptyKeyCost : 0);
    }

    const std::vector<PnpRowRun>& Runs() const { return runs_; }

    // The least-cost matching: owner per run; false when none fits.
    bool Best(std::vector<size_t>& owner, int64_t& cost) const {
        cost = Programme(nullptr, &owner);
        return cost < kNone;
    }

    // The least cost of a matching that gives some placing column another
    // text than owner gives it (or none, or one where owner gives none) and
    // that reads every value (a word under the side column that is no side
    // is no reading of the row).
    int64_t BestOther(const std::vector<size_t>& owner) const { return Programme(&owner, nullptr); }

private:
    // The dynamic programme over (run, column of its value): table[i][k]
    // the least cost of the runs up to i with run i in column k, each run
    // in a column at or after its predecessor's.  Without `against` it is
    // the least-cost matching, kept in `owner`; with it, only matchings
    // that read every value and differ from `against`, tracked by a flag
    // per cell: whether a placing column took another text, or none, so
    // far.
    int64_t Programme(const std::vector<size_t>* against, std::vector<size_t>* owner) const {
        const size_t n = runs_.size(), m = columns_.size();
        // The run each placing column takes in `against`, n for none (a
        // key column takes one run at most).
        std::vector<size_t> taken(m, n);
        if (against)
            for (size_t i = 0; i < n; ++i)
                if (columns_[(*against)[i]].placing) taken[(*against)[i]] = i;
        // filledBefore[k]: placing columns before k that `against` fills.
        std::vector<size_t> filledBefore(m + 1, 0);
        for (size_t k = 0; k < m; ++k) filledBefore[k + 1] = filledBefore[k] + (taken[k] < n ? 1 : 0);
        auto skipsFilled = [&](size_t from, size_t to) { return filledBefore[to] > filledBefore[from]; };
        // Per (run, column): run i in column k reads it otherwise than `against`.
        std::vector<char> otherText(against ? n * m : 0);
        if (against)
            for (size_t i = 0; i < n; ++i)
                for (size_t k = 0; k < m; ++k)
                    otherText[i * m + k] = columns_[k].placing && (taken[k] == n || RunText(taken[k]) != RunText(i));
        auto differs = [&](size_t i, size_t k) { return against && otherText[i * m + k]; };
        auto admits = [&](size_t i, size_t k) { return against ? fits_[i * m + k] == 0 : fits_[i * m + k] < kNone; };
        // Cell (i, k, d): its cost and the (column, flag) of run i - 1.
        struct Cell {
            int64_t cost = kNone;
            size_t fromColumn = 0;
            bool fromDiffers = false;
        };
        std::vector<Cell> table(n * m * 2);
        auto at = [&](size_t i, size_t k, bool d) -> Cell& { return table[(i * m + k) * 2 + (d ? 1 : 0)]; };
        for (size_t k = 0; k < m; ++k)
            if (admits(0, k))
                at(0, k, skipsFilled(0, k) || differs(0, k)).cost = fits_[k] + emptyBefore_[k] + Anchor(0, k, 0);
        for (size_t i = 1; i < n; ++i)
            for (size_t k = 0; k < m; ++k) {
                if (!admits(i, k)) continue;
                for (size_t j = 0; j <= k; ++j)
                    for (const bool d : {false, true}) {
                        const int64_t before = at(i - 1, j, d).cost;
                        if (before >= kNone) continue;
                        const int64_t step = j == k ? Join(i, k) : Empty(j, k) + Place(i, j, k);
                        if (step >= kNone) continue;
                        const bool now = d || (j == k ? differs(i, k) : skipsFilled(j + 1, k) || differs(i, k));
                        const int64_t total = before + step + fits_[i * m + k];
                        Cell& cell = at(i, k, now);
                        // The first of equal costs is kept.
                        if (total < cell.cost) cell = {total, j, d};
                    }
            }
        int64_t best = kNone;
        size_t last = 0;
        bool lastDiffers = false;
        for (size_t j = 0; j < m; ++j)
            for (const bool d : {false, true}) {
                const int64_t value = at(n - 1, j, d).cost;
                if (value >= kNone) continue;
                if (against && !(d || skipsFilled(j + 1, m))) continue;
                const int64_t total = value + (emptyBefore_[m] - emptyBefore_[j + 1]);
                if (total < best) {
                    best = total;
                    last = j;
                    lastDiffers = d;
                }
            }
        if (owner && best < kNone) {
            owner->assign(n, 0);
            for (size_t i = n; i-- > 0;) {
                (*owner)[i] = last;
                const Cell& cell = at(i, last, lastDiffers);
                last = cell.fromColumn;
                lastDiffers = cell.fromDiffers;
            }
        }
        return best;
    }

    std::string_view RunText(size_t i) const { return row_.substr(runs_[i].begin, runs_[i].end - runs_[i].begin); }

    // Run i joining the text of column k, whose last run is i - 1: cheap
    // across one blank, dear across a wider gap (more likely a column's).
    int64_t Join(size_t i, size_t k) const {
        if (columns_[k].kind != PnpColumnKind::Text) return kNone;
        const size_t gap = runs_[i].begin - runs_[i - 1].end;
        return gap <= 1 ? 1 : 1 + 4 * static_cast<int64_t>(gap - 1);
    }

    // The key columns strictly between j and k left empty.
    int64_t Empty(size_t j, size_t k) const { return emptyBefore_[k] - emptyBefore_[j + 1]; }

    // How far the columns after column j are pushed right by its value,
    // whose last run is i: the value's overrun of the start of the next
    // column's word and a blank, or, for a value of one run, how far it
    // stands right of its own place (a push from further left goes on).
    size_t Shift(size_t i, size_t j) const {
        if (j + 1 >= columns_.size()) return 0;
        const size_t reach = runs_[i].end + 1;
        size_t shift = reach > columns_[j + 1].wordBegin ? reach - columns_[j + 1].wordBegin : 0;
        if (IsKey(columns_[j].kind)) {
            const int64_t left = static_cast<int64_t>(runs_[i].begin) - static_cast<int64_t>(columns_[j].wordBegin);
            const int64_t right = static_cast<int64_t>(runs_[i].end) - static_cast<int64_t>(columns_[j].wordEnd);
            const int64_t offset = std::abs(left) < std::abs(right) ? left : right;
            if (offset > 0) shift = std::max(shift, static_cast<size_t>(offset));
        }
        return shift;
    }

    // Run i as the first of column k's value, the columns pushed by shift:
    // how far it stands from the left-aligned or right-aligned place.
    int64_t Anchor(size_t i, size_t k, size_t shift) const {
        const PnpHeaderColumn& column = columns_[k];
        return std::min(Distance(runs_[i].begin, column.wordBegin + shift),
                        Distance(runs_[i].end, column.wordEnd + shift));
    }

    // Run i as the first of column k's value after run i - 1 ended column
    // j's: how far it stands from where a writer puts it.  Under k's word,
    // left- or right-aligned, the columns shifted by a push from further
    // left; right after the run before it, when the aligned place lies
    // behind that run (a push by a long value); or, when k follows j,
    // right after it in a row that does not align at all (one blank
    // between every two runs).  A row that aligns its values puts none
    // left of its place: "SOT 23" above a blank rotation is a footprint.
    int64_t Place(size_t i, size_t j, size_t k) const {
        const PnpRowRun& run = runs_[i];
        const size_t after = runs_[i - 1].end + 1;
        const PnpHeaderColumn& column = columns_[k];
        int64_t cost = Anchor(i, k, Shift(i - 1, j));
        cost = std::min(cost, Distance(run.begin, std::max(column.wordBegin, after)));
        cost = std::min(cost, Distance(run.end, std::max(column.wordEnd, after + (run.end - run.begin))));
        if (k == j + 1 && compact_) cost = std::min(cost, Distance(run.begin, after));
        return cost;
    }

    std::string_view row_;
    const std::vector<PnpHeaderColumn>& columns_;
    std::vector<PnpRowRun> runs_;
    bool compact_ = true;               // no two runs more than one blank apart
    std::vector<int64_t> fits_;         // [run * columns + column]: FitCost
    std::vector<int64_t> emptyBefore_;  // key columns before k, costed empty
};

}  // namespace

PnpColumnMatch MatchRowToColumns(std::string_view row, const std::vector<PnpHeaderColumn>& columns) {
    PnpColumnMatch match;
    const Matcher matcher(row, columns);
    match.runs = matcher.Runs();
    if (match.runs.empty() || columns.empty()) return match;
    int64_t cost = 0;
    if (!matcher.Best(match.owner, cost)) return match;
    match.matched = true;
    match.doubtful = matcher.BestOther(match.owner) <= cost + kDoubtMargin;
    return match;
}
