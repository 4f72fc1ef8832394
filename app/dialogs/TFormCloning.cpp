/*
 * Builds and runs a modal dialog that repeats the current selection as an array of copies. The
 * edits show millimetres or inches, while the settings and the PanelSetup work in inches; Read and
 * Show convert between the two. An edit leads to UpdateButtons, which calls ReadSetup to copy the
 * widgets into the shared PanelizationValues, count the copies and decide whether Apply is
 * enabled. Apply hands the same set-up to ApplyCloning, and one application may stand at a time
 * until Undo takes it back. RunPanelizationDialog loads the settings before the first use and
 * saves them after done has stored the last choices.
 */
#include "app/dialogs/TFormCloning.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/core/Length.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/mainwindow/FiducialFiles.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr int kPreviewPixels = 46;

// Returns a reference to the pointer, so that RunPanelizationDialog can both test it and set or
// clear it.
TFormCloning*& OpenDialog() {
    static TFormCloning* dialog = nullptr;
    return dialog;
}

// The object name matters beyond lookup: Row builds the caption's name from it, so "EditNx" gets a
// label named "LabelEditNx".
QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A captioned edit on a grid row; the caption gets the unit when given.
void Row(QGridLayout* grid, int row, const char* caption, const char* unit, QLineEdit* edit) {
    auto* label = new QLabel(QString(caption) + (unit ? unit : ""), edit->parentWidget());
    label->setObjectName(QString("Label") + edit->objectName());
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
}

}  // namespace

