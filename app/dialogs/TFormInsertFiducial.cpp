/*
 * Runs two modal dialogs that choose a fiducial file from a list with a preview, the second one
 * also asking for a hole diameter. A change in the list refreshes the preview first and then the
 * state of "Insert", which depends on it. "Insert" stores the file in the program settings and
 * sets resultFlag, which the two Show functions return after the dialog has closed.
 * TFormInsertFiducialHole extends the base form's grid and adds the diameter to the condition for
 * "Insert".
 */
#include "app/dialogs/TFormInsertFiducial.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "app/core/FileSystem.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/HoleDiameterEntry.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/mainwindow/FiducialFiles.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr int kPreviewPixels = 46;

}  // namespace

TFormInsertFiducial::TFormInsertFiducial(QWidget* owner)
    : QDialog(owner), picker(this, "Fiducial aperture:", kPreviewPixels) {
    setObjectName("TFormInsertFiducial");
    setWindowTitle("Insert Fiducial");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    TntSpeedButtonInsert = MakeSpeedButton("Insert", this, "TntSpeedButtonInsert");
    auto* grid = new QGridLayout(this);
    grid->addWidget(picker.TntLabelTargetName, 0, 0, 1, 2);
    grid->addWidget(picker.ComboBoxTargets, 1, 0);
    grid->addWidget(picker.PaintBoxTargetView, 1, 1, 2, 1);
    grid->addWidget(TntSpeedButtonInsert, 2, 0);
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    BeginWaitCursor();
    // The list is filled before its signal is connected, so the handler does not run during the
    // filling; the single call below loads the preview for the initial choice.
    picker.FillFiducialList(FiducialFolder(), kFiducialPattern, ProgramMainSettings().targetMvf);
    picker.ComboBoxTargetsChange();
    EndWaitCursor();
    // The filter sees the keys before the combo box does, which lets Enter and Escape act on the
    // dialog.
    picker.ComboBoxTargets->installEventFilter(this);
    connect(picker.ComboBoxTargets, &QComboBox::currentIndexChanged, this, [this] {
        picker.ComboBoxTargetsChange();
        UpdateInsert();
    });
    connect(TntSpeedButtonInsert, &QToolButton::clicked, this, [this] { TntSpeedButtonInsertClick(); });
    TntSpeedButtonInsert->setEnabled(picker.HasPreview());
}

void TFormInsertFiducial::UpdateInsert() {
    TntSpeedButtonInsert->setEnabled(picker.HasPreview());
}

// Checks the disk again, since the file may have gone after the list was filled. The setting
// changes only on success, and the next dialog passes it to FillFiducialList.
bool TFormInsertFiducial::TakeChosenFile() {
    const std::string chosen = picker.ChosenFile();
    if (!picker.HasPreview() || chosen.empty() || !PathExists(chosen.c_str())) return false;
    ProgramMainSettings().targetMvf = chosen;
    return true;
}

void TFormInsertFiducial::TntSpeedButtonInsertClick() {
    // Enter in the list comes here as well, so a disabled button must be respected. When the file
    // cannot be taken, the dialog stays open.
    if (!TntSpeedButtonInsert->isEnabled() || !TakeChosenFile()) return;
    resultFlag = true;
    close();
}

// Closing, Escape and "Insert" all end in done() through close() or reject(), so the preview is
// released here whichever way the dialog ends.
void TFormInsertFiducial::done(int result) {
    picker.FreeFiducialPreview();
    QDialog::done(result);
}

