/*
 * Converts hole and pad diameters between inches, display texts and mils, and offers them in
 * editable combo boxes. A diameter in inches is formatted into the combo, and the typed text comes
 * back as mils for the limit checks. The unit flag given when reading must match the one used for
 * the text, because the unit suffix is not examined. Choosing a tool goes through one replaceable
 * picker shared by the whole program.
 */
#include "app/dialogs/HoleDiameterEntry.h"

#include <QComboBox>
#include <QLineEdit>
#include <cmath>
#include <cstdio>

#include "app/core/Length.h"
#include "app/core/NumberText.h"
#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolRecord.h"
#include "app/dialogs/TFormToolTable.h"

namespace {

constexpr int kHoleToolPickerMode = 4;

HoleToolPicker& Picker() {
    static HoleToolPicker picker;
    return picker;
}

}  // namespace

// Adding 0.5 before floor rounds halves up: 0.0315 inch is 0.8001 mm, shown as "0.8001 mm", or as
// "31.50 mil".
std::string FormatHoleDiameter(double inches, bool mm) {
    char text[64];
    if (mm)
        std::snprintf(text, sizeof text, "%.4f mm", std::floor(inches * 25.4 * 10000 + 0.5) / 10000);
    else
        std::snprintf(text, sizeof text, "%.2f mil", std::floor(inches * 1000 * 100 + 0.5) / 100);
    return text;
}

// With mm set, "0.8 mm" reads as about 31.5 mils. Infinity and NaN become 0, so callers get a
// finite value to compare.
double ReadDiameterMils(const std::string& text, bool mm) {
    double value = ReadLeadingNumber(text);
    if (!std::isfinite(value)) value = 0;
    return mm ? value * Length::kInchPerMm * 1000 : value;
}

bool HoleMilsWithinLimits(double mils, double smallestToolMil) {
    return mils >= smallestToolMil && mils <= kLargestHoleMil;
}

bool PadMilsWithinLimits(double mils, double smallestToolMil) {
    return mils >= smallestToolMil && mils <= kLargestPadMil;
}

// The same range as HoleMilsWithinLimits but in inches, hence the factor 0.001; the small excess
// over 0.25 absorbs rounding of a quarter-inch tool.
bool ToolDiameterFitsHole(double inches, double smallestToolMil) {
    return inches >= smallestToolMil * 0.001 && inches <= 0.250000001;
}

std::vector<double> ListedHoleDiameters(bool mm) {
    std::vector<double> list;
    for (const StandardDiameter& row : StandardDiameters(mm))
        if (row.value >= kSmallestListedHoleInch) list.push_back(row.value);
    return list;
}

std::vector<double> PadDiameterChoices() {
    std::vector<double> list;
    double value = 0.02;
    list.push_back(value);
    while (true) {
        const double last = list.back();
        // Thresholds sit just below 0.05 and 0.1 because the sums carry rounding errors; a sum
        // slightly under 0.05 must already take the 0.01 step.
        const double step = last < 0.049999 ? 0.005 : last < 0.099999 ? 0.01 : 0.025;
        value = last + step;
        if (value > 0.500001) break;
        list.push_back(value);
    }
    return list;
}

QComboBox* MakeDiameterCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setMaxVisibleItems(20);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

void FillDiameterCombo(QComboBox* combo, const std::vector<double>& inches, bool mm) {
    const QSignalBlocker quiet(combo);
    const QString text = combo->currentText();
    combo->clear();
    for (double d : inches) combo->addItem(QString::fromStdString(FormatHoleDiameter(d, mm)));
    // Adding items to an empty combo selects the first one and replaces the edit text, so the
    // selection is cleared and the typed text put back.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

bool ShowDiameterInCombo(QComboBox* combo, double inches, bool mm) {
    const QString text = QString::fromStdString(FormatHoleDiameter(inches, mm));
    // Compares texts, not values, so a diameter that looks the same on screen raises no change
    // signal.
    if (combo->currentText() == text) return false;
    combo->setEditText(text);
    return true;
}

double ReadComboMils(const QComboBox* combo, bool mm) {
    return ReadDiameterMils(combo->currentText().toStdString(), mm);
}

void SetHoleToolPicker(HoleToolPicker picker) {
    Picker() = std::move(picker);
}

// An installed picker replaces the dialog entirely; an empty one brings the dialog back.
// Cancelling the dialog leaves diameterInch untouched. No limits are checked here.
bool PickHoleTool(QWidget* owner, double& diameterInch) {
    if (Picker()) return Picker()(owner, diameterInch);
    ToolRecord tool{};
    tool.Diameter = diameterInch;
    if (!ShowToolTableDialog(owner, kHoleToolPickerMode, &tool, 0, nullptr)) return false;
    diameterInch = tool.Diameter;
    return true;
}
