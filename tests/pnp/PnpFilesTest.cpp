// Real lists through the reader dispatch: KiCad 6's position files of two
// demo boards with parts on both sides and of one more board
// (tests/data/kicad/make_kicad_positions.py), against the entries pcbnew's
// footprint data gives; protel-pnp's two exports of one board in the
// corpus; and the project record of a list.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/Tarray.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/pnp/PnpTestFiles.h"

namespace {

using mivra::test::LoadList;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;
using mivra::test::WriteListFile;

// Loads pick-and-place lists through LoadList and compares each component with a second statement
// of the same data: tab-separated rows that ReadExpected turns into Entry values, or another
// export of the same board. The project test makes a round trip: it writes a list, loads it, saves
// it as a project record, and restores it through a PathMap that says where the saved path now
// lies. The package test installs a reader with SetPnpPackageReader, which the list constructors
// consult, so it has to install it before building the lists and remove it afterwards.
struct Entry {
    std::string designator;
    char side;
    double x, y, rotation;
    std::string footprint, value;
};

// Splits each line at its tabs and skips a row that does not end up with seven fields. A path that
// cannot be opened gives an empty vector instead of an error, so the caller has to check for that;
// a number field that std::stod cannot read throws.
std::vector<Entry> ReadExpected(const std::string& path) {
    std::vector<Entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // std::getline yields no last field when the line ends with its separator.
        // "R1\tT\t1\t2\t90\tR0603\t" gives six fields, so an empty value is added here; without it
        // a part with no value would be dropped and the counts would differ.
        if (f.size() == 6) f.emplace_back();
        if (f.size() != 7) continue;
        entries.push_back({f[0], f[1][0], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), f[5], f[6]});
    }
    return entries;
}

TEST(PnpKicadFiles, EveryPositionFileGivesPcbnewsEntries) {
    const char* const boards[] = {"StickHub", "coldfire", "ecc83-pp"};
    const struct {
        const char* suffix;
        const char* reader;
        int32_t units;
    } kinds[] = {{"-all.pos", "kicad", kPnpUnitsMm},
                 {"-all-inch.pos", "kicad", kPnpUnitsInch},
                 {"-all-pos.csv", "delimited", kPnpUnitsMm}};
    // Counted over all nine files, not per file, because a single board may have parts on one side
    // only.
    int bottom = 0;
    for (const char* board : boards) {
        for (const auto& kind : kinds) {
            const std::string file = std::string(board) + kind.suffix;
            // ecc83-pp's files lie beside its plots, the others apart.
            const std::string folder = file.rfind("ecc83-pp", 0) == 0 ? "kicad/" : "kicad/positions/";
            const std::string path = TestDataPath(folder + file).string();
            const std::vector<Entry> expected =
                ReadExpected(TestDataPath("kicad/positions/" + file + ".expected").string());
            // Stops with the file's name when the expectations are missing or unreadable, before
            // an empty vector can be compared with the list.
            ASSERT_FALSE(expected.empty()) << file;
            const auto list = LoadList(path);
            ASSERT_TRUE(list->HasComponents()) << file;
            EXPECT_EQ(list->ReaderName, kind.reader) << file;
            EXPECT_EQ(list->Units, kind.units) << file;
            // The count has to be a fatal check: the loop below indexes list->Items by the length
            // of expected. It also proves that no row was added or lost, since entries are
            // compared by position and not looked up by designator.
            ASSERT_EQ(list->Count(), int(expected.size())) << file;
            for (size_t i = 0; i < expected.size(); ++i) {
                const Entry& e = expected[i];
                const PNP_COMPONENT_STRUCT& r = list->Items[i];
                double x = 0, y = 0;
                // The coordinates come from the columns the reader found in the file, not from one
                // fixed pair of fields, so this also checks FoundColumns.
                ASSERT_TRUE(SelectComponentPosition(r, list->FoundColumns, x, y)) << file;
                EXPECT_EQ(r.Designator, e.designator) << file << " " << i;
                EXPECT_EQ(r.Layer, e.side) << file << " " << e.designator;
                // The record holds 63 bytes of a footprint name.
                EXPECT_EQ(r.Footprint, e.footprint.substr(0, 63)) << file << " " << e.designator;
                EXPECT_EQ(r.Comment, e.value) << file << " " << e.designator;
                EXPECT_NEAR(x, e.x, 1e-4) << file << " " << e.designator;
                // The list's Y runs opposite to the Y in the expectations: an expected -50 needs a
                // y of 50 here. X keeps its sign.
                EXPECT_NEAR(-y, e.y, 1e-4) << file << " " << e.designator;
                EXPECT_NEAR(r.Rotation, e.rotation, 1e-3) << file << " " << e.designator;
                bottom += r.Layer == 'B';
            }
        }
    }
    // Without a bottom part the side comparison above could pass with a reader that answers 'T'
    // for everything.
    EXPECT_GT(bottom, 0) << "the boards have parts on both sides";
}

