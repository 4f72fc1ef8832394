/*
 * Turns a picture file into a work bitmap and lets the user set its physical size or resolution
 * before import. The constructor prepares the picture and derives sizes_ from its pixels. Typing
 * only stamps a time in changedAt_; Enter or the polling timer later passes the text through
 * ApplyEdit to sizes_, which rewrites the boxes. Validate keeps "Import" disabled while a stamp is
 * set or the sizes are refused. The import click copies sizes, mode and file name to the caller's
 * objects, and accepted_ tells the caller how the dialog ended.
 */
#include "app/dialogs/TFormBitmapImport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/core/FileSystem.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProgramClock.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/BitmapPicture.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr uint32_t kApplyAfter = 400;  // 800 ms of the 2-ms program clock
constexpr int kPathBytes = 4096;

// An empty string means that no name could be made; the constructor turns that into the picture
// error.
std::string WorkBitmapName(const std::string& source) {
    char path[kPathBytes];
    return MakeTempFileNameWithExt(path, sizeof path, source.c_str(), ".bmp") ? std::string(path) : std::string();
}

QToolButton* Button(QWidget* parent, const char* name, const char* caption, const char* hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

QLineEdit* NumberEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(90);
    SetComponentKind(edit, "TTntEdit");
    return edit;
}

// Owns the dialog between calls, so it outlives the ShowBitmapImportDialog call that made it and
// goes at the next call or at CloseBitmapImportDialog.
std::unique_ptr<TFormBitmapImport>& OpenDialog() {
    static std::unique_ptr<TFormBitmapImport> dialog;
    return dialog;
}

}  // namespace

// Returned by reference so that the import click can store into it. The values are 0 engraving, 1
// positive and 2 negative, so the first dialog of a run starts with the engraving button pressed.
int& TFormBitmapImport::RememberedMode() {
    static int mode = 0;
    return mode;
}

