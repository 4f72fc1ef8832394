/*
 * Drives the import wizard through its buttons and child widgets and checks what it leaves in the
 * shared program settings. The fixture points the program folder at a temporary folder, where a
 * test puts its import profiles before it creates a wizard, since the wizard lists them as it is
 * built. Choices travel from the widgets to the settings when Next is pressed on the last page,
 * and the result flags then describe them. A wizard closed earlier returns zero and leaves the
 * profile and layer settings as they were.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/gerberwizard/TFormWizard.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "tests/support/FolderPickerAnswer.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class ImportWizard : public ::testing::Test {
public:
    // The program folder is set before the data folders and the settings path are reset, so that
    // what is looked up afterwards starts from the test's folder. The main settings are one shared
    // object, and fresh defaults keep the choices of one test out of the next.
    ImportWizard() : data(env.root() / "program"), boards(env.root() / "boards") {
        fs::create_directories(data);
        fs::create_directories(boards);
        std::ofstream(boards / "board.GTL") << "G04 top*\n";
        SetProgramFolderForTesting(data.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        ProgramMainSettings() = MainSettings();
        ProgramMainSettings().openPath = boards.string();
    }
    // Puts the shared state back before the members go, while the temporary folders still exist.
    ~ImportWizard() override {
        ProgramMainSettings() = MainSettings();
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
    }

    // Each file holds just a section header, which is enough for its name to be listed. The stream
    // is a temporary, so the file is closed before the next one is written.
    void Profiles(std::initializer_list<const char*> names) {
        for (const char* name : names) std::ofstream(data / (std::string(name) + ".CGIC")) << "[GerberImport]\n";
    }

    static QToolButton* Button(TFormWizard& wizard, const char* name) {
        return wizard.findChild<QToolButton*>(name);
    }

    // Must stay declared before the two paths, because members are initialised in this order and
    // both are built from its root.
    mivra::test::TestEnvironment env;
    fs::path data;
    fs::path boards;
};

TEST_F(ImportWizard, NextPrevAndFinishThroughAllPages) {
    Profiles({"Altium", "Default", "KiCad"});
    TFormWizard wizard(nullptr);
    EXPECT_EQ(wizard.Page(), 0);
    EXPECT_FALSE(Button(wizard, "TntSpeedButtonPrev")->isEnabled());
    EXPECT_TRUE(Button(wizard, "TntSpeedButtonNext")->isEnabled());  // OpenPath2 came from OpenPath
    EXPECT_EQ(ProgramMainSettings().openPath2, boards.string());
    // The profile named Default is preselected, although it is not the first in the list.
    EXPECT_EQ(wizard.findChild<QListWidget*>("ListBoxGerberImportProfiles")->currentItem()->text(), "Default");
    EXPECT_FALSE(wizard.findChild<QRadioButton*>("TntRadioButtonDispenser")->isEnabled());
    EXPECT_TRUE(wizard.findChild<QRadioButton*>("TntRadioButtonDualLayer")->isChecked());

    // The loop stops on the last page without finishing. Going back one page from there must give
    // 2, so the last page is 3.
    for (int page = 1; page < TFormWizard::kPages; ++page) {
        wizard.TntSpeedButtonNextClick();
        EXPECT_EQ(wizard.Page(), page);
        EXPECT_TRUE(Button(wizard, "TntSpeedButtonPrev")->isEnabled());
    }
    wizard.TntSpeedButtonPrevClick();
    EXPECT_EQ(wizard.Page(), 2);
    wizard.TntSpeedButtonNextClick();
    // Row 2 is KiCad, after Altium and Default. The row is chosen on the last page, and the next
    // press stores it.
    wizard.findChild<QListWidget*>("ListBoxGerberImportProfiles")->setCurrentRow(2);
    wizard.TntSpeedButtonNextClick();  // finishes
    // Dual layer adds no flag of its own, so the remembered profile is the only one set.
    EXPECT_EQ(wizard.ResultFlags(), TFormWizard::kProfileRemembered);
    EXPECT_EQ(ProgramMainSettings().cgic, "KiCad");
    EXPECT_TRUE(ProgramMainSettings().wizDualLayer);
}

// Select on the folder page opens the folder picker with an edit box and no
// new-folder button, 150, 90 pixels from the wizard's top-left corner, at
// the listed folder; the folder chosen there is listed, a cancel lists
// nothing new.
TEST_F(ImportWizard, SelectOpensTheEditBoxPickerBesideTheWizardAndListsTheChosenFolder) {
    const fs::path chosen = boards / "gerbers";
    fs::create_directories(chosen);
    std::ofstream(chosen / "inner.GBL") << "G04 bottom*\n";
    // The cancelled pass comes first and must leave the boards folder listed, which the second
    // pass again expects as its start.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "chosen");
        TFormWizard wizard(nullptr);
        wizard.setGeometry(200, 120, 640, 480);
        wizard.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(wizard.findChild<QComboBox*>("ComboBoxPath")->currentText().toStdString(), boards.string());
        mivra::test::FolderPickerSeen seen;
        // The answer has to be arranged before the click, because the click is what opens the
        // picker.
        mivra::test::AnswerNextFolderPicker(seen, cancel ? "" : chosen.string());
        Button(wizard, "TntSpeedButtonSelectFolder")->click();
        QCoreApplication::processEvents();
        // Stops here if another picker was opened, as the values checked next would then mean
        // nothing.
        ASSERT_TRUE(seen.programs) << "not the program's folder picker";
        EXPECT_EQ(seen.start.toStdString(), boards.string());
        EXPECT_TRUE(seen.editBox);
        EXPECT_FALSE(seen.newFolderButton);
        EXPECT_EQ(seen.corner, wizard.frameGeometry().topLeft() + QPoint(150, 90));
        EXPECT_EQ(wizard.findChild<QComboBox*>("ComboBoxPath")->currentText().toStdString(),
                  (cancel ? boards : chosen).string());
    }
}

TEST_F(ImportWizard, FolderPageNeedsAnExistingFolder) {
    TFormWizard wizard(nullptr);
    auto* path = wizard.findChild<QComboBox*>("ComboBoxPath");
    ASSERT_NE(path, nullptr);
    path->setEditText((boards / "absent").c_str());
    // Not checked again while typing; going back to the page checks it.
    EXPECT_TRUE(Button(wizard, "TntSpeedButtonNext")->isEnabled());
    wizard.UpdateButtons();
    EXPECT_FALSE(Button(wizard, "TntSpeedButtonNext")->isEnabled());
    // Calling the handler directly bypasses the disabled button, so this shows that the handler
    // itself refuses to leave the page.
    wizard.TntSpeedButtonNextClick();
    EXPECT_EQ(wizard.Page(), 0);
}

TEST_F(ImportWizard, SingleLayerFinishAndTheNextWizard) {
    TFormWizard wizard(nullptr);
    wizard.findChild<QRadioButton*>("TntRadioButtonSingleLayer")->setChecked(true);
    // One press fewer than the number of pages reaches the last page, and the final press
    // finishes.
    for (int page = 0; page < TFormWizard::kPages; ++page) wizard.TntSpeedButtonNextClick();
    EXPECT_EQ(wizard.ResultFlags(), TFormWizard::kSingleLayer);  // no profile, none remembered
    EXPECT_FALSE(ProgramMainSettings().wizDualLayer);
    // A new wizard takes its layer choice from the settings that the first one stored.
    TFormWizard next(nullptr);
    EXPECT_TRUE(next.findChild<QRadioButton*>("TntRadioButtonSingleLayer")->isChecked());
}

// The flag follows the remembered name and not the list: no profile file exists, yet finishing
// keeps the name and reports it.
TEST_F(ImportWizard, NoProfileButARememberedNameSetsBitZero) {
    ProgramMainSettings().cgic = "Eagle";
    TFormWizard wizard(nullptr);
    EXPECT_EQ(wizard.findChild<QListWidget*>("ListBoxGerberImportProfiles")->count(), 0);
    for (int page = 0; page < TFormWizard::kPages; ++page) wizard.TntSpeedButtonNextClick();
    EXPECT_EQ(wizard.ResultFlags(), TFormWizard::kProfileRemembered);
    EXPECT_EQ(ProgramMainSettings().cgic, "Eagle");
}

TEST_F(ImportWizard, CloseBoxReturnsZeroAndStoresNothing) {
    Profiles({"Default"});
    ProgramMainSettings().openPath2 = boards.string();
    // ShowImportWizard blocks until the wizard closes, so the steps are queued beforehand and run
    // inside its event loop. The wizard is created within that call, which is why it has to be
    // searched for among the top-level windows.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* wizard = dynamic_cast<TFormWizard*>(widget)) {
                wizard->findChild<QRadioButton*>("TntRadioButtonSingleLayer")->setChecked(true);
                wizard->TntSpeedButtonNextClick();
                wizard->close();
            }
        }
    });
    EXPECT_EQ(ShowImportWizard(nullptr), 0);
    // Single layer was picked and a profile was on offer, yet both settings keep their defaults
    // because the last page was not finished.
    EXPECT_TRUE(ProgramMainSettings().cgic.empty());
    EXPECT_TRUE(ProgramMainSettings().wizDualLayer);
}

}  // namespace
