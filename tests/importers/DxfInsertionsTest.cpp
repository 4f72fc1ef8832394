// Block insertions of DXF drawings: arrays (column and row counts and
// spacings) and nested blocks placed where ezdxf places them, random block
// structures expanded as the test's own expansion does, and expansions
// beyond the bound or without end (blocks inserting themselves) refused
// with their count or their blocks before anything is copied.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/importers/DxfDrawing.h"
#include "tests/importers/DxfTestText.h"
#include "tests/support/TestEnvironment.h"

namespace dxf_insertions_test {
namespace {

// The placed point of every primitive of model space that is a circle or
// a point, in the model's order.
std::vector<DxfPoint> PlacedPoints(const DXF_CClass& model, DxfKind kind) {
    std::vector<DxfPoint> points;
    for (const DxfEntity& e : model.entities)
        for (const DxfPrimitive& p : e.primitives)
            if (p.kind == kind) points.push_back(DXF_CClass::TransformPoint(p.p, e.placement));
    return points;
}

// An affine map of the plane, the test's own: x' = a x + b y + c,
// y' = d x + e y + f.
struct Map {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    DxfPoint operator()(const DxfPoint& p) const { return {a * p.x + b * p.y + c, d * p.x + e * p.y + f, 0}; }
    // This map after `inner`.
    Map After(const Map& inner) const {
        return {a * inner.a + b * inner.d, a * inner.b + b * inner.e, a * inner.c + b * inner.f + c,
                d * inner.a + e * inner.d, d * inner.b + e * inner.e, d * inner.c + e * inner.f + f};
    }
};

Map Rotation(double degrees) {
    const double w = degrees * 3.14159265358979323846 / 180;
    return {std::cos(w), -std::sin(w), 0, std::sin(w), std::cos(w), 0};
}

Map Shift(double x, double y) {
    return {1, 0, x, 0, 1, y};
}

// A random drawing: blocks of points and insertions of other blocks
// (arrays among them), in an order of definition that is not the order of
// nesting, so that blocks are inserted before they are defined.
struct Insertion {
    int block;
    double x, y, angle;
    int columns, rows;
    double columnSpacing, rowSpacing;
};
struct Item {
    bool point;
    DxfPoint at;
    Insertion insertion;
};
struct Block {
    double baseX, baseY;
    std::vector<Item> items;
};
struct Drawing {
    std::vector<Block> blocks;
    std::vector<Item> model;
};

std::string Name(int block) {
    return "K" + std::to_string(block);
}

std::string Text(const Drawing& drawing) {
    DxfTestText text;
    text.Layer("A");
    auto write = [&](const Item& item) {
        if (item.point) {
            text.Point(item.at.x, item.at.y);
        } else {
            const Insertion& i = item.insertion;
            text.InsertArray(Name(i.block), i.x, i.y, i.angle, i.columns, i.rows, i.columnSpacing, i.rowSpacing);
        }
    };
    for (size_t k = 0; k < drawing.blocks.size(); ++k) {
        text.BeginBlock(Name(static_cast<int>(k)), drawing.blocks[k].baseX, drawing.blocks[k].baseY);
        for (const Item& item : drawing.blocks[k].items) write(item);
        text.EndBlock();
    }
    for (const Item& item : drawing.model) write(item);
    return text.Text();
}

// The test's expansion: the number of points (in a double, which holds
// any count the tests make exactly) and, when `points` is given, where
// they lie; false when a block inserts itself.
bool Expand(const Drawing& drawing, const std::vector<Item>& items, const Map& map, std::vector<int>& path,
            double& count, std::vector<DxfPoint>* points) {
    for (const Item& item : items) {
        if (item.point) {
            count += 1;
            if (points) points->push_back(map(item.at));
            continue;
        }
        const Insertion& i = item.insertion;
        for (int k : path)
            if (k == i.block) return false;
        const Block& block = drawing.blocks[i.block];
        const int columns = i.columnSpacing != 0 ? std::max(i.columns, 1) : 1;
        const int rows = i.rowSpacing != 0 ? std::max(i.rows, 1) : 1;
        path.push_back(i.block);
        double inner = 0;
        if (!Expand(drawing, block.items, Map(), path, inner, nullptr)) return false;
        count += inner * columns * rows;
        if (points && inner > 0)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    // The block's base to the insertion point, the array
                    // along the turned axes.
                    const Map place = Shift(i.x, i.y)
                                          .After(Rotation(i.angle))
                                          .After(Shift(c * i.columnSpacing, r * i.rowSpacing))
                                          .After(Shift(-block.baseX, -block.baseY));
                    double placed = 0;
                    if (!Expand(drawing, block.items, map.After(place), path, placed, points)) return false;
                }
        path.pop_back();
    }
    return true;
}

Drawing RandomDrawing(std::mt19937& random, bool cycle) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto coordinate = [&] { return (pick(2001) - 1000) / 100.0; };
    const double angles[] = {0, 30, 90, -45, 200, 360};
    const double spacings[] = {0, 1.5, -2.25, 7};
    const int count = 1 + pick(6);
    Drawing drawing;
    drawing.blocks.resize(static_cast<size_t>(count));
    // Nesting order: a block inserts only blocks of a lower rank.
    std::vector<int> rank(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) rank[static_cast<size_t>(k)] = k;
    std::shuffle(rank.begin(), rank.end(), random);
    auto insertion = [&](int block) {
        return Item{false,
                    {},
                    {block, coordinate(), coordinate(), angles[pick(6)], 1 + pick(3), 1 + pick(3), spacings[pick(4)],
                     spacings[pick(4)]}};
    };
    for (int k = 0; k < count; ++k) {
        Block& block = drawing.blocks[static_cast<size_t>(k)];
        block.baseX = coordinate();
        block.baseY = coordinate();
        for (int n = pick(3); n > 0; --n) block.items.push_back({true, {coordinate(), coordinate(), 0}, {}});
        for (int n = pick(3); n > 0; --n) {
            const int inner = pick(count);
            if (rank[static_cast<size_t>(inner)] < rank[static_cast<size_t>(k)])
                block.items.insert(block.items.begin() + pick(static_cast<int>(block.items.size()) + 1),
                                   insertion(inner));
        }
    }
    if (cycle) {
        // One block inserts one of a rank not below its own: itself or one
        // that reaches it back, or one that does not.
        const int from = pick(count), to = pick(count);
        if (rank[static_cast<size_t>(to)] >= rank[static_cast<size_t>(from)])
            drawing.blocks[static_cast<size_t>(from)].items.push_back(insertion(to));
    }
    for (int n = pick(3); n > 0; --n) drawing.model.push_back({true, {coordinate(), coordinate(), 0}, {}});
    for (int n = 1 + pick(3); n > 0; --n)
        drawing.model.insert(drawing.model.begin() + pick(static_cast<int>(drawing.model.size()) + 1),
                             insertion(pick(count)));
    return drawing;
}

