// The cut-outs history: its ".PCO" file written and read back, damaged files
// refused without reading past their bytes, and the sets of a folder united,
// switched off, deleted and cleared.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "app/writers/CutoutsFile.h"
#include "app/writers/CutoutsHistory.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

namespace fs = std::filesystem;
using mivra::test::TestEnvironment;
using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// Builds expected files from two sides: Bytes puts together records byte by byte, independent of
// the encoder, and the CutoutsFile tests hold the encoder and decoder against them. Lengths are
// integers at 25,400 to the inch in memory and doubles in inches in the file, so a round trip may
// move a coordinate by one unit. The CutoutsHistoryTest fixture then stores sets in a scratch
// folder and lets TCutoutsHistory read them. There a change to the switched-off names is followed
// by Reload before the united area is measured.
constexpr int32_t kUnitsPerInch = 25400;

// Four corners with the first not repeated at the end, so a square counts as 4 points in the size
// sums below. SquarePath(1, 2, 3) gives (1,2), (4,2), (4,5), (1,5). x + side and y + side must fit
// in 32 bits.
Path SquarePath(int32_t x, int32_t y, int32_t side) {
    return {IntPoint(x, y), IntPoint(x + side, y), IntPoint(x + side, y + side), IntPoint(x, y + side)};
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs. The folder must already exist, as a failed open is not reported here.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Little-endian file pieces for hand-made files.
struct Bytes {
    std::string data;
    Bytes& word(uint32_t v) {
        // Shifting takes the lowest byte first whatever the machine's own byte order: 16 becomes
        // 10 00 00 00 in hexadecimal.
        for (int s = 0; s < 32; s += 8) data.push_back(static_cast<char>(v >> s));
        return *this;
    }
    // Files and path records share this 16-byte layout. Signed fields go through uint32_t, so a
    // count of -1 is stored as four FF bytes and damaged headers can be made with the same call.
    Bytes& header(uint32_t magic, int32_t kind, int32_t count, int32_t payload) {
        return word(magic)
            .word(static_cast<uint32_t>(kind))
            .word(static_cast<uint32_t>(count))
            .word(static_cast<uint32_t>(payload));
    }
    Bytes& point(double x, double y) {
        for (double v : {x, y}) {
            // The bit pattern is copied without any conversion or range check, which lets a case
            // store a NaN or 1e12. The low half goes first, making each double 8 little-endian
            // bytes and a point 16.
            const uint64_t bits = std::bit_cast<uint64_t>(v);
            word(static_cast<uint32_t>(bits)).word(static_cast<uint32_t>(bits >> 32));
        }
        return *this;
    }
    // A path record of n points on a line.
    Bytes& path(int32_t n) {
        // The payload is n points of 16 bytes, so path(3) adds 16 + 48 = 64 bytes.
        header(kCutoutsFileMagic, kCutoutsPathKind, n, n * 16);
        for (int32_t k = 0; k < n; ++k) point(k * 0.5, 1.0);
        return *this;
    }
};

// The count is taken as given and not matched to the records that follow; the cases use this to
// promise more paths than they hold.
Bytes FileHeader(int32_t count) {
    return Bytes{}.header(kCutoutsFileMagic, kCutoutsFileKind, count, 0);
}

TEST(CutoutsFile, RoundTripKeepsEveryPointWithinOneUnit) {
    TestEnvironment environment;
    const fs::path file = environment.root() / "set.PCO";
    // The second path goes close to the 32-bit limit of 2,147,483,647, and both paths have
    // negative coordinates, where truncation towards zero rounds up.
    const Paths paths = {SquarePath(-3 * kUnitsPerInch, 12345, kUnitsPerInch / 3),
                         {IntPoint(7, -7), IntPoint(2000000000, 1), IntPoint(-2000000000, -1999999999)}};
    ASSERT_TRUE(SavePco(file.c_str(), paths));
    const std::string bytes = ReadFileBytes(file);
    // One file header, then a header and points for each path: 16 + 80 + 64 = 160 bytes.
    EXPECT_EQ(bytes.size(), 16u + (16u + 4 * 16) + (16u + 3 * 16));
    EXPECT_EQ(bytes.substr(0, 16), FileHeader(2).data) << "magic, kind 1, two paths, no payload";
    EXPECT_EQ(bytes.substr(16, 16), Bytes{}.header(kCutoutsFileMagic, 2, 4, 64).data);

    // A path already in the list shows that loading keeps what is there; the loaded paths
    // therefore start at index 1.
    Paths read = {SquarePath(0, 0, 1)};
    ASSERT_TRUE(LoadPco(file.c_str(), read));
    ASSERT_EQ(read.size(), 3u) << "appended";
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(read[i + 1].size(), paths[i].size());
        for (size_t k = 0; k < paths[i].size(); ++k) {
            const IntPoint& p = paths[i][k];
            const IntPoint& q = read[i + 1][k];
            // Written as X x (1/25,400), read truncated towards zero.
            EXPECT_EQ(q.X, static_cast<int32_t>(std::trunc(p.X * 3.937007874015748e-05 * 25400.0)));
            // A product just below a whole number is truncated to the unit before, hence the
            // allowance of one. The subtraction is done in 64 bits so that a badly wrong value
            // cannot overflow and look close.
            EXPECT_LE(std::abs(int64_t{q.X} - p.X), 1);
            EXPECT_LE(std::abs(int64_t{q.Y} - p.Y), 1);
        }
    }
}

