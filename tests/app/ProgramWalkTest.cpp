// The main window as the program starts it (every service the program
// installs, the shipped files in place), walked through as a user would: a
// board imported, every menu item, pop-up item and tool button pressed in
// CAM mode and in CNC mode (each dialog it opens closed again), the board
// exported, CNC mode entered and a program run on the simulated controller.
// No command may reach a stand-in other than those of the services that are
// not part of the program.

#include "app/importers/LayerImport.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
// clang-format on

#include "app/ProgramDialogs.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/ProgramClosing.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/FormLookHook.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/TFormLogo.h"
#include "app/machine/PositionQueue.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;

// The stand-ins of services that are not part of the program; anything
// else a command reaches is a fault.
const std::set<std::string> kServicesNotBuilt = {};

// Closes whatever a command opened: pop-up menus at once, modal dialogs
// (message boxes by their escape or default button) unless `answer`
// handles them, and after each command the top-level windows it left open.
class DialogCloser {
public:
    std::function<bool(QWidget*)> answer;
    std::vector<std::string> closed;

    DialogCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { CloseModal(); });
        timer_.start(25);
    }
    void CloseModal() {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (answer && answer(modal)) return;
        closed.push_back(modal->windowTitle().toStdString());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* escape = box->escapeButton())
                escape->click();
            else if (QPushButton* def = box->defaultButton())
                def->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    // Top-level windows shown now that were not there before.
    void CloseNewWindows(const std::set<QWidget*>& before) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.count(w) && w->windowType() != Qt::ToolTip) {
                closed.push_back(w->windowTitle().toStdString() + " (modeless)");
                w->close();
            }
    }

private:
    QTimer timer_;
};

std::set<QWidget*> VisibleTopLevels() {
    std::set<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown.insert(w);
    return shown;
}

// Runs events for a while.
void Settle(int ms = 20) {
    QTest::qWait(ms);
}

// The program's start-up around the main window, with the shipped files
// beside the program as an installation has them.
struct StartedProgram {
    mivra::test::PrivateProgram program;
    DialogCloser closer;
    std::unique_ptr<TFormCNC> window;
    fs::path exportFolder = program.env.root() / "export";
    fs::path picture = program.env.root() / "picture.png";
    std::string splashRelease;  // the splash's release line as it showed

    StartedProgram() {
        const fs::path shipped = fs::path(MIVRA_TEST_DATA_DIR).parent_path().parent_path() / "data";
        fs::copy(shipped, program.folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(exportFolder);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 10; y < 38; ++y)
            for (int x = 8; x < 56; ++x)
                if ((x / 8 + y / 8) % 2) image.setPixel(x, y, qRgb(0, 0, 0));
        image.save(QString::fromStdString(picture.string()));
        InstallProgramServices();
        LoadLanguageTables();
        SetFormLookHook(ApplyFormLook);
        ResetColorMap();
        LoadColorMapFromSettings();
        SetProgramClosing(false);
        ResetSplashForTesting();
        ShowSplash();
        if (TFormLogo* splash = SplashForm()) splashRelease = splash->LabelRelease->text().toStdString();
        window = std::make_unique<TFormCNC>();
        window->resize(1280, 900);
        window->show();
        Settle(50);
        // Exports go to the test's folder; no file browser is started.
        MainSettings& s = ProgramMainSettings();
        s.gcodeExportPath = exportFolder.string();
        s.gcodeExportOpenFolder = false;
        s.gcodeExportSimulator = true;
        // The operator picks a picture for the bitmap import and cancels
        // every other file choice.
        ImportDialogs().chooseFile = [this](QWidget*, const std::string& title, const std::string&,
                                            const std::string&) {
            return title == "Import Bitmap Image" ? picture.string() : std::string();
        };
    }
    ~StartedProgram() {
        if (window) window->close();
        window.reset();
        ResetImportDialogs();
        ResetProjectDialogs();
        DestroySplash();
        SetFormLookHook(nullptr);
        FreeLanguageTables();
        SetProgramClosing(false);
    }
};

