// The vector-program reader: points, pen ups and modes into strokes, the
// join table (every reversal case, modes kept apart, the first match taken in
// list order), modal X and Y, CR LF, the "#" metadata lines and the items
// that stop the reading.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/PncProgram.h"

namespace {

struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
};

// The points of every stroke: the first start, then every segment's end.
std::vector<std::vector<Point>> Strokes(const TPNCClass& program) {
    std::vector<std::vector<Point>> strokes;
    PncStrokeRecord record{};
    for (int i = 0; i < program.Paths()->Count(); ++i) {
        program.Paths()->GetAt(i, &record);
        std::vector<Point> points;
        int32_t offset = 0, index = 0;
        PncElement e;
        while (NextPncElement(record, &offset, &index, &e)) {
            if (points.empty()) points.push_back({e.line.x1, e.line.y1});
            points.push_back({e.line.x2, e.line.y2});
        }
        strokes.push_back(points);
    }
    return strokes;
}

bool Read(TPNCClass& program, const std::string& text) {
    return program.ReadText(text.data(), text.size());
}

TEST(PncReader, PointsPenUpsAndModalCoordinates) {
    TPNCClass program;
    // The first point after "U" is a move; Y is negated; X alone keeps Y.
    ASSERT_TRUE(Read(program, "MI\nTI\nU\nX0Y0\nX1Y0\nX1Y1\nU\nX5Y2\nX6\nY3\nX6Y3\n"));
    const auto strokes = Strokes(program);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], (std::vector<Point>{{0, 0}, {1, 0}, {1, -1}}));
    // "X6" gives (6, old Y), "Y3" then (6, -3); the repeated point adds nothing.
    EXPECT_EQ(strokes[1], (std::vector<Point>{{5, -2}, {6, -2}, {6, -3}}));
    EXPECT_DOUBLE_EQ(program.MinX, 0);
    EXPECT_DOUBLE_EQ(program.MaxX, 6);
    EXPECT_DOUBLE_EQ(program.MinY, -3);
    EXPECT_DOUBLE_EQ(program.MaxY, 0);
    EXPECT_DOUBLE_EQ(program.PathLength(), 2 + 1 + 1);
    PncStrokeRecord first{};
    program.Paths()->GetAt(0, &first);
    EXPECT_EQ(first.elementCount, 2);
    EXPECT_TRUE(first.extentsValid);
    EXPECT_EQ(first.lastElementOffset, kPncLineBytes);

    TPNCClass crlf;
    ASSERT_TRUE(Read(crlf, "MI\r\nTI\r\nU\r\nX0Y0\r\nX1Y0\r\nX1Y1\r\nU\r\nX5Y2\r\nX6\r\nY3\r\nX6Y3\r\n"));
    EXPECT_EQ(Strokes(crlf), strokes);

    TPNCClass unended;  // the last line has no line end: its point adds nothing
    ASSERT_TRUE(Read(unended, "U\nX0Y0\nX1Y0\nX2Y0"));
    EXPECT_EQ(Strokes(unended), (std::vector<std::vector<Point>>{{{0, 0}, {1, 0}}}));
}

