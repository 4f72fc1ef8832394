/*
 * Edits the isolation tool slots and the options of the isolation computation. The tool slots pass
 * through a working array that is copied back on confirmation, whereas the options are a reference
 * to the caller's own struct. The constructor fills the widgets from the options before connecting
 * signals, and OkAction reads them back, counting the changed spike settings on the way. Spike
 * widths are kept in mils and converted at the text boxes; the precision lists map their rows to
 * fixed values.
 */
#include "app/dialogs/TFormInsulation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/Length.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFrameSingleTool.h"
#include "app/dialogs/ToolSlotList.h"
#include "app/mainwindow/FormLook.h"
#include "app/writers/MachineProfile.h"

namespace {

// Indexed by list row: High, Medium, Low. The row functions below must use bands that contain
// these values.
constexpr double kArcValues[] = {0.1, 0.1745, 0.249};
constexpr double kCornerValues[] = {0.0, 0.35, 0.7};

// The stored mils as display text: 2 mils read "0.0508" in millimetres or "2.00" in mils.
std::string SpikeText(double mils, bool metric) {
    char text[32];
    if (metric)
        std::snprintf(text, sizeof text, "%.4f", mils * 25.4 * 0.001);
    else
        std::snprintf(text, sizeof text, "%.2f", mils);
    return text;
}

// Offers steps of 0.25 mil; the 0.001 slack keeps the end value in the list, so 2.5 gives 11
// entries from 0 to 2.5. The current value goes in as edit text and need not be a listed step,
// which requires an editable box.
void FillSpikeCombo(QComboBox* box, double endMil, double current, bool metric) {
    box->clear();
    for (double v = 0; v < endMil + 0.001; v += 0.25) box->addItem(QString::fromStdString(SpikeText(v, metric)));
    box->setEditText(QString::fromStdString(SpikeText(current, metric)));
}

}  // namespace

// Tests a band of 0.005 around 0.1745 instead of equality, so a stored value that is slightly off,
// such as 0.175, still shows as Medium.
int ArcPrecisionRow(double value) {
    return value < 0.1695 ? 0 : value <= 0.1795 ? 1 : 2;
}

int CornerPrecisionRow(double value) {
    return value < 0.345 ? 0 : value <= 0.355 ? 1 : 2;
}

double ReadSpikeMil(const std::string& text, bool metric, double limitMil) {
    double mils = ParseLeadingDouble(text);
    if (metric) mils *= 39.37007874015748;
    if (mils <= 0) return 0;
    return mils >= limitMil ? limitMil : mils;
}

bool ShowInsulationToolsDialog(QWidget* owner, JobToolSlots& slots, InsulationDialogOptions& options,
                               bool* spikesChanged) {
    // The dialog edits this copy, so cancelling leaves the job's slots unchanged. The options have
    // no such copy.
    ToolSlotArray working;
    for (size_t t = 0; t < working.size(); ++t) working[t] = {slots.tool[t], slots.enabled[t]};
    EnterModal();
    bool confirmed;
    {
        TFormInsulation form(owner, working, options);
        form.exec();
        confirmed = form.Confirmed();
        // Written on cancel too, as false, so the caller need not initialise it.
        if (spikesChanged) *spikesChanged = confirmed && form.SpikeChanges() > 0;
    }
    LeaveModal();
    if (confirmed)
        for (size_t t = 0; t < working.size(); ++t) {
            slots.tool[t] = working[t].tool;
            slots.enabled[t] = working[t].enabled;
        }
    return confirmed;
}

