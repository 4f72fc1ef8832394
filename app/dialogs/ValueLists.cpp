/*
 * Connects the dialogs' combo boxes to the value rules of DisplayValues. Fill functions put list
 * texts into a box, Show functions display a stored value, and Read functions parse the box's
 * text, whether picked or typed. Display unit and machine maxima are fetched at the call and not
 * kept, so a box filled before a unit change must be filled and shown again.
 */
#include "app/dialogs/ValueLists.h"

#include <QComboBox>
#include <QStringList>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/TextBuffer.h"
#include "app/core/TrackedHeap.h"
#include "app/dialogs/DialogUnits.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationSettings.h"

namespace {

void AddTexts(QComboBox* box, const std::vector<std::string>& texts, bool clear) {
    if (clear) box->clear();
    for (const std::string& text : texts) box->addItem(QString::fromStdString(text));
}

std::string TextOf(const QComboBox* box) {
    return box->currentText().toStdString();
}

// The index is set first because selecting an entry replaces the edit text. The row is used
// directly as the box's index, so entries placed ahead of the list would shift the selection.
void Show(QComboBox* box, const ShownValue& shown) {
    box->setCurrentIndex(shown.row);
    box->setEditText(QString::fromStdString(shown.text));
}

// Appending keeps the entries already there; otherwise the box is emptied first.
void FillRates(RateKind kind, QComboBox* box, int operation, bool append) {
    AddTexts(box, RateListTexts(kind, operation, append, DisplayIsMetric()), !append);
}

void FillStencil(QComboBox* box, StencilChoice choice, double mils) {
    const bool metric = DisplayIsMetric();
    AddTexts(box, StencilChoiceTexts(choice, metric), true);
    // Comes after the filling, since clearing and adding entries changes the text shown.
    box->setEditText(QString::fromStdString(MilLengthText(mils, metric)));
}

}  // namespace

// The initializer is positional, so its order must match the members of MachineLimits: feed,
// plunge, spindle.
MachineLimits CurrentMachineLimits() {
    const MachineKinematics& k = ProgramMainSettings().kinematics;
    return {k.maxFeedRate, k.maxPlungeRate, k.maxRpm};
}

void FillFeedRateCombo(QComboBox* box, int operation, bool append) {
    FillRates(RateKind::Feed, box, operation, append);
}

int ShowFeedRateInCombo(QComboBox* box, int operation, double inchesPerMinute) {
    const ShownValue shown = ShowRate(RateKind::Feed, operation, inchesPerMinute, DisplayIsMetric());
    Show(box, shown);
    return shown.row;
}

// Parses the text and ignores the selected index, so a typed rate is treated like a picked one.
// ReadRate's result is passed on unchanged.
int ReadFeedRateCombo(const QComboBox* box, double* inchesPerMinute) {
    return ReadRate(RateKind::Feed, TextOf(box), DisplayIsMetric(), CurrentMachineLimits(), inchesPerMinute);
}

void FillPlungeRateCombo(QComboBox* box, int operation, bool append) {
    FillRates(RateKind::Plunge, box, operation, append);
}

int ShowPlungeRateInCombo(QComboBox* box, int operation, double inchesPerMinute) {
    const ShownValue shown = ShowRate(RateKind::Plunge, operation, inchesPerMinute, DisplayIsMetric());
    Show(box, shown);
    return shown.row;
}

int ReadPlungeRateCombo(const QComboBox* box, double* inchesPerMinute) {
    return ReadRate(RateKind::Plunge, TextOf(box), DisplayIsMetric(), CurrentMachineLimits(), inchesPerMinute);
}

// The default entry is added only to a fresh list, where it becomes entry 0;
// ShowSpindleSpeedInCombo relies on that position.
void FillSpindleSpeedCombo(QComboBox* box, int operation, bool append) {
    if (!append) {
        box->clear();
        box->addItem(QString::fromStdString(SpindleDefaultText(operation)));  // the table's first row
    }
    AddTexts(box, SpindleListTexts(CurrentMachineLimits().spindleRpm), false);
}

