// Control and menu states: the main menu, the rules that keep buttons and
// menu items consistent with the mode and the item count, and the units
// label of the status bar.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/TFormLogo.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/virtualprinter/VirtualPrinter.h"

namespace {

// The name becomes the action's objectName, by which the connect functions and state rules find it
// again. Renaming an entry means changing every lookup that uses the name.
struct MenuItemSpec {
    const char* name;  // objectName; empty for items that need none
    const char* text;
};

// The order here is the order in the menu. Qt shows a doubled ampersand as one and takes a single
// one as a shortcut mark. Entries with empty text are created hidden, and UpdateCaptions lists the
// same eight names.
constexpr MenuItemSpec kFileItems[] = {
    {"ImportGerber1", "Import Gerber && Drill ... "},
    {"ImportDXF1", "Import DXF ..."},
    {"ImportBitmap1", "Import Bitmap ..."},
    {"ImportGcode1", "Import G-code ..."},
    {"NewProject1", "New Project"},
    {"OpenProject1", "Open Project ..."},
    {"ImportProject1", "Import Project ..."},
    {"SaveAsProject1", "Save As Project ..."},
    {"GerberExport1", "Gerber Export ..."},
    {"Print1", "Print ..."},
    {"File11", ""},
    {"File21", ""},
    {"File31", ""},
    {"File41", ""},
    {"File51", ""},
    {"File61", ""},
    {"File71", ""},
    {"File81", ""},
    {"CheckForUpdates1", "Check for Mivra Updates ..."},
    {"About1", "About Mivra ..."},
    {"ExitMivra1", "Exit"},
};

// CreateMenus uses several of these names without a null check, among them SendObjectToBottom1,
// RotateScreen1 and FlickerFreeMode1, so they must stay in this table.
constexpr MenuItemSpec kCamItems[] = {
    {"SelectObjects1", "Select/Clone/Move objects"},
    {"SelectAll1", "Select All"},
    {"ClearSelection1", "Clear selection"},
    {"GroupSelected1", "Group selected objects"},
    {"UngroupSelected1", "Ungroup selected objects"},
    {"SendObjectToBottom1", "Send Object to Bottom"},
    {"SendToTopLayer1", "Send Object to Top Layer"},
    {"SendToBottomLayer1", "Send Object to Bottom Layer"},
    {"CenterObjects1", "Center Objects"},
    {"AddRuboutRegion1", "Add rubout region"},
    {"DeleteRuboutRegion1", "Delete rubout region"},
    {"DeleteAllRuboutRegions1", "Delete all rubout regions"},
    {"DeleteSelectedObjects1", "Delete Selected Objects"},
    {"CloneSelectedObjects1", "Clone Selected Objects"},
    {"Panelization1", "Panelization"},
    {"RotateMoveSelected1", "Rotate && Move Selected Objects ..."},
    {"MouseInfo1", "Mouse Info"},
    {"Measure1", "Measure"},
    {"ShowOrigin1", "Show Origin"},
    {"RotateScreen1", "Rotate the Screen (+90\u00b0)"},
    {"MaterialArea1", "Material Area"},
    {"Target1", "Target ..."},
    {"FlickerFreeMode1", "Flicker Free Mode"},
    {"Undo1", "Undo"},
    {"Redo1", "Redo"},
};

constexpr MenuItemSpec kCncItems[] = {
    {"Run1", "Run (G0)"},
    {"Stop1", "Stop"},
    {"ToolChange1", "Tool Change"},
    {"EmergencyStop1", "Emergency Stop"},
    {"ScrollInView1", "Scroll in View"},
    {"ChaseMouse1", "Chase mouse (Spindle mode)"},
    {"ClearMachiningWindow1", "Clear Machining Window"},
    {"AddContoursandHoles1", "Add Regions"},
    {"ClearAllRegions1", "Clear All Regions"},
    {"SetZposition1", "Set Z position"},
};

constexpr MenuItemSpec kToolsItems[] = {
    {"ToolTable1", "Tool Table"},
    {"InsulateTools1", "Insulate Tools"},
    {"CutTool1", "Cut Tool"},
    {"StencilTool1", "Stencil Tool"},
    {"DrillToolTable1", "Drill Tool Table"},
    {"RuboutToolTable1", "Rubout Tool Table"},
};

// Null is accepted because callers pass the direct result of a lookup by name, and a control need
// not exist.
template <typename Widget>
void SetEnabled(Widget* widget, bool enabled) {
    if (widget && widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void SetActionEnabled(QAction* action, bool enabled) {
    if (action && action->isEnabled() != enabled) action->setEnabled(enabled);
}

}  // namespace

// Builds the menu bar from the tables, then connects the items. Order matters: the connect
// functions find items by name, so a menu has to be filled before its items are connected, and the
// component kinds are set last, when the bar is complete.
void TFormCNC::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("TntMainMenu1");
    // The table is taken by reference to keep its array type, which the loop over its entries
    // needs.
    auto addMenu = [&](const char* name, const char* title, auto& items) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(title));
        menu->setObjectName(name);
        // The same name goes on the menu and on its action, so it can be found as either type:
        // CAM1 is looked up as a QMenu, Language1 as a QAction.
        menu->menuAction()->setObjectName(name);
        for (const MenuItemSpec& spec : items) {
            QAction* action = menu->addAction(QString::fromUtf8(spec.text));
            action->setObjectName(spec.name);
            if (!*spec.text) action->setVisible(false);  // recent-file slots without a file
        }
        // Every opening of a menu recomputes the states first.
        connect(menu, &QMenu::aboutToShow, this, &TFormCNC::BuildMenus);
        return menu;
    };
    QMenu* file = addMenu("File1", "&File", kFileItems);
    CreateBridgeMenu(file);
    connect(file->findChild<QAction*>("ExitMivra1"), &QAction::triggered, this, [this] {
        // The depth is raised around close, so whatever runs during closing sees that a main
        // handler is active.
        ++MainHandlerDepth;
        close();
        --MainHandlerDepth;
    });
    QMenu* cam = addMenu("CAM1", "CAM", kCamItems);
    ConnectExportCommands();
    ConnectImportCommands();
    ConnectPanelCommands();
    ConnectInsertCommands();
    ConnectBitmapImport();
    ConnectObjectCommands();
    ConnectPrintCommands();
    connect(cam->findChild<QAction*>("SendObjectToBottom1"), &QAction::triggered, this,
            [this] { ReorderSelectedFirst(false); });
    // Hidden but not removed: ConnectSmallCommands uses this item as the place before which it
    // inserts the printer input menu.
    cam->findChild<QAction*>("FlickerFreeMode1")->setVisible(false);
    connect(cam->findChild<QAction*>("RotateScreen1"), &QAction::triggered, this, &TFormCNC::RotateScreen1Click);
    connect(cam->findChild<QAction*>("RotateMoveSelected1"), &QAction::triggered, this,
            [this] { RotateSelectedObjects1Click(); });
    addMenu("CNC1", "CNC", kCncItems);
    ConnectCncMenuItems();
    // Needs both File and CAM in place, since it connects the About and update items and adds
    // submenus to CAM.
    ConnectSmallCommands();
    ConnectObjectChangeCommands();
    QAction* setup = bar->addAction("Setup");
    setup->setObjectName("Setup1");
    // The menu item clicks the tool-bar button, which opens the dialog.
    if (auto* setupButton = findChild<QToolButton*>("TntSpeedButtonSetup")) {
        connect(setupButton, &QToolButton::clicked, this, &TFormCNC::TntSpeedButtonSetupClick);
        // Going through the button means the menu item also obeys its state: click does nothing on
        // a disabled button, for example while the splash window is shown.
        connect(setup, &QAction::triggered, setupButton, &QToolButton::click);
    }
    addMenu("Tools1", "Tools", kToolsItems);
    QAction* calc = bar->addAction("Calc");
    calc->setObjectName("Calc1");
    connect(calc, &QAction::triggered, this, &TFormCNC::TntSpeedButtonCalcClick);
    QMenu* language = bar->addMenu("Language");
    language->setObjectName("Language1");
    language->menuAction()->setObjectName("Language1");
    language->addAction("English")->setObjectName("English1");
    QAction* japanese = language->addAction("Japanese");
    japanese->setObjectName("Japanese1");
    // A language is offered only while the program has its table.
    japanese->setVisible(LanguageTableAvailable("JP"));
    // Checked again at every opening, so a table that appears or disappears while the program runs
    // is noticed without a restart.
    connect(language, &QMenu::aboutToShow, this, [japanese] { japanese->setVisible(LanguageTableAvailable("JP")); });
    // Menus and their items are menu items to the language tables.
    for (QMenu* menu : bar->findChildren<QMenu*>()) SetComponentKind(menu, "TTntMenuItem");
    // Actions that stand for a submenu are skipped, because the loop above marks the menu itself.
    // Actions without a name, such as separators, are skipped too.
    for (QAction* action : bar->findChildren<QAction*>())
        if (!action->objectName().isEmpty() && !action->menu()) SetComponentKind(action, "TTntMenuItem");
}

