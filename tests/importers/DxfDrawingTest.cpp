// The DXF drawing model and its spline evaluation: fixtures written by
// ezdxf (tests/data/dxf/make_dxf_fixtures.py) read against the reference
// values ezdxf computed for them, model dumps against goldens, and the edge
// cases of loading, placing and joining.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/importers/DxfDrawing.h"
#include "app/importers/DxfSpline.h"
#include "tests/importers/DxfTestText.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

using mivra::test::TestDataPath;

namespace {

std::unique_ptr<DXF_CClass> Fixture(const std::string& name) {
    auto model = LoadDxfFile(TestDataPath("dxf/" + name).string());
    EXPECT_TRUE(model) << name;
    return model;
}

std::vector<std::vector<std::string>> Reference(const std::string& kind) {
    std::ifstream in(TestDataPath("dxf/reference.txt"));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string word;
        while (words >> word) row.push_back(word);
        if (!row.empty() && row[0] == kind) rows.push_back(row);
    }
    return rows;
}

double Size(DXF_CClass& model) {
    model.Measure();
    return std::max(model.extents.maxX - model.extents.minX, model.extents.maxY - model.extents.minY);
}

}  // namespace

TEST(DxfDrawing, BulgeArcsHaveEzdxfCentres) {
    const auto rows = Reference("bulge");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        auto model = Fixture(row[1]);
        const double tolerance = 1e-9 * Size(*model);
        const double x1 = std::stod(row[2]), y1 = std::stod(row[3]);
        bool found = false;
        for (const DxfEntity& e : model->entities)
            for (const DxfPrimitive& p : e.primitives) {
                if (p.kind != DxfKind::Arc) continue;
                const DxfPoint s = DXF_CClass::StartOf(p, e.placement);
                if (std::fabs(s.x - x1) > 1e-9 || std::fabs(s.y - y1) > 1e-9) continue;
                found = true;
                EXPECT_NEAR(p.p.x, std::stod(row[4]), tolerance) << row[1];
                EXPECT_NEAR(p.p.y, std::stod(row[5]), tolerance) << row[1];
                EXPECT_NEAR(p.radius, std::stod(row[6]), tolerance) << row[1];
            }
        EXPECT_TRUE(found) << row[1] << " arc from " << x1 << "," << y1;
    }
}

TEST(DxfDrawing, SplinePointsEqualEzdxf) {
    auto model = Fixture("splines.dxf");
    const double tolerance = 1e-9 * Size(*model);
    ASSERT_EQ(model->entities.size(), 3u);
    const char* names[] = {"uniform", "nonuniform", "rational"};
    const auto rows = Reference("spline");
    for (size_t s = 0; s < 3; ++s) {
        const auto& primitives = model->entities[s].primitives;
        size_t compared = 0;
        for (const auto& row : rows) {
            if (row[1] != names[s]) continue;
            const size_t j = std::stoul(row[2]);
            ASSERT_LT(j, primitives.size()) << names[s];
            EXPECT_NEAR(primitives[j].p.x, std::stod(row[3]), tolerance) << names[s] << " point " << j;
            EXPECT_NEAR(primitives[j].p.y, std::stod(row[4]), tolerance) << names[s] << " point " << j;
            ++compared;
        }
        EXPECT_EQ(compared, primitives.size()) << names[s];
    }
}

TEST(DxfDrawing, InsertedCirclesLieWhereEzdxfPlacesThem) {
    auto model = Fixture("blocks.dxf");
    std::vector<DxfPoint> centres;
    for (const DxfEntity& e : model->entities)
        for (const DxfPrimitive& p : e.primitives)
            if (p.kind == DxfKind::Circle) centres.push_back(DXF_CClass::TransformPoint(p.p, e.placement));
    const auto rows = Reference("centre");
    ASSERT_EQ(centres.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(centres[i].x, std::stod(rows[i][2]), 1e-9) << i;
        EXPECT_NEAR(centres[i].y, std::stod(rows[i][3]), 1e-9) << i;
    }
}

TEST(DxfDrawing, LayerCountsEqualEzdxf) {
    for (const auto& row : Reference("count")) {
        auto model = Fixture(row[1]);
        EXPECT_EQ(static_cast<int>(model->layers.size()), std::stoi(row[3])) << row[1];
    }
}

