// The "Gerber & Drill Import" window driven as an operator would: clicks in
// the file list and in the layer list's columns, Import and Cancel.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/gerberbrowser/qt/LayerListDelegate.h"
#include "app/gerberbrowser/qt/TFileListWidget.h"
#include "app/gerberbrowser/qt/TFormGerberBrowser.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

namespace fs = std::filesystem;
using namespace LayerRoleCode;

class GerberBrowserDialogTest : public ::testing::Test {
protected:
    GerberBrowserDialogTest() : program(environment.root() / "program"), work(environment.root() / "work") {
        fs::create_directories(program);
        fs::create_directories(work);
        SetProgramFolderForTesting(program.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        fs::copy(TestDataPath("gerberbrowser/board"), environment.root() / "board", fs::copy_options::recursive);
        setup.openPath2 = (environment.root() / "board").string();
        setup.dataFolder = program.string();
        setup.workFolder = work.string();
        setup.profileName = "Test";
        BrowserHooks() = GerberBrowserHooks();
    }
    ~GerberBrowserDialogTest() override {
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
        BrowserHooks() = GerberBrowserHooks();
    }

    // Shows the dialog and waits until it is drawn.
    void Open() {
        dialog = std::make_unique<TFormGerberBrowser>(nullptr, setup);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void ClickFile(const std::string& name) {
        const FolderListing& files = dialog->Session().Files();
        for (int i = 0; i < files.Count(); ++i)
            if (files.Entry(i).name == name) {
                dialog->FileList().SelectEntry(i);
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << name;
    }
    // Clicks the column of a role code in the row of the layer list.
    void ClickColumn(int row, int code) {
        QListWidget& list = dialog->LayerList();
        list.viewport()->repaint();
        const QRect rect = list.visualItemRect(list.item(row));
        for (int x = rect.left(); x < rect.right(); ++x)
            if (dialog->LayerRows().CodeAt(row, x) == code) {
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(x + 1, rect.center().y()));
                return;
            }
        ADD_FAILURE() << "no column for code " << code << " in row " << row;
    }
    int Row(const std::string& name) {
        const BrowserLayerTable& table = dialog->Session().Layers();
        for (int i = 0; i < table.Count(); ++i)
            if (fs::path(table.EntryPath(i)).filename() == name) return i;
        return -1;
    }
    LayerRoleState& Roles() { return dialog->Session().Layers().roles; }
    QToolButton* Import() { return dialog->findChild<QToolButton*>("TntSpeedButtonExport"); }

    TestEnvironment environment;
    fs::path program, work;
    GerberBrowserSetup setup;
    std::unique_ptr<TFormGerberBrowser> dialog;
};

TEST_F(GerberBrowserDialogTest, ClicksInTheColumnsGiveRolesAndTheSizeFollows) {
    Open();
    EXPECT_FALSE(Import()->isEnabled());
    ClickFile("board.GTL");
    ASSERT_EQ(dialog->LayerList().count(), 1);
    ClickColumn(0, kTop);
    EXPECT_EQ(Roles().top, 0);
    EXPECT_TRUE(Import()->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel*>("LabelBordSize")->text().toStdString(), "51.054 x 25.654 mm");
    ClickFile("board.GM1");
    ClickColumn(Row("board.GM1"), kMechanical);
    EXPECT_TRUE(Roles().mechanical.Has(Row("board.GM1")));
    ClickColumn(Row("board.GM1"), kBottom);
    EXPECT_EQ(Roles().bottom, Row("board.GM1"));
    EXPECT_FALSE(Roles().mechanical.Has(Row("board.GM1")));
    ClickColumn(0, kTop);  // toggles off
    EXPECT_EQ(Roles().top, -1);
}

TEST_F(GerberBrowserDialogTest, ImportHandsOverCopiesInANewHandOverFolder) {
    Open();
    ClickFile("board.GTL");
    ClickColumn(Row("board.GTL"), kTop);
    ClickFile("board.GBL");
    ClickColumn(Row("board.GBL"), kBottom);
    ClickFile("board.GM1");
    ClickColumn(Row("board.GM1"), kMechanical);
    ClickFile("board.drl");
    ClickColumn(Row("board.drl"), kTop);
    ClickFile("second.drl");
    ClickColumn(Row("second.drl"), kTop);
    ASSERT_EQ(Roles().drills.Count(), 2);
    QTest::mouseClick(Import(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Imported());
    GerberBrowserResult& result = dialog->Result();
    EXPECT_TRUE(result.somethingToImport);
    const fs::path handOver = fs::path(result.top).parent_path();
    EXPECT_EQ(handOver.parent_path(), work);
    EXPECT_EQ(handOver.filename().string().substr(0, 1), "~");
    for (const std::string* path : {&result.top, &result.bottom, &result.mechanical, &result.drills[0], &result.drills[1]}) {
        EXPECT_EQ(fs::path(*path).parent_path(), handOver) << *path;
        EXPECT_TRUE(fs::exists(*path)) << *path;
    }
    ASSERT_TRUE(result.drillReaders[0] && result.drillReaders[1]);
    EXPECT_EQ(std::string(result.drillReaders[1]->Path()), result.drills[1]);
    EXPECT_EQ(dialog->Remembered().openPath2, setup.openPath2);
    EXPECT_EQ(LoadFolderHistory(program.string()).front(), setup.openPath2);
}

TEST_F(GerberBrowserDialogTest, CancelDeletesTheDrillReadersWithTheViews) {
    Open();
    ClickFile("board.drl");
    ClickColumn(Row("board.drl"), kBottom);
    ClickFile("second.drl");
    ClickColumn(Row("second.drl"), kBottom);
    ASSERT_EQ(Roles().drills.Count(), 2);
    dialog->reject();
    EXPECT_FALSE(dialog->Imported());
    EXPECT_FALSE(dialog->Result().drillReaders[0]);
    dialog.reset();  // the sanitizer reports any reader left behind
}

TEST_F(GerberBrowserDialogTest, ApplyAssignsTheRolesOfTheProfile) {
    std::ofstream(program / "Test.CGIC") << "[GerberImport]\r\nTop=.GTL\r\nBottom=.GBL\r\nMech=.GKO\r\nDRILL=.drl\r\n";
    Open();
    auto* combo = dialog->findChild<QComboBox*>("ComboBoxGerberImportProfiles");
    ASSERT_EQ(combo->currentText(), "Test");
    QTest::mouseClick(dialog->findChild<QToolButton*>("TntSpeedButtonApplyProfile"), Qt::LeftButton);
    EXPECT_EQ(Roles().top, Row("board.GTL"));
    EXPECT_EQ(Roles().bottom, Row("board.GBL"));
    EXPECT_EQ(Roles().drills.Count(), 2);
    EXPECT_TRUE(Import()->isEnabled());
    dialog->findChild<QCheckBox*>("TntCheckBoxInvertedY")->click();  // "Mirror X" keeps the roles
    EXPECT_EQ(Roles().top, Row("board.GTL"));
    EXPECT_EQ(Roles().drills.Count(), 2);
    EXPECT_EQ(dialog->Session().Layers().mirrorFlags, 2);
}

// After "Apply" on a real folder the window shows every role; with
// MIVRA_SCREENSHOT_DIR set the window is kept there as a picture to review.
TEST_F(GerberBrowserDialogTest, ApplyOnACorpusFolderShowsItsRoles) {
    const auto corpus = CorpusPath("gerbv/example/protel-pnp");
    if (!corpus) GTEST_SKIP() << "the corpus is absent";
    fs::copy_file(TestDataPath("../../data/Altium Designer.CGIC"), program / "Altium Designer.CGIC");
    setup.openPath2 = corpus->string();
    setup.profileName = "Altium Designer";
    Open();
    QTest::mouseClick(dialog->findChild<QToolButton*>("TntSpeedButtonApplyProfile"), Qt::LeftButton);
    EXPECT_GE(Roles().top, 0);
    EXPECT_GE(Roles().bottom, 0);
    EXPECT_EQ(Roles().drills.Count(), 1);
    EXPECT_TRUE(Import()->isEnabled());
    dialog->LayerList().setCurrentRow(Roles().top);
    QCoreApplication::processEvents();
    if (const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QTest::qWait(200);
        dialog->grab().save(QString::fromUtf8(folder) + "/gerber-browser-apply.png");
    }
}

}  // namespace
}  // namespace mivra::test
