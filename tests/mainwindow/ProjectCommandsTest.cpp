// The project and undo commands of the main window, offscreen: the question
// before an open, the recent list and its menu, Ctrl+Z and Shift+Ctrl+Z, and
// a project saved by one process and opened by another.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/CNCProjectClass.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::string SmallBoard() {
    return mivra::test::TestDataPath("joblayer/small-board.gbr").string();
}

// A private program with a shown main window, and scripted answers to its
// questions and file dialogs.
struct ProjectWindow {
    // Declared before the window, so it exists when the constructor body makes the window and is
    // destroyed after it.
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    // Scripted file choices, used up from the front. An empty list makes the hook return an empty
    // path, which the tests use as a cancelled dialog.
    std::vector<std::string> openChoices, saveChoices;
    std::vector<ProjectDialogHooks::Answer> answers;
    std::vector<std::string> errors;
    int questions = 0;

    // The hooks go in before the window is made, so its constructor already meets the scripted
    // dialogs. They capture this, so the struct must stay where it was built until the destructor
    // resets them.
    ProjectWindow() {
        SetProgramClosing(false);
        ProjectDialogHooks& hooks = ProjectDialogs();
        hooks.chooseFile = [this](QWidget*, const std::string&, bool save, const std::string&, const std::string&) {
            std::vector<std::string>& list = save ? saveChoices : openChoices;
            if (list.empty()) return std::string();
            std::string chosen = list.front();
            list.erase(list.begin());
            return chosen;
        };
        hooks.ask = [this](QWidget*, const std::string&, const std::string&, bool) {
            // Counted even when no answer is queued. An unexpected question then gets No instead
            // of blocking the run, and still shows up in the count.
            ++questions;
            if (answers.empty()) return ProjectDialogHooks::No;
            const auto answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        hooks.showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~ProjectWindow() {
        // The window closes and goes away while the hooks are still installed, so a question asked
        // on closing still reaches the script. Only then are the hooks reset, because they point
        // into this object.
        window->close();
        window.reset();
        ResetProjectDialogs();
        SetProgramClosing(false);
    }
    std::string Path(const std::string& name) const { return (program.folder / name).string(); }
    TFormCNC* operator->() { return window.get(); }
};

TEST(ProjectCommands, OpeningAChangedJobAsksAndStopsOnCancelOrAFailedSave) {
    ProjectWindow w;
    // The same board twice gives two items. The file is written with both, then one is deleted, so
    // the item count alone tells which job is loaded: 1 for the job at hand, 2 for the file.
    ASSERT_TRUE(w->ImportLayerFile(SmallBoard()));
    ASSERT_TRUE(w->ImportLayerFile(SmallBoard()));
    const std::string other = w.Path("other.MVJ");
    ASSERT_TRUE(w->WriteProjectFile(other, false));
    ASSERT_TRUE(DeleteObjectAt(1, false));  // the job now holds one item, the file two

    struct Case {
        const char* name;
        std::vector<ProjectDialogHooks::Answer> answers;
        std::string saveChoice;
        bool opened;
    };
    const Case cases[] = {
        {"cancel", {ProjectDialogHooks::Cancel}, "", false},
        {"yes, save dialog cancelled", {ProjectDialogHooks::Yes}, "", false},
        {"yes, save failed", {ProjectDialogHooks::Yes}, w.Path("no/such/folder/x.MVJ"), false},
        {"no", {ProjectDialogHooks::No}, "", true},
        {"yes, saved", {ProjectDialogHooks::Yes}, w.Path("saved.MVJ"), true},
    };
    // Rounds share one window. A round that opened the file leaves two items, so each round first
    // trims the table back to one.
    for (const Case& c : cases) {
        while (ObjectCount > 1) DeleteObjectAt(ObjectCount - 1, false);
        // Kept to compare addresses: the same object in slot 0 shows that a refused open left the
        // job itself alone, and did not just reload one of equal size.
        CNCObj* before = ObjectTable[0];
        // Marks the job as changed. With a change count of 0 the open asks nothing, as the end of
        // this test shows.
        CountObjectChange();
        w.questions = 0;
        w.answers = c.answers;
        w.openChoices = {other};
        // An empty saveChoice becomes an empty list, not a list with an empty name, so the save
        // dialog acts as cancelled.
        w.saveChoices = c.saveChoice.empty() ? std::vector<std::string>{} : std::vector{c.saveChoice};
        w.errors.clear();
        w->OpenProjectDialog(false);
        EXPECT_EQ(w.questions, 1) << c.name;
        EXPECT_EQ(ObjectCount, c.opened ? 2 : 1) << c.name;
        if (!c.opened) {
            EXPECT_EQ(ObjectTable[0], before) << c.name;
        }
        // With a save path given, the file must exist exactly when the open went through: the
        // missing folder gives neither, the good path gives both.
        if (!c.saveChoice.empty()) {
            EXPECT_EQ(fs::exists(c.saveChoice), c.opened) << c.name;
        }
    }
    // The saved file is the job of one item.
    EXPECT_EQ(w->RecentEntries().front(), other);
    // The save ran before the open in that last round, so the opened file is at the front and the
    // saved one comes second.
    EXPECT_EQ(w->RecentEntries()[1], w.Path("saved.MVJ"));
    // An unchanged job opens without a question.
    ObjectChangeCount = 0;
    w.questions = 0;
    w.openChoices = {w.Path("saved.MVJ")};
    w->OpenProjectDialog(false);
    EXPECT_EQ(w.questions, 0);
    // The current job held two items before this open, so a count of one proves that the saved
    // file was really loaded.
    EXPECT_EQ(ObjectCount, 1);
}

TEST(ProjectCommands, RecentListMenuAndFailedLoads) {
    ProjectWindow w;
    ASSERT_TRUE(w->ImportLayerFile(SmallBoard()));
    const std::string a = w.Path("a.MVJ"), b = w.Path("b.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(a));
    ASSERT_TRUE(w->SaveProjectAs(b));
    const std::string autoSave = w->MakeAutoSavePath("Mivra");
    ASSERT_TRUE(w->AutoSaveProject("Mivra"));
    // Looks the action up through w on each call, so after the window is replaced further down it
    // finds the new window's actions.
    auto item = [&](const char* name) { return w->findChild<QAction*>(name); };
    EXPECT_EQ(item("File11")->text().toStdString(), "&1: Recent Project");
    // Newest first: b was saved after a and stands above it. The automatic save takes the first
    // place, under a fixed text instead of its path.
    EXPECT_EQ(item("File21")->text().toStdString(), "&2: " + b);
    EXPECT_EQ(item("File31")->text().toStdString(), "&3: " + a);
    EXPECT_TRUE(item("File31")->isVisible());
    EXPECT_FALSE(item("File41")->isVisible());

    // A file that no longer loads leaves the list with a message.
    fs::remove(a);
    // Entries count from 1 here, so 3 is the project a that File31 showed.
    EXPECT_FALSE(w->OpenRecentEntry(3));
    EXPECT_EQ(w->RecentEntries().size(), 2u);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(w.errors[0], "Mivra -> Error!: File '" + a + "'\nNot Found!");
    EXPECT_FALSE(item("File31")->isVisible());

    // A whole file of a newer version: kind 1 with code 8.
    CNCProjectClass header, file;
    header.AddString(0x20000005, "newer");
    // This value of 2 is what the load refuses: the message expected below speaks of a file
    // version above 1.
    header.AddInt(0x10000017, 2);
    file.AddBlob(0x40000008, header.buffer, header.used);
    for (uint32_t id : {0x10000024u, 0x10000030u, 0x10000031u, 0x10000035u, 0x10000032u, 0x10000036u, 0x10000037u})
        file.AddInt(id, 1);
    // The buffer is binary, so the string is built with its length. Built from the pointer alone
    // it would end at the first zero byte.
    mivra::test::WriteFileBytes(w.Path("v2.MVJ"), std::string(file.buffer, static_cast<size_t>(file.used)));
    EXPECT_FALSE(w->LoadProject(w.Path("v2.MVJ"), w.Path("v2.MVJ"), false, false));
    EXPECT_EQ(w.errors.back(),
              "Mivra -> Error!: Damaged or unsupported project file (#0008)\nThe header record at "
              "byte 0 holds no project description, or a file version above 1.\nNothing was loaded; "
              "the job stays as it was.");

    // The list lives on in the settings file.
    w->SaveRecentFiles();
    w->close();
    // The new window is built before the assignment destroys the old one, so the list must have
    // been saved by then. It can only come back from the settings.
    w.window = std::make_unique<TFormCNC>();
    EXPECT_EQ(w->RecentEntries(), (std::vector<std::string>{autoSave, b}));

    // A listed project that is gone when the menu opens is no entry.
    fs::remove(b);
    // Sends the signal by hand to each menu that holds the action, so the list is refreshed
    // without popping up a menu.
    for (QObject* owner : item("File11")->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner)) Q_EMIT menu->aboutToShow();
    EXPECT_EQ(w->RecentEntries(), (std::vector<std::string>{autoSave}));
    EXPECT_FALSE(item("File21")->isVisible());
}

TEST(ProjectCommands, CtrlZAndShiftCtrlZTakeStepsBackAndForth) {
    ProjectWindow w;
    w->activateWindow();
    // Qt fires window shortcuts only in the active window, so the key clicks below would do
    // nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    ASSERT_TRUE(w->ImportLayerFile(SmallBoard()));
    CNCObj* item = ObjectTable[0];
    const double x = item->x, y = item->y;
    // Recorded before the move, since the step has to hold the state that undo returns to.
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kMove));
    // SetPosition takes y before x. The different offsets, 250 and 125, would reveal a swap.
    item->SetPosition(false, y + 250, x + 125);
    w->BuildMenus();
    EXPECT_EQ(w->findChild<QAction*>("Undo1")->text().toStdString(), "Undo [1] -> Move ");
    QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Compared exactly: undoing a move must give back the very same numbers. The restored deletion
    // below is allowed a difference of 1.
    EXPECT_EQ(item->x, x);
    EXPECT_EQ(item->y, y);
    EXPECT_EQ(w->findChild<QAction*>("Redo1")->text().toStdString(), "Redo [1] -> Undo Move ");
    QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(item->x, x + 125);
    EXPECT_EQ(item->y, y + 250);