TEST(DxfDrawing, ModelDumpsEqualGoldens) {
    for (const char* name : {"bulges", "polyline_nocount", "ellipse", "splines", "blocks", "chains",
                             "measurement_mm", "no_units"}) {
        auto model = Fixture(std::string(name) + ".dxf");
        model->PrepareEntities();
        model->Measure();
        const std::string dump = DumpDxfModel(*model);
        const auto golden = TestDataPath(std::string("dxf/") + name + ".model.txt");
        if (std::getenv("MIVRA_UPDATE_GOLDENS")) mivra::test::WriteFileBytes(golden, dump);
        EXPECT_EQ(dump, mivra::test::ReadFileBytes(golden)) << name;
    }
}

TEST(DxfDrawing, UnitsFromTheHeader) {
    struct Case {
        const char* file;
        double factor;
    } cases[] = {{"measurement_mm.dxf", 0.03937007874015748}, {"no_units.dxf", 1.0}, {"bulges.dxf", 0.03937007874015748}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Fixture(c.file)->UnitFactor(), c.factor) << c.file;
}

TEST(DxfDrawing, ChainsJoinWhicheverWayTheyWereDrawn) {
    auto model = Fixture("chains.dxf");
    // Before preparation: the start-to-end square is four entities, the
    // end-to-start triangle one.
    const size_t before = model->entities.size();
    EXPECT_EQ(before, 4u + 1u + 2u + 4u);
    model->PrepareEntities();
    int closedPaths = 0, openPaths = 0, circles = 0;
    for (const DxfEntity& e : model->entities) {
        if (e.HasCircle()) {
            ++circles;
            EXPECT_TRUE(e.closed);
            EXPECT_EQ(e.primitives.size(), 1u);
        } else if (e.closed) {
            ++closedPaths;
        } else {
            ++openPaths;
        }
    }
    EXPECT_EQ(closedPaths, 2);  // the square and the triangle
    EXPECT_EQ(openPaths, 2);    // touching lines on different layers stay apart
    EXPECT_EQ(circles, 4);
}

TEST(DxfDrawing, PiecesShorterThanTheJoiningDistanceJoinTheirChain) {
    // A 1 x 1 square drawn start to end, its corners cut by pieces of
    // 0.0004 to 0.0008 units (shorter than the joining distance of 0.001),
    // the pieces first: each long side's end touches its own piece and the
    // farther end of that piece or of the next.  A point stays a closed
    // entity of its own.
    const double a = 0.0004, b = 0.0008;
    const double corners[][2] = {{a, 0},     {1 - b, 0}, {1 - a, 0}, {1, a}, {1, 1 - a},
                                 {1 - a, 1}, {a, 1},     {0, 1 - a}, {0, b}, {0, a}};
    DxfTestText text;
    text.Layer("0");
    double perimeter = 0;
    for (const bool pieces : {true, false})
        for (size_t i = 0; i < std::size(corners); ++i) {
            const double* p = corners[i];
            const double* q = corners[(i + 1) % std::size(corners)];
            const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
            if ((length < 0.001) != pieces) continue;
            text.Line(p[0], p[1], q[0], q[1]);
            perimeter += length;
        }
    text.Point(5, 5);
    auto model = LoadDxfText(text.Text());
    ASSERT_TRUE(model);
    model->PrepareEntities();
    ASSERT_EQ(model->entities.size(), 2u);
    const DxfEntity& square = model->entities[0].primitives.size() > 1 ? model->entities[0] : model->entities[1];
    EXPECT_TRUE(square.closed);
    EXPECT_EQ(square.primitives.size(), 20u);  // every piece, each with both its points
    // Each piece follows its neighbour: the path is as long as the pieces.
    double length = 0;
    for (size_t i = 1; i < square.primitives.size(); ++i)
        length += std::hypot(square.primitives[i].p.x - square.primitives[i - 1].p.x,
                             square.primitives[i].p.y - square.primitives[i - 1].p.y);
    const DxfPoint& first = square.primitives.front().p;
    const DxfPoint& last = square.primitives.back().p;
    EXPECT_NEAR(length + std::hypot(first.x - last.x, first.y - last.y), perimeter, 1e-12);
    const DxfEntity& point = &square == &model->entities[0] ? model->entities[1] : model->entities[0];
    EXPECT_TRUE(point.closed);
    EXPECT_EQ(point.primitives.size(), 1u);
}