TEST(CutoutsFile, EmptyPathsAreLeftOutSoTheFileStillLoads) {
    TestEnvironment environment;
    const fs::path file = environment.root() / "set.PCO";
    EXPECT_FALSE(SavePco(file.c_str(), {}));
    EXPECT_FALSE(SavePco(file.c_str(), {Path{}}));
    EXPECT_FALSE(fs::exists(file)) << "nothing written for a list without points";
    // A record with no points makes the decoder refuse the whole file, as the "no points" case
    // below shows, so the two empty paths must not reach the file. Only the square comes back.
    ASSERT_TRUE(SavePco(file.c_str(), {Path{}, SquarePath(0, 0, kUnitsPerInch), Path{}}));
    Paths read;
    ASSERT_TRUE(LoadPco(file.c_str(), read));
    EXPECT_EQ(read.size(), 1u);
}

TEST(CutoutsFile, DamagedFilesAreRefusedWithAReason) {
    // Comparisons with NaN are false, so a check written as "too small or too large" would let it
    // through to the integer conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        size_t pathsAdded;
    };
    // Each case changes one thing in an otherwise well-formed file. In "path header cut short" the
    // file header and path(2) take 16 + 48 = 64 bytes, so cutting at 74 leaves 10 of the next
    // header's 16. Bytes after the promised number of records are the one surplus that is
    // accepted.
    const Case cases[] = {
        {"empty file", "", false, 0},
        {"header cut short", FileHeader(1).data.substr(0, 15), false, 0},
        {"another magic", Bytes{}.header(0x52885403, 1, 1, 0).path(3).data, false, 0},
        {"file kind 2", Bytes{}.header(kCutoutsFileMagic, 2, 1, 0).path(3).data, false, 0},
        {"no paths", FileHeader(0).data, false, 0},
        {"negative count", FileHeader(-1).path(3).data, false, 0},
        {"file payload set", Bytes{}.header(kCutoutsFileMagic, 1, 1, 16).path(3).data, false, 0},
        {"count 3, two records", FileHeader(3).path(3).path(2).data, false, 0},
        {"record magic", FileHeader(2).path(3).header(7, 2, 1, 16).point(0, 0).data, false, 0},
        {"record kind 1", FileHeader(1).header(kCutoutsFileMagic, 1, 1, 16).point(0, 0).data, false, 0},
        {"no points", FileHeader(1).header(kCutoutsFileMagic, 2, 0, 0).data, false, 0},
        {"payload not n x 16", FileHeader(1).header(kCutoutsFileMagic, 2, 2, 16).point(0, 0).point(1, 1).data, false,
         0},
        // n x 16 wraps to 0 in 32 bits: must not pass as an empty payload.
        {"point count 0x10000000", FileHeader(1).header(kCutoutsFileMagic, 2, 0x10000000, 0).data, false, 0},
        {"points cut short", FileHeader(1).header(kCutoutsFileMagic, 2, 1000, 16000).point(0, 0).data, false, 0},
        {"path header cut short", FileHeader(2).path(2).header(kCutoutsFileMagic, 2, 1, 16).data.substr(0, 74), false,
         0},
        {"not a number", FileHeader(1).header(kCutoutsFileMagic, 2, 1, 16).point(nan, 0).data, false, 0},
        {"beyond the range", FileHeader(1).header(kCutoutsFileMagic, 2, 1, 16).point(0, 1e12).data, false, 0},
        {"bytes after the last record", FileHeader(1).path(2).data + "tail", true, 1},
        {"two records", FileHeader(2).path(1).path(4).data, true, 2},
    };
    for (const Case& c : cases) {
        // The marker square shows whether a refusal touched the caller's list, including cases
        // such as "count 3, two records" where good records come before the fault.
        Paths read = {SquarePath(0, 0, 1)};
        std::string error;
        EXPECT_EQ(DecodeCutoutsFile(c.bytes.data(), c.bytes.size(), read, &error), c.loads) << c.what;
        EXPECT_EQ(read.size(), 1 + c.pathsAdded) << c.what << ": a refused file adds nothing";
        EXPECT_EQ(read[0], SquarePath(0, 0, 1)) << c.what;
        // The reason is filled exactly when the file is refused.
        EXPECT_EQ(error.empty(), c.loads) << c.what << ": " << error;
    }
}