std::vector<std::array<double, 2>> EzdxfCentres() {
    std::ifstream in(mivra::test::TestDataPath("dxf/inserts.reference.txt"));
    std::vector<std::array<double, 2>> centres;
    std::string word;
    double x = 0, y = 0;
    while (in >> word >> x >> y)
        if (word == "centre") centres.push_back({x, y});
    return centres;
}

}  // namespace
}  // namespace dxf_insertions_test

using namespace dxf_insertions_test;

// A fixture ezdxf wrote (tests/data/dxf/make_insert_fixtures.py): arrays
// of rotated, nested blocks with base points off their origins, and an
// array whose columns share one place.  Every hole lies where ezdxf's
// expansion puts it, in its order.
TEST(DxfInsertions, ArraysAndNestedBlocksLieWhereEzdxfPlacesThem) {
    auto model = LoadDxfFile(mivra::test::TestDataPath("dxf/inserts.dxf").string());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->refusal, "");
    const std::vector<DxfPoint> centres = PlacedPoints(*model, DxfKind::Circle);
    const auto reference = EzdxfCentres();
    ASSERT_EQ(reference.size(), 127u);
    ASSERT_EQ(centres.size(), reference.size());
    for (size_t i = 0; i < centres.size(); ++i) {
        EXPECT_NEAR(centres[i].x, reference[i][0], 1e-9) << i;
        EXPECT_NEAR(centres[i].y, reference[i][1], 1e-9) << i;
    }
    EXPECT_EQ(model->scaledInserts, 0);  // arrays are placed, not warned of
}

// Random block structures, blocks inserted before their definition among
// them, one in four with a block that may insert itself: each drawing is
// refused exactly when the test's expansion finds a block inserting
// itself, and otherwise holds the test's points in the test's order.
TEST(DxfInsertions, InsertionsExpandAsTheTestsOwnExpansion) {
    std::mt19937 random(20261225);
    int refused = 0, compared = 0;
    for (int n = 0; n < 120; ++n) {
        const Drawing drawing = RandomDrawing(random, n % 4 == 0);
        SCOPED_TRACE("drawing " + std::to_string(n));
        std::vector<int> path;
        std::vector<DxfPoint> expected;
        double count = 0;
        const bool ends = Expand(drawing, drawing.model, Map(), path, count, &expected);
        auto model = LoadDxfText(Text(drawing));
        ASSERT_TRUE(model);
        if (!ends) {
            ++refused;
            EXPECT_EQ(model->refusal.rfind("its block \"K", 0), 0u) << model->refusal;
            EXPECT_NE(model->refusal.find("\" inserts itself"), std::string::npos) << model->refusal;
            EXPECT_TRUE(model->entities.empty());
            continue;
        }
        ++compared;
        EXPECT_EQ(model->refusal, "");
        const std::vector<DxfPoint> placed = PlacedPoints(*model, DxfKind::Vertex);
        ASSERT_EQ(static_cast<double>(placed.size()), count);
        ASSERT_EQ(placed.size(), expected.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_NEAR(placed[i].x, expected[i].x, 1e-9) << i;
            EXPECT_NEAR(placed[i].y, expected[i].y, 1e-9) << i;
        }
    }
    // Both kinds were met.
    EXPECT_GT(refused, 5);
    EXPECT_GT(compared, 80);
}

