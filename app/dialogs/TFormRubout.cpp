/*
 * Lets the user edit the rub-out tool slots and the rub-out options in one modal dialog.
 * ShowRuboutToolsDialog loads the program's slots, calls RunRuboutToolsDialog and stores the slots
 * again; the runner hands the form a working copy of the slots but the caller's own options by
 * reference. The form's constructor loads the options into widgets, TypeChange and
 * MechanicalChange keep dependent widgets in step, and OkAction writes the options back. The
 * revision counter tells the caller whether an option was stored with a new value.
 */
#include "app/dialogs/TFormRubout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFrameSingleTool.h"
#include "app/dialogs/ToolSlotList.h"
#include "app/mainwindow/FormLook.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/ToolParameters.h"

namespace {

constexpr WidthRow kWidths[] = {{"Auto", 0}, {"", 0.150}, {"", 0.125}, {"", 0.100}, {"", 0.090},
                                {"", 0.080}, {"", 0.070}, {"", 0.060}, {"", 0.050}, {"", 0.040},
                                {"", 0.030}, {"", 0.020}, {"", 0.015}, {"", 0.010}};

}  // namespace

// The number leads and the unit follows, so ReadInsulationRubOutWidth can parse the text back. A
// width of 0.05 in gives 1.2700mm in metric and 0.0500 with an inch mark otherwise.
std::string InsulationRubOutWidthText(double inch, bool metric) {
    char text[32];
    if (metric)
        std::snprintf(text, sizeof text, "%.4fmm", inch * 25.4);
    else
        std::snprintf(text, sizeof text, "%.4f\" ", inch);
    return text;
}

// The limits apply after conversion, in inches: a metric 1.27 becomes 0.05, while a metric 5
// becomes about 0.197 and is cut to 0.15.
double ReadInsulationRubOutWidth(const std::string& text, bool metric) {
    double inch = ParseLeadingDouble(text);
    if (metric) inch *= 0.03937007874015748;
    if (inch <= 0.001) return 0;
    return inch >= 0.15 ? 0.15 : inch;
}

void FillInsulationRubOutWidthCombo(QComboBox* box, double widthInch) {
    const bool metric = DisplayIsMetric();
    box->clear();
    for (const WidthRow& row : kWidths)
        box->addItem(row.inch <= 0.001 ? QString(row.label)
                                       : QString::fromStdString(InsulationRubOutWidthText(row.inch, metric)));
    // setEditText changes the shown text and not the current index, so a width outside the list
    // can be shown and readers must take currentText. It has no effect unless the box is editable.
    if (widthInch > 0.001)
        box->setEditText(QString::fromStdString(InsulationRubOutWidthText(widthInch, metric)));
    else
        box->setCurrentIndex(0);
}

bool ShowRuboutToolsDialog(QWidget* owner, RubOutDialogOptions& options, bool* confirmed) {
    PrepareRuboutDialog();
    const bool result = RunRuboutToolsDialog(owner, 2, RuboutDialogSlots(), options, confirmed);
    StoreRuboutDialogTools();
    return result;
}

bool RunRuboutToolsDialog(QWidget* owner, int kind, ToolSlotArray& slots, RubOutDialogOptions& options,
                          bool* confirmed) {
    const int revision = options.revision;
    // The form edits this copy, so slots still holds the old values for the comparison after exec.
    ToolSlotArray working = slots;
    EnterModal();
    bool ok;
    int changed = 0;
    {
        TFormRubout form(owner, working, kind, options);
        if (confirmed) *confirmed = false;
        form.exec();
        // Has to run before slots is overwritten and sorted, since it compares index by index:
        // sorting first would count moved tools as changed. Only the diameter and the enabled flag
        // count.
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].tool.Diameter != working[i].tool.Diameter || slots[i].enabled != working[i].enabled) ++changed;
        slots = working;
        ok = form.Confirmed();
        if (confirmed) *confirmed = ok;
        if (ok) SortRuboutDialogSlots(slots);
    }
    // The inner block has destroyed the form by now, so the modal bracket outlives it.
    LeaveModal();
    return (changed > 0 && ok) || options.revision != revision;
}