// A saved file cut at every byte is refused and adds nothing, wherever the
// cut falls (inside a header, between two paths, inside a point).
TEST(CutoutsFile, EveryCutIsRefusedAndAddsNothing) {
    const Paths saved = {
        SquarePath(0, 0, kUnitsPerInch), {IntPoint(7, -7), IntPoint(9, 9)}, SquarePath(-kUnitsPerInch, 5, 300)};
    const std::string bytes = EncodeCutoutsFile(saved);
    // Three paths of 4, 2 and 4 points make 10 points, so the file has 16 + 48 + 160 = 224 bytes.
    ASSERT_EQ(bytes.size(), 16u + 3 * 16u + 10 * 16u);
    const Paths before = {SquarePath(1, 2, 3)};
    // Runs from 0 to 223 bytes; the full length is left to the load after the loop. The buffer
    // stays whole and only the stated size shrinks, so the decoder has to go by that size.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Paths read = before;
        std::string error;
        EXPECT_FALSE(DecodeCutoutsFile(bytes.data(), cut, read, &error)) << "cut at " << cut;
        EXPECT_EQ(read, before) << "cut at " << cut;
        EXPECT_FALSE(error.empty()) << "cut at " << cut;
    }
    Paths read = before;
    // The reason argument is optional and left out here.
    ASSERT_TRUE(DecodeCutoutsFile(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.size(), 4u);
}

// ---- the history of a folder -----------------------------------------------------------