// The KiCad board of the fixtures: both copper sides, the outline and the
// drill file, as the Gerber browser hands them to the layer import.
bool ImportBoard(TFormCNC& window) {
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.bottomCopper = mivra::test::TestDataPath("excellon/board-B_Cu.gbr").string();
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    return window.ImportLayerFile(request);
}

// Clicks the "CNC" button until the window is in the mode asked for (the
// button is disabled while the machine still moves).
void SwitchToCncMode(TFormCNC& window, bool on) {
    auto* button = window.findChild<QToolButton*>("TntSpeedButtonCNCMachine");
    QElapsedTimer waited;
    waited.start();
    while (window.CncMode() != on && waited.elapsed() < 60000) {
        if (button->isEnabled()) button->click();
        Settle(50);
    }
}

// The stand-ins recorded since the last clear, each with the command that
// reached it.
struct StandInLog {
    std::map<std::string, std::set<std::string>> reached;
    void Take(const std::string& command) {
        for (const std::string& call : RecordedServiceCalls())
            if (call.rfind("stand-in ", 0) == 0) reached[call.substr(9)].insert(command);
        ClearRecordedServiceCalls();
    }
    std::string Unexpected() const {
        std::string text;
        for (const auto& [name, commands] : reached) {
            if (kServicesNotBuilt.count(name)) continue;
            text += name + " from";
            for (const std::string& c : commands) text += " " + c;
            text += "\n";
        }
        return text;
    }
};

// The actions a user reaches in a menu: its items and those of its
// submenus, without separators.
void CollectMenuActions(QMenu* menu, std::vector<QAction*>& actions) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        if (action->menu())
            CollectMenuActions(action->menu(), actions);
        else
            actions.push_back(action);
    }
}

std::string ActionName(QAction* action) {
    return action->objectName().isEmpty() ? action->text().toStdString() : action->objectName().toStdString();
}

// Commands that end the walk or switch the mode; the walk runs them itself.
const std::set<std::string> kWalkedApart = {
    "ExitMivra1",
    "NewProject1",
    "TntSpeedButtonCNCMachine",
    "TntSpeedButtonRunG0",
    "TntSpeedButtonGStop",
    "TntSpeedButtonPause",
    "TntSpeedButtonEmStop",
    "Run1",
    "Stop1",
    "EmergencyStop1",
    "TntSpeedButtonNewProject",
};

class Walk {
public:
    Walk(StartedProgram& p, StandInLog& log) : p_(p), log_(log) {}

    // One command as a user gives it, then everything it opened closed.
    void Press(const std::string& name, const std::function<void()>& press) {
        if (kWalkedApart.count(name)) return;
        const std::set<QWidget*> before = VisibleTopLevels();
        press();
        Settle();
        p_.closer.CloseModal();
        p_.closer.CloseNewWindows(before);
        log_.Take(name);
        ++pressed;
        if (ObjectCount == 0 && !p_.window->CncMode()) {
            ASSERT_TRUE(ImportBoard(*p_.window)) << "after " << name;
            log_.Take("import after " + name);
        }
    }

    // Every item of the menu bar, each after its menu computed its states.
    void MenuBar() {
        for (QAction* top : p_.window->menuBar()->actions()) {
            if (QMenu* menu = top->menu()) {
                std::vector<QAction*> actions;
                CollectMenuActions(menu, actions);
                for (QAction* action : actions) {
                    Q_EMIT menu->aboutToShow();
                    if (action->isVisible()) Press(ActionName(action), [action] { action->trigger(); });
                }
            } else {
                Press(ActionName(top), [top] { top->trigger(); });
            }
        }
    }

    // Every item of a pop-up menu opened by a right click on the board.
    void BoardPopup(QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        std::vector<QAction*> actions;
        CollectMenuActions(menu, actions);
        QAction* selectAll = p_.window->findChild<QAction*>("SelectAll1");
        for (QAction* action : actions) {
            // The items' commands act on the selection.
            if (selectAll && p_.window->CountSelected() == 0) selectAll->trigger();
            const QPoint at = BoardPoint();
            p_.window->FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
            menu->hide();
            if (action->isVisible()) Press(ActionName(action), [action] { action->trigger(); });
        }
    }

