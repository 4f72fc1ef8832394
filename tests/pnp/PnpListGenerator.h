#pragma once
// The generators' side of the placement-list tests: the truth of each
// written part, random values and their texts, columns laid out as a
// fixed-column writer does, what a list's note names, and the check that
// every part comes out exact or named and nothing else is placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/pnp/PickAndPlaceClass.h"
#include "app/writers/PickAndPlaceList.h"

namespace mivra::test {

constexpr double kInchPerMm = 0.03937007874015748;

// One component as the generator wrote it.
struct TruePart {
    std::string designator;
    char side = 'T';      // 0: the row leaves its side blank
    double x = 0, y = 0;  // inches, Y as in the file
    double rotation = 0;
    bool noRotation = false;   // the row leaves its rotation blank
    std::string place;         // "line N", or "PART row N" in a workbook
    bool mustBeNamed = false;  // a row no reader may place
};

struct GeneratedList {
    std::string text;
    std::vector<TruePart> parts;
};

// What a list's note (or refusal) names, by the places it gives: the rows
// left out, and the rows placed on top without a side or at 0 degrees
// without a rotation.
struct NotedPlaces {
    std::set<std::string> leftOut, noSide, noRotation;
    bool cut = false;  // a part of the note ends in "..."
};

inline NotedPlaces ParseNote(const std::string& note) {
    NotedPlaces noted;
    static const std::regex kPlaces(R"(((?:\S+\.xml )?)(line|row)s? (\d+(?:, \d+)*))");
    static const std::regex kNumber(R"(\d+)");
    size_t begin = 0;
    while (begin < note.size()) {
        size_t end = note.find("; ", begin);
        if (end == std::string::npos) end = note.size();
        const std::string segment = note.substr(begin, end - begin);
        std::set<std::string>& into = segment.find("without a side") != std::string::npos       ? noted.noSide
                                      : segment.find("without a rotation") != std::string::npos ? noted.noRotation
                                                                                                : noted.leftOut;
        for (auto m = std::sregex_iterator(segment.begin(), segment.end(), kPlaces); m != std::sregex_iterator(); ++m) {
            const std::string numbers = (*m)[3];
            for (auto n = std::sregex_iterator(numbers.begin(), numbers.end(), kNumber); n != std::sregex_iterator();
                 ++n)
                into.insert((*m)[1].str() + (*m)[2].str() + " " + n->str());
        }
        noted.cut = noted.cut || segment.find("...") != std::string::npos;
        begin = end + 2;
    }
    return noted;
}

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& values) {
        return values[size_t(Uniform(0, int(values.size()) - 1))];
    }

    // A number with up to four decimals, and its text.
    double Number(double limit, std::string& text) {
        const int decimals = Uniform(0, 4);
        const double scale = std::pow(10.0, decimals);
        const double value = std::round(std::uniform_real_distribution<double>(-limit, limit)(random_) * scale) / scale;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        text = buffer;
        return std::stod(text);
    }

    std::string Designator(std::set<std::string>& used) {
        static const std::vector<std::string> kPrefixes = {"R", "C", "U", "L", "D", "TP", "Q", "J"};
        for (;;) {
            std::string name = Pick(kPrefixes) + std::to_string(Uniform(1, 999));
            if (used.insert(name).second) return name;
        }
    }

    std::string Footprint() {
        static const std::vector<std::string> kFootprints = {"0805",
                                                             "0603",
                                                             "SOT-23",
                                                             "SOIC-16",
                                                             "RESISTOR_SMD_0805_2012Metric",
                                                             "SOT 23",
                                                             "0805 SMD",
                                                             "QFN-32 5x5",
                                                             "BOHR-3.0",
                                                             "TO-220 Vertical 3 pins",
                                                             "SOT-23_MOS_REFL",
                                                             "C_0603_1608Metric_Pad1.08x0.95mm_HandSolder"};
        return Pick(kFootprints);
    }

    std::string Comment() {
        static const std::vector<std::string> kComments = {"10k",   "22k 5%",    "100n 50V", "LM324",   "",
                                                           "1K 1%", "4.7uF X7R", "DNP",      "BC847 B", "Test Point"};
        return Pick(kComments);
    }

    std::mt19937& engine() { return random_; }

private:
    std::mt19937 random_;
};

// Writes the cells of one line as a fixed-column writer does: each column
// at its place (width columns wide, numbers right-aligned where asked), a
// value that does not fit pushing the ones after it.
inline std::string LayOut(const std::vector<size_t>& widths, const std::vector<bool>& rightAligned,
                          const std::vector<std::string>& cells) {
    std::string line;
    size_t start = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        const std::string& cell = cells[k];
        if (!cell.empty()) {
            const size_t earliest = line.empty() ? 0 : line.size() + 1;
            size_t at = rightAligned[k] && cell.size() < widths[k] ? start + widths[k] - 1 - cell.size() : start;
            at = std::max(at, earliest);
            line.resize(at, ' ');
            line += cell;
        }
        start += widths[k];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Every part exact or named; nothing else placed.  A list its generator
// expects refused (refusal not empty) must be refused with that text.
// Adds the rows named that a reader could have placed to doubted.
inline void CheckParts(const TPickAndPlaceClass& list, const std::vector<TruePart>& parts, const std::string& reader,
                       int& doubted, const std::string& refusal = "") {
    if (!refusal.empty()) {
        EXPECT_FALSE(list.HasComponents()) << "a list to be refused is read";
        EXPECT_EQ(list.ErrorText, refusal);
        return;
    }
    const std::string& note = list.HasComponents() ? list.Note : list.ErrorText;
    const NotedPlaces noted = ParseNote(note);
    ASSERT_FALSE(noted.cut) << "more rows named than the note shows: " << note;
    if (list.HasComponents()) {
        EXPECT_EQ(list.ReaderName, reader);
    }
    std::map<std::string, const PNP_COMPONENT_STRUCT*> placed;
    for (const PNP_COMPONENT_STRUCT& record : list.Items) placed[record.Designator] = &record;
    size_t expected = 0;
    for (const TruePart& part : parts) {
        SCOPED_TRACE(part.designator + " " + part.place + "\nnote: " + note);
        const auto found = placed.find(part.designator);
        if (noted.leftOut.count(part.place)) {
            EXPECT_EQ(found, placed.end()) << "a row named as left out is placed";
            doubted += part.mustBeNamed ? 0 : 1;
            continue;
        }
        EXPECT_FALSE(part.mustBeNamed) << "a row no reader may place is not named";
        ASSERT_NE(found, placed.end()) << "neither placed nor named";
        ++expected;
        const PNP_COMPONENT_STRUCT& r = *found->second;
        EXPECT_EQ(r.Layer, part.side ? part.side : 'T');
        EXPECT_EQ(noted.noSide.count(part.place), part.side ? 0u : 1u) << "a blank side is named, no other";
        EXPECT_NEAR(r.Rotation, part.noRotation ? 0 : part.rotation, 1e-9);
        EXPECT_EQ(noted.noRotation.count(part.place), part.noRotation ? 1u : 0u) << "a blank rotation is named";
        double x = 0, y = 0;
        ASSERT_TRUE(SelectComponentPosition(r, list.FoundColumns, x, y));
        EXPECT_NEAR(x, part.x, 1e-9 * std::max(1.0, std::fabs(part.x)));
        EXPECT_NEAR(-y, part.y, 1e-9 * std::max(1.0, std::fabs(part.y)));
    }
    EXPECT_EQ(list.Items.size(), expected) << "rows placed that the file does not hold";
}

}  // namespace mivra::test