    // A deleted item comes back from the journal's snapshot file.
    item->selected = 1;
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kDelete));
    // The pointer is not used after this. The checks below read the restored item from
    // ObjectTable.
    DeleteObjectEverywhere(item);
    ASSERT_EQ(ObjectCount, 0);
    w.answers = {ProjectDialogHooks::Yes};  // "UndoAsk": Delete asks first
    QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_NEAR(ObjectTable[0]->x, x + 125, 1);
    EXPECT_NEAR(ObjectTable[0]->y, y + 250, 1);
    EXPECT_TRUE(w.errors.empty());
}

// ---- two processes ------------------------------------------------------------------

// One line per item: kind, side, placement, group and which earlier item
// shares its layer.
std::string DumpJob() {
    std::ostringstream out;
    // 17 significant digits bring a double back unchanged from text, so the dump adds no error of
    // its own to the comparison.
    out.precision(17);
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        // Stays -1 when no earlier item has the same layer. Otherwise the search stops at the
        // first match, so three items on one layer give -1, 0, 0.
        int shared = -1;
        for (int j = 0; j < i && shared < 0; ++j)
            if (ObjectTable[j]->Layer() == item->Layer()) shared = j;
        const CNCObjGroup* group = FindGroupOf(item);
        int groupIndex = -1;
        const auto& groups = RegisteredGroups();
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g] == group) groupIndex = static_cast<int>(g);
        // The parent test reads these fields back in this order, so a change here needs the same
        // change there.
        out << "item " << LayerKindNumber(item->kind) << " " << item->layerGroup << " " << item->x << " " << item->y
            << " " << item->angle << " " << groupIndex << " " << shared << " " << item->depth << "\n";
    }
    return out.str();
}

