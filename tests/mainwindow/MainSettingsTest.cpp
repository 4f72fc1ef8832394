/*
 * Checks how main settings travel between a Mivra.INI file and a MainSettings object. A test
 * prepares a private folder, loads a copied fixture or a few written lines into FreshSettings, and
 * compares the fields; the saving tests then read the file back through GetPrivateProfileText or
 * byte for byte. Loading also reaches past the object: the contour direction and the renderer's
 * border are program-wide and follow the file. The tables name their rows in the failure message,
 * so one loop can serve many keys.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gerber/CNCGerber.h"
#include "app/mainwindow/MainSettings.h"
#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/MachineCommandTexts.h"
#include "app/toolpath/PathDirection.h"
#include "platform/AtomicFileWrite.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/MainIniFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::platform::GetPrivateProfileText;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;

namespace {

using mivra::test::ReadFileBytes;

// The processor count is fixed so that results do not depend on the machine running the tests; 64
// is high enough to leave the fixture's 44 workers uncapped. The program folder is what an empty
// OpenPathG falls back to.
MainSettings FreshSettings() {
    MainSettings s;
    s.processorCount = 64;
    s.multithreading2 = 64;
    s.programFolder = "/opt/mivra";
    return s;
}

// Works on a copy because the saving tests rewrite the file. copy_file throws when the target
// exists, so a name can be copied once per environment.
std::string CopyFixture(const TestEnvironment& env, const char* name) {
    fs::path target = env.root() / name;
    fs::copy_file(TestDataPath(std::string("mainwindow/") + name), target);
    return target.string();
}

TEST(MainSettings, EdgeCaseFileReadsIntoNormalisedState) {
    TestEnvironment env;
    MainSettings s = FreshSettings();
    // Starts at a value other than the 1 expected at the end, so that check passes only if the
    // load stored the direction.
    ContourDirection.store(2);
    LoadMainSettings(s, CopyFixture(env, "EdgeCases.INI"));

    // The key is a label for the failure message and is not looked up in the file, so it may carry
    // a note such as "default". Integer fields are converted to double to share the table.
    struct Number {
        const char* key;
        double actual;
        double expected;
    };
    // Some rows are derived from others: a desk 9.5 in high makes 19000 steps, at 2000 an inch,
    // and 12 in of width makes 12000 pixels, at 1000 an inch. MTDS is written as 2.999 - 0.0001
    // because a read takes 0.0001 off.
    const Number numbers[] = {
        {"ScreenRotation (quarter turns)", double(s.screenRotationQuarterTurns), 1},
        {"MaxZoom", s.maxZoom, 4000},
        {"Multithreading2", double(s.multithreading2), 44},
        {"inner border", s.innerBorderIn, 0.02},
        {"BreakoutTab[in]", s.breakoutTabIn, 0.02},
        {"working breakout tab", s.breakoutTabWorkingIn, 0.02},
        {"SF[ms]", double(s.sfMs), 20},
        {"MouseWheel", double(s.mouseWheel), 3},
        {"Skin", double(s.skin), 3},
        {"CDM", double(s.cdm), 1},
        {"Screen[DPI]", s.screenDpi, 12},
        {"IRoffsetX", s.irOffsetX, 0.188},
        {"IRoffsetY", s.irOffsetY, -1.5},
        {"MTDI[mil]", s.mtdiMil, 0.787},
        {"MTDC[mil]", s.mtdcMil, 2.999},
        {"MTDS[mil] default", s.mtdsMil, 2.999 - 0.0001},
        {"CentralLineOffsetY[inch]", s.centralLineOffsetYInch, -3},
        {"ExtraPath[mil]", s.extraPathMil, 0},
        {"PPC", double(s.ppc), 12},
        {"T0", double(s.t0), 0},
        {"ROHD", double(s.rohd), 1},
        {"ToolChangeModeVRKE", double(s.toolChangeModeVRKE), 0},
        {"GCodeUnits[mm]", double(s.gcodeUnitsMm), 1},
        {"Units[mm]", double(s.unitsMm), 0},
        {"AngularGrig[deg]", s.angularGrigDeg, 45},
        {"arc_precision", s.arcPrecision, 0.1},
        {"crnr_precision", s.crnrPrecision, 0.7},
        {"ROTOL[mil]", s.roTolMil, 1},
        {"SpindleSpinUp[s]", s.spindleSpinUpS, 10},
        {"MaxAxomots", double(s.maxAxomots), 4},
        {"MaxDPI", double(s.maxDpi), 16000},
        {"InsRubout[in]", s.insRuboutIn, 0},
        {"DeskWidth[in] with margins", s.deskWidthIn, 12},
        {"DeskHeight[in] with margins", s.deskHeightIn, 9.5},
        {"desk height in steps", double(s.deskHeightSteps), 19000},
        {"desk width in pixels", s.deskWidthPixels, 12000},
        {"OriginX out of range", s.originX, 0},
        {"TOOLTEST D[in]", s.toolTestDIn, 0.05},
        {"TOOLTEST L[in]", s.toolTestLIn, 0.2},
        {"IPD min", s.ipdMin, 2.5},
        {"IPD max", s.ipdMax, 0},
        {"IPD size", double(s.ipdSize), 1},
        {"DeskZ[in] default", s.deskZIn, 0.94},
        {"FiducialPad[in] default", s.fiducialPadIn, 0.06},
    };
    // The tolerance absorbs binary rounding in values such as 2.999 - 0.0001; a whole number that
    // is off by one still fails.
    for (const Number& n : numbers) EXPECT_NEAR(n.actual, n.expected, 1e-9) << n.key;

    struct Text {
        const char* key;
        std::string actual;
        std::string expected;
    };
    // Blanks count here: the suffix and M5 carry theirs behind, M6 in front. \xC3\xA4 is one
    // letter in two UTF-8 bytes, and the slash after it ends the hex escape, which would otherwise
    // take in further hex digits.
    const Text texts[] = {
        {"Language (BG refused)", s.language, "EN"},
        {"SufSnnn", s.sufSnnn, "N "},
        {"OpenPath (UTF-8 store)", s.openPath, "/home/\xC3\xA4/boards"},
        {"OpenPath2 (damaged store value)", s.openPath2, ""},
        {"OpenPathG (empty)", s.openPathG, "/opt/mivra"},
        {"GerberExportProjectName", s.gerberExportProjectName, "Panel A"},
        {"TargetMVF default", s.targetMvf, "Target 3"},
        {"ColorProfile default", s.colorProfile, "Default.cpf"},
        {"M5", SpindleStopCommandText(), "M5 "},
        {"M6", ToolChangeCommandText(), " M6"},
        {"M3", s.spindleStartCommand, "M03"},
    };
    for (const Text& t : texts) EXPECT_EQ(t.actual, t.expected) << t.key;

    EXPECT_TRUE(s.dumpTty);
    EXPECT_FALSE(s.angularGrig);
    EXPECT_FALSE(s.depthLimiter);
    EXPECT_DOUBLE_EQ(s.gerberBorderIn, 0.25);
    EXPECT_DOUBLE_EQ(GerberBorderInches(), 0.25);  // the renderer's border follows the file
    EXPECT_EQ(ContourDirection.load(), 1);         // and so does the contour conversion
    // The renderer's border outlives this test's MainSettings, so the file's 0.25 would carry over
    // into later tests of the same process.
    SetGerberBorderInches(0.15);
}

// The first state comes from the fixture, the second from the first save and the third from the
// second save. Equal second and third states show that saving has settled; the first and second
// may differ in just the two points evened out below.
TEST(MainSettings, SaveAndReadBackKeepsStateAndForeignKeys) {
    TestEnvironment env;
    std::string path = CopyFixture(env, "EdgeCases.INI");
    MainSettings first = FreshSettings();
    LoadMainSettings(first, path);
    SaveMainSettings(first, path);
    MainSettings second = FreshSettings();
    LoadMainSettings(second, path);
    SaveMainSettings(second, path);
    MainSettings third = FreshSettings();
    LoadMainSettings(third, path);

    EXPECT_EQ(second, third);
    // "Border[in]" is kept as a difference, so a round trip may move it by
    // a rounding step; everything else comes back exactly.
    EXPECT_NEAR(second.innerBorderIn, first.innerBorderIn, 1e-12);
    // Border[in] is stored as the sum 0.02 + 0.25 = 0.27 and the 0.25 is taken off again at the
    // load. With the rounding step bounded above, the value is copied over so that the whole
    // objects can be compared exactly.
    second.innerBorderIn = first.innerBorderIn;
    // The first close marks the first start as over.
    EXPECT_TRUE(first.firstStart);
    EXPECT_FALSE(second.firstStart);
    second.firstStart = true;
    EXPECT_EQ(first, second);

    const char* file = path.c_str();
    // A save has to edit the file in place: unknown keys, another section and the comment line
    // survive two saves.
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "ForeignKey", "", file), "keep me");
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "ExtraUnknown", "", file), "1");
    EXPECT_EQ(GetPrivateProfileText("Window", "Top", "", file), "7");
    EXPECT_NE(ReadFileBytes(path).find("; Main settings with the values"), std::string::npos);

    struct Stored {
        const char* section;
        const char* key;
        const char* value;
    };
    // One quarter turn is stored as 90 degrees, and fractions get six decimals. MaxZoom reads as
    // 4000 in memory while the file keeps its 100, so a corrected read-only value does not leak
    // back. The UTF8Paths section holds text as two hex digits a byte.
    const Stored stored[] = {
        {"SettingsVRKE", "ScreenRotation", "90"},
        {"SettingsVRKE", "Border[in]", "0.270000"},
        {"SettingsVRKE", "GerberBorder[in]", "0.250000"},
        {"SettingsVRKE", "CDM", "1"},
        {"SettingsVRKE", "FirstStart", "0"},
        {"SettingsVRKE", "DepthLimiter", "0"},
        {"SettingsVRKE", "Raster[DPI]", "1000.000000"},
        {"SettingsVRKE", "DefRaster[DPI]", "1000.000000"},
        {"SettingsVRKE", "Language", "EN"},
        {"SettingsVRKE", "Multithreading2", "44"},
        {"ToolChange M0x", "M6", "M6"},  // blanks around values are not kept
        {"Mivra.UTF8Paths.v1", "SettingsVRKE/OpenPath", "2F686F6D652FC3A42F626F61726473"},
        {"Mivra.UTF8Paths.v1", "SettingsVRKE/GerberExportProjectName", "50616E656C2041"},
        // Read-only keys keep what the file had.
        {"SettingsVRKE", "MaxZoom", "100"},
        {"SettingsVRKE", "SufSnnn", "N"},
    };
    // The "(missing)" default tells an absent key from one with an empty value.
    for (const Stored& st : stored)
        EXPECT_EQ(GetPrivateProfileText(st.section, st.key, "(missing)", file), st.value) << st.key;
}

TEST(MainSettings, SaveThatCannotReplaceTheFileLeavesItWhole) {
    TestEnvironment env;
    std::string path = CopyFixture(env, "EdgeCases.INI");
    const std::string before = ReadFileBytes(path);
    const MainSettings s = FreshSettings();
    // Makes the replacement fail after 100 bytes. It holds for one save: the second
    // SaveMainSettings below succeeds without a reset.
    mivra::platform::FailReplacementAfterBytesForTesting(100);
    EXPECT_FALSE(SaveMainSettings(s, path));
    EXPECT_EQ(ReadFileBytes(path), before);
    // The fixture has no FirstStart, so the key appears only once a save has gone through.
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "(missing)", path.c_str()), "(missing)");
    EXPECT_TRUE(SaveMainSettings(s, path));
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "", path.c_str()), "0");
}

TEST(MainSettings, SingleKeyCases) {
    struct Case {
        const char* ini;
        const char* what;
        // A plain function pointer, so the getters below must stay lambdas without captures.
        double (*get)(const MainSettings&);
        double expected;
    };
    auto rotation = [](const MainSettings& s) { return double(s.screenRotationQuarterTurns); };
    auto workers = [](const MainSettings& s) { return double(s.multithreading2); };
    auto tab = [](const MainSettings& s) { return s.breakoutTabIn; };
    auto border = [](const MainSettings& s) { return s.innerBorderIn; };
    auto budget = [](const MainSettings& s) { return s.executionBudgetSeconds; };
    // Rotations are cut to whole quarter turns and wrapped: 275 / 90 gives 3, and -450 is -5
    // quarter turns, which is 3 modulo 4. For workers, 300 keeps its low 8 bits, 300 - 256 = 44,
    // and is then capped at 8 processors. A border of 0.4 less the renderer's 0.15 leaves 0.25.
    const Case cases[] = {
        {"ScreenRotation=275", "three quarter turns", rotation, 3},
        {"ScreenRotation=-90", "negative turns the other way", rotation, 3},
        {"ScreenRotation=-450", "negative beyond a turn", rotation, 3},
        {"ScreenRotation=180", "half turn", rotation, 2},
        {"Multithreading2=0", "at least one worker", workers, 1},
        {"Multithreading2=300", "8 bits, then the processor count", workers, 8},
        {"Multithreading2=3", "kept", workers, 3},
        {"BreakoutTab[in]=0.03", "kept", tab, 0.03},
        {"BreakoutTab[in]=0.5", "upper end kept", tab, 0.5},
        {"BreakoutTab[in]=2", "too large", tab, 0.02},
        {"BreakoutTab[in]=abc", "not a number", tab, 0.02},
        {"Border[in]=0", "zero border", border, 0.15},
        {"Border[in]=0.4", "normal border", border, 0.25},
        {"ExecutionBudget[s]=20", "kept", budget, 20},
        {"ExecutionBudget[s]=0", "at least a second", budget, 1},
        {"ExecutionBudget[s]=1e9", "at most an hour", budget, 3600},
        {"ExecutionBudget[s]=nan", "no number reads as 0: a second", budget, 1},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        MainSettings s = FreshSettings();
        // Replaces the 64 of FreshSettings, under which the 44 left from 300 would pass uncapped.
        s.processorCount = 8;
        LoadMainSettings(s, WriteIni(env, std::string("[SettingsVRKE]\n") + c.ini + "\n"));
        EXPECT_NEAR(c.get(s), c.expected, 1e-12) << c.ini << ": " << c.what;
    }
}

TEST(MainSettings, MissingFileGivesDefaultsAndLockedLanguageIsNotSaved) {
    TestEnvironment env;
    std::string path = (env.root() / "Mivra.INI").string();
    MainSettings s = FreshSettings();
    // Set before the load to show that a missing Language key leaves the present language alone.
    s.language = "JP";
    LoadMainSettings(s, path);
    // Starts from the same fresh state, so the lines below list just what a load without a file
    // changes. The derived desk sizes agree with each other: 114000 steps to 11400 pixels is ten
    // steps a pixel.
    MainSettings expected = FreshSettings();
    expected.language = "JP";
    expected.openPathG = "/opt/mivra";
    expected.mtdiMil = 2.9499;  // every read takes 0.0001 off
    expected.mtdcMil = expected.mtdsMil = 2.9989;
    expected.deskHeightSteps = 114000;
    expected.deskWidthPixels = 13300;
    expected.deskHeightPixels = 11400;
    EXPECT_EQ(s, expected);

    s.languageLocked = true;
    SaveMainSettings(s, path);
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "Language", "(missing)", path.c_str()), "(missing)");
    // Proves that the save did write the file, so the missing Language above comes from the lock
    // and not from a failed save.
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "ScreenRotation", "", path.c_str()), "0");
}

TEST(MainSettings, NumbersIgnoreTheUserLocale) {
    TestEnvironment env;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since a later setlocale call may overwrite the string it returned.
    std::string saved = previous ? previous : "C";
    // The French locale is tried only when the German one fails. A failed setlocale changes
    // nothing, so the skip needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Under a decimal comma, strtod would stop at the point and read 0, and printf would write
    // 0,125000; both directions are checked with the one value.
    std::string path = WriteIni(env, "[SettingsVRKE]\nFiducialPad[in]=0.125\n");
    MainSettings s = FreshSettings();
    LoadMainSettings(s, path);
    SaveMainSettings(s, path);
    std::string stored = GetPrivateProfileText("SettingsVRKE", "FiducialPad[in]", "", path.c_str());
    // The locale is process-wide, so it goes back before the checks, whatever their outcome.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(s.fiducialPadIn, 0.125);
    EXPECT_EQ(stored, "0.125000");
}

}  // namespace
