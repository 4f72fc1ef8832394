#include "app/dialogs/SetupWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "app/core/TextRewrites.h"
#include "app/dialogs/TFormSetup.h"

namespace {

MachineProfileFiles profileFiles;

}  // namespace

void SetMachineProfileFiles(MachineProfileFiles files) {
    profileFiles = files;
}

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

void KeepFileNameSafe(QComboBox* box) {
    QObject::connect(box, &QComboBox::editTextChanged, box, [box](const QString& text) {
        QString safe = text;
        for (QChar& c : safe)
            if (c.unicode() < 0x80) c = QChar(FileNameSafeChar(static_cast<char>(c.unicode())));
        if (safe != text) box->setEditText(safe);
    });
}

bool HasMpfExtension(const QString& name) {
    return name.endsWith(".mpf", Qt::CaseInsensitive);
}