// The order inside is fixed: widgets first, then the selection's size, then the stored values,
// then the signal connections, and last the end of initialising_. The unit is taken once into mm_,
// so captions and conversions agree for the life of the dialog.
TFormCloning::TFormCloning(QWidget* owner)
    : QDialog(owner), picker(this, "Fiducial aperture:", kPreviewPixels), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormCloning");
    setWindowTitle("Panelization");
    PanelizationSettings& s = PanelizationValues();
    BeginWaitCursor();
    const char* unit = mm_ ? " [mm]:" : " [in]:";

    TntSpeedButtonApply = MakeSpeedButton("Apply", this, "TntSpeedButtonApply");
    TntSpeedButtonUndo = MakeSpeedButton("Undo", this, "TntSpeedButtonUndo");
    TntSpeedButtonCancel = MakeSpeedButton("Close", this, "TntSpeedButtonCancel");
    TntLabelInfo1 = new QLabel(this);
    TntLabelInfo1->setObjectName("TntLabelInfo1");
    TntLabelInfoObjects = new QLabel(this);
    TntLabelInfoObjects->setObjectName("TntLabelInfoObjects");
    auto* total = new QLabel("Total objects:", this);
    total->setObjectName("TntLabel7");

    auto* object = new QGroupBox(" PCB Object ", this);
    auto* objectGrid = new QGridLayout(object);
    EditDistanceX = Edit(object, "EditDistanceX");
    EditDistanceY = Edit(object, "EditDistanceY");
    EditOffsetX = Edit(object, "EditOffsetX");
    EditOffsetY = Edit(object, "EditOffsetY");
    Row(objectGrid, 0, "Distance X", unit, EditDistanceX);
    Row(objectGrid, 1, "Distance Y", unit, EditDistanceY);
    Row(objectGrid, 2, "Offset X", unit, EditOffsetX);
    Row(objectGrid, 3, "Offset Y", unit, EditOffsetY);

    TntPageControlMode = new QTabWidget(this);
    TntPageControlMode->setObjectName("TntPageControlMode");
    // Made without a parent; addTab below hands the page to the tab widget, which then owns it.
    auto* panelPage = new QWidget;
    panelPage->setObjectName("TabSheetPanelMode");
    auto* panelGroup = new QGroupBox(" Panel ", panelPage);
    auto* panelGrid = new QGridLayout(panelGroup);
    EditSizeX = Edit(panelGroup, "EditSizeX");
    EditSizeY = Edit(panelGroup, "EditSizeY");
    EditSpaceX = Edit(panelGroup, "EditSpaceX");
    EditSpaceY = Edit(panelGroup, "EditSpaceY");
    Row(panelGrid, 0, "Size X", unit, EditSizeX);
    Row(panelGrid, 1, "Size Y", unit, EditSizeY);
    Row(panelGrid, 2, "Border space X", unit, EditSpaceX);
    Row(panelGrid, 3, "Border space Y", unit, EditSpaceY);
    (new QVBoxLayout(panelPage))->addWidget(panelGroup);
    auto* numberPage = new QWidget;
    numberPage->setObjectName("TabSheetNumberMode");
    auto* numberGroup = new QGroupBox(" Number of copies ", numberPage);
    auto* numberGrid = new QGridLayout(numberGroup);
    EditNx = Edit(numberGroup, "EditNx");
    EditNy = Edit(numberGroup, "EditNy");
    Row(numberGrid, 0, "Number of X copies:", nullptr, EditNx);
    Row(numberGrid, 1, "Number of Y copies:", nullptr, EditNy);
    (new QVBoxLayout(numberPage))->addWidget(numberGroup);
    TntPageControlMode->addTab(panelPage, TranslateText("[S401]", "PCB Panel"));
    TntPageControlMode->addTab(numberPage, TranslateText("[S402]", "Number of copies"));

    TntCheckBoxGroup = MakeCheck("Create new group", this, "TntCheckBoxGroup");
    auto* marks = new QGroupBox(" Fiducial marks ", this);
    auto* marksGrid = new QGridLayout(marks);
    TntCheckBoxPanelFiducials = MakeCheck("Include fiducial marks", marks, "TntCheckBoxPanelFiducials");
    EditlPanelFiducialOffsetX = Edit(marks, "EditlPanelFiducialOffsetX");
    EditlPanelFiducialOffsetY = Edit(marks, "EditlPanelFiducialOffsetY");
    TntCheckBoxPanelFiducialHoles = MakeCheck("Include fiducial holes", marks, "TntCheckBoxPanelFiducialHoles");
    EditlPanelFiducialHoleOffsetX = Edit(marks, "EditlPanelFiducialHoleOffsetX");
    EditlPanelFiducialHoleOffsetY = Edit(marks, "EditlPanelFiducialHoleOffsetY");
    EditHoleDiameter = Edit(marks, "EditHoleDiameter");
    marksGrid->addWidget(TntCheckBoxPanelFiducials, 0, 0, 1, 2);
    Row(marksGrid, 1, "Offset X", unit, EditlPanelFiducialOffsetX);
    Row(marksGrid, 2, "Offset Y", unit, EditlPanelFiducialOffsetY);
    marksGrid->addWidget(TntCheckBoxPanelFiducialHoles, 3, 0, 1, 2);
    Row(marksGrid, 4, "Offset X", unit, EditlPanelFiducialHoleOffsetX);
    Row(marksGrid, 5, "Offset Y", unit, EditlPanelFiducialHoleOffsetY);
    Row(marksGrid, 6, "Hole diameter", unit, EditHoleDiameter);
    marksGrid->addWidget(picker.TntLabelTargetName, 7, 0, 1, 2);
    marksGrid->addWidget(picker.ComboBoxTargets, 8, 0);
    marksGrid->addWidget(picker.PaintBoxTargetView, 8, 1);
    TntCheckBoxCenterPanel = MakeCheck("Center panel", this, "TntCheckBoxCenterPanel");

    auto* left = new QVBoxLayout;
    left->addWidget(TntLabelInfoObjects);
    left->addWidget(object);
    left->addWidget(TntPageControlMode);
    left->addWidget(TntCheckBoxCenterPanel);
    left->addWidget(TntCheckBoxGroup);
    auto* right = new QVBoxLayout;
    right->addWidget(marks);
    right->addWidget(total);
    right->addWidget(TntLabelInfo1);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* b : {TntSpeedButtonApply, TntSpeedButtonUndo, TntSpeedButtonCancel}) buttons->addWidget(b);
    right->addLayout(buttons);
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left);
    columns->addLayout(right);
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);

    // The selection and the items that stay out of the panel.
    unselected_ = CollectUnselectedObjects();
    // Without a selection extent, width_ and height_ keep their initial 1. The extent is in
    // inches: minA 1.0 and maxA 3.5 give a width of 2.5, which the label below shows as 63.50 mm.
    if (GetSelectionExtent(extent_, selected_)) {
        width_ = extent_.maxA - extent_.minA;
        height_ = extent_.maxB - extent_.minB;
    }
    TntCheckBoxCenterPanel->setChecked(ProgramMainSettings().centerPanel);
    // Mode and page index run opposite ways: a nonzero mode is page 0 (panel size), and mode 0 is
    // page 1 (number of copies).
    TntPageControlMode->setCurrentIndex(s.mode != 0 ? 0 : 1);
    // The values go in before the signals are connected, so filling one edit does not trigger a
    // read of others that are still empty. The two offset edits are missing here because ShowPitch
    // works them out below.
    Show(EditDistanceX, s.objDistanceX);
    Show(EditDistanceY, s.objDistanceY);
    Show(EditSizeX, s.panelSizeX);
    Show(EditSizeY, s.panelSizeY);
    Show(EditSpaceX, s.panelSpaceX);
    Show(EditSpaceY, s.panelSpaceY);
    Show(EditlPanelFiducialOffsetX, s.markOffsetX);
    Show(EditlPanelFiducialOffsetY, s.markOffsetY);
    Show(EditlPanelFiducialHoleOffsetX, s.holeOffsetX);
    Show(EditlPanelFiducialHoleOffsetY, s.holeOffsetY);
    Show(EditHoleDiameter, s.holeSize);
    EditNx->setText(QString::asprintf("%i", s.nx));
    EditNy->setText(QString::asprintf("%i", s.ny));
    TntCheckBoxGroup->setChecked(s.createGroup != 0);
    // Bit 0 of fiducialFlags stands for the marks and bit 1 for the holes; ReadSetup puts them
    // together the same way.
    TntCheckBoxPanelFiducials->setChecked(s.fiducialFlags & 1);
    TntCheckBoxPanelFiducialHoles->setChecked(s.fiducialFlags & 2);
    const QString selection = TranslateText("[S403]", "Selected object(s)");
    TntLabelInfoObjects->setText(
        mm_ ? QString::asprintf("%s: %.2f mm x %.2f mm", qPrintable(selection), width_ * 25.4, height_ * 25.4)
            : QString::asprintf("%s: %.3f in x %.3f in", qPrintable(selection), width_, height_));
    picker.FillFiducialList(FiducialFolder(), kFiducialPattern, s.fiducialFile);
    picker.ComboBoxTargetsChange();

    // These edits need just a new check. The two distance edits are connected apart, because a
    // change there must also recompute an offset.
    for (QLineEdit* edit : {EditOffsetX, EditOffsetY, EditSizeX, EditSizeY, EditSpaceX, EditSpaceY, EditNx, EditNy,
                            EditlPanelFiducialOffsetX, EditlPanelFiducialOffsetY, EditlPanelFiducialHoleOffsetX,
                            EditlPanelFiducialHoleOffsetY, EditHoleDiameter})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(EditDistanceX, &QLineEdit::textChanged, this, [this] { DistanceChange(0); });
    connect(EditDistanceY, &QLineEdit::textChanged, this, [this] { DistanceChange(1); });
    for (QCheckBox* box : {TntCheckBoxPanelFiducials, TntCheckBoxPanelFiducialHoles})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    // No new check is needed, since the box has no part in counting copies; ReadSetup picks up its
    // state when Apply is clicked.
    connect(TntCheckBoxCenterPanel, &QCheckBox::toggled, this, [](bool on) { ProgramMainSettings().centerPanel = on; });
    // The mode is stored before UpdateButtons because ReadSetup takes it from the settings and not
    // from the tab widget.
    connect(TntPageControlMode, &QTabWidget::currentChanged, this, [this](int page) {
        PanelizationValues().mode = page == 0 ? 1 : 0;
        UpdateButtons();
    });
    connect(picker.ComboBoxTargets, &QComboBox::currentIndexChanged, this, [this] {
        picker.ComboBoxTargetsChange();
        UpdateButtons();
    });
    connect(TntSpeedButtonApply, &QToolButton::clicked, this, [this] { TntSpeedButtonApplyClick(); });
    connect(TntSpeedButtonUndo, &QToolButton::clicked, this, [this] { TntSpeedButtonUndoClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });

    // Must come before the two calls below, as ReadSetup refuses to work while this is set.
    // ShowPitch(3) then fills both offsets from selection size plus distance, so an offset stored
    // earlier is not shown again.
    initialising_ = false;
    ShowPitch(3);
    UpdateButtons();
    // Tells RunPanelizationDialog that the settings are in memory, so that later openings keep
    // them instead of loading them again.
    PanelizationOpened() = true;
    EndWaitCursor();
}