// Only the import click writes to result and resultFile, which are held by reference and must
// still exist then. The source path is cut to 1072 characters. sizes_ starts with a 0 x 0 picture,
// as the real pixel size is known only after the preparation below.
TFormBitmapImport::TFormBitmapImport(QWidget* owner, BitmapImportResult& result, std::string& resultFile,
                                     const std::string& source)
    : QDialog(owner),
      result_(result),
      resultFile_(resultFile),
      sourcePath_(source.substr(0, 1072)),
      sizes_(0, 0, GetDeskUsableWidth(), GetDeskUsableHeight(), ProgramMainSettings().unitsMm == 1),
      clock_(&GetTicks2ms) {
    setObjectName("FormBitmapImport");
    setWindowTitle("Bitmap Import");

    // The picture: bordered, monochrome, written as the result file.
    resultPath_ = WorkBitmapName(sourcePath_);
    scratchPath_ = WorkBitmapName(sourcePath_);
    // On failure picture_ stays null, so the sizes below become 0 x 0.
    if (resultPath_.empty() || scratchPath_.empty()) {
        pictureError_ = "No work file can be made for " + sourcePath_;
    } else {
        PreparedPicture prepared = PreparePictureForImport(sourcePath_, scratchPath_, resultPath_);
        picture_ = prepared.picture;
        pictureError_ = prepared.error;
    }
    sizes_ = BitmapImportSizes(picture_.width(), picture_.height(), GetDeskUsableWidth(), GetDeskUsableHeight(),
                               ProgramMainSettings().unitsMm == 1);

    auto* layout = new QVBoxLayout(this);
    PanelControls = new QWidget(this);
    PanelControls->setObjectName("PanelControls");
    auto* controls = new QHBoxLayout(PanelControls);
    controls->setContentsMargins(0, 0, 0, 0);

    auto* modes = new QVBoxLayout;
    TntSpeedButtonPositive = Button(this, "TntSpeedButtonPositive", "+", "Positive Gerber");
    TntSpeedButtonNegative = Button(this, "TntSpeedButtonNegative", "-", "Negative Gerber");
    TntSpeedButtonEngraving = Button(this, "TntSpeedButtonEngraving", "E", "Engraving");
    // A button group is exclusive by default, so one mode stays pressed; PressedMode relies on
    // this when it takes "neither + nor -" as engraving.
    auto* modeGroup = new QButtonGroup(this);
    for (QToolButton* button : {TntSpeedButtonPositive, TntSpeedButtonNegative, TntSpeedButtonEngraving}) {
        button->setCheckable(true);
        modeGroup->addButton(button);
        modes->addWidget(button);
    }
    controls->addLayout(modes);

    const bool mm = sizes_.unitsMm;
    auto* dimensions = new QGroupBox("Dimensions", this);
    auto* dimensionGrid = new QGridLayout(dimensions);
    TntLabelSizeX = new QLabel(mm ? "Size X [mm]:" : "Size X [in]:", dimensions);
    TntLabelSizeX->setObjectName("TntLabelSizeX");
    TntLabelSizeY = new QLabel(mm ? "Size Y [mm]:" : "Size Y [in]:", dimensions);
    TntLabelSizeY->setObjectName("TntLabelSizeY");
    TntEditSizeX = NumberEdit(dimensions, "TntEditSizeX");
    TntEditSizeY = NumberEdit(dimensions, "TntEditSizeY");
    dimensionGrid->addWidget(TntLabelSizeX, 0, 0);
    dimensionGrid->addWidget(TntEditSizeX, 0, 1);
    dimensionGrid->addWidget(TntLabelSizeY, 1, 0);
    dimensionGrid->addWidget(TntEditSizeY, 1, 1);
    controls->addWidget(dimensions);

    auto* resolution = new QGroupBox("Resolution", this);
    auto* resolutionGrid = new QGridLayout(resolution);
    TntEditResX = NumberEdit(resolution, "TntEditResX");
    TntEditResY = NumberEdit(resolution, "TntEditResY");
    resolutionGrid->addWidget(new QLabel("Res X [dpi]:", resolution), 0, 0);
    resolutionGrid->addWidget(TntEditResX, 0, 1);
    resolutionGrid->addWidget(new QLabel("Res Y [dpi]:", resolution), 1, 0);
    resolutionGrid->addWidget(TntEditResY, 1, 1);
    controls->addWidget(resolution);

    auto* right = new QVBoxLayout;
    TntCheckBoxPreserveAspectRatio = new QCheckBox("Preserve Aspect Ratio", this);
    TntCheckBoxPreserveAspectRatio->setObjectName("TntCheckBoxPreserveAspectRatio");
    TntCheckBoxPreserveAspectRatio->setChecked(true);
    TntLabelSize = new QLabel("Size: 1000 x 1000", this);
    TntLabelSize->setObjectName("TntLabelSize");
    TntLabelError = new QLabel("Invalid size", this);
    TntLabelError->setObjectName("TntLabelError");
    TntLabelError->setStyleSheet("color: #c00000");
    auto* buttons = new QHBoxLayout;
    TntSpeedButtonImport = Button(this, "TntSpeedButtonImport", "Import", "Import");
    TntSpeedButtonCancel = Button(this, "TntSpeedButtonCancel", "Cancel", "Cancel");
    buttons->addWidget(TntSpeedButtonImport);
    buttons->addWidget(TntSpeedButtonCancel);
    right->addWidget(TntCheckBoxPreserveAspectRatio);
    right->addWidget(TntLabelSize);
    right->addLayout(buttons);
    controls->addLayout(right);
    controls->addStretch();
    layout->addWidget(PanelControls);
    layout->addWidget(TntLabelError);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    // An explicit minimum takes the place of the one a label derives from its pixmap; without it
    // the dialog could not be made smaller than the picture last shown.
    Image1->setMinimumSize(200, 150);
    layout->addWidget(Image1, 1);

    connect(TntSpeedButtonImport, &QToolButton::clicked, this, &TFormBitmapImport::TntSpeedButtonImportClick);
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, &TFormBitmapImport::TntSpeedButtonCancelClick);
    for (BitmapEdit edit : {BitmapEdit::kSizeX, BitmapEdit::kSizeY, BitmapEdit::kResX, BitmapEdit::kResY}) {
        // textEdited fires for the user's typing but not for setText, so the values written back
        // by ShowValues and ApplyEdit do not count as new edits.
        connect(Edit(edit), &QLineEdit::textEdited, this, [this, edit] { EditChanged(edit); });
        connect(Edit(edit), &QLineEdit::returnPressed, this, [this, edit] { ApplyEdit(edit); });
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Ten checks a second, so a typed value applies roughly 800 to 900 ms after the last key.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormBitmapImport::Timer1Timer);
    Timer1->start();

    TntLabelSize->setText(QString::asprintf("Size: %i x %i", sizes_.width, sizes_.height));
    const int mode = RememberedMode();
    (mode == 1   ? TntSpeedButtonPositive
     : mode == 2 ? TntSpeedButtonNegative
                 : TntSpeedButtonEngraving)
        ->setChecked(true);
    ShowValues();
    Validate();
    ApplyPendingEdits(true);
    ApplyFormLook(this);
    resize(640, 480);
}

