// The menu states that depend on CNC mode, and the CNC menu's items, which
// only forward to the machine panel's buttons while those are enabled.

#include <QAction>
#include <QToolButton>

#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"

namespace {

void SetActionState(QAction* action, bool enabled) {
    // A null action, as findChild gives for an unknown name, is skipped, and an unchanged state is
    // not set again.
    if (action && action->isEnabled() != enabled) action->setEnabled(enabled);
}

void SetActionChecked(QAction* action, bool checked) {
    // setChecked emits toggled but not triggered, so bringing a check mark up to date here does
    // not run the handlers connected in ConnectCncMenuItems.
    if (action && action->isChecked() != checked) action->setChecked(checked);
}

// CNC menu items and the panel buttons they click.
struct ForwardedItem {
    const char* item;
    // A pointer to the member rather than to a button, so the table can be constant and is
    // resolved against the window at each use.
    QToolButton* TFormCNC::*button;
};

constexpr ForwardedItem kForwardedItems[] = {
    {"Run1", &TFormCNC::TntSpeedButtonRunG0},
    {"Stop1", &TFormCNC::TntSpeedButtonGStop},
    {"ToolChange1", &TFormCNC::TntSpeedButtonToolChange},
    {"EmergencyStop1", &TFormCNC::TntSpeedButtonEmStop},
};

}  // namespace

// To be called once per window: a second call would connect the items again, and one choice would
// then click its button twice.
void TFormCNC::ConnectCncMenuItems() {
    for (const ForwardedItem& forwarded : kForwardedItems) {
        QAction* action = findChild<QAction*>(forwarded.item);
        if (!action) continue;
        connect(action, &QAction::triggered, this, [this, forwarded] {
            // The button is looked up when the item is chosen, not when it is connected, so a
            // button created later is found too.
            QToolButton* button = this->*forwarded.button;
            if (cncMode_ && button && button->isEnabled()) button->click();
        });
    }
    if (QAction* emergency = findChild<QAction*>("EmergencyStop1")) emergency->setCheckable(true);
    if (QAction* chase = findChild<QAction*>("ChaseMouse1")) {
        chase->setCheckable(true);
        connect(chase, &QAction::triggered, this, [this] {
            if (!TntSpeedButtonChaseMouse || !TntSpeedButtonChaseMouse->isEnabled()) return;
            // The button is set to the opposite of the mode in force. The item's own check mark is
            // put right from chaseMouse_ by BuildCncMenuStates.
            TntSpeedButtonChaseMouse->setChecked(!chaseMouse_);
        });
    }
    if (QAction* origin = findChild<QAction*>("ShowOrigin1")) origin->setCheckable(true);
    if (QAction* setZ = findChild<QAction*>("SetZposition1"))
        connect(setZ, &QAction::triggered, this, [this] { SetZposition1Click(); });
}

void TFormCNC::BuildCncMenuStates() {
    const bool cnc = cncMode_;
    auto action = [this](const char* name) { return findChild<QAction*>(name); };
    // The same test as in the click handler of ConnectCncMenuItems, so an item is enabled just
    // when choosing it would press its button.
    auto buttonEnabled = [cnc](QToolButton* button) { return cnc && button && button->isEnabled(); };
    for (const ForwardedItem& forwarded : kForwardedItems)
        SetActionState(action(forwarded.item), buttonEnabled(this->*forwarded.button));
    SetActionChecked(action("EmergencyStop1"), cnc && TntSpeedButtonEmStop && TntSpeedButtonEmStop->isChecked());
    SetActionState(action("ChaseMouse1"), cnc && !ProgramRunning() && !homing_);
    SetActionChecked(action("ChaseMouse1"), chaseMouse_);
    SetActionState(action("ScrollInView1"), cnc);
    SetActionState(action("SetZposition1"), CanSetZPosition());
    SetActionChecked(action("ScrollInView1"), ScrollInViewOn());
    // In CNC mode the origin is never shown, whatever the setting says.
    SetActionChecked(action("ShowOrigin1"), !cnc && ProgramMainSettings().showOrigin2);
    SetActionState(action("ShowOrigin1"), !cnc);
    for (const char* name : {"About1", "CheckForUpdates1", "InsulateTools1", "CutTool1", "StencilTool1",
                             "RuboutToolTable1", "ImportGerber1"})
        SetActionState(action(name), !cnc);
    if (QAction* bitmap = action("ImportBitmap1")) bitmap->setVisible(!cnc);
    auto* drillButton = findChild<QToolButton*>("TntSpeedButtonDrillToolTable");
    // Without the drill button only the mode decides; with it, the item follows the button's
    // state.
    SetActionState(action("DrillToolTable1"), !cnc && (!drillButton || drillButton->isEnabled()));
    SetActionState(action("CenterObjects1"), !cnc && ObjectCount >= 1);
}
