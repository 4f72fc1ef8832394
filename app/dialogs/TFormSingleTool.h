#pragma once
// TFormSingleTool: the modal editor of one job tool (the cut tool with its
// drill-entry-point and final cutting tools, the marking drill, and the
// sub-editors of those two).  It edits a copy; ShowSingleToolDialog copies
// the record back only after OK with at least one change.  The cut tool's
// job values (final passes, final cut on, drill entry points, final-cut feed
// rate, the sub-editors' records) are kept however the dialog closes.

#include <QDialog>

#include "app/core/ToolRecord.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/mainwindow/JobToolDialogHooks.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QWidget;

constexpr int UM_SINGLETOOL_INIT = 3352;

// `start` matters for the cut tool only.
bool ShowSingleToolDialog(QWidget* owner, SingleToolKind kind, ToolRecord& record,
                          CutToolDialogStart start = CutToolDialogStart::kCutTool);

class TFormSingleTool : public QDialog {
public:
    TFormSingleTool(QWidget* owner, SingleToolKind kind, CutToolDialogStart start, const ToolRecord& record,
                    double referenceDiameter);

    SingleToolPanel* Panel() const { return panel_; }
    bool Ok() const { return ok_; }
    int Changes() const;
    const ToolRecord& Record() const;

    void SpeedButtonDrillEPClick();
    void SpeedButtonFinalCutClick();
    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void RefreshDrillEp();
    void RefreshFinalCut();
    void ApplyFinalCutOnlyView();
    void FormClose();
    // The cut tool or the final cutting tool's sub-editor.
    bool EditsCuttingTool() const;

    SingleToolPanel* panel_ = nullptr;
    SingleToolKind kind_;
    CutToolDialogStart start_;
    double reference_ = 0;
    bool ok_ = false;
    bool closed_ = false;
    int extraChanges_ = 0;
    QCheckBox* drillEp_ = nullptr;
    QPushButton* drillEpButton_ = nullptr;
    QWidget* finalPanel_ = nullptr;
    QCheckBox* finalCut_ = nullptr;
    QPushButton* finalCutButton_ = nullptr;
    QComboBox* passes_ = nullptr;
    QCheckBox* finalFeedOn_ = nullptr;
    QComboBox* finalFeed_ = nullptr;
};
