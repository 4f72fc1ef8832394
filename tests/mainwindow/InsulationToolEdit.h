#pragma once
// The real Insulation tool dialog opened from the window's button, edited
// through its controls and confirmed with OK, as an operator edits a tool
// between two exports.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <utility>

#include "app/core/ToolKey.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/TFormCNC.h"

namespace mivra::test {

// Runs `act` on the first visible top-level widget named `name` once the
// event loop runs (inside a modal dialog's loop).
inline void OnceShown(const char* name, std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, [name, act] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible()) return act(*widget);
        ADD_FAILURE() << name << " was not shown";
    });
}

// The real dialog, edited through its controls and confirmed with OK.
// The values typed are the shown ones plus a step (the tools a test
// meets are those the process holds), in the display unit; 0 leaves a box
// as it is.
struct InsulationEdit {
    const char* what;
    double diameterStepMm;  // added in "Diameter (d)"
    double feedStep;        // added in "Feed rate"
};

// `now` plus `step` typed into the box; a box without a number to start
// from (a "default" feed) counts from 0.
inline void TypeIntoCombo(QWidget& form, const char* name, double now, double step) {
    if (step == 0) return;
    form.findChild<QComboBox*>(name)->setEditText(QString::number(now + step, 'f', 4));
    QApplication::processEvents();
}

// The window's insulation tool button pressed with `dialog` in place of
// the dialog's run.
inline void PressInsulateToolWith(TFormCNC& window,
                                  std::function<bool(QWidget*, JobToolSlots&, InsulationToolOptions&)> dialog) {
    const JobToolDialogHooks installed = InstalledJobToolDialogHooks();
    JobToolDialogHooks hooks = installed;
    hooks.insulationTools = std::move(dialog);
    SetJobToolDialogHooks(hooks);
    window.findChild<QToolButton*>("TntSpeedButtonInsulateTool")->click();
    QCoreApplication::processEvents();
    joblayer::WaitUntilIdle();
    SetJobToolDialogHooks(installed);
}

inline void ConfirmInsulationDialog(TFormCNC& window, const InsulationEdit& edit) {
    PressInsulateToolWith(window, [edit](QWidget* owner, JobToolSlots& slots, InsulationToolOptions& options) {
        OnceShown("FormInsulation", [edit](QWidget& form) {
            const double diameterMm = GetToolStores().job.slots.tool[0].Diameter * 25.4;
            TypeIntoCombo(form, "ComboBoxDiameter", diameterMm, edit.diameterStepMm);
            auto* feed = form.findChild<QComboBox*>("ComboBoxFeedRate");
            TypeIntoCombo(form, "ComboBoxFeedRate", feed->currentText().toDouble(), edit.feedStep);
            form.findChild<QPushButton*>("ButtonOK")->click();
        });
        InsulationDialogOptions shown;
        shown.arcPrecision = options.arcPrecision;
        shown.forcedInsulation = options.forcedInsulation;
        bool spikes = false;
        const bool confirmed = ShowInsulationToolsDialog(owner, slots, shown, &spikes);
        options.arcPrecision = shown.arcPrecision;
        options.forcedInsulation = shown.forcedInsulation;
        return confirmed;
    });
}

}  // namespace mivra::test