TFormRubout::TFormRubout(QWidget* owner, ToolSlotArray& slots, int, RubOutDialogOptions& options)
    : ToolSlotDialog(owner, slots, SingleToolKind::kRubOut, kOperationRubout), options_(options) {
    setObjectName("FormRubout");
    setWindowTitle("Rubout tools");
    const bool metric = DisplayIsMetric();
    QGridLayout* grid = grid_;
    const auto combo = [this](const char* name, const char* caption, int row, bool editable) {
        return AddCombo(name, caption, row, editable);
    };
    type_ = combo("ComboBoxRuboutType", "Rubout type:", 0, false).second;
    type_->addItems({"Full Rubout", "Insulation Rubout"});
    typePicture_ = new StatePicture(this, "PaintBoxRuboutType", [this] { return type_->currentIndex() == 0 ? 2 : 1; });
    grid->addWidget(typePicture_, 0, 2);
    std::tie(widthLabel_, width_) = combo("ComboBoxInsulationRuboutWidth", "", 1, true);
    widthLabel_->setObjectName("TntLabelInsulationRuboutWidth");
    widthLabel_->setText(QString("Insulation rubout width ") +
                         (metric ? TranslateText("[S216]", "[mm]") : TranslateText("[S217]", "[in]")) + ":");
    direction_ = combo("ComboBoxSerpentine", "Rubout direction:", 2, false).second;
    direction_->addItems({"X-Serpentine", "Y-Serpentine", "Conical"});
    overlap_ = combo("ComboBoxToolOverlap", "Tool overlap:", 3, false).second;
    overlap_->addItems({"Low", "Medium", "High"});
    mechanical_ = new QCheckBox("Limit the rubout area to the mechanical layer", this);
    mechanical_->setObjectName("TntCheckBoxMechRubout");
    exclude_ = new QCheckBox("Exclude the defined rubout regions", this);
    exclude_->setObjectName("TntCheckBoxMechRuboutExcludeRegions");
    polarity_ = new QCheckBox("Positive Rubout Regions (imported)", this);
    polarity_->setObjectName("TntCheckBoxInverterRuboutRegionPolarity");
    mechanicalPicture_ = new StatePicture(this, "PaintBoxMechRubout", [this] {
        return !mechanical_->isChecked() ? 0 : exclude_->isChecked() ? 2 : 1;
    });
    grid->addWidget(mechanical_, 4, 0, 1, 2);
    grid->addWidget(mechanicalPicture_, 4, 2);
    grid->addWidget(exclude_, 5, 0, 1, 2);
    grid->addWidget(polarity_, 6, 0, 1, 2);

    FillInsulationRubOutWidthCombo(width_, options_.insulationWidthInch);
    type_->setCurrentIndex(options_.fullRubOut ? 0 : 1);
    // Directions are stored as 1 to 3 and shown as rows 0 to 2. A value outside that range shows
    // X-Serpentine, and OK then stores 1.
    direction_->setCurrentIndex(options_.direction >= 1 && options_.direction <= 3 ? options_.direction - 1 : 0);
    TypeChange();
    const double overlap = options_.overlapMil;
    // The band around 1.8 tolerates rounding. OkAction stores 1.0, 1.8 or 2.6 for the three rows,
    // so a loaded 2.0 shows as High and becomes 2.6 on OK.
    overlap_->setCurrentIndex(overlap < 1.795 ? 0 : overlap <= 1.805 ? 1 : 2);
    mechanical_->setChecked(options_.limitToMechanical);
    exclude_->setChecked(options_.excludeRegions);
    // Called after both boxes are loaded, so an exclusion loaded without the mechanical limit is
    // unchecked here. No signal is connected yet, which is why this and TypeChange are called
    // directly.
    MechanicalChange();
    polarity_->setChecked(options_.positiveRegions);
    ok_ = false;
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { TypeChange(); });
    connect(mechanical_, &QCheckBox::toggled, this, [this] { MechanicalChange(); });
    connect(exclude_, &QCheckBox::toggled, this, [this] { mechanicalPicture_->update(); });
    ApplyFormLook(this);
}

void TFormRubout::TypeChange() {
    const bool insulation = type_->currentIndex() == 1;
    widthLabel_->setEnabled(insulation);
    width_->setEnabled(insulation);
    typePicture_->update();
}

// The exclusion depends on the limit: unchecking the limit clears it, and checking the limit again
// enables the box but leaves it unchecked.
void TFormRubout::MechanicalChange() {
    exclude_->setEnabled(mechanical_->isChecked());
    if (!mechanical_->isChecked()) exclude_->setChecked(false);
    mechanicalPicture_->update();
}

void TFormRubout::OkAction() {
    // Comes first so that the loop below checks the slots with the frame's tool in them.
    Frame()->StoreTool(slots_);
    // A V tool that cannot cut its width keeps the dialog open, nothing
    // stored.
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].enabled) continue;
        const std::string refusal = VToolWidthRefusal(slots_[i].tool, kOperationRubout,
                                                      "rub-out tool T" + std::to_string(i), DisplayIsMetric());
        if (refusal.empty()) continue;
        QMessageBox::critical(this, "Mivra -> Rubout tools", QString::fromStdString(refusal));
        return;
    }
    // Reached once the enabled slots have passed the check. Closing the dialog any other way
    // leaves ok_ false, which RunRuboutToolsDialog reads through Confirmed.
    ok_ = true;
    RubOutDialogOptions& o = options_;
    const double width = ReadInsulationRubOutWidth(width_->currentText().toStdString(), DisplayIsMetric());
    // The text holds four decimals, so the tolerance keeps rounding from counting as an edit: a
    // stored 0.03004 in is shown as 0.0300 and left alone. The comma puts both the assignment and
    // the revision step under the if, as in the lines below.
    if (std::fabs(width - o.insulationWidthInch) > 0.0001) o.insulationWidthInch = width, ++o.revision;
    const bool full = type_->currentIndex() == 0;
    if (full != o.fullRubOut) o.fullRubOut = full, ++o.revision;
    const int direction = direction_->currentIndex() + 1;
    if (direction != o.direction) o.direction = direction, ++o.revision;
    const int overlapRow = overlap_->currentIndex();
    const double overlap = overlapRow == 0 ? 1.0 : overlapRow == 2 ? 2.6 : 1.8;
    if (overlap != o.overlapMil) o.overlapMil = overlap, ++o.revision;
    if (mechanical_->isEnabled()) {
        if (mechanical_->isChecked() != o.limitToMechanical)
            o.limitToMechanical = mechanical_->isChecked(), ++o.revision;
        if (exclude_->isChecked() != o.excludeRegions) o.excludeRegions = exclude_->isChecked(), ++o.revision;
    }
    if (polarity_->isChecked() != o.positiveRegions) o.positiveRegions = polarity_->isChecked(), ++o.revision;
    accept();
}