TEST(DxfDrawing, BlockCirclesAreCountedOnceAndPlacedThrice) {
    auto model = Fixture("blocks.dxf");
    const int64_t key = DxfRadiusKey(1.5);
    ASSERT_TRUE(model->holesByRadius.count(key));
    EXPECT_EQ(model->holesByRadius[key].count, 1);
    int placed = 0;
    for (const DxfEntity& e : model->entities)
        for (const DxfPrimitive& p : e.primitives) placed += p.kind == DxfKind::Circle && p.radius == 1.5;
    EXPECT_EQ(placed, 4);               // three plain insertions and a scaled one
    EXPECT_EQ(model->scaledInserts, 1);  // the scaled one is counted for the warning
    // Geometry keeps the layer it was defined on.
    for (const DxfEntity& e : model->entities)
        for (const DxfPrimitive& p : e.primitives)
            if (p.kind == DxfKind::Circle) {
                EXPECT_EQ(model->layers[static_cast<size_t>(p.layer) - 1].name, "Holes");
            }
}

TEST(DxfDrawing, EdgeCasesOfLoading) {
    using T = DxfTestText;
    struct Case {
        const char* name;
        std::string text;
        size_t entities;
        size_t primitivesOfFirst;
    } cases[] = {
        {"undefined block adds nothing", T().Layer("A").Insert("NOPE", 0, 0).Text(), 0, 0},
        {"a point is an entity", T().Layer("A").Point(1, 2).Text(), 1, 1},
        {"lines end-to-start continue one path",
         T().Layer("A").Line(0, 0, 1, 0).Line(1, 1, 0, 0).Text(), 1, 4},
        {"lines start-to-end are separate before joining",
         T().Layer("A").Line(0, 0, 1, 0).Line(1, 0, 1, 1).Text(), 2, 2},
        {"closed light polyline with a last bulge closes straight",
         T().Layer("A").LwPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 1}}, true).Text(), 1, 4},
        {"a full ellipse gives its first point twice",
         T().Layer("A").Ellipse(0, 0, 10, 0, 0.5, 0, 6.283185307179586).Text(), 1, 502},
        {"a spline of 4 points and degree 3 gives 20 vertices",
         T().Layer("A").Spline(3, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {}).Text(), 1, 20},
    };
    for (const Case& c : cases) {
        auto model = LoadDxfText(c.text);
        ASSERT_TRUE(model) << c.name;
        EXPECT_EQ(model->entities.size(), c.entities) << c.name;
        if (c.entities && !model->entities.empty()) {
            EXPECT_EQ(model->entities[0].primitives.size(), c.primitivesOfFirst) << c.name;
        }
    }
}

TEST(DxfDrawing, SplineEndsOnItsControlPointsAndFewPointsRepeatTheLast) {
    CDXF_Spline spline(3, 0, 4, 0);
    for (DxfPoint p : {DxfPoint{0, 0, 0}, DxfPoint{1, 2, 0}, DxfPoint{3, 2, 0}, DxfPoint{4, 0, 0}})
        spline.AddControlPoint(p.x, p.y, p.z, 1);
    const auto points = spline.Points();
    ASSERT_EQ(points.size(), 20u);
    EXPECT_DOUBLE_EQ(points.front().x, 0);
    EXPECT_DOUBLE_EQ(points.back().x, 4);
    EXPECT_DOUBLE_EQ(points.back().y, 0);

    CDXF_Spline few(3, 0, 2, 1);  // closed, fewer points than the order
    few.AddControlPoint(1, 1, 0, 1);
    few.AddControlPoint(5, 6, 0, 1);
    const auto repeated = few.Points();
    ASSERT_EQ(repeated.size(), 10u);
    for (const DxfPoint& p : repeated) EXPECT_EQ(p.x, 5);

    // Incomplete until every announced point and knot arrived; extra ones
    // are dropped.
    CDXF_Spline pending(2, 2, 2, 0);
    pending.AddControlPoint(0, 0, 0, 1);
    pending.AddKnot(0);
    EXPECT_FALSE(pending.Complete());
    pending.AddControlPoint(1, 0, 0, 1);
    pending.AddKnot(1);
    EXPECT_TRUE(pending.Complete());
    pending.AddKnot(2);
    EXPECT_TRUE(pending.Complete());
}