TFormCloning::~TFormCloning() = default;

// Turns an edit's text into inches: with millimetres on, "25.4" gives 1. A value that is infinite
// or not a number counts as 0, which keeps it out of the settings and the counting.
double TFormCloning::Read(const QLineEdit* edit) const {
    const double value = ReadLeadingNumber(edit->text().toStdString());
    if (!std::isfinite(value)) return 0;
    return mm_ ? value * Length::kInchPerMm : value;
}

// Rounds to three decimals in millimetres and four in inches, so a value read back through Read
// can differ a little: 0.12346 inches shows as "0.1235" and returns as 0.1235. Once the signals
// are connected, a changed text also runs the edit's handler.
void TFormCloning::Show(QLineEdit* edit, double inches) {
    edit->setText(mm_ ? QString::asprintf("%.3f", inches * 25.4) : QString::asprintf("%.4f", inches));
}

// Stores the new distance first, because ShowPitch computes from the settings and not from the
// edit. Axis 0 becomes bit 1 and axis 1 becomes bit 2, so the other offset keeps what the operator
// typed.
void TFormCloning::DistanceChange(int axis) {
    if (initialising_) return;
    PanelizationSettings& s = PanelizationValues();
    (axis == 0 ? s.objDistanceX : s.objDistanceY) = Read(axis == 0 ? EditDistanceX : EditDistanceY);
    ShowPitch(1 << axis);
    UpdateButtons();
}