// The rules of the buttons and the file menu; a control changes only when
// its state differs.
void TFormCNC::UpdateCaptions(bool refresh) {
    // The pending request is cleared before the work, so a request raised while the states are
    // being set is not lost.
    refreshRequest_ = 0;
    const bool cnc = cncMode_;
    const int n = ObjectCount;
    const MainSettings& settings = ProgramMainSettings();
    auto button = [this](const char* name) { return findChild<QToolButton*>(name); };
    auto action = [this](const char* name) { return findChild<QAction*>(name); };
    // A locked language hides the menu entirely. In CNC mode an unlocked one stays visible but is
    // disabled.
    if (QAction* language = action("Language1")) language->setVisible(!settings.languageLocked);
    SetActionEnabled(action("Language1"), !settings.languageLocked && !cnc);
    SetEnabled(button("TntSpeedButtonCOPPER_TOP"), !cnc);
    SetEnabled(button("TntSpeedButtonCOPPER_BOTTOM"), !cnc);
    // The splash condition is on the button alone. The menu item may look enabled at that time,
    // but it only clicks this button.
    SetEnabled(button("TntSpeedButtonSetup"), !cnc && !SplashShown());
    SetActionEnabled(action("Setup1"), !cnc);
    SetEnabled(button("TntSpeedButtonRuboutSelect"), !cnc && n >= 1);
    UpdateProcessRuboutButton();
    SetEnabled(button("TntSpeedButtonArrow"), n >= 1 && !cnc);
    SetEnabled(button("TntSpeedButtonMechanical"), n >= 1 && !cnc);
    // Stays enabled in both modes, with or without items on the board.
    SetEnabled(button("TntSpeedButtonCNCMachine"), true);
    SetEnabled(button("TntSpeedButtonSaveAsProject"), n >= 1);
    SetEnabled(button("TntSpeedButtonImportODBpp1"), !cnc);
    SetEnabled(button("TntSpeedButtonImportDXF"), !cnc);
    SetActionEnabled(action("ImportDXF1"), !cnc);
    SetEnabled(button("TntSpeedButtonOpenProject"), !cnc);
    SetActionEnabled(action("OpenProject1"), !cnc);
    for (const char* name : {"File11", "File21", "File31", "File41", "File51", "File61", "File71", "File81"})
        SetActionEnabled(action(name), !cnc);
    // Disabled at every update, whatever the mode or item count.
    SetActionEnabled(action("ImportGcode1"), false);
    SetActionEnabled(action("SaveAsProject1"), !cnc && n >= 1);
    SetActionEnabled(action("NewProject1"), !cnc && n >= 1);
    SetActionEnabled(action("ExitMivra1"), true);
    // Import needs room for at least one more item: it is still offered at 4095 items and is
    // disabled from 4096 on.
    SetActionEnabled(action("ImportProject1"), !cnc && n <= 4095);
    SetEnabled(button("TntSpeedButtonImportProject"), !cnc && n <= 4095);
    // Needs the virtual printer as well as being outside CNC mode.
    SetEnabled(button("TntSpeedButtonText"), VirtualPrinterPresent && !cnc);
    SetEnabled(button("TntSpeedButtonProblemDetector"), !cnc);
    SetEnabled(button("TntSpeedButtonFullRubout"), !cnc);
    SetEnabled(button("TntSpeedButtonForcedInsulation"), !cnc);
    SetEnabled(button("TntSpeedButtonPNP"), pickAndPlace_);
    // The button shows whether the pick and place window is open. A click or a closed window can
    // leave the two out of step, so the state is corrected here, and only when it differs.
    const bool pnpDown = pickAndPlace_ && PickAndPlaceWindowIsOpen();
    if (QToolButton* pnp = button("TntSpeedButtonPNP"); pnp && pnp->isChecked() != pnpDown) pnp->setChecked(pnpDown);
    SetEnabled(ComboBoxView2, !cnc);
    // The old style hides both view boxes. In the new style CNC mode hides only the second one.
    ComboBoxView2->setVisible(!settings.guiOldStyle && !cnc);
    ComboBoxView1->setVisible(!settings.guiOldStyle);
    UpdateViewModeStates();
    if (auto* options = button("TntSpeedButtonOptions")) options->setVisible(!settings.guiOldStyle && !cnc);
    if (auto* tools = button("TntSpeedButtonToolsATC")) tools->setVisible(!settings.guiOldStyle && !cnc);
    // The keyboard focus returns to the canvas only on request, and never while the user is in the
    // zoom box. BuildMenus passes false, so opening a menu does not move the focus.
    if (refresh && canvas_ && canvas_->isVisible() && !ComboBoxZoom->hasFocus()) canvas_->setFocus();
}

