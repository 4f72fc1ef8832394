#pragma once
// TFormInsulation ("Insulation tools"): the job's eight isolation tool slots
// in an owner-drawn list, the tool frame editing the selected slot, and the
// options of the isolation computation (tool order, arc and corner
// precision, design-rule violations with forced insulation, spike removal).
// The slots are edited in place; the options are stored only by the frame's
// "&OK", except a corner precision, which is stored as soon as it is chosen.

#include <functional>

#include "app/core/JobToolSettings.h"
#include "app/core/ToolSlotTables.h"
#include "app/dialogs/ToolSlotList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

// The options the dialog edits, as the main window holds them.
struct InsulationDialogOptions {
    bool ascendingOrder = false;   // "ITO"
    double arcPrecision = 0.1;     // "arc_precision"
    double cornerPrecision = 0.0;  // "crnr_precision"
    double ipdMinMil = 1.0;        // "IPD"/"min": minimal tool path overlapping
    double ipdMaxMil = 2.0;        // "IPD"/"max": minimal copper width
    int ipdSize = 0;               // "IPD"/"size"
    bool designRuleViolations = true;
    bool forcedInsulation = false;
    bool spikeRemoval = false;
    double largestToolInch = 0;  // the smallest track feature; 0: unknown
    // Called with 1 when the corner precision list changes the value, with 0
    // when OK stores a changed one.
    std::function<void(int)> countComputedObjectsAndRedraw;
};

// The job's slots edited in the dialog and changed only when it is
// confirmed (true); *spikesChanged: confirmed and a spike setting changed.
bool ShowInsulationToolsDialog(QWidget* owner, JobToolSlots& slots, InsulationDialogOptions& options,
                               bool* spikesChanged);

class TFormInsulation : public ToolSlotDialog {
public:
    TFormInsulation(QWidget* owner, ToolSlotArray& slots, InsulationDialogOptions& options);

    void OkAction() override;
    bool Confirmed() const { return ok_; }
    int SpikeChanges() const { return spikeChanges_; }

private:
    void RefreshFi();

    InsulationDialogOptions& options_;
    bool ok_ = false;
    int spikeChanges_ = 0;
    QCheckBox* order_ = nullptr;
    QCheckBox* drv_ = nullptr;
    QCheckBox* fi_ = nullptr;
    QCheckBox* ipd_ = nullptr;
    QComboBox* arc_ = nullptr;
    QComboBox* corner_ = nullptr;
    QComboBox* ipdMin_ = nullptr;
    QComboBox* ipdMax_ = nullptr;
    QComboBox* ipdSize_ = nullptr;
    QWidget* spikes_ = nullptr;
    QWidget* drvfi_ = nullptr;
};

// Rows of the precision lists for a value.
int ArcPrecisionRow(double value);     // 0 High below 0.1695, 1 Medium up to 0.1795, 2 Low
int CornerPrecisionRow(double value);  // 0 High below 0.345, 1 Medium up to 0.355, 2 Low
// A spike value typed in the display unit, in mils, held to 0 .. limit.
double ReadSpikeMil(const std::string& text, bool metric, double limitMil);
