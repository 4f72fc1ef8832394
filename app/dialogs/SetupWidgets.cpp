/*
 * Creates the settings dialog's small controls with their object names, holds the process-wide set
 * of profile files and tags controls for translation. The names matter beyond lookup:
 * MarkSetupComponentKinds passes over controls without one, so it has to run after the controls
 * have been created and named.
 */
#include "app/dialogs/SetupWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "app/core/TextRewrites.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/dialogs/TFormSetup.h"

namespace {

MachineProfileFiles profileFiles;

}  // namespace

void SetMachineProfileFiles(MachineProfileFiles files) {
    profileFiles = files;
}

// The reference is to the one shared object, so a later SetMachineProfileFiles shows through it;
// copy it to keep the earlier set.
const MachineProfileFiles& InstalledMachineProfileFiles() {
    return profileFiles;
}

QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(name);
    return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QCheckBox* MakeCheck(const QString& text, QWidget* parent, const char* name) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QToolButton* MakeSpeedButton(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void KeepFileNameSafe(QComboBox* box) {
    // Setting the text fires this signal again; the nested call ends once the text comes back
    // unchanged.
    QObject::connect(box, &QComboBox::editTextChanged, box, [box](const QString& text) {
        QString safe = text;
        // Characters outside ASCII stay as typed, since they would not survive the cast to char.
        for (QChar& c : safe)
            if (c.unicode() < 0x80) c = QChar(FileNameSafeChar(static_cast<char>(c.unicode())));
        if (safe != text) box->setEditText(safe);
    });
}

void MarkSetupComponentKinds(QWidget* form) {
    // The search covers nested children too; combo boxes get no kind.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty()) continue;
        if (qobject_cast<QCheckBox*>(widget))
            SetComponentKind(widget, "TTntCheckBox");
        else if (qobject_cast<QRadioButton*>(widget))
            SetComponentKind(widget, "TTntRadioButton");
        else if (qobject_cast<QToolButton*>(widget))
            SetComponentKind(widget, "TTntSpeedButton");
        else if (qobject_cast<QGroupBox*>(widget))
            SetComponentKind(widget, "TTntGroupBox");
        else if (qobject_cast<QLabel*>(widget))
            SetComponentKind(widget, "TTntLabel");
    }
}
