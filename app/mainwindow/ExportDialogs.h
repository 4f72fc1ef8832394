#pragma once
// The Gerber export dialog of the export command (folder, base name,
// Excellon format, export origin and scale).
// Its controls carry their names as objectName, so tests fill and accept
// it through findChild.

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/writers/WorkAreaSelection.h"

class QComboBox;
class QLineEdit;

// The Gerber export dialog; accepted, it names the folder, base name,
// format code and placement of a layer set.
class TFormGerberExport : public QDialog {
public:
    explicit TFormGerberExport(QWidget* owner);

    std::string Folder() const;
    std::string BaseName() const;
    uint32_t FormatCode() const;
    // The origin and scale; false (placement untouched) when a box does not
    // hold a number or a scale is not above 0.
    bool Placement(GerberExportPlacement& placement) const;

    QLineEdit* EditFolder;
    QLineEdit* EditBaseName;
    QComboBox* ComboFormat;
    QLineEdit* EditOriginX;
    QLineEdit* EditOriginY;
    QLineEdit* EditScaleX;
    QLineEdit* EditScaleY;
};

class TFormCNC;

// Runs the export dialog over the main window and, when accepted, exports
// the layer set with its settings; the window's ExportLayerSet result, or
// false when cancelled.
bool ShowGerberExportDialog(TFormCNC* owner);
// The main window's layer set without an output record; false without a
// main window.
bool ExportLayerSet(const std::string& folder, const std::string& baseName, uint32_t formatCode);
