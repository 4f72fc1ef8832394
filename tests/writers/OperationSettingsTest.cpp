/*
 * Checks how a machine profile is loaded, corrected, edited and saved. A test writes INI text to a
 * temporary file, LoadOperationSettingsFrom fills the global profile from it, and each replaced
 * value leaves a note that is returned, kept in LoadNotes and repeated in the header of a program.
 * The limits come from SetZTravel and ApplyRateLimits, so they must be set before the load they
 * are to govern. The 10000 passed along is steps per inch: a height of 0.15 in is stored as 1500.
 * The last test compares the loader with a separate model of its rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/GcodeBuffer.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Starts each test from reset globals with both rate limits at 240 in/min, the ceiling that the
// out-of-range feeds and plunges below are cut to unless a test sets its own.
class OperationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWriterGlobals();
        ApplyRateLimits(240, 240);
    }
    void TearDown() override { ResetWriterGlobals(); }

    // Reuses one file name, so each call replaces the text of the one before. Binary mode keeps
    // the \r\n as given, and the temporary stream is closed at the end of its statement, so the
    // file is complete before its path is returned.
    std::string Write(const std::string& text) {
        const std::string path = (env_.root() / "p.mpf").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    MachineProfile& Profile() { return WriterGlobals.Profile; }

    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_F(OperationSettingsTest, LoadingCorrectsOutOfRangeValues) {
    // The order matters: when 0.01 is read the height in force is 2.75, yet 0.15 comes out, so an
    // unusable global height falls back to the built-in figure and not to the previous one.
    const struct {
        const char* text;
        double global;
    } globals[] = {{"3.0", 0.15}, {"0.05", 0.05}, {"2.75", 2.75}, {"0.01", 0.15}};
    SetZTravel(3);  // a machine that reaches 2.75 in
    for (const auto& g : globals) {
        LoadOperationSettingsFrom(Write(std::string("[Global]\r\nRapidHeight=") + g.text + "\r\n").c_str(), 10000);
        EXPECT_EQ(Profile().GlobalRapidHeightSteps, static_cast<int>(g.global * 10000 + 0.5)) << g.text;
    }
    // Neither key is in the file that follows, and both values differ from the defaults, which
    // shows that a missing PenetrationDepth returns to its default while a missing Depth is left
    // alone.
    Profile().PenetrationDepth[2] = 0.05;
    Profile().Depth[2] = 0.07;
    LoadOperationSettingsFrom(Write("[PCBCut]\r\nFeedRate=500\r\nPeckCut=1\r\nPeckStep=0\r\n"
                                    "[PCBDrill]\r\nG82_DWELL[s]=9\r\nSpindleRPM=12345\r\nPlungeRate=300\r\n")
                                  .c_str(),
                              10000);
    EXPECT_EQ(Profile().PenetrationDepth[2], 0.08);  // the built-in default, not the value in force
    EXPECT_EQ(Profile().Depth[2], 0.07);             // the value in force
    EXPECT_EQ(Profile().FeedRate[2], 240);
    EXPECT_EQ(Profile().PlungeRate[1], 240);
    // The flag stays as written even though the zero step beside it keeps the cut from pecking.
    EXPECT_EQ(Profile().PeckCut, 1);
    EXPECT_EQ(Profile().PeckStep[2], 0);  // no step: the cut does not peck
    EXPECT_EQ(Profile().G82Dwell, 5);
    EXPECT_EQ(Profile().DrillSpindleRPM[1], 12345);
    LoadOperationSettingsFrom(Write("[PCBDrill]\r\nG82_DWELL[s]=0.0005\r\n").c_str(), 10000);
    // Half a millisecond counts as no dwell.
    EXPECT_EQ(Profile().G82Dwell, 0);
    EXPECT_EQ(Profile().PeckCut, 0);  // a missing flag is off
    // On the usual machine 2.75 in lies beyond the Z travel.
    SetZTravel(kDefaultZTravelInch);
    LoadOperationSettingsFrom(Write("[Global]\r\nRapidHeight=2.75\r\n").c_str(), 10000);
    EXPECT_EQ(Profile().GlobalRapidHeightSteps, 1500);
}

TEST_F(OperationSettingsTest, APeckStepNotAboveZeroIsNoStepAndTurnsPeckingOff) {
    // Zero or less means no step and no pecking. A text that is no number keeps the step in force.
    // A positive step outside 0.001 to 0.5 moves to the nearer end, so 2 becomes 0.5, and pecking
    // stays on.
    const struct {
        const char* text;
        double step;  // as loaded
        bool pecks;   // the drill pecks with it
        bool noted;   // the operator hears of it
    } cases[] = {
        {"0", 0, false, true},
        {"-0.01", 0, false, true},
        // No number: the step in force, said.
        {"nan", 0.02, true, true},
        {"abc", 0.02, true, true},
        {"0.00005", 0.001, true, true},  // raised to the least step, noted
        {"1e-9", 0.001, true, true},    {"0.02", 0.02, true, false}, {"2", 0.5, true, true},
    };
    for (const auto& c : cases) {
        // Brings the step in force back to 0.02, which the cases without a number expect;
        // otherwise the step of the case before would remain.
        ResetWriterGlobals();
        const std::vector<std::string> notes = LoadOperationSettingsFrom(
            Write(std::string("[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=") + c.text + "\r\n").c_str(), 10000);
        EXPECT_EQ(Profile().PeckStep[1], c.step) << c.text;
        EXPECT_EQ(IsDrillPeckEnabled(), c.pecks ? 1 : 0) << c.text;
        ASSERT_EQ(notes.size(), c.noted ? 1u : 0u) << c.text;
        if (c.noted) {
            EXPECT_NE(notes[0].find("[PCBDrill] PeckStep="), std::string::npos) << notes[0];
        }
        // A depth of 0.08 inch in the step's passes: one pass without a step.
        EXPECT_EQ(PeckPassCount(0.08, Profile().PeckStep[1]), c.pecks ? std::max(1L, std::lround(0.08 / c.step)) : 1)
            << c.text;
    }
    // A switch that is off needs no step: nothing to hear of.
    EXPECT_TRUE(LoadOperationSettingsFrom(Write("[PCBCut]\r\nPeckCut=0\r\nPeckStep=0\r\n").c_str(), 10000).empty());
    // A step that is no number leaves no step as it is.
    LoadOperationSettingsFrom(Write("[PCBCut]\r\nPeckCut=1\r\nPeckStep=x\r\n").c_str(), 10000);
    // The load before this one left the cut's step at 0, so that is the step in force which the
    // unreadable text keeps.
    EXPECT_EQ(Profile().PeckStep[kOperationCut], 0);
    EXPECT_EQ(Profile().LoadNotes, std::vector<std::string>{"[PCBCut] PeckStep=x is no number: 0 in used"});
}

TEST_F(OperationSettingsTest, SaveAndLoadRoundTrip) {
    Profile().Depth[3] = 0.0042;
    Profile().FeedRate[4] = 33.5;
    Profile().PeckDrill = 2;
    Profile().PeckStep[1] = 0.015;
    Profile().G82Dwell = 0.25;
    Profile().StencilThicknessMil = 5.5;
    Profile().DrillSpindleRPM[1] = 22000;
    Profile().GlobalRapidHeightSteps = 2500;
    const std::string path = (env_.root() / "saved.mpf").string();
    ASSERT_TRUE(SaveOperationSettingsTo(path.c_str(), 10000));
    // A copy and not a reference, since the reset on the next line would otherwise wipe the
    // figures to compare with. Without that reset the load could do nothing and the test would
    // still pass.
    const MachineProfile saved = Profile();
    ResetWriterGlobals();
    LoadOperationSettingsFrom(path.c_str(), 10000);
    // Compared exactly, so the file must carry enough digits to give back the same double.
    EXPECT_EQ(Profile().Depth[3], saved.Depth[3]);
    EXPECT_EQ(Profile().FeedRate[4], saved.FeedRate[4]);
    EXPECT_EQ(Profile().PeckDrill, 2);
    EXPECT_EQ(Profile().PeckStep[1], 0.015);
    EXPECT_EQ(Profile().G82Dwell, 0.25);
    EXPECT_EQ(Profile().StencilThicknessMil, 5.5);
    EXPECT_EQ(Profile().DrillSpindleRPM[1], 22000);
    EXPECT_EQ(Profile().GlobalRapidHeightSteps, 2500);
}

TEST_F(OperationSettingsTest, FieldsSnapAndClamp) {
    // The last argument is both input and output: it holds the value in force, and the reader
    // replaces it or leaves it. The verdict tells whether the text was taken, lay outside the
    // range or was no number.
    double v = 0;
    // Below the range the least depth is used; above it, as with 9 further down, the depth in
    // force is kept.
    EXPECT_EQ(ReadProfileLength("0", kFieldDepth, true, false, v), SettingVerdict::kOutside);
    EXPECT_EQ(v, 0.0001);
    SetZTravel(6);
    v = 0.2;
    EXPECT_EQ(ReadProfileLength("9", kFieldDepth, true, false, v), SettingVerdict::kOutside);
    EXPECT_EQ(v, 0.2);  // never deeper than the depth in force
    EXPECT_EQ(ReadProfileLength("4.5", kFieldDepth, true, false, v), SettingVerdict::kTaken);
    EXPECT_EQ(v, 4.5);
    EXPECT_EQ(ReadProfileLength("5.5", kFieldRapidHeight, true, false, v), SettingVerdict::kTaken);
    EXPECT_EQ(v, 5.5);
    SetZTravel(kDefaultZTravelInch);
    // The second flag selects millimetres, while the value itself stays in inches: 2.54 mm is 0.1
    // in.
    EXPECT_EQ(ReadProfileLength("2.54", kFieldDepth, true, true, v), SettingVerdict::kTaken);
    EXPECT_NEAR(v, 0.1, 1e-12);
    EXPECT_EQ(ShowProfileLength(kFieldDepth, true, true, 0.1), "2.5400");
    // Metric rates are shown in mm/s and stored in in/min: 15 x 25.4 / 60 = 6.35.
    EXPECT_EQ(ShowProfileRate(kFieldFeedRate, true, 15), "6.35");
    EXPECT_EQ(ReadProfileRate("6.35", kFieldFeedRate, true, v), SettingVerdict::kTaken);
    EXPECT_DOUBLE_EQ(v, 15.0);
    EXPECT_EQ(ReadProfileRate("500", kFieldFeedRate, false, v), SettingVerdict::kOutside);
    EXPECT_EQ(v, 240);
    // Feed and plunge have separate limits, so the plunge of 60 is cut to 50 although the feed
    // limit is 100.
    ApplyRateLimits(100, 50);
    EXPECT_EQ(ReadProfileRate("60", kFieldPlungeRate, false, v), SettingVerdict::kOutside);
    EXPECT_EQ(v, 50);
    // Thickness is stored in mils: 0.1524 mm / 0.0254 = 6. Trailing text, as in "6 mil", makes the
    // entry no number and leaves the value alone.
    EXPECT_EQ(ReadProfileThickness("0.1524", true, v), SettingVerdict::kTaken);
    EXPECT_NEAR(v, 6.0, 1e-9);
    EXPECT_EQ(ReadProfileThickness("6 mil", true, v), SettingVerdict::kNoNumber);
    EXPECT_NEAR(v, 6.0, 1e-9);
    double seconds = 1;
    // The word "none" is a valid dwell and reads as 0. A dwell too short to count also becomes 0
    // and is still reported as taken, whereas 9 is cut to the upper end of 5.
    EXPECT_EQ(ReadDwell("none", seconds), SettingVerdict::kTaken);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(ReadDwell("9", seconds), SettingVerdict::kOutside);
    EXPECT_EQ(seconds, 5);
    EXPECT_EQ(ReadDwell("0.0005", seconds), SettingVerdict::kTaken);
    EXPECT_EQ(seconds, 0);
    double global = 0.2;
    EXPECT_EQ(ReadGlobalRapidHeight("25.4", true, global), SettingVerdict::kOutside);  // 1 in: beyond the travel
    EXPECT_EQ(global, 0.2);
    EXPECT_EQ(ReadGlobalRapidHeight("5.08", true, global), SettingVerdict::kTaken);
    EXPECT_NEAR(global, 0.2, 1e-12);
    EXPECT_EQ(ShowProfileThickness(false, 6), "0.0060");
}

TEST_F(OperationSettingsTest, ProfileFilesInTheDataFolder) {
    // Switching to a profile that does not exist reports failure.
    EXPECT_FALSE(SwitchMachineProfile("none.mpf", 10000));
    Profile().Depth[0] = 0.0123;
    // The name is given without an extension; saving adds .mpf and makes the new file the current
    // profile.
    ASSERT_TRUE(SaveMachineProfileAs("my board", 10000));
    EXPECT_EQ(Profile().ProfileName, "my board.mpf");
    char path[kDataPathSize] = {};
    GetDataPath(path, sizeof path, "my board.mpf");
    EXPECT_TRUE(std::filesystem::exists(path));
    // Forgets the depth and the name in memory, so both must come back through the switch.
    ResetWriterGlobals();
    ASSERT_TRUE(SwitchMachineProfile("my board.mpf", 10000));
    EXPECT_EQ(Profile().Depth[0], 0.0123);
    EXPECT_EQ(Profile().ProfileName, "my board.mpf");
    EXPECT_FALSE(SaveMachineProfileAs("", 10000));
    // The slash and the colon each become a hyphen, and .txt gives way to .mpf.
    ASSERT_TRUE(SaveMachineProfileAs("a/b:c.txt", 10000));  // made file-name safe
    EXPECT_EQ(Profile().ProfileName, "a-b-c.mpf");
}

TEST_F(OperationSettingsTest, MachineMaximumOfZeroLimitsNoRate) {
    // Zero means that the machine states no maximum. The loader then takes 500 and 300 as written,
    // but an entry field still has its own upper end of 50, so 60 typed there is cut.
    ApplyRateLimits(0, 0);
    LoadOperationSettingsFrom(Write("[PCBRoute]\r\nFeedRate=500\r\nPlungeRate=300\r\n").c_str(), 10000);
    EXPECT_EQ(Profile().FeedRate[0], 500);
    EXPECT_EQ(Profile().PlungeRate[0], 300);
    double rate = 0;
    EXPECT_EQ(ReadProfileRate("40", kFieldFeedRate, false, rate), SettingVerdict::kTaken);  // the field's range holds
    EXPECT_EQ(rate, 40);
    EXPECT_EQ(ReadProfileRate("60", kFieldFeedRate, false, rate), SettingVerdict::kOutside);
    EXPECT_EQ(rate, 50);
}

TEST_F(OperationSettingsTest, StepsOutsideTheirRangesAreBroughtInAndEveryProgramSaysSo) {
    // 1e-9 inch steps would make hundreds of thousands of plunges and passes.
    const std::vector<std::string> notes = LoadOperationSettingsFrom(
        Write("[PCBRoute]\r\nPenetrationDepth=1e-9\r\n[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=1e-9\r\nDepth=-1\r\n"
              "[PCBCut]\r\nPenetrationDepth=0.03\r\n")
            .c_str(),
        10000);
    // A penetration depth or peck step that is too small is raised to the least step, while a
    // negative depth is raised to the smaller floor of 0.0001.
    EXPECT_DOUBLE_EQ(Profile().PenetrationDepth[kOperationRoute], kLeastStepInch);
    EXPECT_DOUBLE_EQ(Profile().PeckStep[kOperationDrill], kLeastStepInch);
    EXPECT_DOUBLE_EQ(Profile().Depth[kOperationDrill], 0.0001);
    EXPECT_DOUBLE_EQ(Profile().PenetrationDepth[kOperationCut], 0.03);
    // The drill's Depth note comes before its PeckStep note although the file has them the other
    // way round: notes follow the order in which the loader reads the keys, not the order of the
    // lines.
    const std::vector<std::string> expected = {
        "[PCBRoute] PenetrationDepth=1e-9 is outside 0.001 to 0.94 in: 0.001 in used",
        "[PCBDrill] Depth=-1 is outside 0.0001 to 0.94 in: 0.0001 in used",
        "[PCBDrill] PeckStep=1e-9 is outside 0.001 to 0.5 in: 0.001 in used",
    };
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(Profile().LoadNotes, expected);
    // Emptied first so that the captured text is the header alone, and again afterwards so that
    // nothing is left for later output.
    ClearGcodeBuffer();
    WriteGCodeHeader();
    const std::string header = GcodeBuffer.text ? std::string(GcodeBuffer.text, size_t(GcodeBuffer.length)) : "";
    ClearGcodeBuffer();
    for (const std::string& note : expected)
        EXPECT_NE(header.find("( Note: " + note + " )\r\n"), std::string::npos) << header;
    // A profile in range says nothing.
    EXPECT_TRUE(
        LoadOperationSettingsFrom(Write("[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=0.01\r\n").c_str(), 10000).empty());
    // Each load starts its list of notes afresh, so a profile in range also clears the notes of
    // the one before.
    EXPECT_TRUE(Profile().LoadNotes.empty());
}

namespace {

// The numbers of a profile as this test reads them: a key, where its value
// lands, the range a value is taken in, what replaces a value outside it
// (the nearer end, or the value in force) and the value in force.
struct ProfileKey {
    const char* section;
    const char* key;
    // A function and not an array index, because values land in different places: the global
    // height is stored in steps and the drill's speed in its own array.
    std::function<double(const MachineProfile&)> loaded;
    double minimum, maximum;
    // Set when a value beyond that end is moved to the end; clear when it is replaced by the value
    // in force.
    bool nearerEndBelow, nearerEndAbove;
    double inForce;  // what replaces a text that is no number
    const char* unit;
    // Set for the peck switches, where a fraction such as 0.5 is refused even though it lies
    // within the range.
    bool whole = false;
};

// Lists each key with the limits given and the figures in force after a reset. The figures are
// written out here and not read from the profile, so a changed default shows up as a failure. The
// arrays share the operation order of the profile, and an entry moved in one must move in all.
std::vector<ProfileKey> ProfileKeys(double travel, double maxFeed, double maxPlunge) {
    const char* sections[] = {"PCBRoute", "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil"};
    const char* pecks[] = {"PeckRoute", "PeckDrill", "PeckCut", "PeckRubout", "PeckStencil"};
    const double feeds[] = {15, 15, 7.5, 15, 7.5}, plunges[] = {40, 40, 20, 40, 20};
    const double passes[] = {0.003, 0.08, 0.08, 0.003, 0.01}, speeds[] = {60000, 60000, 60000, 60000, 30000};
    // The upper end is the smaller of 2.75 in and the Z travel. The stored steps are turned back
    // into inches so that they compare with the text.
    std::vector<ProfileKey> keys = {{"Global", "RapidHeight",
                                     [](const MachineProfile& p) { return p.GlobalRapidHeightSteps / 10000.0; }, 0.05,
                                     std::min(2.75, travel), false, false, 0.15, "in"}};
    for (int i = 0; i < 5; ++i) {
        const char* s = sections[i];
        // Never deeper than the value in force, nor a traverse outside the
        // travel or below the floor.
        keys.push_back({s, "Depth", [i](const MachineProfile& p) { return p.Depth[i]; }, 0.0001, travel, true, false,
                        0.1, "in"});
        keys.push_back({s, "RapidHeight", [i](const MachineProfile& p) { return p.RapidHeight[i]; }, 0.05, travel,
                        false, false, 0.15, "in"});
        keys.push_back({s, "PenetrationDepth", [i](const MachineProfile& p) { return p.PenetrationDepth[i]; }, 0.001,
                        travel, true, false, passes[i], "in"});
        // The drill's SpindleRPM key lands in DrillSpindleRPM[1], not in the SpindleRPM array that
        // the other operations use.
        keys.push_back({s, "SpindleRPM",
                        [i](const MachineProfile& p) { return i == 1 ? p.DrillSpindleRPM[1] : p.SpindleRPM[i]; }, 60,
                        120000, true, true, speeds[i], "rpm"});
        keys.push_back({s, "FeedRate", [i](const MachineProfile& p) { return p.FeedRate[i]; }, 0.1, maxFeed, true,
                        true, feeds[i], "in/min"});
        keys.push_back({s, "PlungeRate", [i](const MachineProfile& p) { return p.PlungeRate[i]; }, 0.1, maxPlunge,
                        true, true, plunges[i], "in/min"});
        const int peck = i;
        // The lambda captures the index by value, as it is called long after the loop has ended.
        // The drill's switch accepts 0 to 2, the others 0 or 1.
        keys.push_back({s, pecks[i],
                        [peck](const MachineProfile& p) {
                            const double flags[] = {double(p.PeckRoute), double(p.PeckDrill), double(p.PeckCut),
                                                    double(p.PeckRubout), double(p.PeckStencil)};
                            return flags[peck];
                        },
                        0, i == 1 ? 2.0 : 1.0, false, false, 0, "", true});
    }
    keys.push_back(
        {"PCBDrill", "G82_DWELL[s]", [](const MachineProfile& p) { return p.G82Dwell; }, 0, 5, true, true, 0, "s"});
    keys.push_back({"PCBStencil", "Thickness", [](const MachineProfile& p) { return p.StencilThicknessMil; }, 1, 100,
                    true, true, 4, "mil"});
    return keys;
}

// The test's own reading of a text: a decimal number with an optional
// exponent, or the words of infinity; anything else is no number.
std::optional<double> TestNumber(const std::string& text) {
    // The whole text must match, so "12abc", "0,15", the empty text and "nan" are no numbers.
    // "1e400" does match and becomes an infinity in strtod, which then counts as above the range.
    static const std::regex number(R"(^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$)");
    if (text == "inf") return HUGE_VAL;
    if (text == "-inf") return -HUGE_VAL;
    if (!std::regex_match(text, number)) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);  // beyond the doubles: an infinity
}

struct Expected {
    double value;
    // True when the loader must leave a note about the value.
    bool replaced;
};

Expected Model(const ProfileKey& k, const std::string& text) {
    const std::optional<double> n = TestNumber(text);
    if (!n) return {k.inForce, true};
    const double v = *n;
    if (v < k.minimum || v > k.maximum) {
        if (!(v < k.minimum ? k.nearerEndBelow : k.nearerEndAbove)) return {k.inForce, true};
        const double end = v < k.minimum ? k.minimum : k.maximum;
        return {std::isfinite(end) ? end : k.inForce, true};
    }
    // A switch set to 0.5 passes the range check and is caught only here.
    if (k.whole && v != std::floor(v)) return {k.inForce, true};
    // A dwell below a millisecond is none.
    return {std::string(k.key) == "G82_DWELL[s]" && v < 0.001 ? 0 : v, false};
}

// Writes numbers with six significant digits, both for the texts put in the file and for the
// figures expected in the notes, so the two must agree with the loader's own wording.
std::string G(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Every number of every section, each given junk, blanks, a comma
// decimal, negative, huge and non-finite values and values just inside
// and just outside its range (the Z travel for heights and depths): a value
// is used as written only inside its range, every other one is replaced
// as the test's own model says, named as written with what was used, and
// every program's header repeats the names.  The Z travel then shrinks: the
// values in force beyond it are replaced and named too.
TEST_F(OperationSettingsTest, EveryOperationValueIsTakenAsWrittenOrReplacedAndNamed) {
    const double travel = kDefaultZTravelInch, maxFeed = 100, maxPlunge = 60;
    const std::vector<ProfileKey> keys = ProfileKeys(travel, maxFeed, maxPlunge);
    auto texts = [](const ProfileKey& k) {
        // The distance to just outside a range grows with its upper end so that it survives six
        // digits: 12 for a speed limit of 120000, giving 120012, but 0.0001 for small lengths.
        const double step = std::max(1e-4, std::fabs(k.maximum) * 1e-4);
        std::vector<std::string> t = {"abc",
                                      "12abc",
                                      "",
                                      "0,15",
                                      "nan",
                                      "inf",
                                      "-inf",
                                      "-0.2",
                                      "1e300",
                                      "1e400",
                                      G(k.minimum),
                                      G(k.maximum),
                                      G(k.minimum - step),
                                      G(k.maximum + step),
                                      G((k.minimum + k.maximum) / 2),
                                      "0.5"};
        return t;
    };
    // The list has the same length and the same kinds of text for each key, so the count from the
    // first key serves for all.
    const size_t cases = texts(keys[0]).size();
    for (size_t c = 0; c < cases; ++c) {
        ResetWriterGlobals();
        ApplyRateLimits(maxFeed, maxPlunge);
        // All keys of one case in one file, in their sections.
        std::map<std::string, std::string> sections;
        // Grouped by section because the dwell and the stencil thickness come at the end of the
        // key list, apart from the rest of their sections, and would otherwise need a second
        // header of the same name.
        for (const ProfileKey& k : keys) sections[k.section] += std::string(k.key) + "=" + texts(k)[c] + "\r\n";
        std::string file;
        for (const auto& [name, lines] : sections) file += "[" + name + "]\r\n" + lines;
        const std::vector<std::string> notes = LoadOperationSettingsFrom(Write(file).c_str(), 10000);
        ClearGcodeBuffer();
        WriteGCodeHeader();
        const std::string header = GcodeBuffer.text ? std::string(GcodeBuffer.text, size_t(GcodeBuffer.length)) : "";
        ClearGcodeBuffer();
        size_t named = 0;
        for (const ProfileKey& k : keys) {
            const std::string text = texts(k)[c];
            SCOPED_TRACE(std::string("[") + k.section + "] " + k.key + "=" + text);
            const Expected e = Model(k, text);
            // The tolerance covers the global height's rounding to whole steps, at most 0.00005
            // in, and the six digits of the larger figures.
            EXPECT_NEAR(k.loaded(Profile()), e.value, 1e-4 * std::max(1.0, std::fabs(e.value)));
            // The closing space ends the value, so a note for a longer text that begins the same
            // way does not match.
            const std::string prefix = std::string("[") + k.section + "] " + k.key + "=" + text + " ";
            const auto note =
                std::find_if(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
            EXPECT_EQ(note != notes.end(), e.replaced);
            // With the mismatch already reported above, this avoids reading through the end
            // iterator.
            if (!e.replaced || note == notes.end()) continue;
            ++named;
            // The peck switches have no unit, so their notes end in ": 0 used" without a second
            // space.
            const std::string used = ": " + G(e.value) + (*k.unit ? std::string(" ") + k.unit : "") + " used";
            // Compares only the end of the note. The min keeps the unsigned subtraction from
            // wrapping round when a note is shorter than the expected ending.
            EXPECT_EQ(note->substr(note->size() - std::min(note->size(), used.size())), used) << *note;
            EXPECT_NE(header.find("( Note: " + *note + " )\r\n"), std::string::npos) << *note;
        }
        // Equal totals show that no note was left over beyond those matched to a key.
        EXPECT_EQ(notes.size(), named) << file;
    }
    // A shorter travel replaces the heights and depths in force beyond it.
    ResetWriterGlobals();
    LoadOperationSettingsFrom(Write("[PCBRoute]\r\nRapidHeight=0.6\r\nDepth=0.5\r\n[PCBCut]\r\nDepth=x\r\n").c_str(),
                              10000);
    // The one note is for the cut's Depth=x; 0.6 and 0.5 still fit the travel at this point.
    ASSERT_EQ(Profile().LoadNotes.size(), 1u);
    // Returns only the notes this change causes. The depth moves to the new end of 0.4, but the
    // rapid height goes back to 0.15 in instead of the end of the travel.
    const std::vector<std::string> replaced = SetZTravel(0.4);
    const std::vector<std::string> expected = {"[PCBRoute] Depth=0.5 is outside 0.0001 to 0.4 in: 0.4 in used",
                                               "[PCBRoute] RapidHeight=0.6 is outside 0.05 to 0.4 in: 0.15 in used"};
    EXPECT_EQ(replaced, expected);
    EXPECT_DOUBLE_EQ(Profile().RapidHeight[kOperationRoute], 0.15);
    EXPECT_DOUBLE_EQ(Profile().Depth[kOperationRoute], 0.4);
    EXPECT_EQ(Profile().LoadNotes.size(), 3u);  // the loading's note stays
    // A longer travel puts nothing out of range, so it adds no notes.
    EXPECT_TRUE(SetZTravel(2).empty());
    // Drops the note for this one key; the notes for the two depths stay.
    ForgetProfileNote("PCBRoute", "RapidHeight");
    EXPECT_EQ(Profile().LoadNotes.size(), 2u);
}