// Returns the row in the speed table, or -1 when the value is shown as typed text. That row is not
// the box's index: the list is built for the machine's maximum and can differ from the table, so
// the entry is searched by name.
int ShowSpindleSpeedInCombo(QComboBox* box, double rpm) {
    const ValueTable table = SpindleSpeedTable();
    const int row = FindTableRow(table, rpm);
    if (row >= 0) {
        const int entry = box->findText(QString::fromUtf8(table[static_cast<size_t>(row)].name));
        if (entry >= 0) {
            box->setCurrentIndex(entry);
            return row;
        }
        // Row 0 appears in the box under the operation's default text, which need not equal the
        // table's name, so it is selected by position.
        if (row == 0 && box->count() > 0) {
            box->setCurrentIndex(0);
            return 0;
        }
    }
    // Deselects before setting the text, because changing the index would overwrite it.
    box->setCurrentIndex(-1);
    box->setEditText(QString::fromStdString(SpindleSpeedText(rpm, CurrentMachineLimits().spindleRpm)));
    return -1;
}

int ReadSpindleSpeedCombo(const QComboBox* box, double* rpm) {
    return ReadSpindleSpeed(TextOf(box), CurrentMachineLimits().spindleRpm, rpm);
}

void FillPeckStepCombo(QComboBox* box, int operation, bool append) {
    AddTexts(box, PeckListTexts(operation, append, DisplayIsMetric()), !append);
}

// Sets only the text and leaves the box's index as it was, so callers should use the returned row
// and not currentIndex().
int ShowPeckStepInCombo(QComboBox* box, int operation, double inches) {
    const ShownValue shown = ShowPeckStep(operation, inches, DisplayIsMetric());
    box->setEditText(QString::fromStdString(shown.text));
    return shown.row;
}

int ReadPeckStepCombo(const QComboBox* box, double* inches) {
    return ReadPeckStep(TextOf(box), DisplayIsMetric(), inches);
}

void FillToolTipCombo(QComboBox* box) {
    AddTexts(box, ToolTipListTexts(DisplayIsMetric()), true);
}

// Tips are shown as text only, with no table row to report, hence the constant -1.
int ShowToolTipInCombo(QComboBox* box, double inches) {
    box->setEditText(QString::fromStdString(ToolTipText(inches, DisplayIsMetric())));
    return -1;
}

// The result is -1 here too and does not signal failure; the value is delivered through inches.
int ReadToolTipCombo(const QComboBox* box, double* inches) {
    *inches = ReadToolTip(TextOf(box), DisplayIsMetric());
    return -1;
}

void FillStencilToolOffsetCombo(QComboBox* box, double mils) {
    FillStencil(box, StencilChoice::ToolOffset, mils);
}

void FillStencilToolTipCombo(QComboBox* box, double mils) {
    FillStencil(box, StencilChoice::ToolTip, mils);
}

void FillStencilThicknessCombo(QComboBox* box, double mils) {
    FillStencil(box, StencilChoice::Thickness, mils);
}

// If the data path cannot be built, names stays null and the list stays empty. findText gives -1
// for a name that is not listed, which leaves nothing selected.
void FillMachineProfileCombo(QComboBox* box, const std::string& name) {
    box->clear();
    char pattern[kDataPathSize] = {};
    TextBuffer names = nullptr;
    try {
        GetDataPath(pattern, sizeof pattern, "*.mpf");
        ListFolderFiles(pattern, nullptr, &names);
    } catch (const EConvertError&) {
        // An unreadable folder lists what it gave before the error.
    }
    if (names) {
        for (const QString& line : QString::fromUtf8(names).split("\r\n", Qt::SkipEmptyParts)) box->addItem(line);
        // The entries are copies by now, so the buffer can be released.
        TrackedFree(&names);
    }
    box->setCurrentIndex(box->findText(QString::fromStdString(name)));
}

bool ComboTextIsMpf(const QComboBox* box) {
    return EndsWithNoCase(TextOf(box), ".mpf");
}

// Returns false, with the profile unchanged, for an empty or overlong text or an extension that
// cannot be set. Otherwise the result is that of SwitchMachineProfile.
bool SelectMachineProfileFromCombo(const QComboBox* box) {
    char name[kProfileNameLimit] = {};
    const std::string text = TextOf(box);
    // The 8 bytes held back leave room for ".mpf" and the terminating NUL when the name has no
    // extension yet.
    if (text.empty() || text.size() >= sizeof name - 8) return false;
    // copy() writes no terminator; the zero-filled array supplies it.
    text.copy(name, text.size());
    try {
        ChangeFileExtInPlace(name, sizeof name, ".mpf");
    } catch (const EConvertError&) {
        return false;
    }
    return SwitchMachineProfile(name, ProgramMainSettings().machineResolutionDpi);
}
