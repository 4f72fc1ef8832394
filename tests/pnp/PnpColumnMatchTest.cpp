// The matching of a fixed-column row's runs to the header's columns against
// a brute-force model: every matching of the runs to the columns (each run
// in a column at or after its predecessor's) is costed on its own, the
// least cost is the one the matcher's choice must have, and a row is
// doubtful exactly when another matching that reads every value gives a
// key column other runs at nearly that cost.  Headers and rows come from a
// seeded generator: aligned, pushed and misplaced values of every kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/pnp/PnpColumnMatch.h"
#include "app/pnp/PnpValueText.h"

namespace {

constexpr int64_t kEmptyKey = 4;
constexpr int64_t kNoSide = 3;
constexpr int64_t kDoubt = 3;

struct Row {
    std::string text;
    std::vector<PnpRowRun> runs;
};

std::vector<PnpRowRun> RunsOf(const std::string& text) {
    std::vector<PnpRowRun> runs;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < text.size() && text[i] != ' ') ++i;
        runs.push_back({begin, i});
    }
    return runs;
}

bool IsKeyKind(PnpColumnKind kind) {
    return kind != PnpColumnKind::Text;
}

// The cost of reading a run as a value of the kind; nullopt when it cannot.
std::optional<int64_t> ValueCost(std::string_view run, PnpColumnKind kind) {
    switch (kind) {
        case PnpColumnKind::Length:
            return WholeLength(run) ? std::optional<int64_t>(0) : std::nullopt;
        case PnpColumnKind::Angle:
            return WholeAngle(run) ? std::optional<int64_t>(0) : std::nullopt;
        case PnpColumnKind::Integer:
            return WholeDecimal(run) ? std::optional<int64_t>(0) : std::nullopt;
        case PnpColumnKind::Side:
            return SideWord(run) ? 0 : kNoSide;
        case PnpColumnKind::Designator:
        case PnpColumnKind::Text:
            return 0;
    }
    return std::nullopt;
}

int64_t Gap(int64_t a, int64_t b) {
    return std::llabs(a - b);
}

// The cost model of a whole matching, written out per run.
class Model {
public:
    Model(const Row& row, const std::vector<PnpHeaderColumn>& columns) : row_(row), columns_(columns) {}

    // nullopt when some run cannot be its column's value.
    std::optional<int64_t> Cost(const std::vector<size_t>& owner, bool everyValueRead) const {
        int64_t total = 0;
        std::vector<bool> filled(columns_.size(), false);
        for (size_t i = 0; i < owner.size(); ++i) {
            const size_t k = owner[i];
            const PnpRowRun& run = row_.runs[i];
            const auto value =
                ValueCost(std::string_view(row_.text).substr(run.begin, run.end - run.begin), columns_[k].kind);
            if (!value || (everyValueRead && *value != 0)) return std::nullopt;
            total += *value;
            filled[k] = true;
            if (i == 0) {
                total += Aligned(run, k, 0);
            } else if (owner[i - 1] == k) {
                // Only free text holds more than one run.
                if (columns_[k].kind != PnpColumnKind::Text) return std::nullopt;
                const int64_t gap = int64_t(run.begin) - int64_t(row_.runs[i - 1].end);
                total += gap <= 1 ? 1 : 1 + 4 * (gap - 1);
            } else {
                total += Placed(i, owner[i - 1], k);
            }
        }
        for (size_t k = 0; k < columns_.size(); ++k)
            if (IsKeyKind(columns_[k].kind) && !filled[k]) total += kEmptyKey;
        return total;
    }

private:
    // Left- or right-aligned under the word, the columns pushed by shift.
    int64_t Aligned(const PnpRowRun& run, size_t k, int64_t shift) const {
        return std::min(Gap(int64_t(run.begin), int64_t(columns_[k].wordBegin) + shift),
                        Gap(int64_t(run.end), int64_t(columns_[k].wordEnd) + shift));
    }