    // Every other pop-up menu of the window, opened as its owner opens it.
    void OtherMenus(const std::set<QMenu*>& walked) {
        for (QMenu* menu : p_.window->findChildren<QMenu*>()) {
            if (walked.count(menu) || menu->parent() == p_.window->menuBar()) continue;
            if (qobject_cast<QMenu*>(menu->parentWidget())) continue;  // a submenu: walked with its menu
            std::vector<QAction*> actions;
            CollectMenuActions(menu, actions);
            for (QAction* action : actions) {
                Q_EMIT menu->aboutToShow();
                if (action->isVisible()) Press(ActionName(action), [action] { action->trigger(); });
            }
        }
    }

    // Every tool button a user sees.
    void ToolButtons() {
        const QList<QToolButton*> buttons = p_.window->findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            if (!button->isVisible() || !button->isEnabled()) continue;
            const std::string name = button->objectName().toStdString();
            Press(name.empty() ? button->text().toStdString() : name, [button] { button->click(); });
        }
    }

    // The centre of the first item on the canvas.
    QPoint BoardPoint() {
        p_.window->RefreshCurrentViewRecord();
        for (int i = 0; i < ObjectCount; ++i) {
            int32_t r[4];
            if (ObjectTable[i] && ObjectTable[i]->GetBoundsRect(r, 0, false, 0))
                return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3])).center();
        }
        return p_.window->CanvasForm()->rect().center();
    }

    int pressed = 0;

private:
    StartedProgram& p_;
    StandInLog& log_;
};

TEST(ProgramWalk, EveryCommandReachesItsRealCodeOrANamedServiceThatIsNotBuilt) {
    StartedProgram p;
    TFormCNC& w = *p.window;
    StandInLog log;
    log.Take("start-up");

    ASSERT_TRUE(ImportBoard(w));
    const int items = ObjectCount;
    ASSERT_GE(items, 4);
    log.Take("board import");

    Walk walk(p, log);
    walk.MenuBar();
    walk.BoardPopup(w.TntPopupMenuObjects);
    walk.OtherMenus({w.TntPopupMenuObjects, w.TntPopupMenuCNC2});
    walk.ToolButtons();
    log.Take("CAM walk");

    // CNC mode with the output dialog confirmed: the programs are exported.
    p.closer.answer = [](QWidget* modal) {
        if (modal->objectName() != "FormOutput") return false;
        if (auto* exportButton = modal->findChild<QAbstractButton*>("ButtonExport")) exportButton->click();
        return true;
    };
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    Settle();
    p.closer.answer = nullptr;
    log.Take("CNC mode entry");
    ASSERT_TRUE(w.CncMode());
    ASSERT_GE(w.ComboBoxCNCProcess->count(), 1);
    int exported = 0;
    for (const auto& entry : fs::directory_iterator(p.exportFolder)) exported += entry.is_regular_file();
    EXPECT_GE(exported, 2) << "the programs were exported";
    // The programs and the splash give one release date.
    const fs::directory_entry first = *fs::directory_iterator(p.exportFolder);
    const std::string header = mivra::test::ReadFileBytes(first.path());
    ASSERT_EQ(p.splashRelease.rfind("Last Release: ", 0), 0u) << p.splashRelease;
    const std::string splashDate = p.splashRelease.substr(14);
    EXPECT_FALSE(splashDate.empty());
    EXPECT_NE(header.find("Last Release: " + splashDate + " "), std::string::npos) << header.substr(0, 200);

    walk.MenuBar();
    walk.BoardPopup(w.TntPopupMenuCNC2);
    walk.ToolButtons();
    log.Take("CNC walk");

    // A program run on the simulated controller; every operator prompt
    // (tool changes) is confirmed.
    std::vector<std::string> prompts;
    p.closer.answer = [&prompts](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) prompts.push_back(box->text().toStdString());
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->text().remove('&') == "OK" && b->isVisible()) {
                b->click();
                return true;
            }
        return false;
    };
    ProgramSpindlePath().Clear();
    // The insulation program: its tool line carries the tool's comment.
    int process = 0;
    for (int i = 0; i < w.ComboBoxCNCProcess->count(); ++i)
        if (w.ComboBoxCNCProcess->itemText(i).contains("Insulat")) process = i;
    w.ComboBoxCNCProcess->setCurrentIndex(process);
    Settle();
    w.findChild<QToolButton*>("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(w.ProgramRunning());
    QElapsedTimer running;
    running.start();
    while (w.ProgramRunning() && ProgramSpindlePath().Count() < 20 && running.elapsed() < 20000) Settle(20);
    EXPECT_GT(ProgramSpindlePath().Count(), 1) << "the run moved the machine";
    w.findChild<QToolButton*>("TntSpeedButtonGStop")->click();
    while (w.ProgramRunning() && running.elapsed() < 30000) Settle(20);
    EXPECT_FALSE(w.ProgramRunning());
    p.closer.answer = nullptr;
    log.Take("run");
    // A prompt that shows a tool comment calls for the tool the comment
    // names.
    for (const std::string& prompt : prompts) {
        const size_t at = prompt.find("replace the tool with T");
        if (at == std::string::npos) continue;
        const std::string number = prompt.substr(at + 23, prompt.find_first_not_of("0123456789", at + 23) - at - 23);
        const size_t open = prompt.find('(');
        if (open == std::string::npos) continue;  // a tool line without a comment
        EXPECT_NE(prompt.find(" T" + number + " ", open), std::string::npos) << prompt;
    }
    EXPECT_FALSE(prompts.empty()) << "the run asked for its tool";

    // The machine goes to its park position after the stop; then CNC mode
    // may be left.
    SwitchToCncMode(w, false);
    EXPECT_FALSE(w.CncMode());
    w.findChild<QAction*>("NewProject1")->trigger();
    Settle();
    p.closer.CloseModal();
    log.Take("New Project");
    w.findChild<QAction*>("ExitMivra1")->trigger();
    Settle();
    log.Take("Exit");

    EXPECT_GT(walk.pressed, 100);
    EXPECT_EQ(log.Unexpected(), "");
    std::string all;
    for (const auto& [name, commands] : log.reached) all += name + "\n";
    std::string dialogs;
    for (const std::string& d : p.closer.closed) dialogs += d + "\n";
    RecordProperty("stand-ins", all);
    std::printf("%i commands; stand-ins reached:\n%s\nclosed:\n%s", walk.pressed, all.c_str(), dialogs.c_str());
}