TEST(DxfDrawing, AnAbsurdSplineDegreeIsBounded) {
    auto model = LoadDxfText(DxfTestText().Layer("A").Spline(200000, {{0, 0}, {1, 1}}, {}).Text());
    ASSERT_TRUE(model);
    // Two points, fewer than the order of the bounded degree: 10 copies of
    // the last.
    ASSERT_EQ(model->entities.size(), 1u);
    EXPECT_EQ(model->entities.back().primitives.size(), 10u);
}

TEST(DxfDrawing, CountsBeyondWhatTheEntityHoldsLeaveItOutWithTheReason) {
    // dxflib would hand on as many points as announced, padding the ones the
    // file leaves out: a few bytes could make a spline of millions of points.
    auto announcing = [](const std::string& text, const std::string& from, const std::string& to) {
        std::string changed = text;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
    const std::string spline = DxfTestText()
                                   .Layer("A")
                                   .Line(10, 10, 11, 10)
                                   .Spline(3, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {0, 0, 0, 0, 1, 1, 1, 1})
                                   .Text();
    const std::string polyline =
        DxfTestText().Layer("A").Line(10, 10, 11, 10).LwPolyline({{0, 5, 0}, {9, 5, 0}}, false).Text();
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // "" when the entity is read
    } cases[] = {
        {"control points as held", spline, ""},
        {"2e9 control points announced, 4 held", announcing(spline, "73\n4\n", "73\n2000000000\n"),
         "announces 2000000000 control points but holds 4"},
        {"knots", announcing(spline, "72\n8\n", "72\n9\n"), "announces 9 knots but holds 8"},
        {"fit points", announcing(spline, "74\n0\n", "74\n3\n"), "announces 3 fit points but holds 0"},
        {"fewer announced than held", announcing(spline, "73\n4\n", "73\n3\n"), ""},
        {"light polyline", announcing(polyline, "90\n2\n", "90\n1000000\n"), "announces 1000000 vertices but holds 2"},
        // dxflib sizes its array at every count it reads, so a later fitting
        // count does not undo an earlier one.
        {"two vertex counts, the first too large", announcing(polyline, "90\n2\n", "90\n50000000\n90\n2\n"),
         "announces 50000000 vertices but holds 2"},
        {"two knot counts, the first too large", announcing(spline, "72\n8\n", "72\n50000000\n72\n8\n"),
         "announces 50000000 knots but holds 8"},
        {"two knot counts that fit", announcing(spline, "72\n8\n", "72\n8\n72\n7\n"), ""},
        // Counts as dxflib reads them: blanks and tabs around, a value taken
        // to an int (2^32 + 50,000,000 less 2^33 is 50,000,000), a tab after
        // the entity's name.
        {"a count behind a tab", announcing(polyline, "90\n2\n", "90\n\t50000000\n"),
         "announces 50000000 vertices but holds 2"},
        {"a count that wraps", announcing(polyline, "90\n2\n", "90\n-4244967296\n"),
         "announces 50000000 vertices but holds 2"},
        {"a name with a tab",
         announcing(announcing(polyline, "90\n2\n", "90\n1000\n"), "LWPOLYLINE\n", "LWPOLYLINE\t\n"),
         "announces 1000 vertices but holds 2"},
        {"leader vertices",
         announcing(DxfTestText().Layer("A").Line(10, 10, 11, 10).Text(), "0\nENDSEC\n0\nEOF\n",
                    "0\nLEADER\n8\nA\n76\n50000000\n10\n0\n20\n0\n10\n1\n20\n0\n0\nENDSEC\n0\nEOF\n"),
         "announces 50000000 vertices but holds 2"},
    };
    for (const Case& c : cases) {
        auto model = LoadDxfText(c.text);
        ASSERT_TRUE(model) << c.name;
        const bool refused = *c.reason != 0;
        // The line before it is read either way.
        ASSERT_EQ(model->entities.size(), refused ? 1u : 2u) << c.name;
        EXPECT_EQ(model->entities[0].primitives.size(), 2u) << c.name;
        if (!refused) {
            EXPECT_TRUE(model->refusedEntities.empty()) << c.name;
            EXPECT_LE(model->entities[1].primitives.size(), 20u) << c.name;
            continue;
        }
        ASSERT_EQ(model->refusedEntities.size(), 1u) << c.name;
        EXPECT_NE(model->refusedEntities[0].find(c.reason), std::string::npos)
            << c.name << ": " << model->refusedEntities[0];
    }
}