    // How far column j's value, ending with run last, pushes the next
    // columns: its overrun of the next word less a blank, or a key value's
    // own offset right of its word when nearer its begin or end.
    int64_t Push(size_t last, size_t j) const {
        if (j + 1 >= columns_.size()) return 0;
        const int64_t end = int64_t(row_.runs[last].end);
        int64_t push = std::max<int64_t>(0, end + 1 - int64_t(columns_[j + 1].wordBegin));
        if (IsKeyKind(columns_[j].kind)) {
            const int64_t left = int64_t(row_.runs[last].begin) - int64_t(columns_[j].wordBegin);
            const int64_t right = end - int64_t(columns_[j].wordEnd);
            const int64_t offset = std::llabs(left) < std::llabs(right) ? left : right;
            push = std::max(push, offset);
        }
        return push;
    }

    int64_t Placed(size_t i, size_t j, size_t k) const {
        const PnpRowRun& run = row_.runs[i];
        const int64_t after = int64_t(row_.runs[i - 1].end) + 1;
        const int64_t length = int64_t(run.end - run.begin);
        int64_t cost = Aligned(run, k, Push(i - 1, j));
        cost = std::min(cost, Gap(int64_t(run.begin), std::max(int64_t(columns_[k].wordBegin), after)));
        cost = std::min(cost, Gap(int64_t(run.end), std::max(int64_t(columns_[k].wordEnd), after + length)));
        if (k == j + 1) cost = std::min(cost, Gap(int64_t(run.begin), after));
        return cost;
    }

    const Row& row_;
    const std::vector<PnpHeaderColumn>& columns_;
};

// Every non-decreasing owner sequence of n runs over m columns.
void EveryMatching(size_t n, size_t m, std::vector<size_t>& owner, const auto& visit) {
    if (owner.size() == n) {
        visit(owner);
        return;
    }
    for (size_t k = owner.empty() ? 0 : owner.back(); k < m; ++k) {
        owner.push_back(k);
        EveryMatching(n, m, owner, visit);
        owner.pop_back();
    }
}

// Per column, the run a key column takes (n for none); free text is left out.
std::vector<size_t> KeyRuns(const std::vector<size_t>& owner, const std::vector<PnpHeaderColumn>& columns) {
    std::vector<size_t> taken(columns.size(), owner.size());
    for (size_t i = 0; i < owner.size(); ++i)
        if (IsKeyKind(columns[owner[i]].kind)) taken[owner[i]] = i;
    return taken;
}

const char* const kLengths[] = {"12.5", "-3", "0.25mm", "40mil", "1.2in", "7"};
const char* const kAngles[] = {"90", "180", "45deg", "-90", "0"};
const char* const kSides[] = {"Top", "B", "Bottom", "T", "Solder", "F.Cu"};
const char* const kWords[] = {"R12", "C3", "U7", "10k", "0.1uF", "SOT-23", "x", "12.5.3", "Top", "90", "N/A"};