TFormInsulation::TFormInsulation(QWidget* owner, ToolSlotArray& slots, InsulationDialogOptions& options)
    : ToolSlotDialog(owner, slots, SingleToolKind::kInsulation, kOperationRoute), options_(options) {
    setObjectName("FormInsulation");
    setWindowTitle("Insulation tools");
    const bool metric = DisplayIsMetric();
    QGridLayout* grid = grid_;
    order_ = new QCheckBox("Insulation tools order - ascending  (smallest to largest)", this);
    order_->setObjectName("TntCheckBoxToolsOrder");
    grid->addWidget(order_, 0, 0, 1, 2);
    const auto combo = [this](const char* name, const char* caption, int row, bool editable) {
        return AddCombo(name, caption, row, editable);
    };
    arc_ = combo("TntComboBoxArcprecision", "Arc precision:", 1, false).second;
    corner_ = combo("TntComboBoxCornerPrecision", "Corner precision:", 2, false).second;
    for (QComboBox* box : {arc_, corner_}) box->addItems({"High", "Medium", "Low"});
    drv_ = new QCheckBox("Design Rules Violation", this);
    drv_->setObjectName("TntCheckBoxDRV");
    fi_ = new QCheckBox("Forced Insulation", this);
    fi_->setObjectName("TntCheckBoxFI");
    // Picture states: 0 without design rules, 1 with them, 2 with forced insulation as well.
    drvfi_ = new StatePicture(this, "PaintBoxDRVFI", [this] {
        return !drv_->isChecked() ? 0 : fi_->isChecked() ? 2 : 1;
    });
    grid->addWidget(drv_, 3, 0);
    grid->addWidget(fi_, 3, 1);
    grid->addWidget(drvfi_, 3, 2);
    ipd_ = new QCheckBox("Remove spikes (IPD)", this);
    ipd_->setObjectName("TntCheckBoxIPD");
    grid->addWidget(ipd_, 4, 0);
    const std::string unit = std::string(" ") + (metric ? "[mm]" : "[mil]") + ":";
    auto [minLabel, minBox] = combo("ComboBoxIPD_Min", "", 5, true);
    auto [maxLabel, maxBox] = combo("ComboBoxIPD_Max", "", 6, true);
    ipdMin_ = minBox, ipdMax_ = maxBox;
    minLabel->setObjectName("TntLabelIPD_Min");
    maxLabel->setObjectName("TntLabelIPD_Max");
    minLabel->setText(QString::fromStdString("Minimal tool path overlapping" + unit));
    maxLabel->setText(QString::fromStdString("Minimal copper width" + unit));
    ipdSize_ = combo("ComboBoxIPD_Size", "Spike size:", 7, false).second;
    ipdSize_->addItems({"Small", "Medium", "Large"});
    spikes_ = new StatePicture(this, "PaintBoxSpikes",
                               [this] { return ipd_->isChecked() ? 1 + ipdSize_->currentIndex() : 0; });
    grid->addWidget(spikes_, 4, 2);

    drv_->setChecked(options_.designRuleViolations);
    fi_->setChecked(options_.forcedInsulation);
    // Clears a stored forced insulation when design rules are off. It repaints drvfi_, so that
    // picture must exist already.
    RefreshFi();
    order_->setChecked(options_.ascendingOrder);
    ipd_->setChecked(options_.spikeRemoval);
    const double d = options_.largestToolInch;
    // The text is used as a format string, so a translation must keep both conversions in the
    // order of the arguments: millimetres first in the metric form, mils first in the other.
    if (d > 0.0001) {
        char text[128];
        if (metric)
            std::snprintf(
                text, sizeof text,
                TranslateText("[S640]", "Max. insulation tool diameter: %.3f mm / %.1f mil").toStdString().c_str(),
                MmFromInch(d), MilFromInch(d));
        else
            std::snprintf(
                text, sizeof text,
                TranslateText("[S639]", "Max. insulation tool diameter: %.1f mil / %.3f mm").toStdString().c_str(),
                MilFromInch(d), MmFromInch(d));
        setWindowTitle(windowTitle() + "   (" + text + ")");
    }
    arc_->setCurrentIndex(ArcPrecisionRow(options_.arcPrecision));
    corner_->setCurrentIndex(CornerPrecisionRow(options_.cornerPrecision));
    FillSpikeCombo(ipdMin_, 2.5, options_.ipdMinMil, metric);
    FillSpikeCombo(ipdMax_, 4.0, options_.ipdMaxMil, metric);
    // A stored size outside the list shows as Small.
    ipdSize_->setCurrentIndex(options_.ipdSize < 0 || options_.ipdSize >= ipdSize_->count() ? 0 : options_.ipdSize);

    connect(drv_, &QCheckBox::toggled, this, [this] { RefreshFi(); });
    connect(fi_, &QCheckBox::toggled, this, [this] { drvfi_->update(); });
    connect(ipd_, &QCheckBox::toggled, this, [this] { spikes_->update(); });
    connect(ipdSize_, &QComboBox::currentIndexChanged, this, [this] { spikes_->update(); });
    // Connected after the initial row is set; otherwise opening the dialog could overwrite the
    // stored precision and trigger a recount. The value is stored before the callback runs, so the
    // callback finds the new one in the options.
    connect(corner_, &QComboBox::currentIndexChanged, this, [this](int row) {
        const double value = kCornerValues[row < 0 || row > 2 ? 0 : row];
        const bool changed = value != options_.cornerPrecision;
        options_.cornerPrecision = value;
        if (changed && options_.countComputedObjectsAndRedraw) options_.countComputedObjectsAndRedraw(1);
    });
    ApplyFormLook(this);
}

