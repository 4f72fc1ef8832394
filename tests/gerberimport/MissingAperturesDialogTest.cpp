/*
 * Runs the missing-apertures dialog on a small layer file whose apertures have no sizes, and then
 * a browser session that takes over the dialog's result. The fixture copies the layer into a
 * temporary board folder, loads it, and gives each dialog both the path and the loaded layer. The
 * tests act through the form's widgets, its click handlers and the replaceable hooks in
 * ApertureDialogs(), then read back the files that were written. Those hooks and the program
 * folder belong to the process, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/GerberBrowserSession.h"
#include "app/gerberimport/TFormExtraSettings.h"
#include "app/gerberimport/TFormMissingApertures.h"
#include "app/gerberview/TFormPaintView.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF pairs as they stand in the file, which the comparisons below rely on. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MissingApertures : public ::testing::Test {
public:
    MissingApertures() : program(env.root() / "program"), boards(env.root() / "boards") {
        fs::create_directories(program);
        fs::create_directories(boards);
        SetProgramFolderForTesting(program.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        ResetApertureDialogs();
        layerPath = boards / "rs274d.gbr";
        // The copy must keep this name and folder: the browser test lists the boards folder and
        // looks for "rs274d.gbr" in it.
        fs::copy_file(mivra::test::TestDataPath("gerber/rs274d.gbr"), layerPath);
        std::FILE* file = std::fopen(layerPath.c_str(), "rb");
        // The stream is closed as soon as the constructor returns, so the layer has to be read
        // completely here.
        layer = std::make_unique<Gerber>(file, 1000.0, 0.0, false, false, false, 0, false);
        std::fclose(file);
    }
    ~MissingApertures() override {
        ResetApertureDialogs();
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
    }

    // The settings may be null, which gives a dialog without a remembered list. Where they are
    // given, the tests declare them before the dialog so that they outlive it and can be read
    // after it closes.
    std::unique_ptr<TFormMissingApertures> Dialog(Rs274dSettings* settings, const std::string& folder = "") {
        return std::make_unique<TFormMissingApertures>(nullptr, folder, settings, layerPath.string(), *layer);
    }

    // Members are built in the order of declaration, and program and boards call env.root() while
    // being built, so env has to stay above them.
    mivra::test::TestEnvironment env;
    fs::path program;
    fs::path boards;
    fs::path layerPath;
    std::unique_ptr<Gerber> layer;
};

TEST_F(MissingApertures, OneUndefinedRowPerMissingCode) {
    auto dialog = Dialog(nullptr);
    // This is an ASSERT because the next line reads entry 2, which exists only if there are three
    // entries.
    ASSERT_EQ(dialog->Entries().size(), 3u);
    EXPECT_EQ(dialog->Entries()[2].dCode, 12);
    EXPECT_EQ(dialog->SelectedRow(), 0);
    EXPECT_EQ(dialog->CurrentFormat().integerDigits, 2);
    EXPECT_EQ(dialog->CurrentFormat().zeroOmission, 'L');
    // Opening the dialog writes nothing; a result file appears only after a change or an accepted
    // list.
    EXPECT_TRUE(dialog->ResultPath().empty());
    EXPECT_EQ(dialog->Preview()->ViewCount(), 1);
}

// The dialog closes itself here: the remembered list has a size for each missing code, so exec()
// returns without any click.
TEST_F(MissingApertures, RememberedListCoveringTheCodesAcceptsAndCloses) {
    const fs::path list = boards / "remembered.APT";
    fs::copy_file(mivra::test::TestDataPath("gerber/rs274d.apt"), list);
    Rs274dSettings settings;
    settings.listPath = list.string();
    auto dialog = Dialog(&settings);
    bool timedOut = false;
    // Ends the test if the dialog does not close by itself. After five seconds the dialog is
    // rejected, and the flag tells this case from a rejection of another kind.
    QTimer::singleShot(5000, dialog.get(), [&] {
        timedOut = true;
        dialog->reject();
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(dialog->Accepted());
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.listPath, list.string());
    ASSERT_FALSE(dialog->ResultPath().empty());
    const std::string written = Slurp(dialog->ResultPath());
    // rfind with position 0 can match only at the start, so a result of 0 means that the file
    // begins with this text: two integer and three decimal digits, inches, then the first
    // aperture.
    EXPECT_EQ(written.rfind("%FSLAX23Y23*%\r\n%MOIN*%\r\n%ADD10C,0.010000*%\r\n", 0), 0u) << written;
    // The layer's own text follows the added header unchanged.
    EXPECT_NE(written.find(Slurp(layerPath)), std::string::npos);
    EXPECT_EQ(dialog->Preview()->ViewCount(), 1);
}

TEST_F(MissingApertures, ListCoveringNothingLeavesTheDialogOpen) {
    const fs::path list = boards / "other.APT";
    // D40 is not among the codes the layer lacks, so the list parses but helps none of the
    // entries.
    std::ofstream(list) << "D40 Round 0.05\n";
    Rs274dSettings settings;
    settings.listPath = list.string();
    auto dialog = Dialog(&settings);
    // Cancel comes from a timer because exec() blocks. Had the dialog accepted the list on its own
    // before that, exec() would return Accepted and the test would fail.
    QTimer::singleShot(300, dialog.get(), [&] { dialog->SpeedButtonCANCELClick(); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog->Accepted());
    EXPECT_FALSE(settings.valid);
}

TEST_F(MissingApertures, TypeAndSizeEditsWithEnterRewriteTheFileAndPreview) {
    auto dialog = Dialog(nullptr);
    // isVisible() is true only when the parents are shown as well, so the check of the second size
    // field needs an open dialog.
    dialog->show();
    auto* type = dialog->findChild<QComboBox*>("ComboBoxType");
    auto* p1 = dialog->findChild<QLineEdit*>("EditP1");
    auto* p2 = dialog->findChild<QLineEdit*>("EditP2");
    ASSERT_TRUE(type && p1 && p2);
    type->setCurrentIndex(kListRectangle);
    EXPECT_TRUE(p2->isVisible());
    // keyClicks types into the text already there, so the field is emptied first.
    p1->clear();
    QTest::keyClicks(p1, "0.04");
    p2->clear();
    QTest::keyClicks(p2, "0.02");
    EXPECT_TRUE(dialog->ResultPath().empty());  // nothing written before Enter
    QTest::keyClick(p2, Qt::Key_Return);
    ASSERT_FALSE(dialog->ResultPath().empty());
    // The sizes are written with six decimals: 0.04 by 0.02 becomes 0.040000X0.020000.
    EXPECT_NE(Slurp(dialog->ResultPath()).find("%ADD10R,0.040000X0.020000*%\r\n"), std::string::npos);
    EXPECT_TRUE(dialog->isVisible());  // Enter was the editor's, not the OK button's
    EXPECT_EQ(dialog->Preview()->ViewCount(), 1);
    EXPECT_FALSE(dialog->LayerSizeText().isEmpty());

    // Moving to another row writes pending changes first.
    type->setCurrentIndex(kListRound);
    p1->clear();
    QTest::keyClicks(p1, "0.01");
    dialog->findChild<QListWidget*>("ListBoxApertures")->setCurrentRow(1);
    EXPECT_NE(Slurp(dialog->ResultPath()).find("%ADD10C,0.010000*%\r\n"), std::string::npos);
    EXPECT_EQ(dialog->SelectedRow(), 1);
    // The type box now shows the entry of row 1, which has not been given a type, and no longer
    // the round one just written for row 0.
    EXPECT_EQ(type->currentIndex(), kListUndefined);
}

TEST_F(MissingApertures, ExtraSettingsChangeTheFormat) {
    auto dialog = Dialog(nullptr);
    // The hook stands in for the user: it gets the form, sets its widgets, and its return value
    // says whether OK or Cancel closed it.
    ApertureDialogs().runExtraSettings = [](TFormExtraSettings& settings) {
        settings.findChild<QRadioButton*>("TntRadioButtonUnitsMetric")->setChecked(true);
        // The two lists count differently: index 2 means three integer digits, while index 4 means
        // four decimal digits. Together they give the X34Y34 in the header checked below.
        settings.findChild<QComboBox*>("ComboBoxDigitsInt")->setCurrentIndex(2);
        settings.findChild<QComboBox*>("ComboBoxDigitsDec")->setCurrentIndex(4);
        settings.findChild<QRadioButton*>("TntRadioButtonNZ")->setChecked(true);
        return true;
    };
    dialog->SpeedButtonExtraSettingsClick();
    EXPECT_FALSE(dialog->CurrentFormat().inch);
    EXPECT_EQ(dialog->CurrentFormat().integerDigits, 3);
    EXPECT_EQ(dialog->CurrentFormat().decimalDigits, 4);
    // Changing the format writes the file even though no aperture has been given a size yet.
    EXPECT_EQ(Slurp(dialog->ResultPath()).rfind("%FSDAX34Y34*%\r\n%MOMM*%\r\n", 0), 0u);

    ApertureDialogs().runExtraSettings = [](TFormExtraSettings& settings) {
        settings.findChild<QRadioButton*>("TntRadioButtonUnitsInch")->setChecked(true);
        return false;  // Cancel keeps the format
    };
    dialog->SpeedButtonExtraSettingsClick();
    EXPECT_FALSE(dialog->CurrentFormat().inch);
}

TEST_F(MissingApertures, ImportExportAndAcceptedClose) {
    Rs274dSettings settings;
    auto dialog = Dialog(&settings, boards.string());
    std::string error;
    // The hooks keep references to locals of this test, so they must not be called after its body
    // ends; the fixture's destructor drops them.
    ApertureDialogs().showError = [&error](QWidget*, const std::string& text) { error = text; };
    const fs::path bad = boards / "bad.APT";
    std::ofstream(bad) << "nothing\n";
    ApertureDialogs().openFile = [&bad](QWidget*, const char*, const char*, const std::string&) {
        return bad.string();
    };
    dialog->SpeedButtonImportAperturesClick();
    EXPECT_EQ(error, "Invalid aperture file: '" + bad.string() + "'");
    EXPECT_EQ(dialog->Entries()[0].type, kListUndefined);
    EXPECT_EQ(TFormMissingApertures::DialogFolder(), boards.string());

    const fs::path good = boards / "good.APT";
    // D11 is left out on purpose. It stays undefined, and the export below has no line for it.
    std::ofstream(good) << "D10 Round 0.02\nD12 Square 0.03 0.03\n";
    ApertureDialogs().openFile = [&good](QWidget*, const char*, const char*, const std::string&) {
        return good.string();
    };
    dialog->SpeedButtonImportAperturesClick();
    EXPECT_EQ(dialog->Entries()[0].type, kListRound);
    EXPECT_EQ(dialog->Entries()[2].type, kListSquare);

    const fs::path exported = boards / "exported.APT";
    ApertureDialogs().saveFile = [&exported](QWidget*, const char*, const std::string&) { return exported.string(); };
    dialog->SpeedButtonExportAperturesClick();
    // The type name is right-aligned to 14 characters. A round aperture repeats its one size, 0.02
    // becoming 0.02000 twice, and a square one has an angle field after its sizes.
    EXPECT_EQ(Slurp(exported), "D10\t         Round\t0.02000\t0.02000\r\nD12\t        Square\t0.03000\t0.03000\tA0.0000\r\n");

    // Accepting saves the entries to the remembered list.
    dialog->SpeedButtonOKClick();
    EXPECT_TRUE(settings.valid);
    EXPECT_EQ(settings.listPath, good.string());
    // The imported file is itself the remembered list, so OK overwrites its short lines with the
    // exported form.
    EXPECT_EQ(Slurp(good), Slurp(exported));
}

TEST_F(MissingApertures, AcceptedWithoutAListWritesTheDefaultList) {
    Rs274dSettings settings;
    auto dialog = Dialog(&settings, boards.string());
    dialog->findChild<QComboBox*>("ComboBoxType")->setCurrentIndex(kListRound);
    auto* p1 = dialog->findChild<QLineEdit*>("EditP1");
    // No Enter follows, so OK has to take over the pending size before it saves.
    p1->setText("0.03");
    dialog->SpeedButtonOKClick();
    const fs::path list = boards / "Mivra-RS274-D.APT";
    EXPECT_EQ(settings.listPath, list.string());
    // Only D10 was given a type and size; the two entries still undefined leave no line in the
    // list.
    EXPECT_EQ(Slurp(list), "D10\t         Round\t0.03000\t0.03000\r\n");
    EXPECT_NE(Slurp(dialog->ResultPath()).find("%ADD10C,0.030000*%"), std::string::npos);
}

}  // namespace

namespace {

// The browser's events running the dialog as the program does.
struct DialogEvents : BrowserLayerEvents {
    // The layer is loaded anew from the path, and the list of codes goes unused because the dialog
    // finds them in that layer. A rejected dialog gives an empty string, not an empty optional.
    std::optional<std::string> CompleteMissingApertures(const std::string& folder, Rs274dSettings& settings,
                                                        const std::string& path, const std::vector<int>&) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        Gerber layer(file, 1000.0, 0.0, false, false, false, 0, false);
        std::fclose(file);
        TFormMissingApertures dialog(nullptr, folder, &settings, path, layer);
        dialog.exec();
        return dialog.Accepted() ? dialog.ResultPath() : std::string();
    }
};

TEST_F(MissingApertures, TheBrowserTakesTheCompletedFile) {
    fs::copy_file(mivra::test::TestDataPath("gerber/rs274d.apt"), boards / "Mivra-RS274-D.APT");
    DialogEvents events;
    GerberBrowserSession session(events);
    session.ListFolder(boards.string());
    // With this list remembered, the dialog accepts by itself inside exec(), so the test needs no
    // timer or click.
    session.Layers().rs274d.listPath = (boards / "Mivra-RS274-D.APT").string();
    const FolderListing& files = session.Files();
    // The entry is found by name because the folder also holds the aperture list, so its index is
    // not fixed.
    for (int i = 0; i < files.Count(); ++i)
        if (files.Entry(i).name == "rs274d.gbr") session.selectedEntry = i;
    session.SelectFileEntry(false);
    const int index = session.selectedLayer;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(session.Layers().View(index)->HasMissingApertures());
    // Giving the layer a role is what starts the completion. Selecting the file has already loaded
    // it, with its apertures still missing, as the check above shows.
    session.Layers().AssignRole(index, LayerRoleCode::kTop);
    EXPECT_NE(session.Layers().EntryPath(index), layerPath.string());
    // The completed file lies elsewhere but keeps the layer's file name.
    EXPECT_EQ(fs::path(session.Layers().EntryPath(index)).filename(), "rs274d.gbr");
    EXPECT_FALSE(session.Layers().View(index)->HasMissingApertures());
    EXPECT_TRUE(session.Layers().rs274d.valid);
}

}  // namespace
