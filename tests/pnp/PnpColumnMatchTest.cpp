// The matching of a fixed-column row's runs to the header's columns against
// a brute-force model: every matching of the runs to the columns (each run
// in a column at or after its predecessor's) is costed on its own, the
// least cost is the one the matcher's choice must have, and a row is
// doubtful exactly when another matching that reads every value gives a
// placing column another text at nearly that cost.  Headers and rows come from a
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

// The blank-separated words, a unit word right after a number (one blank
// between them) joined to it.
std::vector<PnpRowRun> RunsOf(const std::string& text) {
    std::vector<PnpRowRun> words;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < text.size() && text[i] != ' ') ++i;
        words.push_back({begin, i});
    }
    std::vector<PnpRowRun> runs;
    for (const PnpRowRun& word : words) {
        const std::string_view w = std::string_view(text).substr(word.begin, word.end - word.begin);
        const bool unit = LengthUnitWord(w) || IsAngleUnitWord(w);
        if (unit && !runs.empty() && runs.back().end + 1 == word.begin &&
            WholeDecimal(std::string_view(text).substr(runs.back().begin, runs.back().end - runs.back().begin))) {
            runs.back().end = word.end;
        } else {
            runs.push_back(word);
        }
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
        // Right after the value before it only in a row without alignment.
        bool compact = true;
        for (size_t r = 1; r < row_.runs.size(); ++r)
            compact = compact && row_.runs[r].begin - row_.runs[r - 1].end <= 1;
        if (k == j + 1 && compact) cost = std::min(cost, Gap(int64_t(run.begin), after));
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

// Per column, the text a placing column takes ("" for none, which no run
// is); other columns are left out.
std::vector<std::string> PlacingTexts(const std::vector<size_t>& owner, const Row& row,
                                      const std::vector<PnpHeaderColumn>& columns) {
    std::vector<std::string> texts(columns.size());
    for (size_t i = 0; i < owner.size(); ++i)
        if (columns[owner[i]].placing)
            texts[owner[i]] = row.text.substr(row.runs[i].begin, row.runs[i].end - row.runs[i].begin);
    return texts;
}

const char* const kLengths[] = {"12.5", "-3", "0.25mm", "40mil", "1.2in", "7", "12.5 mm", "3 mil"};
const char* const kAngles[] = {"90", "180", "45deg", "-90", "0", "90 deg"};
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
        const PnpColumnKind kind = kinds[draw(0, 5)];
        // Most key columns place the part; a height or a pin count does not.
        c.columns.push_back({at, at + width, kind, IsKeyKind(kind) && draw(0, 3) > 0});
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
    int matched = 0, unmatched = 0, doubtful = 0, clear = 0, pushed = 0, agreed = 0;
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
        const std::vector<std::string> chosenTexts = PlacingTexts(match.owner, c.row, c.columns);
        bool another = false, agreeing = false;
        EveryMatching(c.row.runs.size(), c.columns.size(), owner, [&](const std::vector<size_t>& each) {
            const auto cost = model.Cost(each, true);
            if (!cost || *cost > *least + kDoubt || each == match.owner) return;
            (PlacingTexts(each, c.row, c.columns) != chosenTexts ? another : agreeing) = true;
        });
        EXPECT_EQ(match.doubtful, another);
        ++(match.doubtful ? doubtful : clear);
        agreed += agreeing && !another;
        for (size_t i = 1; i < match.owner.size(); ++i)
            if (match.owner[i] != match.owner[i - 1] && c.row.runs[i].begin > c.columns[match.owner[i]].wordBegin + 1)
                ++pushed;
    }
    // The generator reaches every outcome the model tells apart.
    EXPECT_GT(unmatched, 50);
    EXPECT_GT(doubtful, 50);
    EXPECT_GT(clear, 500);
    EXPECT_GT(agreed, 50) << "rows that other near readings read alike";
    EXPECT_GT(pushed, 50);
    EXPECT_GT(matched, 1000);
}

}  // namespace
