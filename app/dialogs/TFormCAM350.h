#pragma once
// "CAM350 Import": the modal dialog that reads a CAM350 text export into
// layer files on its first showing, lists the CAM layers and the converted
// drill file, previews them, and lets the operator give each layer one role
// (Top, Bottom, Mech, Stencil Top, Stencil Bottom) and the drill a side.
// Each role has at most one layer and each layer at most one role; a role
// holder is shown in the big preview, the embedded layer preview window.
// "Import" hands the chosen layer files' paths back in `Result()`.

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/gerberview/TGerberView.h"
#include "app/importers/Cam350Export.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QStatusBar;
class QToolButton;
class QWidget;
class TFormPaintView;

class TFormCAM350 : public QDialog {
    Q_OBJECT

public:
    enum Column { kTop = 0, kBottom, kMech, kStencilTop, kStencilBottom, kRoleCount };
    static constexpr int kRowHeight = 22;

    TFormCAM350(QWidget* owner, const std::string& exportPath);
    ~TFormCAM350() override;

    // ---- the published handlers --------------------------------------------
    void FormActivate();
    void TntSpeedButtonExportClick();
    void ListBoxLayersClick();
    void ListBoxLayersMouseDown(int x, int y);
    void TntCheckBoxInvertedYClick();
    void TntCheckBoxInvertedXClick();

    // ---- roles ----------------------------------------------------------------
    // The layer (row) and column 0..4; the drill row takes Top and Bottom as
    // its side.  Nothing for a row outside the list.
    void AssignRole(int row, int column);
    // The row holding a role, or -1.
    int RoleHolder(int column) const { return roles_[static_cast<size_t>(column)]; }
    bool DrillShown() const { return drillShown_; }
    int DrillRow() const { return parse_.LayerCount(); }
    // The left edges of the five role columns, the kind icon and the name
    // in a row, as drawn.
    std::array<int, kRoleCount + 2> ColumnBounds() const;
    const CamImportResult& Result() const { return result_; }
    const Cam350Export& Parse() const { return parse_; }
    // The big preview and the preview of a row (null before it is loaded).
    TFormPaintView* PaintView() const { return paintView_; }
    const TGerberView* LayerView(int row) const;

    // Draws one row of the layer list.
    void DrawLayerRow(class QPainter& painter, const class QRect& rect, int row, bool selected) const;

private:
    struct Preview {
        bool loaded = false;
        std::unique_ptr<TGerberView> view;  // 100 dots per inch, y down

        bool HasData() const { return view && view->Loaded(); }
    };

    void ShowFileInfo();
    void ShowLayer(int row);
    void HideLayer(int row);
    bool IsShown(int row) const;
    Preview& PreviewOf(int row);
    void LoadPreview(int row);
    void RebuildPreview();
    void SuspendPreview() { ++deferDepth_; }
    void ResumePreview();
    void ApplyMirror();
    void UpdateImportButton();
    void PaintSmallPreview(QWidget& box);
    std::string RoleName(int column) const;

    std::string exportPath_;
    Cam350Export parse_;
    CamImportResult result_;
    std::array<int, kRoleCount> roles_{-1, -1, -1, -1, -1};
    std::vector<int> shown_;
    std::vector<Preview> previews_;
    bool activated_ = false;
    bool drillListed_ = false;
    bool drillShown_ = false;
    int deferDepth_ = 0;
    int deferredRebuilds_ = 0;
    int paintedRow_ = -1;
    TFormPaintView* paintView_ = nullptr;
    const TGerberView* firstShown_ = nullptr;  // the big preview's first layer when last fitted

    QListWidget* ListBoxLayers = nullptr;
    QWidget* PaintBoxGerberViewSmall = nullptr;
    QWidget* PanelGerberView = nullptr;
    QLabel* LabelInfo = nullptr;
    QLabel* LabelInfo2 = nullptr;
    QLabel* TntLabelFileName = nullptr;
    QLabel* LabelBordSize = nullptr;
    QComboBox* ComboBoxConfigProfiles = nullptr;
    QStatusBar* StatusBar = nullptr;
    std::array<QLabel*, 6> statusPanels_{};
    QToolButton* TntSpeedButtonExport = nullptr;
    QCheckBox* TntCheckBoxInvertedY = nullptr;  // "Mirror X"
    QCheckBox* TntCheckBoxInvertedX = nullptr;  // "Mirror Y"

protected:
    void showEvent(class QShowEvent* event) override;
    // Every way of closing keeps the window's placement under "CAM350Import".
    void done(int result) override;
    bool eventFilter(QObject* watched, class QEvent* event) override;
};

// The dialog shown modally for the export; true when "Import" closed it.
bool RunCam350ImportDialog(QWidget* owner, const std::string& exportPath, CamImportResult& result);