void TFormInsulation::RefreshFi() {
    fi_->setEnabled(drv_->isChecked());
    if (!drv_->isChecked()) fi_->setChecked(false);
    drvfi_->update();
}

void TFormInsulation::OkAction() {
    ok_ = true;
    // Puts the tool frame's current edit into the working slots, which the caller copies back
    // after the dialog closes.
    Frame()->StoreTool(slots_);
    options_.ascendingOrder = order_->isChecked();
    options_.designRuleViolations = drv_->isChecked();
    options_.forcedInsulation = fi_->isChecked();
    const int arcRow = arc_->currentIndex();
    // Any row other than the first and last, even no selection, gives Medium; the corner list
    // below falls back to High instead.
    options_.arcPrecision = arcRow == 0 ? kArcValues[0] : arcRow == 2 ? kArcValues[2] : kArcValues[1];
    const int cornerRow = corner_->currentIndex();
    const double corner = cornerRow == 1 ? kCornerValues[1] : cornerRow == 2 ? kCornerValues[2] : kCornerValues[0];
    // The list handler has already stored a chosen row, so this differs mainly when the option
    // held an unlisted value: 0.352 shows as Medium and becomes 0.35 here.
    if (corner != options_.cornerPrecision) {
        options_.cornerPrecision = corner;
        if (options_.countComputedObjectsAndRedraw) options_.countComputedObjectsAndRedraw(0);
    }
    const bool metric = DisplayIsMetric();
    const double minMil = ReadSpikeMil(ipdMin_->currentText().toStdString(), metric, 2.5);
    const double maxMil = ReadSpikeMil(ipdMax_->currentText().toStdString(), metric, 4.0);
    // Compared before the options are overwritten. The tolerance absorbs rounding in the display
    // text: 1.25 mils is 0.03175 mm, and four decimals read back within about 0.002 mil, which
    // must not count as a change.
    if (std::fabs(minMil - options_.ipdMinMil) >= 0.025) ++spikeChanges_;
    if (std::fabs(maxMil - options_.ipdMaxMil) >= 0.025) ++spikeChanges_;
    if (ipdSize_->currentIndex() != options_.ipdSize) ++spikeChanges_;
    if (ipd_->isChecked() != options_.spikeRemoval) ++spikeChanges_;
    options_.ipdMinMil = minMil;
    options_.ipdMaxMil = maxMil;
    options_.ipdSize = ipdSize_->currentIndex();
    options_.spikeRemoval = ipd_->isChecked();
    accept();
}
