#pragma once
// "Stencil tool": edits a copy of the stencil tool's record and the three
// stencil settings (thickness m, tool tip t and tool offset f, in mils, the
// main settings' section "Stencil").  It computes the penetration depth at
// which the tool cuts the chosen width d at the bottom of the sheet and
// draws a labelled cross-section of tool and sheet.  The record is returned
// only when "&OK" closed the dialog and something was changed; the
// thickness (set by every depth computation) and the tool tip (set by a tool
// chosen from the table) keep their new values whichever way it closes.

#include <QDialog>
#include <string>

#include "app/core/ToolRecord.h"
#include "app/mainwindow/JobToolDialogHooks.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class QWidget;

// Shows the dialog modally on a copy of `tool`; true, and the edited copy
// written over `tool`, when confirmed with at least one change.  With a
// narrowest stencil feature above 0.0002 inch the caption names the largest
// tool that still fits it, and what draws it where.
bool ShowStencilToolDialog(QWidget* owner, ToolRecord& tool, const StencilFeature& narrowest = {});

// The stencil depth rules, in mils: the depth below the sheet's top at which
// a tool of the type cuts width d with tip t through a sheet of thickness m
// (a V tool: m + (d - t) / (2 tan(a/2)); any other: m + 0.01).
double StencilCutDepthMil(double dMil, double tMil, int32_t type, double mMil);
// The record's penetration depth in inches for thickness m (mils).
double StencilPenetrationDepth(double diameterInch, double tipInch, int32_t type, double mMil);
// The drawing's top line: " Z = %.1f mil " (or millimetres with the mils).
std::string StencilDepthCaption(double zMil, bool metric);

class TFormStencilTool : public QDialog {
public:
    TFormStencilTool(QWidget* owner, const ToolRecord& tool, const StencilFeature& narrowest = {});

    const ToolRecord& Tool() const { return tool_; }
    bool Accepted() const { return accepted_; }
    int Changes() const { return changes_; }
    // The depth Z of the cross-section (mils) and its top line.
    double DrawnDepthMil() const;

    void ComboBoxTypeChange();
    void ComboBoxDiameterChange();
    void ComboBoxTChange();
    void ComboBoxMChange();
    void ComboBoxFChange();
    void ComboBoxPenetrationDepthChange();
    void OtherValueChange();
    void EditCommentChange();
    void TntSpeedButtonSelectClick();
    void TntSpeedButtonOKClick();

private:
    void ShowAll();
    void ShowTip();
    void ShowDepth();
    void Recompute();
    void RefreshDrawing();
    double ReadMils(const QComboBox* box) const;
    void PaintCrossSection(QWidget& box);

    ToolRecord tool_;
    bool accepted_ = false;
    int changes_ = 0;
    int updating_ = 0;
    QTabWidget* TntPageControlType = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxT = nullptr;
    QComboBox* ComboBoxF = nullptr;
    QComboBox* ComboBoxM = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QComboBox* ComboBoxPeckStep = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QLineEdit* EditComment = nullptr;
    QWidget* PaintBoxStencilTool = nullptr;
    QWidget* PaintBoxTH = nullptr;
    QToolButton* TntSpeedButtonSelect = nullptr;
    QToolButton* TntSpeedButtonSelectATC = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
};