// The role of a child process: "save" builds and saves the job, "open" opens
// it; each writes its dump and its canvas picture into the folder given.
TEST(ProjectProcess, Role) {
    const char* role = std::getenv("MIVRA_PROJECT_ROLE");
    const char* folder = std::getenv("MIVRA_PROJECT_FOLDER");
    const char* layer = std::getenv("MIVRA_PROJECT_LAYER");
    // In a normal run of the test program the variables are not set and this test steps aside.
    if (!role || !folder || !layer) GTEST_SKIP() << "runs as a child of ProjectProcess.SavedJobOpensEqualInANewProcess";
    const std::string project = std::string(folder) + "/job.MVJ";
    ProjectWindow w;
    if (std::string(role) == "save") {
        ASSERT_TRUE(w->ImportLayerFile(layer));
        CNCObj* item = ObjectTable[0];
        // Odd offsets and a rotation give the item a placement that a load could not produce by
        // default.
        item->SetPosition(false, item->y + 300.5, item->x + 1234.25);
        item->RotateAbout(item->y + 500, item->x + 400, 0.35);
        // Cloned after the move and rotation, then shifted. The table now holds the item at 0 and
        // the clone at 1, and the board imported next becomes 2.
        CNCObj* clone = CloneObject(item);
        ASSERT_NE(clone, nullptr);
        clone->SetPosition(false, clone->y + 2000, clone->x + 150);
        ASSERT_TRUE(w->ImportLayerFile(SmallBoard()));
        // Groups the clone with the small board and leaves item 0 out, so the dump has both
        // grouped and ungrouped items.
        auto* group = new CNCObjGroup(0);
        group->AddObject(clone);
        group->AddObject(ObjectTable[2]);
        ASSERT_TRUE(w->SaveProjectAs(project));
    } else {
        // The path is handed over in quotes as an open request, and OpenPendingFile then loads it,
        // so this role also covers that route.
        ASSERT_TRUE(HandOffOpenFile(("open=\"" + project + "\"").c_str(), false));
        ASSERT_TRUE(w->OpenPendingFile());
        ASSERT_EQ(ObjectCount, 3) << (w.errors.empty() ? "" : w.errors[0]);
    }
    // A load ends with the overlays shown (the frames of selected items):
    // the saving side shows its own before the grab too. The grab shows the
    // items' copper only: the opened job computes its tool paths again.
    w->DrawModeButtonClick("TntSpeedButton83");
    w->ShowOverlays();
    // Fits the view to the job before the repaint, so the picture depends on the items and not on
    // an earlier view.
    w->ZoomToFit();
    w->RepaintAll();
    // Only the canvas's part of the frame buffer is ever shown.
    const QImage shown = w->FrameBuffer().copy(w->CanvasForm()->rect());
    // PNG is lossless, which the pixel-for-pixel comparison in the parent needs.
    ASSERT_TRUE(shown.save(QString::fromStdString(std::string(folder) + "/" + role + ".png")));
    mivra::test::WriteFileBytes(std::string(folder) + "/" + role + ".txt", DumpJob());
}