// The bound holds for arrays and nesting alike and is counted before a
// copy is made: an array of a million copies of a line is read as a
// million entities no more than a nesting of them is; one copy beyond, and
// a block that inserts itself once or through others, are refused by name.
TEST(DxfInsertions, ExpansionsBeyondTheBoundOrWithoutEndAreRefused) {
    auto oneLine = [] { return DxfTestText().Layer("A").BeginBlock("L").Line(0, 0, 1, 0).EndBlock(); };
    const struct {
        const char* name;
        std::string text;
        size_t entities;
        const char* refusal;
    } cases[] = {
        {"an array of 200 x 50", oneLine().InsertArray("L", 0, 0, 0, 200, 50, 2, 3).Text(), 10000, ""},
        {"an array of 1001 x 1000", oneLine().InsertArray("L", 0, 0, 0, 1001, 1000, 2, 3).Text(), 0,
         "its block insertions expand it to 1001000 entities, more than the 1000000 a drawing may hold"},
        {"an array of 2^31 - 1 squared", oneLine().InsertArray("L", 0, 0, 0, 2147483647, 2147483647, 1e-3, 1e-3).Text(),
         0, "its block insertions expand it to 4611686014132420609 entities, more than the 1000000 a drawing may hold"},
        {"columns on one place count once", oneLine().InsertArray("L", 0, 0, 0, 1000000, 3, 0, 2).Text(), 3, ""},
        {"an array of 10 x 10 arrays of 10 x 10",
         oneLine()
             .BeginBlock("G")
             .InsertArray("L", 0, 0, 30, 10, 10, 2, 2)
             .EndBlock()
             .InsertArray("G", 0, 0, 0, 10, 10, 25, 25)
             .Text(),
         10000, ""},
        // A million lines, but three million copies of blocks to walk.
        {"a chain of blocks under an array of 1000 x 1000",
         oneLine()
             .BeginBlock("C1")
             .Insert("L", 0, 0)
             .EndBlock()
             .BeginBlock("C2")
             .Insert("C1", 0, 0)
             .EndBlock()
             .BeginBlock("C3")
             .Insert("C2", 0, 0)
             .EndBlock()
             .InsertArray("C3", 0, 0, 0, 1000, 1000, 1, 1)
             .Text(),
         0, "its block insertions make 3000000 block copies, more than the 1000000 a drawing may hold"},
        {"a block inserting itself",
         DxfTestText()
             .Layer("A")
             .BeginBlock("B")
             .Line(0, 0, 1, 0)
             .Insert("B", 1, 0)
             .EndBlock()
             .Insert("B", 0, 0)
             .Text(),
         0, "its block \"B\" inserts itself"},
        {"blocks inserting each other",
         DxfTestText()
             .Layer("A")
             .BeginBlock("P")
             .Insert("Q", 1, 0)
             .EndBlock()
             .BeginBlock("Q")
             .Line(0, 0, 1, 0)
             .InsertArray("R", 0, 0, 0, 1000, 1000, 1, 1)
             .EndBlock()
             .BeginBlock("R")
             .Insert("P", 0, 0)
             .EndBlock()
             .Insert("P", 0, 0)
             .Text(),
         0, "its block \"P\" inserts itself through \"Q\", \"R\""},
        {"a block that inserts itself but is never inserted",
         DxfTestText().Layer("A").BeginBlock("B").Insert("B", 1, 0).EndBlock().Line(0, 0, 1, 1).Text(), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = LoadDxfText(c.text);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->refusal, c.refusal);
        EXPECT_EQ(model->entities.size(), c.entities);
    }
    // A block whose base point is no usable number places nothing, said.
    auto unusable = LoadDxfText(
        DxfTestText().Layer("A").BeginBlock("U", 1e300, 0).Line(0, 0, 1, 0).EndBlock().Insert("U", 0, 0).Text());
    ASSERT_TRUE(unusable);
    EXPECT_TRUE(unusable->entities.empty());
    EXPECT_EQ(unusable->unusableEntities, 1);
}