QLineEdit* TFormBitmapImport::Edit(BitmapEdit edit) const {
    switch (edit) {
        case BitmapEdit::kSizeX:
            return TntEditSizeX;
        case BitmapEdit::kSizeY:
            return TntEditSizeY;
        case BitmapEdit::kResX:
            return TntEditResX;
        case BitmapEdit::kResY:
            return TntEditResY;
    }
    return TntEditSizeX;
}

void TFormBitmapImport::ShowValues() {
    for (BitmapEdit edit : {BitmapEdit::kSizeX, BitmapEdit::kSizeY, BitmapEdit::kResX, BitmapEdit::kResY})
        Edit(edit)->setText(QString::fromStdString(sizes_.Text(edit)));
}

// The edit's enum value is the index into changedAt_, here and in ApplyEdit, so it must stay
// within 0 to 3. A further key restarts the wait, and Validate disables "Import" at once.
void TFormBitmapImport::EditChanged(BitmapEdit edit) {
    // 0 stands for "nothing pending": a change at clock 0 counts as 1.
    const uint32_t now = clock_();
    changedAt_[static_cast<int>(edit)] = now ? now : 1;
    Validate();
}

// Takes the number at the start of the text: "12.5 in" gives 12.5, and a text without a number
// gives 0, which goes to sizes_ like any other value. The applying_ flag stops a nested call while
// the boxes are rewritten.
void TFormBitmapImport::ApplyEdit(BitmapEdit edit) {
    if (applying_) return;
    applying_ = true;
    const QByteArray text = Edit(edit)->text().toUtf8();
    sizes_.Apply(edit, std::strtod(text.constData(), nullptr), TntCheckBoxPreserveAspectRatio->isChecked());
    // Cleared before the loop so that this box too is rewritten with the value sizes_ now holds.
    changedAt_[static_cast<int>(edit)] = 0;
    // Edits not yet applied keep their typed text.
    for (BitmapEdit shown : {BitmapEdit::kSizeX, BitmapEdit::kSizeY, BitmapEdit::kResX, BitmapEdit::kResY})
        if (changedAt_[static_cast<int>(shown)] == 0) Edit(shown)->setText(QString::fromStdString(sizes_.Text(shown)));
    applying_ = false;
    Validate();
}

// With `all` set the waiting time is ignored and whatever is pending is applied.
bool TFormBitmapImport::ApplyPendingEdits(bool all) {
    bool applied = false;
    const uint32_t now = clock_();
    for (BitmapEdit edit : {BitmapEdit::kSizeX, BitmapEdit::kSizeY, BitmapEdit::kResX, BitmapEdit::kResY}) {
        const uint32_t at = changedAt_[static_cast<int>(edit)];
        // Unsigned subtraction stays right when the clock wraps: a stamp of 4294967200 and a clock
        // of 250 give 346 ticks, still waiting. A difference of exactly 400 waits too; 401
        // applies.
        if (at == 0 || (!all && now - at <= kApplyAfter)) continue;
        ApplyEdit(edit);
        applied = true;
    }
    if (applied) Validate();
    return applied;
}

void TFormBitmapImport::Timer1Timer() {
    ApplyPendingEdits(false);
}