namespace {

// mvtool dxf on a file, its output and error text; stopped after 60 s
// (exit code 124) should the reading never end.
mivra::test::CommandResult RunMvtoolDxf(const std::filesystem::path& file) {
    const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "dxf_mvtool_out";
    auto result = mivra::test::RunCommand("timeout 60 " + std::string(MVTOOL_PATH) + " dxf " + file.string() + " " +
                                          out.string() + " 2>&1");
    std::filesystem::remove_all(out);
    return result;
}

}  // namespace

TEST(DxfDrawing, MvtoolRefusesTheCraftedCounts) {
    // Files of about a hundred bytes whose counts dxflib would have sized
    // arrays of 0.4 to 1.6 GB by.
    struct Case {
        const char* file;
        const char* refusal;
    } cases[] = {
        {"leader_50m_vertices.dxf", "refused LEADER at line 10 announces 50000000 vertices but holds 2\n"},
        {"lwpolyline_two_vertex_counts.dxf", "refused LWPOLYLINE at line 10 announces 50000000 vertices but holds 2\n"},
        {"spline_two_knot_counts.dxf", "refused SPLINE at line 14 announces 50000000 knots but holds 4\n"},
    };
    for (const Case& c : cases) {
        const auto result = RunMvtoolDxf(TestDataPath("dxf/" + std::string(c.file)));
        EXPECT_EQ(result.exitCode, 0) << c.file << "\n" << result.output;
        EXPECT_NE(result.output.find(c.refusal), std::string::npos) << c.file << "\n" << result.output;
        EXPECT_NE(result.output.find("entities 0\n"), std::string::npos) << c.file << "\n" << result.output;
    }
}

// Nested insertions grow as a power of their count: within the bound the
// drawing is read whole (identical lines join in closed pairs); beyond it
// the drawing is refused, naming what it expands to, before it is copied.
TEST(DxfDrawing, NestedInsertsBeyondTheBoundAreRefusedWithTheirCount) {
    auto model = LoadDxfText(NestedInsertsDxf(10, 4));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->refusal, "");
    EXPECT_EQ(model->entities.size(), 10000u);
    model->PrepareEntities();
    ASSERT_EQ(model->entities.size(), 5000u);
    for (const DxfEntity& e : model->entities) EXPECT_TRUE(e.closed);

    mivra::test::TestEnvironment env;
    const std::filesystem::path path = env.root() / "nested40.dxf";
    std::ofstream(path, std::ios::binary) << NestedInsertsDxf(40, 4);
    const auto result = RunMvtoolDxf(path);
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("refused: its block insertions expand it to 2560000 entities, more than the 1000000 "
                                 "a drawing may hold"),
              std::string::npos)
        << result.output;
}

