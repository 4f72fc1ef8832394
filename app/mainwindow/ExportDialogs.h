#pragma once
// The Gerber export dialog of the export command (scale, origin, project
// name and output folder).  Its controls carry their names as objectName,
// so tests fill and accept it through findChild.

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/writers/WorkAreaSelection.h"

struct MainSettings;

class QComboBox;
class QLineEdit;
class QToolButton;

// "Gerbers Export": the scale (percent) of X and Y, the origin offset (in
// the display unit), the project name (the files' base name) and the output
// folder of an export of the board's layers as Gerber and drill files.  The
// values live in the main settings ("GESFX[pct]" and "GESFY[pct]" hold the
// ratio, "GEOX[in]", "GEOY[in]", "GerberExportProjectName",
// "GerberExportPath"); stored values out of range are reset on opening.
// "Export" is enabled only while every field is valid (checked on every
// edit and again when it is pressed): scales from 10 % to 1,000 %, origins
// below 100.0001 inches either way, a safe file name, and an existing
// folder that passes the write test.  The scales and origins are stored
// before the export whatever its outcome; name and folder only after a
// successful one, which opens the folder and closes the dialog.
class TFormGerberExport : public QDialog {
public:
    TFormGerberExport(QWidget* owner, const std::string& projectPath);

    bool Result() const { return result_; }
    // True when the fields are valid; enables "Export" accordingly.
    bool Validate();
    void TntSpeedButtonSelectFolderClick();
    void TntSpeedButtonExportClick();
    void TntSpeedButtonCancelClick();

    QComboBox* ComboBoxXscale;
    QComboBox* ComboBoxYscale;
    QComboBox* ComboBoxOriginX;
    QComboBox* ComboBoxOriginY;
    QComboBox* ComboBoxName;
    QLineEdit* EditPath;
    QToolButton* TntSpeedButtonSelectFolder;
    QToolButton* TntSpeedButtonExport;
    QToolButton* TntSpeedButtonCancel;

private:
    bool result_ = false;
    double originUnit_ = 1.0;  // display unit to inches
};

// Repairs an output folder in place: cleared when it is not usable (or lies
// where programs are installed while settings are kept per user), then
// "Export" beside the program (not in that mode), then "Export" of the work
// folder; true when it names a folder afterwards.
bool DefaultExportFolder(std::string& folder);
// The export frame of the stored origin and scales.
GerberExportPlacement GerberExportFrame(const MainSettings& settings);

class TFormCNC;

// Shows the export dialog modally over the main window; true after a
// successful export.
bool ShowGerberExportDialog(TFormCNC* owner);
// The main window's layer set without an output record; false without a
// main window.
bool ExportLayerSet(const std::string& folder, const std::string& baseName, uint32_t formatCode);
