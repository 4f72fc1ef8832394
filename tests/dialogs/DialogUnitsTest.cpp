/*
 * Checks the helpers that turn settings into dialog text and back, and the text built from
 * processor data. Most tests drive bare Qt widgets with no dialog around them: the unit flag is
 * set in the shared main settings, a helper writes or reads the widget, and the result is
 * compared. The fixture renews those settings for each of its tests, so a flag left on millimetres
 * does not reach the next one. Profile values stay in inch-based units whatever the display unit;
 * only the text changes.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/ProfileFields.h"
#include "app/dialogs/SystemInfo.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

using DialogUnits = DialogTest;

TEST_F(DialogUnits, CaptionsFollowTheDisplayUnit) {
    QLabel label;
    QCheckBox box;
    const std::string longCaption(200, 'c');
    for (int mm : {0, 1}) {
        // The captions must follow the flag on the next call, with the same widgets kept through
        // both passes.
        ProgramMainSettings().unitsMm = mm;
        SetLengthUnitCaption(&label, "Depth");
        EXPECT_EQ(label.text(), mm ? "Depth [mm]:" : "Depth [in]:");
        SetSmallLengthUnitCaption(&label, "Tip");
        EXPECT_EQ(label.text(), mm ? "Tip [um]:" : "Tip [mil]:");
        SetRateUnitCaption(&label, "Feed");
        EXPECT_EQ(label.text(), mm ? "Feed [mm/s]:" : "Feed [in/m]:");
        SetRateUnitCheckCaption(&box, "Feed");
        EXPECT_EQ(box.text(), mm ? "Feed [mm/s]:" : "Feed [in/m]:");
    }
    SetLengthUnitCaption(&label, longCaption);
    // The loop ends in millimetres, so the suffix is a space and "[mm]:", six characters. The
    // 200-letter caption is cut to 127 before the suffix, which therefore survives whole.
    EXPECT_EQ(label.text().size(), 127 + 6);
}

TEST_F(DialogUnits, ComboNumbers) {
    QComboBox box;
    box.setEditable(true);
    SetComboInt(&box, -42);
    EXPECT_EQ(box.currentText(), "-42");
    EXPECT_EQ(ReadComboInt(&box), -42);
    // An empty box reads as zero, so these two readers cannot tell an empty entry from a typed 0.
    box.setEditText("");
    EXPECT_EQ(ReadComboInt(&box), 0);
    EXPECT_EQ(ReadComboDouble(&box), 0.0);
    // Leading blanks are skipped and the reading stops at the first character that is not part of
    // the number.
    box.setEditText(" 2.5mm");
    EXPECT_DOUBLE_EQ(ReadComboDouble(&box), 2.5);
    EXPECT_TRUE(InRange(1, 1, 2));
    EXPECT_FALSE(InRange(2.0001, 1, 2));
}

// Whole numbers are read toward zero and held within the int range, so that
// a typed "1e20" neither wraps nor overflows the conversion.
TEST_F(DialogUnits, ComboIntegersTruncateAndStayWithinTheIntRange) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"-42", -42},
        {"2.9", 2},
        {"-2.9", -2},
        {" 7 rpm", 7},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"1e20", 2147483647},
        {"-1e20", -2147483647},
        {"3e9", 2147483647},
        {"-0.5", 0},
    };
    QComboBox box;
    box.setEditable(true);
    for (const Case& c : cases) {
        // The low end is -2147483647, one above the smallest int, so the two ends mirror each
        // other.
        box.setEditText(c.text);
        EXPECT_EQ(ReadComboInt(&box), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(DialogUnits, ProfileFieldsShowAndReadInBothUnits) {
    QComboBox box;
    box.setEditable(true);
    ProgramMainSettings().unitsMm = 1;
    // 15 inches per minute is 15 * 25.4 / 60 = 6.35 mm per second, and reading that text must give
    // 15 back.
    ShowProfileRate(&box, kFieldFeedRate, 15);
    EXPECT_EQ(box.currentText(), "6.35");
    double value = 0;
    EXPECT_EQ(ReadProfileRate(&box, &value, kFieldFeedRate), SettingVerdict::kTaken);
    EXPECT_DOUBLE_EQ(value, 15.0);
    // Thickness comes back in thousandths of an inch: 0.1524 / 25.4 = 0.006 inch, hence 6.
    box.setEditText("0.1524");
    EXPECT_EQ(ReadProfileThickness(&box, &value), SettingVerdict::kTaken);
    EXPECT_DOUBLE_EQ(value, 6.0);
    ShowProfileLength(&box, kFieldDepth, true, 0.1);
    EXPECT_EQ(box.currentText(), "2.5400");
    ProgramMainSettings().unitsMm = 0;
    ApplyRateLimits(50, 240);  // the rows before the machine's limits are known
    // Heights and depths within the Z travel (0.94 in); a rapid height
    // outside its range keeps the value in force, a text that is no number
    // too.
    struct Case {
        const char* text;
        int row;
        double before;
        double value;
        SettingVerdict verdict;
    };
    const Case cases[] = {
        {"0", kFieldDepth, 0.1, 0.0001, SettingVerdict::kOutside},
        {"9", kFieldDepth, 0.1, 0.1, SettingVerdict::kOutside},
        {"0.94", kFieldDepth, 0.1, 0.94, SettingVerdict::kTaken},
        {"9", kFieldRapidHeight, 0.2, 0.2, SettingVerdict::kOutside},
        {"0.94", kFieldRapidHeight, 0.2, 0.94, SettingVerdict::kTaken},
        {"0.01", kFieldRapidHeight, 3, 0.15, SettingVerdict::kOutside},
        {"abc", kFieldRapidHeight, 0.2, 0.2, SettingVerdict::kNoNumber},
        {"", kFieldSpindle, 30000, 30000, SettingVerdict::kNoNumber},
        {"12abc", kFieldSpindle, 30000, 30000, SettingVerdict::kNoNumber},
        {"500", kFieldFeedRate, 15, 50, SettingVerdict::kOutside},
        {"0.00004", kFieldPeckStep, 0.02, 0.001, SettingVerdict::kOutside},
        {"0.25", kFieldPeckStep, 0.02, 0.25, SettingVerdict::kTaken},
        // Steps go from a thousandth of an inch: a pass or peck of less
        // multiplies the program's lines.
        {"0.0005", kFieldPassDepth, 0.08, 0.001, SettingVerdict::kOutside},
        {"0.0025", kFieldPassDepth, 0.08, 0.0025, SettingVerdict::kTaken},
    };
    for (const Case& c : cases) {
        box.setEditText(c.text);
        // The value in force goes in first because a reader may keep it: a depth of 9 leaves 0.1,
        // while a depth of 0 moves to the limit 0.0001. For the rapid height 0.01 the earlier 3
        // lies beyond the 0.94 travel itself, so it cannot be kept and 0.15 results.
        value = c.before;
        const SettingVerdict verdict = c.row == kFieldFeedRate
                                           ? ReadProfileRate(&box, &value, c.row)
                                           : ReadProfileLength(&box, &value, c.row, c.row != kFieldSpindle);
        EXPECT_EQ(verdict, c.verdict) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // The limits applied last decide: the 500 that read as 50 above now reads as 240.
    ApplyRateLimits(240, 240);
    box.setEditText("500");
    ReadProfileRate(&box, &value, kFieldFeedRate);
    EXPECT_DOUBLE_EQ(value, 240);
}

TEST(SystemInfo, CpuLinesAndMemo) {
    // The first processor block supplies the name, so the second block's "other" must not replace
    // it. "model" and "model name" begin alike and have to be told apart, and the blanks after the
    // name are dropped.
    CpuDescription cpu = ParseCpuInfo(
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz   \nstepping\t: 10\n\nprocessor\t: 1\n"
        "model name\t: other\n");
    EXPECT_EQ(cpu.name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(cpu.vendor, "GenuineIntel");
    EXPECT_EQ(cpu.id, "Family 6 Model 158 Stepping 10");
    EXPECT_GE(GetProcessorCount(), 1);
    // Only the presence of the headings is checked, as the values depend on the machine running
    // the test.
    std::string memo = SystemInfoText();
    for (const char* line : {"OS: ", "\r\nCPU : ", "\r\nCPU Id: ", "UAC:OFF}\r\n",
                             "\r\nPhysical memory: ", "\r\nLocal memory objects: ", "\r\n\r\nFolder: "})
        EXPECT_NE(memo.find(line), std::string::npos) << line;
}

}  // namespace
