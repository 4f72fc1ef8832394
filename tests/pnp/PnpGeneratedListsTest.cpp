// Pick-and-place lists written by a generator that knows every row's truth:
// fixed-column lists aligned and pushed by long values, with blanks in
// footprints and comments; delimited lists with each separator, units,
// sides, quotes and rows no reader can place.  Each component must come out
// with its designator, side, X, Y and rotation exact, or its row must be
// named in the list's note; no row may be placed that the file does not
// place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/pnp/PickAndPlaceClass.h"
#include "tests/pnp/PnpListGenerator.h"
#include "tests/pnp/PnpTestFiles.h"

namespace {

using namespace mivra::test;

// ---- fixed-column lists ----

enum class Field { Designator, Footprint, X, Y, Side, Rotation, Comment };

// The heading and the cells of a column share its width and alignment. The width starts at 0 in
// the table and is set once the columns have been shuffled.
struct FixedColumn {
    Field field;
    std::string word;
    size_t width;
    bool rightAligned;
};

// Splits the columns into the parallel vectors that the shared function takes. The call must be
// qualified: here the plain name finds only this two-argument function, which hides the other one.
std::string LayOut(const std::vector<FixedColumn>& columns, const std::vector<std::string>& cells) {
    std::vector<size_t> widths;
    std::vector<bool> right;
    for (const FixedColumn& column : columns) {
        widths.push_back(column.width);
        right.push_back(column.rightAligned);
    }
    return mivra::test::LayOut(widths, right, cells);
}

// Every choice is drawn from g, so a seed fixes the whole list. Adding, removing or reordering a
// draw changes everything that follows it, and a seed noted from an earlier failure then gives
// another list.
GeneratedList FixedColumnList(Generator& g) {
    std::vector<FixedColumn> columns = {
        {Field::Designator, "Designator", 0, false},
        {Field::Footprint, "Footprint", 0, false},
        {Field::X, "Mid X", 0, false},
        {Field::Y, "Mid Y", 0, false},
        {Field::Side, g.Pick(std::vector<std::string>{"TB", "Layer", "Side"}), 0, false},
        {Field::Rotation, "Rotation", 0, false},
        {Field::Comment, g.Pick(std::vector<std::string>{"Comment", "Value"}), 0, false}};
    // Starts at the second column: Designator stays first while the other six take any order.
    std::shuffle(columns.begin() + 1, columns.end(), g.engine());
    const bool rightNumbers = g.Chance(0.5);
    for (FixedColumn& column : columns) {
        const bool number = column.field == Field::X || column.field == Field::Y || column.field == Field::Rotation;
        // Room for the heading plus a random gap, with more for numbers: "Mid X" gets 5 + 1..8 +
        // 6, so 12 to 19 characters. Cell lengths are not considered, which is how a long value
        // comes to push the ones after it.
        column.width = column.word.size() + size_t(g.Uniform(1, 8)) + (number ? 6 : 2);
        column.rightAligned = number && rightNumbers;
    }
    // The list's unit: a unit line, or a unit written with every number.
    const int unitStyle = g.Uniform(0, 3);
    const char* unitLines[] = {"Units used: mm", "Units used: mil", "Units: Inches", ""};
    // Indexed by unitStyle like unitLines, so both arrays must keep the same order. The truth is
    // kept in inches: under "Units used: mil" a written 1500 becomes 1.5. The last entry is for
    // lists whose numbers carry "mm" themselves.
    const double toInch[] = {kInchPerMm, 0.001, 1, kInchPerMm};
    const std::string suffix = unitStyle == 3 ? "mm" : "";
    const bool longSides = g.Chance(0.5);

    GeneratedList list;
    std::vector<std::string> lines;
    if (*unitLines[unitStyle]) lines.push_back(unitLines[unitStyle]);
    std::vector<std::string> words;
    for (const FixedColumn& column : columns) words.push_back(column.word);
    lines.push_back(LayOut(columns, words));
    // Lives outside the loop so that each row's call to Designator works with the same set.
    std::set<std::string> used;
    const int rows = g.Uniform(3, 12);
    for (int r = 0; r < rows; ++r) {
        TruePart part;
        part.designator = g.Designator(used);
        std::vector<std::string> cells(columns.size());
        std::string xText, yText;
        // Number returns the value and writes its text into xText. The text goes into the file as
        // it is; only the value kept as truth is scaled. With mils the argument is 9000, which is
        // 9 inches and close to the extent of 250 mm.
        part.x = g.Number(unitStyle == 1 ? 9000 : 250, xText) * toInch[unitStyle];
        part.y = g.Number(unitStyle == 1 ? 9000 : 250, yText) * toInch[unitStyle];
        part.side = g.Chance(0.5) ? 'T' : 'B';
        static const std::vector<double> kRotations = {0, 90, 180, 270, 45, 12.5, 359.99};
        part.rotation = g.Pick(kRotations);
        char rotation[32];
        // No rotation in the table has more than two decimals, so both formats keep the value:
        // 12.5 becomes "12.50" or "12.5", and 359.99 is the same in both.
        std::snprintf(rotation, sizeof rotation, g.Chance(0.5) ? "%.2f" : "%g", part.rotation);
        const bool unknownSide = g.Chance(0.05);
        // Cells are filled by asking each column for its field, so they follow the shuffled order.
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
        // part.side still holds a drawn 'T' or 'B' that the file does not show, so the row must be
        // reported rather than placed.
        part.mustBeNamed = unknownSide;
        lines.push_back(LayOut(columns, cells));
        part.place = "line " + std::to_string(lines.size());
        list.parts.push_back(part);
    }
    for (const std::string& line : lines) list.text += line + "\n";
    return list;
}

// ---- delimited lists ----

GeneratedList DelimitedList(Generator& g) {
    // One separator serves the whole list, and the decimal sign depends on it.
    const char separator = g.Pick(std::vector<char>{',', ';', '\t'});
    const int unitStyle = g.Uniform(0, 2);  // mm line, mil line, unit in every number
    const char* unitLines[] = {"Units used: mm", "Units used: mil", ""};
    const double toInch[] = {kInchPerMm, 0.001, kInchPerMm};
    const bool quoted = g.Chance(0.3);
    const bool longSides = g.Chance(0.5);
    auto field = [&](const std::string& text) { return quoted ? "\"" + text + "\"" : text; };
    // Lists separated by semicolons write decimal commas, so "12.5" becomes "12,5". With a comma
    // as separator the same change would split an unquoted number into two fields.
    auto decimal = [&](std::string text) {
        if (separator == ';') std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    std::vector<std::string> header = {"Designator", "Footprint", "Mid X", "Mid Y", "Layer", "Rotation", "Comment"};
    GeneratedList list;
    std::vector<std::string> lines;
    if (*unitLines[unitStyle]) lines.push_back(unitLines[unitStyle]);
    // Headings and rows both pass through here, so in a quoted list the heading is quoted as well.
    auto join = [&](const std::vector<std::string>& fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? std::string(1, separator) : "") + field(fields[i]);
        return line;
    };
    lines.push_back(join(header));
    std::set<std::string> used;
    const int rows = g.Uniform(3, 12);
    // Caps the spoiled rows at three in each list. Once the cap is reached, the test below stops
    // before it draws another chance.
    int bad = 0;
    for (int r = 0; r < rows; ++r) {
        TruePart part;
        part.designator = g.Designator(used);
        std::string xText, yText;
        part.x = g.Number(unitStyle == 1 ? 9000 : 250, xText) * toInch[unitStyle];
        part.y = g.Number(unitStyle == 1 ? 9000 : 250, yText) * toInch[unitStyle];
        // Drawn once for each row, so X and Y share a spelling while other rows may write "mm", "
        // mm" or "MM".
        const std::string suffix = unitStyle == 2 ? g.Pick(std::vector<std::string>{"mm", " mm", "MM"}) : "";
        part.side = g.Chance(0.5) ? 'T' : 'B';
        static const std::vector<double> kRotations = {0, 90, 180, 270, 45.5, 12.25};
        part.rotation = g.Pick(kRotations);
        char rotation[32];
        std::snprintf(rotation, sizeof rotation, "%g", part.rotation);
        // The order must match header, and the switch below changes fields by index: 2 is X, 3 is
        // Y, 4 the side and 5 the rotation.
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
            // Several of these catch a reader that converts with strtod and ignores what is left
            // over: "12.5uF" and "12.5.3" would both pass as 12.5, and "0x10" as 16. Additions
            // come after any unit, so "10mm" becomes "10mmabc". The true values in part stay as
            // they were; mustBeNamed marks the row as one to report.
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
        part.place = "line " + std::to_string(lines.size());
        list.parts.push_back(part);
    }
    // Line ends are drawn line by line, so one file can mix both kinds. Each still contains one
    // "\n", so the places noted above remain correct.
    for (const std::string& line : lines) list.text += line + (g.Chance(0.5) ? "\r\n" : "\n");
    return list;
}

// The trace is set before CheckParts, so a failure there prints the seed and the complete list,
// enough to repeat the case. doubted is a reference and adds up over all seeds of the calling
// test.
void CheckList(const GeneratedList& generated, const std::string& reader, int seed, int& doubted) {
    TestEnvironment environment;
    const auto list = LoadList(WriteListFile(environment, "list.txt", generated.text));
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + generated.text);
    CheckParts(*list, generated.parts, reader, doubted);
}