TEST(PncReader, JoinTableReversesAsTheCaseAsks) {
    // A = (0,0), B = (1,0), C = (2,0) in file Y (negated on reading, all 0).
    struct Case {
        const char* name;
        const char* text;
        std::vector<Point> joined;
    } cases[] = {
        {"start meets start", "U\nX1Y0\nX0Y0\nU\nX1Y0\nX2Y0\n", {{0, 0}, {1, 0}, {2, 0}}},
        {"start meets end", "U\nX1Y0\nX0Y0\nU\nX2Y0\nX1Y0\n", {{0, 0}, {1, 0}, {2, 0}}},
        {"end meets start", "U\nX0Y0\nX1Y0\nU\nX1Y0\nX2Y0\n", {{0, 0}, {1, 0}, {2, 0}}},
        {"end meets end", "U\nX0Y0\nX1Y0\nU\nX2Y0\nX1Y0\n", {{0, 0}, {1, 0}, {2, 0}}},
        {"within 1e-4", "U\nX0Y0\nX1Y0\nU\nX2Y0\nX1.00009Y0\n", {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        TPNCClass program;
        const std::string text = c.text;
        ASSERT_TRUE(Read(program, text)) << c.name;
        ASSERT_TRUE(program.JoinStrokes()) << c.name;
        const auto strokes = Strokes(program);
        ASSERT_EQ(strokes.size(), 1u) << c.name;
        EXPECT_EQ(strokes[0], c.joined) << c.name;
    }

    TPNCClass apart;  // 2e-4 apart: no meeting
    ASSERT_TRUE(Read(apart, "U\nX0Y0\nX1Y0\nU\nX1.0002Y0\nX2Y0\n"));
    apart.JoinStrokes();
    EXPECT_EQ(apart.Paths()->Count(), 2);
}

TEST(PncReader, ModesStayApartAndTheFirstMatchInListOrderWins) {
    TPNCClass modes;  // a stroke takes the mode in force when it ends
    ASSERT_TRUE(Read(modes, "TI\nU\nX0Y0\nX1Y0\nU\nTC\nX1Y0\nX2Y0\n"));
    ASSERT_TRUE(modes.JoinStrokes());
    ASSERT_EQ(modes.Paths()->Count(), 2);
    PncStrokeRecord a{}, b{};
    modes.Paths()->GetAt(0, &a);
    modes.Paths()->GetAt(1, &b);
    EXPECT_EQ(a.toolCode, 1);
    EXPECT_EQ(b.toolCode, 2);

    // Stroke 1 ends at B; strokes 2 and 3 both start at B.  Stroke 2, the
    // first in the list, is joined; B is then no longer an end, so stroke 3
    // stays apart.
    TPNCClass order;
    ASSERT_TRUE(Read(order, "U\nX0Y0\nX1Y0\nU\nX1Y0\nX1Y5\nU\nX1Y0\nX3Y0\n"));
    order.JoinStrokes();
    const auto strokes = Strokes(order);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], (std::vector<Point>{{0, 0}, {1, 0}, {1, -5}}));
    EXPECT_EQ(strokes[1], (std::vector<Point>{{1, 0}, {3, 0}}));

    // A chain given out of order grows into one stroke from its first piece.
    TPNCClass chain;
    ASSERT_TRUE(Read(chain, "U\nX2Y0\nX3Y0\nU\nX0Y0\nX1Y0\nU\nX2Y0\nX1Y0\nU\nX4Y0\nX3Y0\n"));
    chain.JoinStrokes();
    const auto joined = Strokes(chain);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_DOUBLE_EQ(chain.PathLength(), 4);
}

// A long chain grown at both ends in turn, some pieces given reversed: the
// growing stroke is turned round between joins and its block grows several
// times; it ends as one stroke through every point in order.
TEST(PncReader, LongChainGrownAtBothEndsJoinsIntoOneStroke) {
    constexpr int kSegments = 1500, kMiddle = kSegments / 2;
    std::string text;
    char line[96];
    const auto piece = [&](int k, bool reversed) {
        const int from = reversed ? k + 1 : k, to = reversed ? k : k + 1;
        std::snprintf(line, sizeof line, "U\nX%dY0\nX%dY0\n", from, to);
        text += line;
    };
    piece(kMiddle, false);
    for (int step = 1; kMiddle + step < kSegments || kMiddle - step >= 0; ++step) {
        if (kMiddle + step < kSegments) piece(kMiddle + step, step % 3 == 0);
        if (kMiddle - step >= 0) piece(kMiddle - step, step % 2 == 0);
    }
    TPNCClass program;
    ASSERT_TRUE(Read(program, text));
    ASSERT_TRUE(program.JoinStrokes());
    const auto strokes = Strokes(program);
    ASSERT_EQ(strokes.size(), 1u);
    std::vector<Point> ascending, descending;
    for (int x = 0; x <= kSegments; ++x) ascending.push_back({double(x), 0});
    descending.assign(ascending.rbegin(), ascending.rend());
    EXPECT_TRUE(strokes[0] == ascending || strokes[0] == descending);
    PncStrokeRecord joined{};
    program.Paths()->GetAt(0, &joined);
    EXPECT_EQ(joined.elementCount, kSegments);
    EXPECT_EQ(joined.lastElementOffset, joined.byteLength - kPncLineBytes);
    EXPECT_DOUBLE_EQ(program.PathLength(), kSegments);
}

