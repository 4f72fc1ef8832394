#pragma once
// The G-code output dialog run as an operator runs it before an export:
// every tool row selected once, then "Export"; the tool number the dialog
// shows for each tool key is kept.

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <map>
#include <string>

#include "app/dialogs/TFormOutput.h"

namespace mivra::test {

// What the last run showed, by tool key ("T3").
inline std::map<int32_t, std::string>& ShownToolNumbers() {
    static std::map<int32_t, std::string> shown;
    return shown;
}

inline bool ExportLookingAtEveryToolRow(QWidget* owner, GCodeExportRequest& request) {
    ShownToolNumbers().clear();
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != "FormOutput" || !widget->isVisible()) continue;
            auto* rows = widget->findChild<QListWidget*>("ListBoxProjectTools");
            auto* number = widget->findChild<QComboBox*>("ComboBoxToolID");
            for (int row = 0; rows && number && row < rows->count(); ++row) {
                rows->setCurrentRow(row);
                QCoreApplication::processEvents();
                ShownToolNumbers()[rows->item(row)->text().toInt()] = number->currentText().toStdString();
            }
            widget->findChild<QPushButton*>("ButtonExport")->click();
        }
    });
    return RunGCodeExportDialog(owner, request);
}

}  // namespace mivra::test