// Random drawings of pieces whose ends meet at a few grid points, many of
// them drawn over one another, on two layers: after joining, every piece's
// vertices are still there, a closed path ends where it starts, and no two
// open paths of a layer touch at an end (they would have joined).
TEST(DxfDrawing, JoinedCoincidentPiecesLeaveNoTouchingOpenEnds) {
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    auto touch = [](const DxfPoint& a, const DxfPoint& b) {
        return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001;
    };
    for (int drawing = 0; drawing < 60; ++drawing) {
        DxfTestText text;
        text.Layer("A").Layer("B");
        const int pieces = 20 + next(300);
        for (int i = 0; i < pieces; ++i) {
            text.On(next(2) ? "A" : "B");
            // Points of a 4 x 4 grid, some nudged within the joining distance.
            auto coordinate = [&] { return next(4) + (next(5) == 0 ? 0.0004 : 0.0); };
            const double x1 = coordinate(), y1 = coordinate();
            double x2 = coordinate(), y2 = coordinate();
            if (x1 == x2 && y1 == y2) x2 += 1;
            text.Line(x1, y1, x2, y2);
        }
        auto model = LoadDxfText(text.Text());
        ASSERT_TRUE(model);
        size_t vertices = 0;
        for (const DxfEntity& e : model->entities) vertices += e.primitives.size();
        model->PrepareEntities();
        size_t joinedVertices = 0;
        for (const DxfEntity& e : model->entities) joinedVertices += e.primitives.size();
        EXPECT_EQ(joinedVertices, vertices) << drawing;
        std::vector<const DxfEntity*> open;
        for (const DxfEntity& e : model->entities) {
            if (e.closed)
                EXPECT_TRUE(touch(e.first, e.last)) << drawing;
            else
                open.push_back(&e);
        }
        for (size_t i = 0; i < open.size(); ++i)
            for (size_t j = i + 1; j < open.size(); ++j) {
                if (open[i]->primitives.back().layer != open[j]->primitives.back().layer) continue;
                for (const DxfPoint* a : {&open[i]->first, &open[i]->last})
                    for (const DxfPoint* b : {&open[j]->first, &open[j]->last})
                        EXPECT_FALSE(touch(*a, *b)) << drawing << ": open paths " << i << " and " << j << " touch";
            }
    }
}

TEST(DxfDrawing, LinesBeyondDxflibsBufferAreCutShortAndTheDrawingRead) {
    // dxflib stops reading at a line longer than its buffer and never
    // reaches the end of the stream: such a file would never finish.
    std::string text = DxfTestText().Layer("A").Line(0, 0, 1, 0).Line(5, 5, 6, 5).Text();
    const std::string name = "8\nA\n";
    text.replace(text.rfind(name), name.size(), "8\nA" + std::string(3000, 'x') + "\r\n");
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "dxf_long_line.dxf";
    std::ofstream(file, std::ios::binary) << text;
    const auto result = RunMvtoolDxf(file);
    std::filesystem::remove(file);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("entities 2\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("refused 1 line(s) longer than 1000 characters cut short, the first at line"),
              std::string::npos)
        << result.output;
}

TEST(DxfDrawing, EntitiesWithUnusableNumbersAreLeftOut) {
    // Numbers beyond the coordinate bound (dxflib gives the largest double
    // for "1e999", and whatever was in memory for an empty field) would turn
    // into infinities and NaN when placed and scaled.
    const double huge = 1e300;
    auto model = LoadDxfText(DxfTestText()
                                 .Units(4)
                                 .Layer("A")
                                 .BeginBlock("B")
                                 .Line(0, 0, 1, 1)
                                 .EndBlock()
                                 .On("A")
                                 .Line(0, 0, 10, 0)
                                 .Line(huge, 0, 10, 5)
                                 .Circle(5, 5, huge)
                                 .Arc(5, 5, 1, 0, huge)
                                 .LwPolyline({{0, 20, 0}, {huge, 20, 0}}, false)
                                 .Insert("B", huge, -huge, 45)
                                 .Insert("B", 30, 30, 45)
                                 .Text());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->unusableEntities, 5);
    model->PrepareEntities();
    model->Measure();
    ASSERT_EQ(model->entities.size(), 2u);  // the first line and the sane insertion
    EXPECT_DOUBLE_EQ(model->extents.maxY, 30 + std::sqrt(2.0));
    mivra::test::TestEnvironment env;
    const std::string gerber = (env.root() / "a.gbr").string();
    ASSERT_TRUE(model->ExportGerber(gerber, {{model->LayerIdOf("A"), {}}, {model->LayerIdOf("0"), {}}}, {}, {},
                                    false, false, true));  // info: open paths too
    EXPECT_EQ(mivra::test::ReadFileBytes(gerber).find('-'), std::string::npos);  // all inside the drawing
}