// Pending edits make the sizes unusable without adding an error text, so "Import" can be disabled
// while no message shows. An unusable state also withdraws an earlier acceptance.
bool TFormBitmapImport::Validate() {
    std::string error;
    bool usable = sizes_.Validate(error);
    for (uint32_t at : changedAt_)
        if (at != 0) usable = false;
    if (!usable) accepted_ = false;
    TntSpeedButtonImport->setEnabled(usable);
    TntLabelError->setText(QString::fromStdString(error));
    TntLabelError->setVisible(!error.empty());
    return usable;
}

int TFormBitmapImport::PressedMode() const {
    if (TntSpeedButtonPositive->isChecked()) return 1;
    if (TntSpeedButtonNegative->isChecked()) return 2;
    return 0;
}

void TFormBitmapImport::TntSpeedButtonImportClick() {
    // Validate runs again at the click, and must do so before accepted_ is set, since it can clear
    // that flag.
    if (resultPath_.empty() || !PathExists(resultPath_.c_str()) || !Validate()) return;
    accepted_ = true;
    result_.resolutionX = sizes_.resX;
    result_.resolutionY = sizes_.resY;
    result_.width = sizes_.width;
    result_.height = sizes_.height;
    // Also remembered for the next dialog of this run, which starts with the same button pressed.
    result_.mode = RememberedMode() = PressedMode();
    resultFile_ = resultPath_;
    hide();
    done(QDialog::Accepted);
}

void TFormBitmapImport::TntSpeedButtonCancelClick() {
    accepted_ = false;
    done(QDialog::Rejected);
}

void TFormBitmapImport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A picture that did not load (size 0) or is too large closes the dialog.
    if (sizes_.width <= 0 || sizes_.height <= 0 || sizes_.width > kLargestPictureSide ||
        sizes_.height > kLargestPictureSide) {
        accepted_ = false;
        // Closing has to wait for the event loop: during the show event exec has not entered its
        // loop yet, so done would have nothing to end. The timer is bound to this dialog and does
        // not fire once it is destroyed.
        QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
        return;
    }
    FormResize();
}

void TFormBitmapImport::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

// The picture scaled by whole pixels to the room below the controls.
void TFormBitmapImport::FormResize() {
    // Resize events can arrive before the label exists or when no picture was loaded; the size
    // test also prevents a division by zero.
    if (!Image1 || picture_.width() < 2 || picture_.height() < 2) return;
    // The smaller ratio makes both sides fit: a 1000 x 500 picture in a 400 x 300 label gets 0.4
    // and becomes 400 x 200. The lower limit of 1 keeps thin pictures visible: 5000 x 2 gets 0.08,
    // and its height of 0.16 becomes 1.
    const double room = std::min(static_cast<double>(Image1->width()) / picture_.width(),
                                 static_cast<double>(Image1->height()) / picture_.height());
    const int w = std::max(1, static_cast<int>(picture_.width() * room));
    const int h = std::max(1, static_cast<int>(picture_.height() * room));
    Image1->setPixmap(QPixmap::fromImage(picture_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void CloseBitmapImportDialog() {
    if (OpenDialog()) {
        OpenDialog()->hide();
        // reset empties the holder before it deletes, so the handler of the destroyed signal finds
        // nothing left to release.
        OpenDialog().reset();
    }
}

bool ShowBitmapImportDialog(QWidget* owner, const std::string& source, std::string& resultFile,
                            BitmapImportResult& result, std::string& error) {
    // The previous dialog goes first, so at most one is held.
    CloseBitmapImportDialog();
    OpenDialog() = std::make_unique<TFormBitmapImport>(owner, result, resultFile, source);
    // An owner that goes first takes the dialog with it: it is no longer
    // held then, so that nothing deletes it a second time.
    QObject::connect(OpenDialog().get(), &QObject::destroyed, [] { (void)OpenDialog().release(); });
    error = OpenDialog()->PictureError();
    // Leaves before EnterModal, so the two modal calls stay paired; the dialog that was never
    // shown remains held until the next call.
    if (!error.empty()) return false;
    EnterModal();
    OpenDialog()->exec();
    LeaveModal();
    // Read from the dialog rather than from exec's result; it is still there because closing only
    // hides it.
    return OpenDialog()->Accepted();
}
