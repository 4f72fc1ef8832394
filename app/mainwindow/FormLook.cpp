/*
 * Gives a form its look in two passes: tool buttons take the flat or raised style of the setting,
 * then a recursive walk over the child objects sets, by kind string, whether a control fills its
 * own background.
 */
#include "app/mainwindow/FormLook.h"

#include <QToolButton>
#include <QWidget>

#include "app/core/qt/ComponentKinds.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr const char* kOpaqueKinds[] = {"TComboBox",       "TTntComboBox",    "TPanel",         "TTntCheckBox",
                                        "TTntGroupBox",    "TTntStaticText",  "TTntButton",     "TTntBitBtn",
                                        "TTntRadioButton", "TTabSheet",       "TTntRadioGroup", "TTntToolBar",
                                        "TPaintBox",       "TTntSpeedButton", "TToolButton"};

bool IsOpaqueKind(const QString& kind) {
    for (const char* opaque : kOpaqueKinds)
        if (kind == QLatin1String(opaque)) return true;
    return false;
}

void WalkComponents(QObject* parent) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Its whole subtree is left out too, so a dialog owned by this form keeps its own look.
        if (widget && widget->isWindow()) continue;  // another form
        const QString kind = ComponentKind(child);
        if (widget && IsOpaqueKind(kind)) {
            widget->setAutoFillBackground(true);
        } else if (widget && kind == QLatin1String("TTntLabel")) {
            widget->setAutoFillBackground(false);
        }
        // Children are walked whatever the kind, so a control inside an unlisted container, or
        // under a child that is no widget, is still reached.
        WalkComponents(child);
    }
}

}  // namespace

void ApplyFlatStyle(QToolButton* button, bool flat) {
    if (button->autoRaise() == flat) return;
    button->setAutoRaise(flat);
    button->update();
}

bool ApplyModernLook(QWidget* component) {
    const bool flat = ProgramMainSettings().modernLook;
    for (QToolButton* button : component->findChildren<QToolButton*>()) ApplyFlatStyle(button, flat);
    return true;
}

bool SetControlsOpaqueDoubleBuffered(QObject* owner, QWidget* form) {
    // The walk starts at the owner's children, so the form's own fill has to be set here.
    if (form) form->setAutoFillBackground(true);
    if (owner) WalkComponents(owner);
    return true;
}

void ApplyFormLook(QWidget* form) {
    ApplyModernLook(form);
    SetControlsOpaqueDoubleBuffered(form, form);
}
