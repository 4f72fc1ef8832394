/*
 * Drives the import profile editor through its named child widgets and its click handlers, with
 * the profiles kept as .CGIC files in a temporary program folder. The fixture points the program
 * at that folder before a form is built, so what a form lists, saves or deletes can be checked on
 * disk. The tests cover saving and reloading a profile, deleting the last one in the list, and
 * loading a digit count that the combo box does not offer.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/gerberimport/TTntFormGerberImportProfile.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class ProfileEditor : public ::testing::Test {
public:
    ProfileEditor() : data(env.root() / "program") {
        fs::create_directories(data);
        SetProgramFolderForTesting(data.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
    }
    // This body runs before the members are destroyed, so the global folder settings stop pointing
    // at the temporary folder while it still exists.
    ~ProfileEditor() override {
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
    }

    std::vector<std::string> ProfileFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().extension() == ".CGIC") names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets a test compare with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Gives an empty string when no row is current, so a missing selection fails a comparison
    // instead of dereferencing null.
    static QString Selected(TTntFormGerberImportProfile& form) {
        const QListWidgetItem* item = form.findChild<QListWidget*>("ListBoxProfiles")->currentItem();
        return item ? item->text() : QString();
    }

    // Must stay declared before data, whose initializer calls env.root().
    mivra::test::TestEnvironment env;
    fs::path data;
};

// The form starts from the caller's patterns and settings: index 0 fills EditTop and index 9
// EditInfo2. A name of spaces counts as empty. In " a/b:c " the outer spaces go and the slash and
// colon become hyphens, giving a-b-c for the file, the selected row and, after a reload, the name
// field.
TEST_F(ProfileEditor, SaveMakesTheNameSafeAndAnEmptyNameWritesNothing) {
    ImportProfilePatterns patterns{};
    patterns[0] = ".GTL";
    patterns[9] = ".INF2";
    Rs274dSettings settings;
    settings.integerDigits = 3;
    TTntFormGerberImportProfile form(nullptr, &settings, &patterns);
    EXPECT_EQ(form.findChild<QLineEdit*>("EditTop")->text(), ".GTL");
    EXPECT_EQ(form.findChild<QComboBox*>("ComboBoxDigitsInt")->currentText(), "3");

    form.findChild<QLineEdit*>("EditName")->setText("   ");
    form.TntSpeedButtonSaveClick();
    EXPECT_TRUE(ProfileFiles().empty());

    form.findChild<QLineEdit*>("EditName")->setText(" a/b:c ");
    form.TntSpeedButtonSaveClick();
    EXPECT_EQ(ProfileFiles(), std::vector<std::string>{"a-b-c.CGIC"});
    EXPECT_EQ(Selected(form), "a-b-c");

    // Choosing the profile after editing shows the file's fields again.
    form.findChild<QLineEdit*>("EditTop")->setText("changed");
    form.findChild<QLineEdit*>("EditInfo2")->clear();
    // Saving left a-b-c selected, so the handler reads that file again and overwrites the two
    // unsaved edits.
    form.ListBoxProfilesClick();
    EXPECT_EQ(form.findChild<QLineEdit*>("EditTop")->text(), ".GTL");
    EXPECT_EQ(form.findChild<QLineEdit*>("EditInfo2")->text(), ".INF2");
    EXPECT_EQ(form.findChild<QLineEdit*>("EditName")->text(), "a-b-c");
}

TEST_F(ProfileEditor, DeletingTheLastProfileSelectsTheNewLast) {
    for (const char* name : {"Altium", "Eagle", "KiCad"})
        std::ofstream(data / (std::string(name) + ".CGIC")) << "[GerberImport]\nTop=.GTL\n";
    TTntFormGerberImportProfile form(nullptr, nullptr, nullptr);
    auto* list = form.findChild<QListWidget*>("ListBoxProfiles");
    ASSERT_EQ(list->count(), 3);
    form.TntSpeedButtonDeleteClick();  // nothing selected: nothing deleted
    EXPECT_EQ(ProfileFiles().size(), 3u);
    // Row 2 is the last of three. After the delete the current row must be 1, the new last, not a
    // stale index or no selection.
    list->setCurrentRow(2);
    // Taken before the delete, since the item goes away with its row; the name also tells which
    // file has to be gone.
    const QString last = list->currentItem()->text();
    form.TntSpeedButtonDeleteClick();
    EXPECT_EQ(ProfileFiles().size(), 2u);
    EXPECT_FALSE(fs::exists(data / (last.toStdString() + ".CGIC")));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 1);
}

// Int=7 has no entry in its combo box, so the index stays as it was, while the other keys still
// load: Dec=4 is selected, Zero=T checks the TZ button and Inch=0 the metric one.
TEST_F(ProfileEditor, DigitCountsOutsideTheListsLeaveTheCombos) {
    std::ofstream(data / "Odd.CGIC") << "[GerberImport]\nInt=7\nDec=4\nZero=T\nInch=0\n";
    TTntFormGerberImportProfile form(nullptr, nullptr, nullptr);
    auto* integer = form.findChild<QComboBox*>("ComboBoxDigitsInt");
    const int before = integer->currentIndex();
    form.findChild<QListWidget*>("ListBoxProfiles")->setCurrentRow(0);
    form.ListBoxProfilesClick();
    EXPECT_EQ(integer->currentIndex(), before);
    EXPECT_EQ(form.findChild<QComboBox*>("ComboBoxDigitsDec")->currentText(), "4");
    EXPECT_TRUE(form.findChild<QRadioButton*>("TntRadioButtonTZ")->isChecked());
    EXPECT_TRUE(form.findChild<QRadioButton*>("TntRadioButtonUnitsMetric")->isChecked());
}

}  // namespace
