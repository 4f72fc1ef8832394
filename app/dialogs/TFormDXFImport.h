#pragma once
// "DXF Import": the modal dialog that brings a DXF drawing onto the board.
// It loads and shows the drawing, lets the operator choose the drawing
// unit and a scale, give layers to the cut outline, info and mill programs
// and hole diameters to drilling and countersinking, and converts the
// drawing into files of a new "~%X" folder of the work folder: "Import"
// hands them back (Outputs()) for the main window to take in as board
// items, "Export Gerbers" leaves them for the Gerber and drill import.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/importers/DxfConversion.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The colours of the roles (Windows colour values), shared by every
// dialog and kept in the main settings' section "DXFColorMap".
struct DxfRoleColours {
    uint32_t layers = 0xC0C0C0, cut = 0x0000FF, info = 0x800080, drill = 0x00FFFF, countersinkTop = 0xFF0000,
             countersinkBottom = 0x00FF00, mill = 0x008000;
};
DxfRoleColours& DxfColours();

// "Add mill program" (TFormAddDXFMillProgram.h): the value (inches;
// "Engraving" gives 32) and side (1 top, 2 bottom); true when "Add program"
// closed it.  Tests replace the runner.
using AddDxfMillProgramRunner =
    std::function<bool(QWidget* owner, double& value, int& side, const DxfProgramTable& programs)>;
bool ShowAddDxfMillProgramDialog(QWidget* owner, double& value, int& side, const DxfProgramTable& programs);
AddDxfMillProgramRunner& AddDxfMillProgramDialogRunner();

class TFormDXFImport : public QDialog {
    Q_OBJECT

public:
    TFormDXFImport(QWidget* owner, const std::string& dxfPath);
    ~TFormDXFImport() override;

    bool Accepted() const { return accepted_; }
    const DxfOutputSet& Outputs() const { return outputs_; }
    const DXF_CClass* Model() const { return model_.get(); }

    // ---- the handlers ---------------------------------------------------------
    void ComboBoxDxfUnitsChange();
    void ComboBoxScaleChange();
    void CheckListBoxLayersClickCheck();
    void CheckListBoxRoleClickCheck();
    void CheckListBoxInsulationClickCheck();
    void HoleTreeChanged(QTreeWidget* tree);
    void ListBoxInsulationProgramsClick();
    void TntSpeedButtonAddClick();
    void TntSpeedButtonDelClick();
    void TntSpeedButtonExportClick();
    void TntSpeedButtonExport2GerberClick();
    void PaintPreview(QWidget& box);

    // Checks the drill-tree child of a layer and diameter (drawing units,
    // as the tree shows it to 0.001); false when there is none.
    bool CheckHole(QTreeWidget* tree, const std::string& layer, double diameter, bool checked);

    QComboBox* ComboBoxDxfUnits = nullptr;
    QComboBox* ComboBoxScale = nullptr;
    QComboBox* ComboBoxConfigProfiles = nullptr;
    QLabel* TntLabelSize = nullptr;
    QLabel* TntLabelSizeError = nullptr;
    QLabel* LabelWarning = nullptr;
    QCheckBox* TntCheckBoxUseOrigin = nullptr;
    QToolButton* TntSpeedButtonExport = nullptr;
    QToolButton* TntSpeedButtonExport2Gerber = nullptr;
    QTabWidget* PageControl = nullptr;
    QListWidget* CheckListBoxLayers = nullptr;
    QListWidget* CheckListBoxLayersCut = nullptr;
    QListWidget* CheckListBoxLayersInfo = nullptr;
    QListWidget* CheckListBoxInsulation = nullptr;
    QListWidget* ListBoxInsulationPrograms = nullptr;
    QTreeWidget* TreeViewDrill = nullptr;
    QTreeWidget* TreeViewFrezenk = nullptr;
    QTreeWidget* TreeViewFrezenk2 = nullptr;
    QToolButton* TntSpeedButtonAdd = nullptr;
    QToolButton* TntSpeedButtonDel = nullptr;
    QWidget* PaintBoxDXF = nullptr;

protected:
    void done(int result) override;

private:
    void LoadDrawing(const std::string& path);
    void AddPresetPrograms();
    void FillLayerList();
    void SyncRoleLists();
    void RebuildHoleTrees();
    void Gather();
    void GatherMill();
    void ApplyUnits();
    void UpdateSizes();
    void UpdateButtons();
    void FillProgramList(int64_t select);
    void SetCurrentProgram(int64_t key);
    bool MakeFolder(std::string& folder);
    std::string BaseName() const;
    DxfHoleTable TreeTable(QTreeWidget* tree, uint32_t colour, int side) const;
    void SetTreeChecks(QTreeWidget* tree, const DxfHoleTable& table);
    int32_t LayerId(const QString& name) const;

    std::string dxfPath_;
    std::unique_ptr<DXF_CClass> model_;
    DxfChoices choices_;
    DxfLayerTable all_, mill_;
    double programValue_ = 0.01;
    int programSide_ = 1;
    bool accepted_ = false;
    bool unitChosen_ = false;
    bool fits_ = false;
    int updating_ = 0;
    DxfOutputSet outputs_;
};

// Shows the dialog modally for a DXF file; true when "Import" wrote files.
bool RunDxfImportDialog(QWidget* owner, const std::string& dxfPath, DxfOutputSet& outputs);