// A program read, joined and read again stays in the room of its first
// reading: the joined strokes go back into the records the reading left,
// and a second reading into those of the first, with the same strokes.
TEST(PncReader, ReadingAgainAndJoiningStayInTheRoomOfTheFirstReading) {
    constexpr int kChains = 300, kLinks = 10;
    std::string text;
    char line[96];
    for (int link = 0; link < kLinks; ++link)  // every chain's links spread over the list
        for (int chain = 0; chain < kChains; ++chain) {
            std::snprintf(line, sizeof line, "U\nX%dY%d\nX%dY%d\n", link, chain, link + 1, chain);
            text += line;
        }
    TPNCClass program;
    ASSERT_TRUE(Read(program, text));
    ASSERT_EQ(program.Paths()->Count(), kChains * kLinks);
    const int room = program.Paths()->PoolCapacity();
    ASSERT_TRUE(program.JoinStrokes());
    const auto joined = Strokes(program);
    EXPECT_EQ(joined.size(), size_t{kChains});
    EXPECT_EQ(program.Paths()->PoolCount(), kChains);
    EXPECT_EQ(program.Paths()->PoolCapacity(), room);
    ASSERT_TRUE(Read(program, text));
    EXPECT_EQ(program.Paths()->Count(), kChains * kLinks);
    EXPECT_EQ(program.Paths()->PoolCapacity(), room);
    ASSERT_TRUE(program.JoinStrokes());
    EXPECT_EQ(Strokes(program), joined);
    EXPECT_EQ(program.Paths()->PoolCapacity(), room);
}

TEST(PncReader, MetadataLines) {
    VectorTextSettings& shared = ProgramVectorTextSettings();
    const VectorTextSettings saved = shared;
    shared = VectorTextSettings{};
    shared.spacing = 7;
    TPNCClass program;
    shared = saved;
    ASSERT_TRUE(Read(program,
                     "U\nX0Y0\nX1Y0\n#Text=00410042\n#vfis.I=-4\n#VFIS.w=120\n#VFIS.ls=10\n#VFIS.fs=2.500000\nX5Y5\n"));
    EXPECT_EQ(program.Text(), u"AB");
    EXPECT_EQ(program.Settings().italic, -4);
    EXPECT_EQ(program.Settings().width, 120);
    EXPECT_EQ(program.Settings().spacing, 7);  // not in the file: the copy taken at construction
    EXPECT_EQ(program.Settings().lineSpacing, 10);
    EXPECT_DOUBLE_EQ(program.Settings().fontSize, 2.5);
    EXPECT_EQ(program.Paths()->Count(), 1);  // nothing is read after "#"

    struct Case {
        const char* line;
        std::u16string text;
    } cases[] = {
        {"#Text=0041004G\n", u"A"}, {"#text=0041000d000A0042\n", u"A\r\nB"}, {"#Text=004\n", u""}, {"#Text=\n", u""}};
    for (const Case& c : cases) {
        TPNCClass text;
        Read(text, std::string("U\nX0Y0\nX1Y0\n") + c.line);
        EXPECT_EQ(text.Text(), c.text) << c.line;
    }
}

TEST(PncReader, MalformedItemsStopTheReading) {
    struct Case {
        const char* text;
        int error;
        int strokes;
    } cases[] = {
        {"U\nX0Y0\nX1Y0\nU\nM1\nX2Y2\n", TPNCClass::kBadM, 1},
        {"M5\nU\nX0Y0\nX1Y0\n", TPNCClass::kBadM, 0},
        {"U\nX0Y0\nX1Y0\nTQ\n", TPNCClass::kBadT, 0},
        {"U\nXAY0\n", TPNCClass::kBadX, 0},
        {"U\nX1Y\n", TPNCClass::kBadY, 0},
        {"U\nX--1Y0\n", TPNCClass::kBadX, 0},
        {"U\nX0000000000000000000000000000001Y0\n", TPNCClass::kBadX, 0},
        {"U\nX1Y1\nU\nX2Y2\n", 0, 0},  // only moves
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        TPNCClass program;
        EXPECT_FALSE(Read(program, c.text)) << c.text;
        EXPECT_EQ(program.ErrorCode(), c.error) << c.text;
        EXPECT_EQ(program.Paths()->Count(), c.strokes) << c.text;
    }
    TPNCClass thirty;  // thirty characters are still a number
    EXPECT_TRUE(Read(thirty, "U\nX0Y0\nX000000000000000000000000000001Y0\n"));
}

TEST(PncReader, LoadFromFile) {
    TPNCClass unnamed;
    EXPECT_FALSE(unnamed.Load());
    TPNCClass missing("/nonexistent/VTxt1.PNC");
    EXPECT_FALSE(missing.Load());
    const std::string path = testing::TempDir() + "VTxtLoad.PNC";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("MI\nTI\nU\nX0Y0\nX1Y0\nU\nX1Y0\nX1Y1\n#Text=0041\n", f);
    std::fclose(f);
    TPNCClass program(path.c_str());
    ASSERT_TRUE(program.Load());
    EXPECT_EQ(program.Paths()->Count(), 1);  // joined
    EXPECT_EQ(program.Text(), u"A");
    std::remove(path.c_str());
}

}  // namespace