TEST(PnpCorpus, ProtelsTextAndCsvExportsGiveEqualLists) {
    const auto folder = mivra::test::CorpusPath("gerbv/example/protel-pnp");
    if (!folder) GTEST_SKIP() << "the corpus is absent";
    const auto text = LoadList((*folder / "Pick_Place_for_SE_SG_IF_V2.txt").string());
    const auto csv = LoadList((*folder / "Pick_Place_for_SE_SG_IF_V2.csv").string());
    EXPECT_EQ(text->ReaderName, "fixed");
    EXPECT_EQ(csv->ReaderName, "delimited");
    // Two empty lists would also be equal, so the size is checked first; being fatal, this and the
    // next check also keep the indexing below in range.
    ASSERT_GT(csv->Count(), 250);
    ASSERT_EQ(text->Count(), csv->Count());
    EXPECT_EQ(text->FoundColumns, csv->FoundColumns);
    for (int i = 0; i < csv->Count(); ++i) {
        const PNP_COMPONENT_STRUCT& a = text->Items[size_t(i)];
        const PNP_COMPONENT_STRUCT& b = csv->Items[size_t(i)];
        EXPECT_STREQ(a.Designator, b.Designator) << i;
        EXPECT_STREQ(a.Footprint, b.Footprint) << b.Designator;
        // The text export pads its last column.
        EXPECT_EQ(std::string(a.Comment), std::string(b.Comment)) << b.Designator;
        EXPECT_EQ(a.Layer, b.Layer) << b.Designator;
        EXPECT_EQ(a.Rotation, b.Rotation) << b.Designator;
        // Walks the six coordinates through member pointers. They are compared exactly, without a
        // tolerance, because both exports state the same decimals and should convert to the same
        // double.
        for (auto field : {&PNP_COMPONENT_STRUCT::MidX, &PNP_COMPONENT_STRUCT::MidY, &PNP_COMPONENT_STRUCT::RefX,
                           &PNP_COMPONENT_STRUCT::RefY, &PNP_COMPONENT_STRUCT::PadX, &PNP_COMPONENT_STRUCT::PadY})
            EXPECT_EQ(a.*field, b.*field) << b.Designator;
    }
    // HEAD's "-1968.504mil" stands right-aligned under "Mid X".
    EXPECT_STREQ(text->Items[0].Designator, "HEAD");
    // MidX is in inches: -1968.504 mil times 0.001 is -1.968504. A column cut in the wrong place
    // would lose the sign or leading digits.
    EXPECT_NEAR(text->Items[0].MidX, -1.968504, 1e-12);
}

// The project's list of embedded files: saved path -> where it now lies.
struct PathMap {
    Tarray map{static_cast<int>(sizeof(EmbeddedFileEntry)), 1, 10};
    // Both copies stop one byte short of the buffer, so a longer path is cut and the last byte
    // keeps its initial value. The id is the count before the insertion plus one: 1 for the first
    // entry, 2 for the second.
    void Add(const std::string& saved, const std::string& present) {
        auto entry = std::make_unique<EmbeddedFileEntry>();
        std::strncpy(entry->sourcePath, saved.c_str(), kEmbeddedPathSize - 1);
        std::strncpy(entry->localPath, present.c_str(), kEmbeddedPathSize - 1);
        map.Put(entry.get(), static_cast<uint64_t>(map.Count() + 1));
    }
};