TEST(PnpGeneratedLists, FixedColumnRowsAreExactOrNamed) {
    int doubted = 0, rows = 0;
    for (int seed = 0; seed < 600; ++seed) {
        Generator generator(static_cast<unsigned>(seed));
        const GeneratedList list = FixedColumnList(generator);
        CheckList(list, "fixed", seed, doubted);
        // A fatal failure inside CheckList leaves only the function it occurs in. Without this
        // return the loop would go on through the remaining seeds.
        if (HasFatalFailure()) return;
        // The total that the doubted rows are measured against. The limit below is under one row
        // in fifty: of 4500 rows 89 may be doubted, since 89 * 50 = 4450, but not 90.
        rows += int(list.parts.size());
    }
    // A reader that named every row would pass the checks above: a row
    // that a person reads without doubt is read.
    EXPECT_LT(doubted * 50, rows) << doubted << " of " << rows << " rows named";
}

TEST(PnpGeneratedLists, DelimitedRowsAreExactOrNamed) {
    int doubted = 0;
    for (int seed = 0; seed < 600; ++seed) {
        // The offset keeps these seeds apart from the 0 to 599 of the fixed-column test.
        Generator generator(static_cast<unsigned>(seed) + 100000u);
        CheckList(DelimitedList(generator), "delimited", seed, doubted);
        if (HasFatalFailure()) return;
    }
    // No share is allowed here, unlike in fixed columns: separators mark where each field ends, so
    // a long value cannot blur its neighbours.
    EXPECT_EQ(doubted, 0) << "every well-formed delimited row is read";
}

}  // namespace
