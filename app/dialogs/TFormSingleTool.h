#pragma once
// TFormSingleTool: the modal editor of one job tool (the cut tool with its
// drill-entry-point and final cutting tools, the marking drill, and the
// sub-editors of those two).  It edits a copy; ShowSingleToolDialog copies
// the record back only after OK with at least one change.  The cut tool's
// job values (final passes, final cut on, drill entry points, final-cut feed
// rate, the sub-editors' records) are kept however the dialog closes.

#include <QDialog>

#include "app/core/ToolRecord.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QWidget;
class SingleToolPanel;

constexpr int UM_SINGLETOOL_INIT = 3352;

// kind: 1 insulate, 8 cutting, 128 marking drill, 256 drill EP, 512 final
// cutting tool; variant 0, 256 (open the drill-EP sub-editor at once) or 512
// (final cut only).
bool ShowSingleToolDialog(QWidget* owner, int kind, ToolRecord& record, int variant);

class TFormSingleTool : public QDialog {
public:
    TFormSingleTool(QWidget* owner, int kind, int variant, const ToolRecord& record, double referenceDiameter);

    SingleToolPanel* Panel() const { return panel_; }
    bool Ok() const { return ok_; }
    int Changes() const;
    const ToolRecord& Record() const;
    int Kind() const { return kind_; }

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

    SingleToolPanel* panel_ = nullptr;
    int kind_ = 0;
    int variant_ = 0;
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
