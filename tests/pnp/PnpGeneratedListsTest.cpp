// Pick-and-place lists written by a generator that knows every row's truth:
// fixed-column lists aligned and pushed by long values, with blanks in
// footprints and comments; delimited lists with each separator, units,
// sides, quotes and rows no reader can place.  Each component must come out
// with its designator, side, X, Y and rotation exact, or its row must be
// named in the list's note; no row may be placed that the file does not
// place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/pnp/PickAndPlaceClass.h"
#include "tests/pnp/PnpTestFiles.h"

namespace {

using mivra::test::LoadList;
using mivra::test::TestEnvironment;
using mivra::test::WriteListFile;

constexpr double kInchPerMm = 0.03937007874015748;

// One component as the generator wrote it.
struct TruePart {
    std::string designator;
    char side = 'T';
    double x = 0, y = 0;  // inches, Y as in the file
    double rotation = 0;
    size_t line = 0;
    bool mustBeNamed = false;  // a row no reader may place
};

struct GeneratedList {
    std::string text;
    std::vector<TruePart> parts;
};

// The line numbers a note names: "line N" and "lines N, M".
std::set<size_t> NamedLines(const std::string& note) {
    std::set<size_t> lines;
    for (size_t at = note.find("line"); at != std::string::npos; at = note.find("line", at + 1)) {
        size_t i = at + 4;
        const bool many = i < note.size() && note[i] == 's';
        if (many) ++i;
        if (i >= note.size() || note[i] != ' ') continue;
        ++i;
        while (i < note.size() && std::isdigit(static_cast<unsigned char>(note[i]))) {
            size_t value = 0;
            while (i < note.size() && std::isdigit(static_cast<unsigned char>(note[i])))
                value = value * 10 + size_t(note[i++] - '0');
            lines.insert(value);
            if (!many || note.compare(i, 2, ", ") != 0) break;
            i += 2;
        }
    }
    return lines;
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

// ---- fixed-column lists ----

enum class Field { Designator, Footprint, X, Y, Side, Rotation, Comment };

struct FixedColumn {
    Field field;
    std::string word;
    size_t width;
    bool rightAligned;
};

// Writes the cells of one line as a fixed-column writer does: each column
// at its place, a value that does not fit pushing the ones after it.
std::string LayOut(const std::vector<FixedColumn>& columns, const std::vector<std::string>& cells) {
    std::string line;
    size_t start = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        const std::string& cell = cells[k];
        if (!cell.empty()) {
            const size_t earliest = line.empty() ? 0 : line.size() + 1;
            size_t at = columns[k].rightAligned && cell.size() < columns[k].width
                            ? start + columns[k].width - 1 - cell.size()
                            : start;
            at = std::max(at, earliest);
            line.resize(at, ' ');
            line += cell;
        }
        start += columns[k].width;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

GeneratedList FixedColumnList(Generator& g) {
    std::vector<FixedColumn> columns = {
        {Field::Designator, "Designator", 0, false},
        {Field::Footprint, "Footprint", 0, false},
        {Field::X, "Mid X", 0, false},
        {Field::Y, "Mid Y", 0, false},
        {Field::Side, g.Pick(std::vector<std::string>{"TB", "Layer", "Side"}), 0, false},
        {Field::Rotation, "Rotation", 0, false},
        {Field::Comment, g.Pick(std::vector<std::string>{"Comment", "Value"}), 0, false}};
    std::shuffle(columns.begin() + 1, columns.end(), g.engine());
    const bool rightNumbers = g.Chance(0.5);
    for (FixedColumn& column : columns) {
        const bool number = column.field == Field::X || column.field == Field::Y || column.field == Field::Rotation;
        column.width = column.word.size() + size_t(g.Uniform(1, 8)) + (number ? 6 : 2);
        column.rightAligned = number && rightNumbers;
    }
    // The list's unit: a unit line, or a unit written with every number.
    const int unitStyle = g.Uniform(0, 3);
    const char* unitLines[] = {"Units used: mm", "Units used: mil", "Units: Inches", ""};
    const double toInch[] = {kInchPerMm, 0.001, 1, kInchPerMm};
    const std::string suffix = unitStyle == 3 ? "mm" : "";
    const bool longSides = g.Chance(0.5);

    GeneratedList list;
    std::vector<std::string> lines;
    if (*unitLines[unitStyle]) lines.push_back(unitLines[unitStyle]);
    std::vector<std::string> words;
    for (const FixedColumn& column : columns) words.push_back(column.word);
    lines.push_back(LayOut(columns, words));
    std::set<std::string> used;
    const int rows = g.Uniform(3, 12);
    for (int r = 0; r < rows; ++r) {
        TruePart part;
        part.designator = g.Designator(used);
        std::vector<std::string> cells(columns.size());
        std::string xText, yText;
        part.x = g.Number(unitStyle == 1 ? 9000 : 250, xText) * toInch[unitStyle];
        part.y = g.Number(unitStyle == 1 ? 9000 : 250, yText) * toInch[unitStyle];
        part.side = g.Chance(0.5) ? 'T' : 'B';
        static const std::vector<double> kRotations = {0, 90, 180, 270, 45, 12.5, 359.99};
        part.rotation = g.Pick(kRotations);
        char rotation[32];
        std::snprintf(rotation, sizeof rotation, g.Chance(0.5) ? "%.2f" : "%g", part.rotation);
        const bool unknownSide = g.Chance(0.05);
        for (size_t k = 0; k < columns.size(); ++k) {
            switch (columns[k].field) {
                case Field::Designator:
                    cells[k] = part.designator;
                    break;
                case Field::Footprint:
                    cells[k] = g.Footprint();
                    break;
                case Field::X:
                    cells[k] = xText + suffix;
                    break;
                case Field::Y:
                    cells[k] = yText + suffix;
                    break;
                case Field::Side:
                    cells[k] = unknownSide ? g.Pick(std::vector<std::string>{"Inner", "L2", "Both", "Mid"})
                               : longSides ? (part.side == 'T' ? "Top" : "Bottom")
                                           : std::string(1, part.side);
                    break;
                case Field::Rotation:
                    cells[k] = rotation;
                    break;
                case Field::Comment:
                    cells[k] = g.Comment();
                    break;
            }
        }
        part.mustBeNamed = unknownSide;
        lines.push_back(LayOut(columns, cells));
        part.line = lines.size();
        list.parts.push_back(part);
    }
    for (const std::string& line : lines) list.text += line + "\n";
    return list;
}

// ---- delimited lists ----

GeneratedList DelimitedList(Generator& g) {
    const char separator = g.Pick(std::vector<char>{',', ';', '\t'});
    const int unitStyle = g.Uniform(0, 2);  // mm line, mil line, unit in every number
    const char* unitLines[] = {"Units used: mm", "Units used: mil", ""};
    const double toInch[] = {kInchPerMm, 0.001, kInchPerMm};
    const bool quoted = g.Chance(0.3);
    const bool longSides = g.Chance(0.5);
    auto field = [&](const std::string& text) { return quoted ? "\"" + text + "\"" : text; };
    auto decimal = [&](std::string text) {
        if (separator == ';') std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    std::vector<std::string> header = {"Designator", "Footprint", "Mid X", "Mid Y", "Layer", "Rotation", "Comment"};
    GeneratedList list;
    std::vector<std::string> lines;
    if (*unitLines[unitStyle]) lines.push_back(unitLines[unitStyle]);
    auto join = [&](const std::vector<std::string>& fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? std::string(1, separator) : "") + field(fields[i]);
        return line;
    };
    lines.push_back(join(header));
    std::set<std::string> used;
    const int rows = g.Uniform(3, 12);
    int bad = 0;
    for (int r = 0; r < rows; ++r) {
        TruePart part;
        part.designator = g.Designator(used);
        std::string xText, yText;
        part.x = g.Number(unitStyle == 1 ? 9000 : 250, xText) * toInch[unitStyle];
        part.y = g.Number(unitStyle == 1 ? 9000 : 250, yText) * toInch[unitStyle];
        const std::string suffix = unitStyle == 2 ? g.Pick(std::vector<std::string>{"mm", " mm", "MM"}) : "";
        part.side = g.Chance(0.5) ? 'T' : 'B';
        static const std::vector<double> kRotations = {0, 90, 180, 270, 45.5, 12.25};
        part.rotation = g.Pick(kRotations);
        char rotation[32];
        std::snprintf(rotation, sizeof rotation, "%g", part.rotation);
        std::vector<std::string> fields = {part.designator,
                                           g.Footprint(),
                                           decimal(xText) + suffix,
                                           decimal(yText) + suffix,
                                           longSides ? (part.side == 'T' ? "TopLayer" : "BottomLayer")
                                                     : std::string(part.side == 'T' ? "Top" : "Bottom"),
                                           decimal(rotation),
                                           g.Comment()};
        // Rows no reader may place as they stand: a field that only begins
        // with a number, a number that is no decimal, a side no list writes.
        if (bad < 3 && g.Chance(0.2)) {
            ++bad;
            part.mustBeNamed = true;
            switch (g.Uniform(0, 5)) {
                case 0:
                    fields[2] += "uF";
                    break;
                case 1:
                    fields[3] = "0x10";
                    break;
                case 2:
                    fields[2] = "12.5.3";
                    break;
                case 3:
                    fields[4] = g.Pick(std::vector<std::string>{"Inner", "L2", "2", "Both"});
                    break;
                case 4:
                    fields[5] = "R90";
                    break;
                case 5:
                    fields[3] += "abc";
                    break;
            }
        }
        lines.push_back(join(fields));
        part.line = lines.size();
        list.parts.push_back(part);
    }
    for (const std::string& line : lines) list.text += line + (g.Chance(0.5) ? "\r\n" : "\n");
    return list;
}

// Every part exact or named; nothing else placed.  Adds the rows named
// that a reader could have placed to doubted.
void CheckList(const GeneratedList& generated, const std::string& reader, int seed, int& doubted) {
    TestEnvironment environment;
    const auto list = LoadList(WriteListFile(environment, "list.txt", generated.text));
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + generated.text);
    const std::set<size_t> named = NamedLines(list->HasComponents() ? list->Note : list->ErrorText);
    ASSERT_EQ((list->HasComponents() ? list->Note : list->ErrorText).find("..."), std::string::npos)
        << "more rows named than the note shows";
    if (list->HasComponents()) {
        EXPECT_EQ(list->ReaderName, reader);
    }
    std::map<std::string, const PNP_COMPONENT_STRUCT*> placed;
    for (int i = 0; i < list->Count(); ++i) placed[list->Items[size_t(i)].Designator] = &list->Items[size_t(i)];
    size_t expected = 0;
    for (const TruePart& part : generated.parts) {
        SCOPED_TRACE(part.designator + " line " + std::to_string(part.line));
        const auto found = placed.find(part.designator);
        if (named.count(part.line)) {
            EXPECT_EQ(found, placed.end()) << "a named row is placed too";
            doubted += part.mustBeNamed ? 0 : 1;
            continue;
        }
        EXPECT_FALSE(part.mustBeNamed) << "a row no reader may place is not named";
        ASSERT_NE(found, placed.end()) << "neither placed nor named\nnote: " << list->Note;
        ++expected;
        const PNP_COMPONENT_STRUCT& r = *found->second;
        EXPECT_EQ(r.Layer, part.side);
        EXPECT_NEAR(r.MidX, part.x, 1e-9 * std::max(1.0, std::fabs(part.x)));
        EXPECT_NEAR(-r.MidY, part.y, 1e-9 * std::max(1.0, std::fabs(part.y)));
        EXPECT_NEAR(r.Rotation, part.rotation, 1e-9);
    }
    EXPECT_EQ(size_t(list->Count()), expected) << "rows placed that the file does not hold";
}

TEST(PnpGeneratedLists, FixedColumnRowsAreExactOrNamed) {
    int doubted = 0, rows = 0;
    for (int seed = 0; seed < 600; ++seed) {
        Generator generator(static_cast<unsigned>(seed));
        const GeneratedList list = FixedColumnList(generator);
        CheckList(list, "fixed", seed, doubted);
        if (HasFatalFailure()) return;
        rows += int(list.parts.size());
    }
    // A reader that named every row would pass the checks above: a row
    // that a person reads without doubt is read.
    EXPECT_LT(doubted * 50, rows) << doubted << " of " << rows << " rows named";
}

TEST(PnpGeneratedLists, DelimitedRowsAreExactOrNamed) {
    int doubted = 0;
    for (int seed = 0; seed < 600; ++seed) {
        Generator generator(static_cast<unsigned>(seed) + 100000u);
        CheckList(DelimitedList(generator), "delimited", seed, doubted);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(doubted, 0) << "every well-formed delimited row is read";
}

}  // namespace