template <size_t N>
std::string Pick(std::mt19937& random, const char* const (&list)[N]) {
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

std::string ValueOf(std::mt19937& random, PnpColumnKind kind) {
    // A value of another kind now and then: the matcher must place it elsewhere or not at all.
    if (std::uniform_int_distribution<int>(0, 6)(random) == 0) return Pick(random, kWords);
    switch (kind) {
        case PnpColumnKind::Length:
            return Pick(random, kLengths);
        case PnpColumnKind::Angle:
            return Pick(random, kAngles);
        case PnpColumnKind::Integer:
            return std::to_string(std::uniform_int_distribution<int>(0, 99)(random));
        case PnpColumnKind::Side:
            return Pick(random, kSides);
        case PnpColumnKind::Designator:
        case PnpColumnKind::Text:
            return Pick(random, kWords);
    }
    return "?";
}

struct Case {
    std::vector<PnpHeaderColumn> columns;
    Row row;
};

Case Generate(std::mt19937& random) {
    auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const PnpColumnKind kinds[] = {PnpColumnKind::Length, PnpColumnKind::Angle,      PnpColumnKind::Integer,
                                   PnpColumnKind::Side,   PnpColumnKind::Designator, PnpColumnKind::Text};
    Case c;
    const int m = draw(1, 5);
    size_t at = size_t(draw(0, 2));
    for (int k = 0; k < m; ++k) {
        const size_t width = size_t(draw(1, 8));
        c.columns.push_back({at, at + width, kinds[draw(0, 5)]});
        at += width + size_t(draw(1, 4));
    }
    std::string text;
    for (const PnpHeaderColumn& column : c.columns) {
        const int values = column.kind == PnpColumnKind::Text ? draw(0, 2) : (draw(0, 5) == 0 ? 0 : 1);
        for (int v = 0; v < values && RunsOf(text).size() < 7; ++v) {
            const std::string value = ValueOf(random, column.kind);
            // Left- or right-aligned under the word, pushed or off by a few places.
            size_t place = draw(0, 1) == 0 ? column.wordBegin
                                           : (column.wordEnd > value.size() ? column.wordEnd - value.size() : 0);
            place = size_t(std::max<int64_t>(0, int64_t(place) + draw(-2, 2)));
            place = std::max(place, text.empty() ? size_t(0) : text.size() + 1);
            text.resize(place, ' ');
            text += value;
        }
    }
    c.row = {text, RunsOf(text)};
    return c;
}

TEST(PnpColumnMatch, EveryGeneratedRowAgreesWithTheBruteForceModel) {
    std::mt19937 random(20261219);
    int matched = 0, unmatched = 0, doubtful = 0, clear = 0, pushed = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const Case c = Generate(random);
        SCOPED_TRACE("row \"" + c.row.text + "\", trial " + std::to_string(trial));
        const PnpColumnMatch match = MatchRowToColumns(c.row.text, c.columns);
        ASSERT_EQ(match.runs.size(), c.row.runs.size());
        if (c.row.runs.empty()) {
            EXPECT_FALSE(match.matched);
            continue;
        }
        const Model model(c.row, c.columns);
        std::optional<int64_t> least;
        std::vector<size_t> owner;
        EveryMatching(c.row.runs.size(), c.columns.size(), owner, [&](const std::vector<size_t>& each) {
            if (const auto cost = model.Cost(each, false); cost && (!least || *cost < *least)) least = cost;
        });
        ASSERT_EQ(match.matched, least.has_value());
        if (!match.matched) {
            ++unmatched;
            continue;
        }
        ++matched;
        ASSERT_EQ(match.owner.size(), c.row.runs.size());
        const auto chosen = model.Cost(match.owner, false);
        ASSERT_TRUE(chosen.has_value()) << "the matcher's choice is no matching";
        EXPECT_EQ(*chosen, *least);
        const std::vector<size_t> chosenKeys = KeyRuns(match.owner, c.columns);
        bool another = false;
        EveryMatching(c.row.runs.size(), c.columns.size(), owner, [&](const std::vector<size_t>& each) {
            const auto cost = model.Cost(each, true);
            if (cost && *cost <= *least + kDoubt && KeyRuns(each, c.columns) != chosenKeys) another = true;
        });
        EXPECT_EQ(match.doubtful, another);
        ++(match.doubtful ? doubtful : clear);
        for (size_t i = 1; i < match.owner.size(); ++i)
            if (match.owner[i] != match.owner[i - 1] && c.row.runs[i].begin > c.columns[match.owner[i]].wordBegin + 1)
                ++pushed;
    }
    // The generator reaches every outcome the model tells apart.
    EXPECT_GT(unmatched, 50);
    EXPECT_GT(doubtful, 50);
    EXPECT_GT(clear, 500);
    EXPECT_GT(pushed, 50);
    EXPECT_GT(matched, 1000);
}

}  // namespace