TEST(PnpProject, AListIsRestoredFromTheFileTheProjectCarries) {
    TestEnvironment environment;
    const std::string rows = "Designator,Mid X,Mid Y,Layer,Rotation\nR1,1in,2in,T,0\nR2,3in,4in,B,90\n";
    // A list under a path longer than 260 characters is restored too.
    const std::string deep = std::string("d/") + std::string(150, 'a') + "/" + std::string(150, 'b') + "/list.csv";
    for (const std::string& name : {std::string("list.csv"), deep}) {
        const std::string saved = WriteListFile(environment, "saved/" + name, rows);
        const std::string present = WriteListFile(environment, "extracted/" + name, rows);
        // Makes sure the deep case really tests what it claims: the relative name alone has 2 +
        // 150 + 1 + 150 + 9 = 312 characters. Each folder name stays at 150, since file systems
        // commonly limit a single name to 255 bytes.
        ASSERT_GT(present.size(), name == deep ? 260u : 0u);
        // The 1 asks for the mirroring that must come back below as MirrorX, so the record has to
        // carry more than the path.
        const auto list = LoadList(saved, 1);
        CNCProjectClass project;
        ASSERT_TRUE(list->SaveToProject(&project));
        ASSERT_EQ(project.PeekId(), kPickAndPlaceProjectRecord);
        char* block = nullptr;
        int count = 0;
        ASSERT_TRUE(project.GetBlob(kPickAndPlaceProjectRecord, &block, &count));
        CNCProjectClass nested;  // adopts the payload
        nested.buffer = block;
        nested.used = count;

        PathMap map;
        // A decoy placed before the real entry. Its path begins with the saved one, so a lookup
        // that compares prefixes or takes the first entry would end at "/nowhere".
        map.Add(saved + ".other", "/nowhere");
        map.Add(saved, present);
        const auto restored = LoadPickAndPlaceFromProject(&nested, &map.map);
        ASSERT_TRUE(restored) << name.size();
        // The restored list names the file it was read from, not the path stored in the record.
        EXPECT_EQ(restored->FileName, present);
        EXPECT_TRUE(restored->MirrorX);
        EXPECT_FALSE(restored->MirrorY);
        ASSERT_EQ(restored->Count(), 2);
        // R2 stands at 3in in the file; the X mirroring turns it into -3 inches.
        EXPECT_EQ(restored->Items[1].MidX, -3);
        EXPECT_EQ(restored->Items[1].Layer, 'B');

        // One extra character at the end is enough to make the path a different one, so no list
        // may be returned.
        PathMap other;
        other.Add(saved + "x", present);
        EXPECT_FALSE(LoadPickAndPlaceFromProject(&nested, &other.map)) << "a path the project does not carry";
        // Must follow the successful restore, which needs the file. The map still names it, so
        // this checks the missing file itself and not a missing entry.
        std::filesystem::remove(present);
        EXPECT_FALSE(LoadPickAndPlaceFromProject(&nested, &map.map)) << "a file that went away";
    }
    // A list without components is not saved.
    TPickAndPlaceClass empty;
    CNCProjectClass project;
    EXPECT_FALSE(empty.SaveToProject(&project));
}

// The package data beside a list: "name.EDA" in any letter case, not
// "name.csv.EDA".
class CountingPackages : public PnpPackageData {
public:
    // Answers 0 for any name; the test only asks whether package data was attached.
    int FindPackage(const char*) const override { return 0; }
};

TEST(PnpPackages, ThePackageFileBesideTheListIsFoundInAnyLetterCase) {
    TestEnvironment environment;
    std::vector<std::string> opened;
    // The lambda holds a reference to the local vector opened, so it must not stay installed after
    // this test ends.
    SetPnpPackageReader([&](const std::string& path) -> std::unique_ptr<PnpPackageData> {
        opened.push_back(path);
        return std::make_unique<CountingPackages>();
    });
    const std::string rows = "Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,T,0\n";
    const std::string withEda = WriteListFile(environment, "a/board.csv", rows);
    WriteListFile(environment, "a/board.eda", "packages");
    // The second list has its own folder, so that a/board.eda cannot be found for it.
    const std::string wrongName = WriteListFile(environment, "b/board.csv", rows);
    WriteListFile(environment, "b/board.csv.EDA", "packages");
    const TPickAndPlaceClass a(withEda.c_str(), 0, -1);
    const TPickAndPlaceClass b(wrongName.c_str(), 0, -1);
    // Removed before the assertions, because a failing ASSERT_TRUE returns at once and would leave
    // the reader installed for later tests.
    SetPnpPackageReader(nullptr);
    ASSERT_TRUE(a.Packages);
    EXPECT_EQ(std::filesystem::path(a.PackageFileName).filename(), "board.eda");
    EXPECT_FALSE(b.Packages);
    EXPECT_TRUE(b.PackageFileName.empty());
    // The reader was called for the first list alone; "board.csv.EDA" was never offered to it.
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
