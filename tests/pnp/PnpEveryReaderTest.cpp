// Placement lists over every reader, written by generators that know each
// part: delimited lists (commas, semicolons with decimal commas, tabs;
// padded to aligned columns, quoted), fixed-column lists (aligned, pushed,
// with columns that place nothing), KiCad position files, and workbooks
// (merged side cells, numbers shown as dates, placements on several sheets).
// The unit is stated by a units line, by the column words or by the values.
// Each part comes out exact, or its row is named (a workbook the reader
// refuses names the cell); a blank side or rotation is placed on top at 0
// degrees and named; nothing is misplaced.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/pnp/PickAndPlaceClass.h"
#include "tests/pnp/PnpListGenerator.h"
#include "tests/pnp/PnpTestFiles.h"
#include "tests/xlsx/XlsxTestFiles.h"

namespace pnp_every_reader {
namespace {

using namespace mivra::test;

// A unit and how lists state it.
struct ListUnit {
    double toInch;
    double limit;  // of generated positions, in the unit
    std::vector<std::string> lines;
    std::vector<std::string> marks;      // after a column word
    std::vector<std::string> suffixes;   // after a value in a text list
    std::vector<std::string> cellUnits;  // after a value in a workbook cell
};

const std::vector<ListUnit> kUnits = {
    {kInchPerMm,
     250,
     {"Units used: mm", "Units: MM", "## Unit = mm, Angle = deg.", "Units = millimeters"},
     {"(mm)", " (mm)", "[mm]", " [ mm ]", "( mm )"},
     {"mm", " mm", "MM"},
     {"mm", " mm", " MM"}},
    {0.001,
     9000,
     {"Units used: mil", "Units: MIL", "UUNITS = MILS", "Unit: thou"},
     {"(mil)", " (mils)", "[mil]", " [ MIL ]"},
     {"mil", " mils", "MIL"},
     {"mil", " mils", "MIL"}},
    {1,
     10,
     {"Units: Inches", "UUNITS = INCHES", "Units used: in"},
     {"(in)", " (inch)", "[inches]", " [ in ]"},
     {"in", " inch"},
     {"in", " inches", "\""}},
};

enum class UnitStyle { Line, Words, Values };

UnitStyle PickStyle(Generator& g) {
    return static_cast<UnitStyle>(g.Uniform(0, 2));
}

enum class Field { Designator, Footprint, X, Y, Side, Rotation, Comment, Height };

bool IsLength(Field field) {
    return field == Field::X || field == Field::Y || field == Field::Height;
}

// The header words of the position columns: the middle or the reference
// point, some spelled only with a unit mark.
struct PositionWords {
    std::string x, y;
    bool needsMark;
};

const std::vector<PositionWords> kDelimitedPositions = {{"Mid X", "Mid Y", false},
                                                        {"X", "Y", false},
                                                        {"Ref X", "Ref Y", false},
                                                        {"PosX", "PosY", false},
                                                        {"Center-X", "Center-Y", true}};
const std::vector<PositionWords> kFixedPositions = {{"Mid X", "Mid Y", false},
                                                    {"Ref X", "Ref Y", false},
                                                    {"PosX", "PosY", false},
                                                    {"Center-X", "Center-Y", true},
                                                    {"X", "Y", true}};

// The columns of a generated list: their fields and header words, the unit
// and how it is stated.
struct ListLayout {
    std::vector<Field> fields;
    std::vector<std::string> words;
    const ListUnit* unit = nullptr;
    UnitStyle style = UnitStyle::Line;
    std::string mark;  // the unit mark of the length columns' words
};

ListLayout PickLayout(Generator& g, const std::vector<PositionWords>& positions, bool designatorFirst) {
    ListLayout layout;
    layout.unit = &kUnits[size_t(g.Uniform(0, int(kUnits.size()) - 1))];
    layout.style = PickStyle(g);
    const PositionWords* words = &g.Pick(positions);
    while (words->needsMark && layout.style != UnitStyle::Words) words = &g.Pick(positions);
    if (layout.style == UnitStyle::Words) layout.mark = g.Pick(layout.unit->marks);
    layout.fields = {Field::Designator, Field::Footprint, Field::X,      Field::Y,
                     Field::Side,       Field::Rotation,  Field::Comment};
    if (g.Chance(0.4)) layout.fields.push_back(Field::Height);
    std::shuffle(layout.fields.begin() + (designatorFirst ? 1 : 0), layout.fields.end(), g.engine());
    for (const Field field : layout.fields) {
        switch (field) {
            case Field::Designator:
                layout.words.push_back("Designator");
                break;
            case Field::Footprint:
                layout.words.push_back(g.Pick(std::vector<std::string>{"Footprint", "Package"}));
                break;
            case Field::X:
                layout.words.push_back(words->x + layout.mark);
                break;
            case Field::Y:
                layout.words.push_back(words->y + layout.mark);
                break;
            case Field::Side:
                layout.words.push_back(g.Pick(std::vector<std::string>{"Layer", "Side", "TB"}));
                break;
            case Field::Rotation:
                layout.words.push_back(g.Pick(std::vector<std::string>{"Rotation", "Rot", "Angle", "Rotation (deg)"}));
                break;
            case Field::Comment:
                layout.words.push_back(g.Pick(std::vector<std::string>{"Comment", "Value"}));
                break;
            case Field::Height:
                layout.words.push_back("Height" + layout.mark);
                break;
        }
    }
    return layout;
}

// How many rows of a list may still leave their side or rotation blank, or
// hold a side no list writes (a few, so that the note names every one).
struct Oddities {
    int blankSides = 0, blankRotations = 0, foreignSides = 0;
};
constexpr Oddities kTextListOddities{3, 3, 2};

// One generated row: the part and the texts of its cells (without units
// or decimal commas: those the writer adds).
struct GeneratedRow {
    TruePart part;
    std::vector<std::string> cells;
};

GeneratedRow MakeRow(Generator& g, const ListLayout& layout, std::set<std::string>& used, Oddities& odd,
                     const std::string& comment) {
    GeneratedRow row;
    TruePart& part = row.part;
    part.designator = g.Designator(used);
    std::string xText, yText, heightText;
    part.x = g.Number(layout.unit->limit, xText) * layout.unit->toInch;
    part.y = g.Number(layout.unit->limit, yText) * layout.unit->toInch;
    g.Number(layout.unit->limit / 50, heightText);
    part.side = g.Chance(0.5) ? 'T' : 'B';
    static const std::vector<double> kRotations = {0, 90, 180, 270, 45, 12.5, 359.99, -90};
    part.rotation = g.Pick(kRotations);
    char rotation[32];
    std::snprintf(rotation, sizeof rotation, g.Chance(0.5) ? "%.2f" : "%g", part.rotation);
    static const std::vector<std::vector<std::string>> kSides = {
        {"Top", "Bottom"}, {"T", "B"}, {"TopLayer", "BottomLayer"}, {"top", "bottom"}, {"F.Cu", "B.Cu"}};
    const std::vector<std::string>& sides = kSides[size_t(g.Uniform(0, int(kSides.size()) - 1))];
    std::string side = sides[part.side == 'T' ? 0 : 1];
    if (odd.blankSides > 0 && g.Chance(0.06)) {
        --odd.blankSides;
        part.side = 0;
        side.clear();
    } else if (odd.foreignSides > 0 && g.Chance(0.04)) {
        --odd.foreignSides;
        part.mustBeNamed = true;
        side = g.Pick(std::vector<std::string>{"Inner", "L2", "Both", "Mid"});
    }
    std::string rotationText = rotation;
    if (odd.blankRotations > 0 && g.Chance(0.06)) {
        --odd.blankRotations;
        part.noRotation = true;
        rotationText.clear();
    }
    for (const Field field : layout.fields) {
        switch (field) {
            case Field::Designator:
                row.cells.push_back(part.designator);
                break;
            case Field::Footprint:
                row.cells.push_back(g.Footprint());
                break;
            case Field::X:
                row.cells.push_back(xText);
                break;
            case Field::Y:
                row.cells.push_back(yText);
                break;
            case Field::Side:
                row.cells.push_back(side);
                break;
            case Field::Rotation:
                row.cells.push_back(rotationText);
                break;
            case Field::Comment:
                row.cells.push_back(comment);
                break;
            case Field::Height:
                row.cells.push_back(heightText);
                break;
        }
    }
    return row;
}

// The text of a length cell as a list writes it: its unit where the values
// carry it, a decimal comma where the list writes them.
std::string LengthText(const std::string& number, const std::string& suffix, bool decimalComma) {
    std::string text = number + suffix;
    if (decimalComma) std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// ---- delimited lists ----

GeneratedList DelimitedList(Generator& g) {
    const char separator = g.Pick(std::vector<char>{',', ';', '\t'});
    const ListLayout layout = PickLayout(g, kDelimitedPositions, false);
    const bool quoted = g.Chance(0.25), padded = g.Chance(0.5);
    GeneratedList list;
    std::vector<std::vector<std::string>> table = {layout.words};
    std::set<std::string> used;
    Oddities odd = kTextListOddities;
    const int rows = g.Uniform(3, 12);
    const std::string suffix = layout.style == UnitStyle::Values ? g.Pick(layout.unit->suffixes) : "";
    for (int r = 0; r < rows; ++r) {
        GeneratedRow row = MakeRow(g, layout, used, odd, g.Comment());
        for (size_t k = 0; k < layout.fields.size(); ++k) {
            const bool length = IsLength(layout.fields[k]);
            if (length) row.cells[k] = LengthText(row.cells[k], suffix, separator == ';');
            if (layout.fields[k] == Field::Rotation && separator == ';')
                std::replace(row.cells[k].begin(), row.cells[k].end(), '.', ',');
        }
        table.push_back(row.cells);
        list.parts.push_back(row.part);
    }
    // Padded: every field blank-filled to its column's width, numbers to the
    // right, texts to the left, before the separator or after it.
    std::vector<size_t> widths(layout.fields.size(), 0);
    for (const auto& cells : table)
        for (size_t k = 0; k < cells.size(); ++k) widths[k] = std::max(widths[k], cells[k].size() + (quoted ? 2 : 0));
    std::vector<std::string> lines;
    if (layout.style == UnitStyle::Line) lines.push_back(g.Pick(layout.unit->lines));
    for (size_t r = 0; r < table.size(); ++r) {
        std::string line;
        for (size_t k = 0; k < table[r].size(); ++k) {
            std::string field = quoted ? "\"" + table[r][k] + "\"" : table[r][k];
            if (padded) {
                const std::string fill(widths[k] + 1 - field.size(), ' ');
                field = r > 0 && (IsLength(layout.fields[k]) || layout.fields[k] == Field::Rotation) ? fill + field
                                                                                                     : field + fill;
            }
            line += (k ? std::string(1, separator) + (padded && separator == '\t' ? " " : "") : "") + field;
        }
        lines.push_back(line);
        if (r > 0) list.parts[r - 1].place = "line " + std::to_string(lines.size());
    }
    for (const std::string& line : lines) list.text += line + (g.Chance(0.5) ? "\r\n" : "\n");
    return list;
}

// ---- fixed-column lists ----

GeneratedList FixedColumnList(Generator& g) {
    const ListLayout layout = PickLayout(g, kFixedPositions, true);
    std::vector<size_t> widths;
    std::vector<bool> right;
    const bool rightNumbers = g.Chance(0.5);
    for (size_t k = 0; k < layout.fields.size(); ++k) {
        const bool number = IsLength(layout.fields[k]) || layout.fields[k] == Field::Rotation;
        widths.push_back(layout.words[k].size() + size_t(g.Uniform(1, 8)) + (number ? 6 : 2));
        right.push_back(number && rightNumbers);
    }
    const std::string suffix = layout.style == UnitStyle::Values ? g.Pick(layout.unit->suffixes) : "";
    GeneratedList list;
    std::vector<std::string> lines;
    if (layout.style == UnitStyle::Line) lines.push_back(g.Pick(layout.unit->lines));
    lines.push_back(LayOut(widths, right, layout.words));
    std::set<std::string> used;
    Oddities odd = kTextListOddities;
    // A comment that ends in a side word ("BC847 B") right before a blank
    // side column reads as that side; such lists are not generated.
    std::string comment;
    const int rows = g.Uniform(3, 12);
    for (int r = 0; r < rows; ++r) {
        do comment = g.Comment();
        while (comment == "BC847 B");
        GeneratedRow row = MakeRow(g, layout, used, odd, comment);
        for (size_t k = 0; k < layout.fields.size(); ++k)
            if (IsLength(layout.fields[k])) row.cells[k] = LengthText(row.cells[k], suffix, false);
        lines.push_back(LayOut(widths, right, row.cells));
        row.part.place = "line " + std::to_string(lines.size());
        list.parts.push_back(row.part);
    }
    for (const std::string& line : lines) list.text += line + "\n";
    return list;
}

// ---- KiCad position files ----

GeneratedList KicadList(Generator& g) {
    const bool mm = g.Chance(0.6);
    const double toInch = mm ? kInchPerMm : 1;
    GeneratedList list;
    std::vector<std::string> lines = {
        g.Chance(0.5) ? "### Printed by KiCad version 7.0.1" : "### Printed by Pcbnew version 6.0.11",
        std::string("## Unit = ") + (mm ? "mm" : "inch") + ", Angle = deg.", "## Side : All",
        "# Ref     Val       Package        PosX       PosY       Rot  Side"};
    const std::vector<size_t> widths = {10, 10, 15, 11, 11, 9, 6};
    const std::vector<bool> right = {false, false, false, true, true, true, false};
    std::set<std::string> used;
    const int rows = g.Uniform(3, 12);
    for (int r = 0; r < rows; ++r) {
        TruePart part;
        part.designator = g.Designator(used);
        std::string x, y;
        part.x = g.Number(mm ? 250 : 10, x) * toInch;
        part.y = g.Number(mm ? 250 : 10, y) * toInch;
        part.side = g.Chance(0.5) ? 'T' : 'B';
        part.rotation = g.Pick(std::vector<double>{0, 90, 180, -90, 45});
        char rotation[32];
        std::snprintf(rotation, sizeof rotation, "%.4f", part.rotation);
        lines.push_back(LayOut(widths, right,
                               {part.designator, g.Pick(std::vector<std::string>{"10k", "100nF", "LM324", "DNP"}),
                                g.Pick(std::vector<std::string>{"R_0603", "C_0805_2012Metric", "SOT-23", "QFN-32"}), x,
                                y, rotation, part.side == 'T' ? "top" : "bottom"}));
        part.place = "line " + std::to_string(lines.size());
        list.parts.push_back(part);
    }
    lines.push_back("## End");
    for (const std::string& line : lines) list.text += line + "\n";
    return list;
}

// ---- workbooks ----

struct GeneratedWorkbook {
    std::vector<WorkbookSheet> sheets;
    std::vector<TruePart> parts;
    std::string refusal;  // the reader's refusal, naming a cell; "" when read
};

GeneratedWorkbook Workbook(Generator& g) {
    ListLayout layout = PickLayout(g, kDelimitedPositions, false);
    // Placements on one sheet, or per side on sheets named after their side,
    // with or without a side column.
    const bool perSide = g.Chance(0.4);
    const bool sideColumn = !perSide || g.Chance(0.5);
    size_t sideAt = size_t(std::find(layout.fields.begin(), layout.fields.end(), Field::Side) - layout.fields.begin());
    if (!sideColumn) {
        layout.fields.erase(layout.fields.begin() + std::ptrdiff_t(sideAt));
        layout.words.erase(layout.words.begin() + std::ptrdiff_t(sideAt));
        sideAt = layout.fields.size();
    }
    const std::string unitWord = g.Pick(layout.unit->cellUnits);
    std::vector<std::pair<std::string, char>> sheets = {{"Placement", 0}};
    if (perSide)
        sheets = {{g.Pick(std::vector<std::string>{"Top", "TOP Side", "Top Layer"}), 'T'},
                  {g.Pick(std::vector<std::string>{"Bottom", "Bot", "Bottom Side"}), 'B'}};
    // One number shown as a date now and then: the workbook is refused,
    // naming that cell.
    const bool date = g.Chance(0.15);
    GeneratedWorkbook book;
    std::set<std::string> used;
    // A blank side where no sheet names one; no blank rotation (a workbook
    // with one is refused, naming the cell) and no foreign side word.
    Oddities odd{perSide ? 0 : 3, 0, 0};
    for (size_t s = 0; s < sheets.size(); ++s) {
        const std::string part = "xl/worksheets/sheet" + std::to_string(s + 1) + ".xml";
        std::vector<std::vector<std::string>> rows;
        if (layout.style == UnitStyle::Line) {
            std::string line = g.Pick(layout.unit->lines);
            line.erase(0, line.find_first_not_of("# "));
            const size_t colon = line.find_first_of(":=");
            if (g.Chance(0.5))
                rows.push_back({line});
            else
                rows.push_back({line.substr(0, colon + 1), line.substr(colon + 1)});
        }
        rows.push_back(layout.words);
        const size_t first = rows.size();
        const size_t partsBefore = book.parts.size();
        const int count = g.Uniform(2, 10);
        for (int r = 0; r < count; ++r) {
            GeneratedRow row = MakeRow(g, layout, used, odd, g.Comment());
            if (perSide) {
                row.part.side = sheets[s].second;
                if (sideColumn) row.cells[sideAt] = g.Chance(0.5) ? "" : (row.part.side == 'T' ? "Top" : "B");
            }
            for (size_t k = 0; k < layout.fields.size(); ++k) {
                if (!IsLength(layout.fields[k]) && layout.fields[k] != Field::Rotation) continue;
                if (layout.style == UnitStyle::Values && IsLength(layout.fields[k]))
                    row.cells[k] += g.Chance(0.5) ? unitWord : " " + unitWord;
                else
                    row.cells[k] = "#" + row.cells[k];
            }
            row.part.place = part + " row " + std::to_string(rows.size() + 1);
            rows.push_back(row.cells);
            book.parts.push_back(row.part);
        }
        auto sideOf = [&](size_t r) { return book.parts[partsBefore + r - first].side; };
        // Runs of rows on one side share one merged side cell.
        std::vector<std::string> merges;
        if (sideColumn && !perSide && g.Chance(0.6)) {
            for (size_t r = first; r < rows.size();) {
                size_t end = r + 1;
                while (end < rows.size() && sideOf(r) != 0 && sideOf(end) == sideOf(r)) ++end;
                if (end - r > 1) {
                    for (size_t k = r + 1; k < end; ++k) rows[k][sideAt].clear();
                    const std::string column = ColumnName(sideAt);
                    merges.push_back(column + std::to_string(r + 1) + ":" + column + std::to_string(end));
                }
                r = end;
            }
        }
        if (date && s + 1 == sheets.size()) {
            const size_t r = first + size_t(g.Uniform(0, count - 1));
            std::vector<size_t> numbers;
            for (size_t k = 0; k < rows[r].size(); ++k)
                if (!rows[r][k].empty() && rows[r][k][0] == '#') numbers.push_back(k);
            const size_t column = g.Pick(numbers);
            rows[r][column][0] = '%';
            book.refusal = part + " row " + std::to_string(r + 1) + ", column " + std::to_string(column + 1) +
                           ": Number shown as a date or time in an imported field";
        }
        std::string data;
        for (size_t r = 0; r < rows.size(); ++r) data += RowXml(uint32_t(r + 1), rows[r]);
        book.sheets.push_back({sheets[s].first, WorksheetXml(data, merges)});
    }
    return book;
}

template <typename Generate>
void CheckTextLists(unsigned seedBase, int lists, const std::string& reader, Generate generate, int& doubted,
                    int& rows) {
    TestEnvironment environment;
    for (int seed = 0; seed < lists; ++seed) {
        Generator g(seedBase + unsigned(seed));
        const GeneratedList generated = generate(g);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + generated.text);
        const auto list = LoadList(WriteListFile(environment, "list.txt", generated.text));
        CheckParts(*list, generated.parts, reader, doubted);
        if (testing::Test::HasFatalFailure()) return;
        rows += int(generated.parts.size());
    }
}

TEST(PnpEveryReader, DelimitedListsPaddedQuotedAndTabbedGiveEveryPartExactOrNamed) {
    int doubted = 0, rows = 0;
    CheckTextLists(300000u, 250, "delimited", DelimitedList, doubted, rows);
    EXPECT_EQ(doubted, 0) << "every well-formed delimited row is read";
}

TEST(PnpEveryReader, FixedColumnListsGiveEveryPartExactOrNamed) {
    int doubted = 0, rows = 0;
    CheckTextLists(400000u, 300, "fixed", FixedColumnList, doubted, rows);
    // A reader that named every row would pass the checks above: a row
    // that a person reads without doubt is read.
    EXPECT_LT(doubted * 50, rows) << doubted << " of " << rows << " rows named";
}

TEST(PnpEveryReader, KicadPositionFilesGiveEveryPartExactly) {
    int doubted = 0, rows = 0;
    CheckTextLists(500000u, 60, "kicad", KicadList, doubted, rows);
    EXPECT_EQ(doubted, 0);
}

TEST(PnpEveryReader, WorkbooksGiveEveryPartExactOrNameTheCellTheyRefuse) {
    TestEnvironment environment;
    int doubted = 0, refused = 0, merged = 0, perSide = 0;
    for (int seed = 0; seed < 120; ++seed) {
        Generator g(600000u + unsigned(seed));
        const GeneratedWorkbook book = Workbook(g);
        std::string trace = "seed " + std::to_string(seed);
        for (const WorkbookSheet& sheet : book.sheets) trace += "\n" + sheet.name + ": " + sheet.xml;
        SCOPED_TRACE(trace);
        SetPnpMessageBox([](const std::string&, const std::string&) {});
        const auto list = LoadList(WriteWorkbook(environment, "list.xlsx", book.sheets, "", kDateStyles));
        SetPnpMessageBox(nullptr);
        CheckParts(*list, book.parts, "xlsx", doubted, book.refusal);
        if (HasFatalFailure()) return;
        refused += !book.refusal.empty();
        perSide += book.sheets.size() > 1;
        merged += book.sheets[0].xml.find("mergeCell ") != std::string::npos;
    }
    EXPECT_EQ(doubted, 0);
    // The generator reaches each kind of workbook.
    EXPECT_GT(refused, 5);
    EXPECT_GT(perSide, 20);
    EXPECT_GT(merged, 10);
}

}  // namespace
}  // namespace pnp_every_reader