// Enter in the list inserts, Escape closes without a result.
bool TFormInsertFiducial::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picker.ComboBoxTargets && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TntSpeedButtonInsertClick();
            // Returning true consumes the key, so the combo box does not also react to it.
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormInsertFiducial::keyPressEvent(QKeyEvent* event) {
    // Enter elsewhere does not accept the dialog behind "Insert"'s back.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

// ---- with a hole -------------------------------------------------------------------------

TFormInsertFiducialHole::TFormInsertFiducialHole(QWidget* owner, double diameter)
    : TFormInsertFiducial(owner), holeDiameter(diameter), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormInsertFiducialHole");
    TntLabel1 = MakeLabel("Hole diameter:", this, "TntLabel1");
    ComboBoxDiameter = MakeDiameterCombo(this, "ComboBoxDiameter");
    TntSpeedButtonSelectTool = MakeSpeedButton("Select Tool", this, "TntSpeedButtonSelectTool");
    // The cast holds because the base constructor installs a QGridLayout. It fills rows 0 to 2, so
    // the hole controls start at row 3.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(TntLabel1, 3, 0, 1, 2);
    grid->addWidget(ComboBoxDiameter, 4, 0);
    grid->addWidget(TntSpeedButtonSelectTool, 4, 1);
    // Repeated after the base constructor's pass, which ran before these controls existed.
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    FillDiameterCombo(ComboBoxDiameter, ListedHoleDiameters(mm_), mm_);
    // Comes after the filling so that the box ends on the given diameter. The signal is connected
    // later still, hence the explicit UpdateInsert at the end.
    ShowDiameterInCombo(ComboBoxDiameter, holeDiameter, mm_);
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { UpdateInsert(); });
    connect(TntSpeedButtonSelectTool, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectToolClick(); });
    UpdateInsert();
}

// "Insert" needs the preview and a diameter within the limits, whichever
// changed last.
void TFormInsertFiducialHole::UpdateInsert() {
    TntSpeedButtonInsert->setEnabled(picker.HasPreview() && HoleMilsWithinLimits(ReadComboMils(ComboBoxDiameter, mm_),
                                                                                 ProgramMainSettings().mtdiMil));
}

// Converts mils to inches, 125 to 0.125. A text outside the limits gives the last accepted
// diameter instead.
double TFormInsertFiducialHole::ReadDiameter() const {
    const double mils = ReadComboMils(ComboBoxDiameter, mm_);
    return HoleMilsWithinLimits(mils, ProgramMainSettings().mtdiMil) ? mils * 0.001 : holeDiameter;
}

void TFormInsertFiducialHole::TntSpeedButtonInsertClick() {
    if (!TntSpeedButtonInsert->isEnabled() || !TakeChosenFile()) return;
    // Read before closing; ShowInsertFiducialHoleDialog copies this member into the settings.
    holeDiameter = ReadDiameter();
    resultFlag = true;
    close();
}

void TFormInsertFiducialHole::TntSpeedButtonSelectToolClick() {
    // Goes in as the current diameter and comes back as the picked tool's. A tool that does not
    // fit leaves the box as it was.
    double d = ReadDiameter();
    if (PickHoleTool(this, d) && ToolDiameterFitsHole(d, ProgramMainSettings().mtdiMil))
        ShowDiameterInCombo(ComboBoxDiameter, d, mm_);
}

// ---- callers ---------------------------------------------------------------------------------

void PlaceWithinLimits(QWidget* dialog, int left, int top, int rightLimit, int bottomLimit) {
    // Lays the dialog out first, because the size is needed before it has been shown.
    dialog->adjustSize();
    const QSize size = dialog->frameGeometry().size();
    // A width of 300 at left 900 with a limit of 1000 would end at 1200, so left becomes 700.
    if (left + size.width() > rightLimit) left = rightLimit - size.width();
    if (top + size.height() > bottomLimit) top = bottomLimit - size.height();
    dialog->move(left, top);
}

bool ShowInsertFiducialDialog(QWidget* owner, int left, int top, int rightLimit, int bottomLimit) {
    EnterModal();
    bool result = false;
    {
        // The block ends the dialog's life before LeaveModal, so resultFlag has to be copied out
        // inside it.
        TFormInsertFiducial dialog(owner);
        PlaceWithinLimits(&dialog, left, top, rightLimit, bottomLimit);
        dialog.exec();
        result = dialog.resultFlag;
    }
    LeaveModal();
    return result;
}

bool ShowInsertFiducialHoleDialog(QWidget* owner, int left, int top, int rightLimit, int bottomLimit) {
    EnterModal();
    bool result = false;
    {
        TFormInsertFiducialHole dialog(owner, ProgramMainSettings().fiducialHoleIn);
        PlaceWithinLimits(&dialog, left, top, rightLimit, bottomLimit);
        dialog.exec();
        result = dialog.resultFlag;
        // The diameter is remembered for the next dialog only after "Insert"; closing keeps the
        // earlier setting.
        if (result) ProgramMainSettings().fiducialHoleIn = dialog.holeDiameter;
    }
    LeaveModal();
    return result;
}