struct CutoutsHistoryTest : testing::Test {
    TestEnvironment environment;
    // Initialised from environment, which must stay declared above it because members are built in
    // order of declaration. The folder itself does not exist until Store or a history makes it.
    fs::path folder = environment.root() / "Cutouts";
    // CutoutsChanged() is a free function whose value outlasts any one history, so it is reset on
    // both sides of a test to keep counts from carrying over.
    void SetUp() override { ClearCutoutsChanged(); }
    void TearDown() override { ClearCutoutsChanged(); }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves Store only, and the
    // calling test goes on.
    void Store(const char* name, const Paths& paths) {
        fs::create_directories(folder);
        ASSERT_TRUE(SavePco((folder / (std::string(name) + ".PCO")).c_str(), paths));
    }
    // A plain sum over the paths, so overlapping squares would count twice. That is what makes it
    // a check on the union.
    static double Area(const Paths& paths) {
        double area = 0;
        for (const Path& p : paths) area += MvVCalcBIB::PathArea(p);
        return area;
    }
};

TEST_F(CutoutsHistoryTest, ReloadUnitesTheGoodSetsAndSkipsDamagedAndSwitchedOffOnes) {
    Store("2025-03-07 14-05-09", {SquarePath(0, 0, kUnitsPerInch)});
    Store("2025-03-07 14-05-10", {SquarePath(kUnitsPerInch / 2, 0, kUnitsPerInch)});  // overlaps the first by half
    Store("2025-03-08 09-00-00", {SquarePath(5 * kUnitsPerInch, 0, kUnitsPerInch)});
    // The header promises three paths and two follow, so the two readable ones must not reach the
    // union either.
    WriteBytes(folder / "2025-03-09 10-00-00.PCO", FileHeader(3).path(3).path(2).data);
    WriteBytes(folder / "notes.txt", "not a set");

    TCutoutsHistory history(folder.string());
    EXPECT_EQ(history.Names(),
              (std::vector<std::string>{"2025-03-07 14-05-09", "2025-03-07 14-05-10", "2025-03-08 09-00-00"}))
        << "the damaged set is not listed";
    EXPECT_TRUE(fs::exists(folder / "2025-03-09 10-00-00.PCO")) << "a damaged file is left as it is";
    // The first two squares cover 1.5 square inches together and the third adds 1; without
    // uniting, the sum would be 3. The tolerance is a strip one unit wide along the four sides of
    // a one-inch square.
    EXPECT_NEAR(Area(history.Paths()), 2.5 * kUnitsPerInch * double(kUnitsPerInch), 4.0 * kUnitsPerInch);

    history.Uncheck("2025-03-07 14-05-10");
    EXPECT_TRUE(history.IsUnchecked("2025-03-07 14-05-10"));
    EXPECT_TRUE(history.Reload());
    // Without the middle square two separate square inches remain.
    EXPECT_NEAR(Area(history.Paths()), 2.0 * kUnitsPerInch * double(kUnitsPerInch), 4.0 * kUnitsPerInch);
    EXPECT_EQ(history.Names().size(), 3u) << "a switched-off set stays listed";

    // Switched off and deleted: its file goes, the others stay.
    history.DeleteUncheckedFiles();
    EXPECT_FALSE(fs::exists(folder / "2025-03-07 14-05-10.PCO"));
    EXPECT_TRUE(fs::exists(folder / "2025-03-07 14-05-09.PCO"));
    EXPECT_EQ(history.Names().size(), 2u);
    // Deleting also forgets the switched-off name, so it does not linger for a file that is gone.
    EXPECT_TRUE(history.UncheckedNames().empty());
}

