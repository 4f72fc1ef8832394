// The value lists on combo boxes: the display unit and the machine's maxima
// of the moment, and the machine profile list of the data folder.

#include <QComboBox>
#include <fstream>

#include "app/dialogs/ValueLists.h"
#include "app/writers/OperationSettings.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

using ValueLists = DialogTest;

// Fills combo boxes with feed rates, spindle speeds, peck steps, stencil thicknesses and machine
// profiles, and checks how values are shown and read back. The lists depend on global settings,
// the display unit and the machine's maxima, so each part sets these before it fills or reads a
// box. A Read call returns a row or -1 and passes the value through its pointer. The profile test
// writes its own files into the fixture's folder and checks that a selection reaches
// WriterGlobals.
TEST_F(ValueLists, FillShowAndReadFollowTheDisplayUnitAndMachine) {
    QComboBox box;
    box.setEditable(true);
    ProgramMainSettings().unitsMm = 1;
    FillFeedRateCombo(&box, -1, false);
    ASSERT_EQ(box.count(), 8);
    // 18 * 25.4 / 60 = 7.62, shown to one decimal.
    EXPECT_EQ(box.itemText(1), "7.6");
    EXPECT_EQ(ShowFeedRateInCombo(&box, -1, 18), 1);
    EXPECT_EQ(box.currentIndex(), 1);
    double value = 0;
    box.setEditText("7.6");
    EXPECT_EQ(ReadFeedRateCombo(&box, &value), -1);
    // Converting the text back would give about 17.95; the exact 18 shows that the shown text is
    // matched to its list value.
    EXPECT_EQ(value, 18);

    ProgramMainSettings().unitsMm = 0;
    ProgramMainSettings().kinematics.maxFeedRate = 10;
    box.setEditText("12");
    ReadFeedRateCombo(&box, &value);
    EXPECT_EQ(value, 10);
    // A maximum of 0 means no limit. The box still says 12, so the same text now reads as 12
    // instead of 10.
    ProgramMainSettings().kinematics.maxFeedRate = 0;
    ReadFeedRateCombo(&box, &value);
    EXPECT_EQ(value, 12);

    // Spindle: the list keeps the rows the machine reaches; a typed speed is
    // held to the maximum, and a maximum of 0 holds nothing.
    ProgramMainSettings().kinematics.maxRpm = 30000;
    FillSpindleSpeedCombo(&box, -1, false);
    EXPECT_EQ(box.count(), 7);  // "default", 30000 .. 5000
    EXPECT_EQ(box.itemText(0), "default");
    EXPECT_EQ(ShowSpindleSpeedInCombo(&box, 0), 0);
    // 13 is more than the box has rows: the result counts in the full speed list, not in the
    // shortened one shown.
    EXPECT_EQ(ShowSpindleSpeedInCombo(&box, 20000), 13);
    EXPECT_EQ(box.currentText(), "20000");
    // A speed above the maximum has no row, so the box shows the maximum as text.
    EXPECT_EQ(ShowSpindleSpeedInCombo(&box, 45000), -1);
    EXPECT_EQ(box.currentText(), "30000");
    ProgramMainSettings().kinematics.maxRpm = 0;
    box.setEditText("21000");
    EXPECT_EQ(ReadSpindleSpeedCombo(&box, &value), -1);
    EXPECT_EQ(value, 21000);

    FillPeckStepCombo(&box, -1, false);
    EXPECT_EQ(ShowPeckStepInCombo(&box, -1, -1), 0);
    EXPECT_EQ(box.currentText(), "none");
    FillStencilThicknessCombo(&box, 4);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentText(), "4.0");
}

TEST_F(ValueLists, MachineProfilesOfTheDataFolder) {
    // The three files have the same contents, so the name alone keeps notes.txt out of the list.
    // They are written out of order to show that the list is sorted.
    for (const char* name : {"Fast.mpf", "Default.mpf", "notes.txt"})
        std::ofstream(folder / name) << "[PCBRoute]\r\nFeedRate=9\r\n";
    QComboBox box;
    box.setEditable(true);
    FillMachineProfileCombo(&box, "Fast.mpf");
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "Default.mpf");
    EXPECT_EQ(box.currentText(), "Fast.mpf");
    EXPECT_TRUE(ComboTextIsMpf(&box));
    box.setEditText("Fast");
    EXPECT_FALSE(ComboTextIsMpf(&box));
    // The ending may be left out: Fast is completed to Fast.mpf before the profile is loaded.
    EXPECT_TRUE(SelectMachineProfileFromCombo(&box));
    EXPECT_EQ(WriterGlobals.Profile.ProfileName, "Fast.mpf");
    EXPECT_EQ(WriterGlobals.Profile.FeedRate[0], 9);
    box.setEditText("Missing");
    EXPECT_FALSE(SelectMachineProfileFromCombo(&box));
}

}  // namespace
