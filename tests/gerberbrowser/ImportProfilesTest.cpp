// Import profiles: patterns, the profile file, applying it to a folder and
// deriving one from the roles.

#include <algorithm>
#include <fstream>

#include "app/gerberbrowser/ImportProfiles.h"
#include "tests/gerberbrowser/BrowserFixture.h"
#include "tests/support/CaseLocales.h"

namespace mivra::test {
namespace {

using namespace LayerRoleCode;
namespace fs = std::filesystem;

// Covers import profiles from the pattern text to the roles they give. A profile holds a pattern
// per role slot, and each pattern lists name endings separated by semicolons; ApplyProfile
// compares them with the files of the listed folder and assigns roles to the matches. The way back
// is tested too: BuildProfilePatterns derives patterns from the assigned roles and cuts their
// common beginning. Reading and writing the profile file, finding profiles by name and comparing
// without regard to the locale are checked on their own.
TEST(ImportPatternTest, AlternativesMatchNameEndingsWithCaseIgnored) {
    // Splits into four pieces, two of them blank; the blank ones must be dropped, because an empty
    // ending would match every name.
    const std::string pattern = "  GTL ;.cmp ; ;";
    struct Case {
        const char* name;
        bool matches;
    };
    // A name equal to the alternative counts as ending in it (GTL), while the same letters in the
    // middle do not (x.GTL.bak).
    const Case cases[] = {
        {"BOARD.gtl", true}, {"x.CMP", true}, {"x.GTL.bak", false}, {"GTL", true},
        {"x.cm", false},     {"", false},     {"a.gbr", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PatternMatches(pattern, c.name), c.matches) << c.name;
    std::string alternative;
    // The position is the cursor that NextPatternAlternative moves forward between calls; it has
    // to start at 0 and be left alone until the call returns false.
    size_t position = 0;
    std::vector<std::string> found;
    while (NextPatternAlternative(alternative, position, pattern)) found.push_back(alternative);
    EXPECT_EQ(found, (std::vector<std::string>{"GTL", ".cmp"}));
}

class ImportProfileFileTest : public BrowserFixture {};

TEST_F(ImportProfileFileTest, ReadsInfoKeysOfBothNamesAndDefaults) {
    const fs::path path = environment.root() / "Old.CGIC";
    std::ofstream(path) << "[GerberImport]\r\nTop=.GTL\r\nInfo1=.GD1\r\nInfoLayer2=.GD2\r\nInfo2=.ignored\r\n"
                           "Zero=trailing\r\nInch=0\r\n";
    ImportProfilePatterns patterns;
    Rs274dSettings settings;
    // The aperture list path is not part of a profile, so reading one must leave the caller's
    // value as it was.
    settings.listPath = "/keep.APT";
    ASSERT_TRUE(ReadImportProfile(path.string(), patterns, settings));
    EXPECT_EQ(patterns[kTop], ".GTL");
    EXPECT_EQ(patterns[ExtraRoleCode(ExtraRole::kInfo1Top)], ".GD1");
    // When both key names are present the InfoLayer form wins, even though Info2 stands later in
    // the file.
    EXPECT_EQ(patterns[ExtraRoleCode(ExtraRole::kInfo2Bottom)], ".GD2");
    // The file gives no digit counts, so these are the defaults, 2 integer and 3 decimal digits.
    EXPECT_EQ(settings.integerDigits, 2);
    EXPECT_EQ(settings.decimalDigits, 3);
    EXPECT_EQ(settings.zeroOmission, 'T');
    EXPECT_FALSE(settings.inch);
    EXPECT_TRUE(settings.absolute);
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.listPath, "/keep.APT");
    EXPECT_FALSE(ReadImportProfile((environment.root() / "None.CGIC").string(), patterns, settings));
}

TEST_F(ImportProfileFileTest, WrittenProfileReadsBackWhole) {
    ImportProfilePatterns patterns;
    // Each slot gets its own text, so two keys mixed up between writing and reading would show.
    for (int i = 0; i < kCount; ++i) patterns[i] = "p" + std::to_string(i);
    Rs274dSettings settings;
    settings.inch = false;
    // Digit counts away from the defaults of 2 and 3 prove that the values come from the file.
    settings.integerDigits = 3;
    settings.decimalDigits = 5;
    settings.zeroOmission = 'D';
    const std::string path = (environment.root() / "Mine.CGIC").string();
    ASSERT_TRUE(WriteImportProfile(path, patterns, settings));
    ImportProfilePatterns read;
    Rs274dSettings back;
    ASSERT_TRUE(ReadImportProfile(path, read, back));
    for (int i = 0; i < kCount; ++i) {
        // These six slots have no key in the profile file, so their patterns are not written and
        // read back empty.
        const bool keyed = i != kClear && i != kNoEffect && i != ExtraRoleCode(ExtraRole::kTopRubout) &&
                           i != ExtraRoleCode(ExtraRole::kVCutTop) && i != ExtraRoleCode(ExtraRole::kVCutBottom) &&
                           i != ExtraRoleCode(ExtraRole::kBottomRubout);
        EXPECT_EQ(read[i], keyed ? patterns[i] : "") << i;
    }
    EXPECT_EQ(back.integerDigits, 3);
    EXPECT_EQ(back.decimalDigits, 5);
    EXPECT_EQ(back.zeroOmission, 'D');
    EXPECT_FALSE(back.inch);
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The writer uses the InfoLayer name alone, although the reader takes both; the text p8 shows
    // that this key belongs to slot 8.
    EXPECT_NE(text.find("InfoLayer1=p8"), std::string::npos);
    EXPECT_EQ(text.find("Info1="), std::string::npos);
}

// In a Turkish locale toupper leaves 'i' as it is (UTF-8) or makes it a
// dotted capital (ISO-8859-9); profiles and patterns compare the ASCII way.
TEST_F(ImportProfileFileTest, NamesAndPatternsIgnoreTheLocale) {
    const fs::path profiles = environment.root() / "profiles";
    fs::create_directories(profiles);
    // The last literal is split because a hex escape takes in all hex digits that follow: written
    // in one piece, the final C would become part of the escape.
    for (const char* name : {"mine.cgic", "Other.Cgic", "upper.CGIC", "dotted.CG\xDD" "C"})
        std::ofstream(profiles / name) << "[Info]\n";
    const int tried = ForEachCaseLocale([&] {
        std::vector<std::string> names = ListImportProfiles(profiles.string());
        // The sort makes the check independent of the listing order; by byte value the capital O
        // comes before the small letters.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Other", "mine", "upper"}));
        // The names hold the letter i in both cases, the one that Turkish case rules treat
        // differently.
        EXPECT_TRUE(PatternMatches(".drill;.gbi", "TOP.DRILL"));
        EXPECT_TRUE(PatternMatches(".DRILL", "top.drill"));
        EXPECT_TRUE(PatternMatches("-F_Silks.gbr", "board-F_SILKS.GBR"));
        EXPECT_FALSE(PatternMatches(".gbi", "x.GB\xDD"));  // no folding beyond ASCII
    });
    // No Turkish locale on this machine means that the checks in the lambda did not run, so the
    // test reports a skip and not a pass.
    if (tried == 0) GTEST_SKIP() << kNoCaseLocale;
}

TEST(ImportProfileNamesTest, ShippedProfilesAreListedAndFound) {
    const std::string data = TestDataPath("../../data").string();
    const std::vector<std::string> names = ListImportProfiles(data);
    for (const char* name :
         {"Default", "Altium Designer", "OrCAD", "KiCAD", "Proteus", "Rodeva", "CSiEDA v5", "CSiEDA v5Japanese"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // The lookup ignores case: the shipped profile is called KiCAD.
    EXPECT_NE(FindImportProfile(data, "kicad"), "");
    // As a path this would lead back to the same profile, yet a name with folders in it is not
    // accepted.
    EXPECT_EQ(FindImportProfile(data, "../data/KiCAD"), "");
}

TEST(SetupPrefixTest, CommonBeginningIsRemoved) {
    struct Case {
        std::vector<std::pair<int, std::string>> in;
        std::vector<std::pair<int, std::string>> out;
    };
    // The first pair shares "board.G" and keeps TL and BL. A single pattern stays whole, and so do
    // AB and ABC, since cutting their common part would leave AB empty. In the last case the names
    // part after "x", so one character goes.
    const Case cases[] = {
        {{{kTop, "board.GTL"}, {kBottom, "board.GBL"}}, {{kTop, "TL"}, {kBottom, "BL"}}},
        {{{kTop, "board.GTL"}}, {{kTop, "board.GTL"}}},
        {{{kTop, "AB"}, {kBottom, "ABC"}}, {{kTop, "AB"}, {kBottom, "ABC"}}},
        {{{kTop, "x-F_Cu.gbr"}, {kBottom, "x-B_Cu.gbr"}, {kDrill, "x.drl"}},
         {{kTop, "-F_Cu.gbr"}, {kBottom, "-B_Cu.gbr"}, {kDrill, ".drl"}}},
    };
    for (const Case& c : cases) {
        ImportProfilePatterns patterns;
        for (const auto& [slot, text] : c.in) patterns[slot] = text;
        StripCommonPrefix(patterns);
        for (const auto& [slot, text] : c.out) EXPECT_EQ(patterns[slot], text);
    }
}

class ApplyProfileTest : public BrowserFixture {
protected:
    void SetUp() override { ListFixture("board"); }
    // Writes the given keys under the section header and returns the path. The stream is a
    // temporary that closes at the end of its statement, so the file is complete before it is
    // read; a second call overwrites the first file.
    std::string Profile(const std::string& text) {
        const fs::path path = environment.root() / "Test.CGIC";
        std::ofstream(path) << "[GerberImport]\r\n" << text;
        return path.string();
    }
};

TEST_F(ApplyProfileTest, FirstMatchingSlotWinsAndDrillsComeLast) {
    ASSERT_TRUE(session.ApplyProfile(
        Profile("Top=GTL; .drl\r\nBottom=.GBL\r\nMech=.GM1;.GM2\r\nSilkTop=GTO\r\nDRILL=.drl;.GTL\r\nPnP=.csv\r\n")));
    EXPECT_EQ(Roles().top, IndexOf("board.GTL"));  // matches Top and DRILL: pass 1 first
    EXPECT_EQ(Roles().bottom, IndexOf("board.GBL"));
    // Both alternatives of the Mech pattern bring in a layer, as this role can be held by several.
    EXPECT_EQ(Roles().mechanical.Count(), 2);
    EXPECT_EQ(Roles().extras[ExtraRole::kTopOverlay], IndexOf("board.GTO"));
    const int drill = IndexOf("board.drl");
    ASSERT_GE(drill, 0);
    EXPECT_TRUE(Roles().drills.Has(drill));  // Top on a drill file: drill from the top
    EXPECT_EQ(Roles().drillSide, 0);
    EXPECT_EQ(Roles().pickAndPlace, IndexOf("board-pos.csv"));
    EXPECT_TRUE(session.matched[kTop]);
    // The profile has no pattern for this slot, so it stays unmatched.
    EXPECT_FALSE(session.matched[kStencilTop]);
    // The running mark has to be cleared at the end of the application.
    EXPECT_FALSE(Table().profileRunning);
}

// A workbook is offered to the pick-and-place reader alone: its list is a
// layer, and a profile that names ".xlsx" assigns it.
class SpreadsheetListTest : public ApplyProfileTest {
protected:
    // Replaces the base SetUp without calling it, so the board folder is not listed here.
    void SetUp() override { ListFixture("spreadsheet"); }
};

TEST_F(SpreadsheetListTest, XlsxListIsReadAndAssignedByItsProfile) {
    EXPECT_GE(Click("board-pos.xlsx"), 0);
    EXPECT_FALSE(session.selectedFileRefused);
    ASSERT_TRUE(session.ApplyProfile(Profile("Top=.GTL\r\nPnP=.xlsx\r\n")));
    EXPECT_TRUE(session.matched[kPickAndPlace]);
    EXPECT_EQ(Roles().pickAndPlace, IndexOf("board-pos.xlsx"));
    EXPECT_EQ(Roles().top, IndexOf("board.GTL"));
    GerberBrowserResult result;
    session.GatherResult((environment.root() / "handover").string(), false, false, result);
    EXPECT_TRUE(result.somethingToImport);
    EXPECT_NE(result.pickAndPlace, "");
    EXPECT_TRUE(result.problems.empty());
}

TEST_F(ApplyProfileTest, EscapeEndsTheApplicationKeepingWhatWasAssigned) {
    int polls = 0;
    // The first three polls answer false and the fourth true, so the application is stopped
    // partway through.
    session.escapePressed = [&polls] { return ++polls > 3; };
    // Being stopped by the user still returns true; the cancel mark in the table tells the two
    // endings apart.
    ASSERT_TRUE(session.ApplyProfile(Profile("Top=GTL\r\nBottom=GBL\r\nMech=GM1\r\n")));
    EXPECT_TRUE(Table().cancelApply);
    // The profile names three files, so fewer than three entries show that it ended early.
    EXPECT_LT(Table().Count(), 3);
}

TEST_F(ApplyProfileTest, SetupDerivesPatternsFromTheRoles) {
    Table().AssignRole(Click("board.GTL"), kTop);
    Table().AssignRole(Click("board.GBL"), kBottom);
    const ImportProfilePatterns patterns = session.BuildProfilePatterns();
    // The patterns come from board.GTL and board.GBL, whose common beginning "board.G" is cut.
    EXPECT_EQ(patterns[kTop], "TL");
    EXPECT_EQ(patterns[kBottom], "BL");
    EXPECT_EQ(patterns[kPickAndPlace], "");
}

}  // namespace
}  // namespace mivra::test