// The offset is the step from one copy to the next: a selection 2 inches wide with a distance of
// 0.1 gives 2.1000. The link runs one way; typing an offset leaves the distance alone, and the
// typed value lasts until that distance changes.
void TFormCloning::ShowPitch(int which) {
    const PanelizationSettings& s = PanelizationValues();
    if (which & 1) Show(EditOffsetX, width_ + s.objDistanceX);
    if (which & 2) Show(EditOffsetY, height_ + s.objDistanceY);
}

// Has side effects beyond filling setup: it writes the shared settings and the copy count label,
// even when the result is invalid. Panel size and copy counts are the exception and are stored
// after a valid check.
bool TFormCloning::ReadSetup(PanelSetup& setup) {
    setup = PanelSetup();
    // Leaves before the settings are touched; edits not filled yet would otherwise be stored as
    // zeros.
    if (initialising_) return false;
    PanelizationSettings& s = PanelizationValues();
    s.objOffsetX = Read(EditOffsetX), s.objOffsetY = Read(EditOffsetY);
    s.panelSpaceX = Read(EditSpaceX), s.panelSpaceY = Read(EditSpaceY);
    s.objDistanceX = Read(EditDistanceX), s.objDistanceY = Read(EditDistanceY);
    s.markOffsetX = Read(EditlPanelFiducialOffsetX), s.markOffsetY = Read(EditlPanelFiducialOffsetY);
    s.holeOffsetX = Read(EditlPanelFiducialHoleOffsetX), s.holeOffsetY = Read(EditlPanelFiducialHoleOffsetY);
    s.fiducialFile = picker.SelectedFiducialFile();
    // The limits apply to the stored value alone; the edit keeps the text as typed, so the two may
    // differ.
    s.holeSize = std::clamp(Read(EditHoleDiameter), kSmallestPanelHole, kLargestPanelHole);
    s.fiducialFlags =
        (TntCheckBoxPanelFiducials->isChecked() ? 1 : 0) | (TntCheckBoxPanelFiducialHoles->isChecked() ? 2 : 0);

    PanelCountInput in;
    in.mode = s.mode;
    in.sizeX = Read(EditSizeX), in.sizeY = Read(EditSizeY);
    in.borderX = s.panelSpaceX, in.borderY = s.panelSpaceY;
    in.gapX = s.objDistanceX, in.gapY = s.objDistanceY;
    in.pitchX = s.objOffsetX, in.pitchY = s.objOffsetY;
    in.nx = ReadCopyCount(EditNx->text().toStdString());
    in.ny = ReadCopyCount(EditNy->text().toStdString());
    in.marksOrHoles = s.fiducialFlags != 0;
    in.selected = selected_;
    // Read afresh on each call, because applying or undoing changes the number of objects in the
    // table while the dialog is open.
    in.tableItems = ObjectCount;
    const PanelCount count = CountPanelCopies(in);
    TntLabelInfo1->setText(QString::fromStdString(PanelCountText(count)));

    setup.panelSizeA = in.sizeX, setup.panelSizeB = in.sizeY;
    setup.borderA = in.borderX, setup.borderB = in.borderY;
    setup.pitchA = in.pitchX, setup.pitchB = in.pitchY;
    setup.gapA = in.gapX, setup.gapB = in.gapY;
    // Counts are narrowed to 32 bits after a valid check; otherwise the set-up keeps its default
    // counts.
    if (count.valid)
        setup.countA = static_cast<int32_t>(count.copiesX), setup.countB = static_cast<int32_t>(count.copiesY);
    setup.originA = extent_.minA;
    setup.secondOrigin = extent_.minB;
    setup.originB = extent_.maxB;  // the selection's lower edge on the board
    setup.frameMode = s.mode;
    setup.markMarginA = s.markOffsetX, setup.markMarginB = s.markOffsetY;
    setup.holeMarginA = s.holeOffsetX, setup.holeMarginB = s.holeOffsetY;
    setup.options = s.fiducialFlags;
    setup.markObjectName = s.fiducialFile;
    setup.holeDiameter = s.holeSize;
    // This field carries the state of the "Center panel" box.
    setup.checkRegistrationPins = TntCheckBoxCenterPanel->isChecked() ? 1 : 0;
    // A size that fails the check, such as one half typed, does not replace the last usable one.
    // The counts are stored in mode 0 alone, since in panel mode they follow from the size and
    // would overwrite the numbers the operator chose.
    if (count.valid) {
        s.panelSizeX = in.sizeX, s.panelSizeY = in.sizeY;
        if (s.mode == 0) s.nx = setup.countA, s.ny = setup.countB;
    }
    return count.valid;
}