// What the screen shows of a widget now, without painting it anew.
QImage OnScreen(QWidget* widget) {
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether the screen shows what painting the widget now draws: nothing of
// an earlier state is left standing.
bool ShowsItsRepaint(QWidget* widget) {
    const QImage shown = OnScreen(widget);
    widget->repaint();
    Settle(50);
    return OnScreen(widget) == shown;
}

// The pixels of two pictures of the canvas that differ outside the items'
// frames (where the layers' drawing order may differ).
int DifferencesAroundTheBoard(TFormCNC& window, const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    window.RefreshCurrentViewRecord();
    QRect board;
    for (int i = 0; i < ObjectCount; ++i) {
        int32_t r[4];
        if (ObjectTable[i] && ObjectTable[i]->GetBoundsRect(r, 0, false, 0))
            board |= QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
    }
    board.adjust(-4, -4, 4, 4);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!board.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return differing;
}

// The window as a person sees it, kept for review when
// MIVRA_SCREENSHOT_DIR names a folder.
void KeepScreenshot(QWidget* window, const char* name) {
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    OnScreen(window).save(QString::fromUtf8(folder) + "/" + name);
}

// The drill rows the G-code output dialog lists.
int DrillRows(QWidget* form) {
    auto* list = form->findChild<QListWidget*>("ListBoxProjectTools");
    int rows = 0;
    for (int i = 0; list && i < list->count(); ++i)
        if (list->item(i)->text().toInt() & kToolKeyDrill) ++rows;
    return rows;
}

// Re-opening a saved project and starting a new one leave the window
// showing the job it holds: the drill caption, the panorama and the board
// as a full repaint draws them, the output dialog's drill rows; the tool
// table fits on the screen; the splash and the programs give one release
// date.
TEST(ProgramWalk, ReopenedAndNewProjectsShowTheJobTheyHold) {
    StartedProgram p;
    TFormCNC& w = *p.window;
    auto* drillButton = w.findChild<QToolButton*>("TntSpeedButtonDrillToolTable");
    ASSERT_NE(drillButton, nullptr);
    Settle(100);
    const QString emptyCaption = drillButton->text();

    ASSERT_TRUE(ImportBoard(w));
    Settle(100);
    w.ZoomToFit();
    Settle(100);
    KeepScreenshot(&w, "after-import.png");
    const QImage importedBoard = OnScreen(w.CanvasForm());
    const QString boardCaption = drillButton->text();
    EXPECT_NE(boardCaption, emptyCaption);

    // The first export's dialog lists a row per hole size.
    int drillRows = -1;
    p.closer.answer = [&](QWidget* modal) {
        if (modal->objectName() != "FormOutput") return false;
        drillRows = DrillRows(modal);
        static_cast<QDialog*>(modal)->reject();
        return true;
    };
    auto* cnc = w.findChild<QToolButton*>("TntSpeedButtonCNCMachine");
    cnc->click();
    Settle();
    SwitchToCncMode(w, false);
    ASSERT_FALSE(w.CncMode());
    EXPECT_GT(drillRows, 0) << "the output dialog lists the drill tools";
    const int boardDrillRows = drillRows;

    // Saved as the user saves it, then replaced by a new project and
    // opened again.
    const std::string project = (p.program.env.root() / "board.MVJ").string();
    ProjectDialogs().chooseFile = [&](QWidget*, const std::string&, bool, const std::string&, const std::string&) {
        return project;
    };
    w.findChild<QAction*>("SaveAsProject1")->trigger();
    Settle();
    ASSERT_TRUE(fs::exists(project));

    w.findChild<QAction*>("NewProject1")->trigger();
    Settle(100);
    ASSERT_EQ(ObjectCount, 0);
    KeepScreenshot(&w, "after-new-project.png");
    EXPECT_EQ(drillButton->text(), emptyCaption);
    EXPECT_TRUE(ShowsItsRepaint(w.PaintBoxPanorame)) << "the panorama shows the empty desk";
    QImage shown = OnScreen(w.CanvasForm());
    w.RepaintAll();
    Settle(100);
    EXPECT_TRUE(OnScreen(w.CanvasForm()) == shown) << "the board shows what a full repaint draws";

    w.findChild<QAction*>("OpenProject1")->trigger();
    ResetProjectDialogs();
    Settle(100);
    ASSERT_GE(ObjectCount, 4);
    w.ZoomToFit();
    Settle(100);
    KeepScreenshot(&w, "after-reopen.png");
    EXPECT_EQ(DifferencesAroundTheBoard(w, OnScreen(w.CanvasForm()), importedBoard), 0)
        << "around the board the canvas looks as it did when the board was saved";
    EXPECT_EQ(drillButton->text(), boardCaption);
    shown = OnScreen(w.CanvasForm());
    w.RepaintAll();
    Settle(100);
    EXPECT_TRUE(OnScreen(w.CanvasForm()) == shown) << "the board shows what a full repaint draws";

    drillRows = -1;
    cnc->click();
    Settle();
    SwitchToCncMode(w, false);
    EXPECT_EQ(drillRows, boardDrillRows);

    // The tool table opens within the screen's work area.
    QRect table, area;
    p.closer.answer = [&](QWidget* modal) {
        if (modal->windowTitle() != "Tool Table") return false;
        table = modal->frameGeometry();
        area = modal->screen()->availableGeometry();
        static_cast<QDialog*>(modal)->reject();
        return true;
    };
    w.findChild<QAction*>("ToolTable1")->trigger();
    Settle();
    p.closer.answer = nullptr;
    ASSERT_FALSE(table.isEmpty());
    EXPECT_TRUE(area.contains(table)) << "frame " << table.x() << "," << table.y() << " " << table.width() << "x"
                                      << table.height() << " in " << area.width() << "x" << area.height();
}

}  // namespace
