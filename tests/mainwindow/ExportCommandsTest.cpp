// "Gerber Export ..." and "Target ..." from the main window's menus, with
// their dialogs filled and confirmed as a user would.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ProgramClosing.h"
#include "app/core/WorkFolder.h"
#include "app/mainwindow/ExportDialogs.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "platform/ProcessStart.h"
#include "tests/geometry/GerbvRaster.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;

using mivra::test::ShownWindow;

// Runs `answer` on the dialog of type D once it is open, while `command`
// runs (the dialog is modal: it answers from the dialog's own loop).
template <typename D>
bool AnswerDialog(QWidget* owner, const char* name, const std::function<void(D&)>& answer,
                  const std::function<void()>& command) {
    bool answered = false;
    QTimer::singleShot(0, owner, [&] {
        if (auto* dialog = owner->findChild<D*>(name)) {
            answer(*dialog);
            answered = true;
        }
    });
    command();
    return answered;
}

TEST(ExportCommands, GerberExportWritesTheLayerSetOfTheJob) {
    EXPECT_FALSE(ExportLayerSet("/tmp", "none", 0)) << "no main window";
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    const fs::path folder = shown.program.env.root() / "export";
    fs::create_directories(folder);
    QAction* command = w.findChild<QAction*>("GerberExport1");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Gerber Export ...");
    const bool answered = AnswerDialog<QDialog>(
        &w, "TFormGerberExport",
        [&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("EditPath")->setText(QString::fromStdString(folder.string()));
            dialog.findChild<QComboBox*>("ComboBoxName")->setEditText("job");
            dialog.findChild<QToolButton*>("TntSpeedButtonExport")->click();
        },
        [&] { command->trigger(); });
    ASSERT_TRUE(answered);
    const std::string copper = mivra::test::ReadFileBytes(folder / "job.GTL");
    EXPECT_EQ(copper.rfind("G04 Mivra v", 0), 0u);
    EXPECT_NE(copper.find("'Top Layer' *\r\nG04 Origin: (0.00000,0.00000) *\r\nG04 Scale: (100.0000:100.0000) *"),
              std::string::npos);
    EXPECT_NE(copper.find("%ADD10C,"), std::string::npos);
    EXPECT_EQ(copper.substr(copper.size() - 6), "M02*\r\n");
    for (const char* name : {"job.DRL", "job.DRLB", "job.GM9", "job.GBL"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    EXPECT_EQ(
        mivra::platform::RunProgram(
            {"gerbv", "-x", "rs274x", "-o", (folder / "gerbv.gbr").string(), (folder / "job.GTL").string()}, 120000),
        0);
    EXPECT_NE(mivra::test::ReadFileBytes(folder / "gerbv.gbr").find("D03"), std::string::npos);
}

TEST(ExportCommands, TargetInsertsAMarkLayerAtTheCommandPoint) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    const int before = ObjectCount;
    QAction* command = w.findChild<QAction*>("Target1");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Target ...");
    // The insert-fiducial dialog as the test answers it; without the
    // fiducial folder "Target 3" is the generated mark.  Cancelled: nothing
    // changes.
    bool confirmed = false;
    InsertionDialogs().fiducial = [&](QWidget*, int, int, int, int) { return confirmed; };
    command->trigger();
    EXPECT_EQ(ObjectCount, before);
    confirmed = true;
    command->trigger();
    ResetInsertionDialogs();
    ASSERT_EQ(ObjectCount, before + 1);
    char path[4096];
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "Target 0.118"));
    EXPECT_EQ(mivra::test::ReadFileBytes(path), TargetMarkText(3 / 25.4, 0));

    // A full table refuses another mark and adds nothing.
    const int real = ObjectCount;
    ObjectCount = kTargetMarkItemLimit;
    EXPECT_FALSE(w.InsertTargetMark(1, 1, 0, 0.1));
    EXPECT_EQ(ObjectCount, kTargetMarkItemLimit);
    ObjectCount = real;

    // Where a user looks for it: the screenshot folder, when asked for.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        // A 0.3-inch mark turned by 30 degrees on the layer's copper.
        double x0, y0, x1, y1;
        ASSERT_TRUE(ObjectTable[0]->ComputeExtent(x0, y0, x1, y1, false));
        const double dpi = w.View().dotsPerInch;
        const double x = (x0 + x1) / 2 / dpi, y = w.View().deskHeightIn - (y0 + y1) / 2 / dpi;
        ASSERT_TRUE(w.InsertTargetMark(x, y, 30, 0.3));
        for (int step = 0; step < 6; ++step) {
            int px, py;
            BoardToView(w.View(), x, y, px, py);
            w.WheelZoom(120, px, py);
        }
        w.RepaintAll();
        QCoreApplication::processEvents();
        w.grab().save(QString::fromStdString((fs::path(folder) / "target-mark.png").string()));
    }
}

}  // namespace