TEST_F(CutoutsHistoryTest, AddCurrentSavesANamedSetAndJoinsTheUnion) {
    TCutoutsHistory history(folder.string());
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder is made";
    EXPECT_TRUE(history.Paths().empty());

    // The callback fills the list and returns whether there is anything to add. On false
    // AddCurrent stops before it writes a file or moves the change count.
    EXPECT_FALSE(history.AddCurrent(true, [](Paths&) { return false; })) << "nothing gathered";
    EXPECT_EQ(CutoutsChanged(), 0);
    EXPECT_TRUE(fs::is_empty(folder));

    ASSERT_TRUE(history.AddCurrent(true, [](Paths& out) {
        out = {SquarePath(0, 0, kUnitsPerInch)};
        return true;
    }));
    ASSERT_EQ(history.Names().size(), 1u);
    // Read back from the history, as the test cannot know the name beforehand.
    const std::string name = history.Names()[0];
    // "yyyy-mm-dd hh-mm-ss"
    ASSERT_EQ(name.size(), 19u) << name;
    EXPECT_EQ(name.find(':'), std::string::npos);
    EXPECT_EQ(name[4], '-');
    EXPECT_EQ(name[10], ' ');
    EXPECT_EQ(name[13], '-');
    EXPECT_TRUE(fs::exists(folder / (name + ".PCO")));
    EXPECT_EQ(CutoutsChanged(), 1);

    // Without saving the areas only join the union.
    ASSERT_TRUE(history.AddCurrent(false, [](Paths& out) {
        out = {SquarePath(3 * kUnitsPerInch, 0, kUnitsPerInch)};
        return true;
    }));
    EXPECT_EQ(history.Names().size(), 1u);
    EXPECT_EQ(CutoutsChanged(), 1);
    // The squares lie two inches apart, so uniting them leaves two paths.
    EXPECT_EQ(history.Paths().size(), 2u);

    // A fresh history reads the saved set back.
    TCutoutsHistory again(folder.string());
    EXPECT_EQ(again.Names(), history.Names());
    // One square inch and not two: the unsaved square was held by the first history alone.
    EXPECT_NEAR(Area(again.Paths()), double(kUnitsPerInch) * kUnitsPerInch, 4.0 * kUnitsPerInch);
}

TEST_F(CutoutsHistoryTest, ClearDeletesEverySetFileAlsoSwitchedOffOnes) {
    Store("a", {SquarePath(0, 0, kUnitsPerInch)});
    Store("b", {SquarePath(2 * kUnitsPerInch, 0, kUnitsPerInch)});
    WriteBytes(folder / "keep.txt", "x");
    TCutoutsHistory history(folder.string());
    // Switching b off keeps it out of the union, yet Clear must still delete its file.
    history.Uncheck("b");
    ASSERT_TRUE(history.Reload());
    EXPECT_TRUE(history.Clear());
    EXPECT_FALSE(fs::exists(folder / "a.PCO"));
    EXPECT_FALSE(fs::exists(folder / "b.PCO"));
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    EXPECT_TRUE(history.Names().empty());
    EXPECT_TRUE(history.UncheckedNames().empty());
    // The result tells whether there was anything to clear, so a second call returns false.
    EXPECT_FALSE(history.Clear()) << "nothing held any more";
}

TEST_F(CutoutsHistoryTest, NamesAreKeptSortedAndCheckedOnceAdded) {
    TCutoutsHistory history(folder.string());
    // A name can be switched off before it is listed, and doing so twice records it once.
    history.Uncheck("b");
    history.Uncheck("b");
    EXPECT_EQ(history.UncheckedNames().size(), 1u);
    EXPECT_TRUE(history.AddName("c"));
    EXPECT_TRUE(history.AddName("b"));
    EXPECT_TRUE(history.AddName("a"));
    // A duplicate is refused and the list stays as it was.
    EXPECT_FALSE(history.AddName("b"));
    EXPECT_EQ(history.Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(history.IsUnchecked("b")) << "adding a name switches it on";
}

TEST_F(CutoutsHistoryTest, WithoutAFolderNothingIsWritten) {
    TCutoutsHistory history("");
    // Saving is asked for, but the result reports the joined areas and not a written file: no name
    // is listed and the change count stays at 0.
    EXPECT_TRUE(history.AddCurrent(true, [](Paths& out) {
        out = {SquarePath(0, 0, kUnitsPerInch)};
        return true;
    })) << "the areas still join the union";
    EXPECT_TRUE(history.Names().empty());
    EXPECT_EQ(CutoutsChanged(), 0);
}

}  // namespace