// Runs before a menu is shown. The general rules come first, then the states that depend on
// selection, undo history, machine and bridge, which UpdateCaptions does not set itself.
void TFormCNC::BuildMenus() {
    UpdateCaptions(false);
    const int n = ObjectCount;
    // Called with true, the function serves as a question whether the command can be used; the
    // menu handler calls it with false to carry it out.
    SetActionEnabled(findChild<QAction*>("SendObjectToBottom1"), ReorderSelectedFirst(true));
    // These depend only on the board having at least one item, not on anything being selected.
    for (const char* name :
         {"SelectAll1", "ClearSelection1", "DeleteSelectedObjects1", "CloneSelectedObjects1", "GroupSelected1",
          "UngroupSelected1", "SendToTopLayer1", "SendToBottomLayer1", "RotateMoveSelected1", "Panelization1"})
        SetActionEnabled(findChild<QAction*>(name), n >= 1);
    UpdateUndoMenu();
    BuildCncMenuStates();
    UpdateBridgeMenu();
}

void TFormCNC::UpdateUnitsLabel() {
    char text[32];
    // The rotation counts quarter turns, so 3 shows as 270. The number is padded to three places,
    // which gives 0, 90 and 270 the same number of characters. Only the setting 1 means
    // millimetres; any other value shows inches. The output is bounded by the buffer size, and the
    // degree sign takes two bytes in UTF-8.
    std::snprintf(text, sizeof text, ProgramMainSettings().unitsMm == 1 ? "[mm] %3i\u00b0" : "[in] %3i\u00b0",
                  view_.rotation * 90);
    unitsLabel_->setText(QString::fromUtf8(text));
}