// Calls ReadSetup for its side effects as well as its answer, so this is also what refreshes the
// settings and the count label. Undo needs both a standing application and something in the
// journal to undo.
void TFormCloning::UpdateButtons() {
    PanelSetup setup;
    const bool valid = ReadSetup(setup);
    TntSpeedButtonApply->setEnabled(valid && applications == 0);
    TntSpeedButtonUndo->setEnabled(applications == 1 && CanUndo());
}

// Reads the edits once more, so that what is applied is what is shown now. The dialog is disabled
// during the work to keep further clicks out. If ApplyCloning returns false, both counters stay as
// they were and Apply remains available.
void TFormCloning::TntSpeedButtonApplyClick() {
    PanelSetup setup;
    if (!ReadSetup(setup) || applications != 0) return;
    setEnabled(false);
    BeginWaitCursor();
    if (ApplyCloning(setup)) {
        applications = 1;
        ++changes;
    }
    UpdateButtons();
    setEnabled(true);
    raise();
    EndWaitCursor();
}

void TFormCloning::TntSpeedButtonUndoClick() {
    if (applications != 1) return;
    UndoCloning();
    applications = 0;
    // An undo counts as a change too: Apply followed by Undo leaves changes at 2, so dialogResult
    // becomes true although no application stands.
    ++changes;
    UpdateButtons();
}

void TFormCloning::TntSpeedButtonCancelClick() {
    close();
}

// Every way out (Close, the close box, Escape) ends the same way.
void TFormCloning::done(int result) {
    // The closing work runs once, even if done is called again.
    if (!closed_) {
        closed_ = true;
        PanelizationValues().createGroup = TntCheckBoxGroup->isChecked() ? 1 : 0;
        dialogResult = changes > 0;
        // Grouping needs an application that still stands; after Undo there is nothing to gather.
        // The list passed on was collected when the dialog was built, before copies existed, so it
        // holds none of them.
        if (applications == 1 && PanelizationValues().createGroup) PlaceClonedObjects(&unselected_);
        unselected_.clear();
        picker.FreeFiducialPreview();
    }
    QDialog::done(result);
}

// A second call while the dialog is open closes it and returns false, so the same command acts as
// a toggle.
bool RunPanelizationDialog(QWidget* owner) {
    if (TFormCloning* open = OpenDialog()) {
        open->close();
        return false;
    }
    if (!PanelizationOpened()) LoadPanelizationSettings();
    EnterModal();
    bool result = false;
    {
        // The inner scope destroys the dialog before the modal state ends and the main window is
        // enabled. The result is copied out first, and the open pointer is cleared while the
        // dialog still exists, so it does not dangle.
        TFormCloning dialog(owner);
        OpenDialog() = &dialog;
        dialog.exec();
        OpenDialog() = nullptr;
        result = dialog.dialogResult;
    }
    LeaveModal();
    EnableMainWindow(true);
    // Comes after exec, because done writes the group choice into the settings as the dialog
    // closes.
    SavePanelizationSettings();
    return result;
}