TEST(ProjectProcess, SavedJobOpensEqualInANewProcess) {
    const auto layer = mivra::test::CorpusPath("gerbv/example/eaglecad1/top-cop.gbx");
    if (!layer) GTEST_SKIP() << "corpus not present";
    mivra::test::TestEnvironment env;
    // The path of the running test program, which is started again as its own child.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The order matters: the second child opens the job.MVJ that the first one wrote into the
    // shared folder.
    for (const char* role : {"save", "open"}) {
        const auto result = mivra::test::RunCommand(
            "MIVRA_PROJECT_ROLE=" + std::string(role) + " MIVRA_PROJECT_FOLDER='" + env.root().string() +
            "' MIVRA_PROJECT_LAYER='" + layer->string() + "' '" + self + "' --gtest_filter=ProjectProcess.Role 2>&1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // A skipped test also ends with exit code 0, so the output is searched too. Otherwise a
        // child that did nothing would pass here.
        ASSERT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
    }
    std::istringstream saved(mivra::test::ReadFileBytes(env.root() / "save.txt"));
    std::istringstream opened(mivra::test::ReadFileBytes(env.root() / "open.txt"));
    std::string a, b;
    int lines = 0;
    while (std::getline(saved, a)) {
        ASSERT_TRUE(std::getline(opened, b));
        ++lines;
        std::istringstream sa(a), sb(b);
        std::string word;
        int kindA, kindB, sideA, sideB, groupA, groupB, sharedA, sharedB, depthA, depthB;
        double xA, xB, yA, yB, angleA, angleB;
        sa >> word >> kindA >> sideA >> xA >> yA >> angleA >> groupA >> sharedA >> depthA;
        sb >> word >> kindB >> sideB >> xB >> yB >> angleB >> groupB >> sharedB >> depthB;
        EXPECT_EQ(kindA, kindB) << a << " | " << b;
        EXPECT_EQ(sideA, sideB) << a << " | " << b;
        EXPECT_NEAR(xA, xB, 1) << a << " | " << b;
        EXPECT_NEAR(yA, yB, 1) << a << " | " << b;
        EXPECT_NEAR(angleA, angleB, 1e-12) << a << " | " << b;
        // Only membership is compared, as the group's index may differ between the processes.
        EXPECT_EQ(groupA >= 0, groupB >= 0) << a << " | " << b;
        EXPECT_EQ(sharedA, sharedB) << a << " | " << b;
        EXPECT_EQ(depthA, depthB) << a << " | " << b;
    }
    // The imported layer, its clone and the small board. This also catches an empty dump, for
    // which the loop would check nothing.
    EXPECT_EQ(lines, 3);
    // The opened job must have no items beyond the saved ones.
    EXPECT_FALSE(std::getline(opened, b));
    const QImage before(QString::fromStdString((env.root() / "save.png").string()));
    const QImage after(QString::fromStdString((env.root() / "open.png").string()));
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.size(), after.size());
    int drawn = 0;  // the picture shows the copper, not only the desk
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) drawn += before.pixel(x, y) != before.pixel(0, 0);
    // Two blank pictures would be equal as well, so the first must differ from its corner pixel in
    // more than 1000 places.
    EXPECT_GT(drawn, 1000);
    EXPECT_TRUE(before == after) << "the canvas of the opened job differs";
}

}  // namespace
