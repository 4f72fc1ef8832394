/*
 * Turns or shifts the selected objects by the amounts typed into a small dialog. Each click parses
 * the text again, normalizes it, records an undo step if this dialog has none yet, and hands the
 * change to the selection functions. The normalized values go back into the edits and into two
 * globals, which carry them over to the next opening because the dialog deletes itself on close.
 * Steps are kept in inches and converted only where text is read or written. The jog buttons
 * change places with the screen rotation so that their arrows match what is seen.
 */
#include "app/mainwindow/TFormRotate.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>
#include <numbers>

#include "app/core/Length.h"
#include "app/core/NumberText.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/geometry/CanvasService.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowSelection.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"

double RotateAngle = 90;
double RotateMoveStep = 0.5;

namespace {

constexpr double kMaxMoveStep = 15;  // inches

// These values index designPlaces_, kPlaceArrows and the columns of kPlaces, and PlaceJogButtons
// lists its buttons in the same order, so all four must change together.
enum JogPlace { kXMinus, kXPlus, kYMinus, kYPlus };

// Which design place each jog button takes, by quarter turns of the screen:
// the button that moves the items toward the screen's top sits on top.
constexpr JogPlace kPlaces[4][4] = {
    // X-      X+       Y-       Y+
    {kXMinus, kXPlus, kYMinus, kYPlus},
    {kYMinus, kYPlus, kXPlus, kXMinus},
    {kXPlus, kXMinus, kYPlus, kYMinus},
    {kYPlus, kYMinus, kXMinus, kXPlus},
};
constexpr Qt::ArrowType kPlaceArrows[4] = {Qt::LeftArrow, Qt::RightArrow, Qt::DownArrow, Qt::UpArrow};

bool DisplayInMillimetres() {
    return ProgramMainSettings().unitsMm == 1;
}

QString Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

QToolButton* SpeedButton(QWidget* form, const char* name, int x, int y) {
    auto* button = new QToolButton(form);
    button->setObjectName(name);
    SetComponentKind(button, "TTntSpeedButton");
    button->setGeometry(x, y, 48, 28);
    return button;
}

QLineEdit* Edit(QWidget* form, const char* name, const QRect& place, int maxLength) {
    auto* edit = new QLineEdit(form);
    edit->setObjectName(name);
    SetComponentKind(edit, "TEdit");
    edit->setGeometry(place);
    QFont bold = edit->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    edit->setFont(bold);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
}

QLabel* Label(QWidget* form, const char* name, const char* kind, const QRect& place, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), form);
    label->setObjectName(name);
    SetComponentKind(label, kind);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

TFormRotate::TFormRotate(QWidget* parent) : QDialog(parent) {
    setObjectName("FormRotate");
    setWindowTitle("Rotate Selection");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    // The dialog frees itself when closed, so it has to be created with new and a pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(181, 185);

    Label1 = Label(this, "Label1", "TLabel", {2, 8, 178, 13}, "Rotate angle [\u00b0 degrees]:");
    TntSpeedButtonCCW = SpeedButton(this, "TntSpeedButtonCCW", 6, 27);
    TntSpeedButtonCCW->setToolTip("CW");
    TntSpeedButtonCCW->setText(QString::fromUtf8("\u21bb"));
    EditAngle = Edit(this, "EditAngle", {58, 29, 64, 24}, 12);
    EditAngle->setText("90.0");
    TntSpeedButtonCW = SpeedButton(this, "TntSpeedButtonCW", 128, 27);
    TntSpeedButtonCW->setToolTip("CCW");
    TntSpeedButtonCW->setText(QString::fromUtf8("\u21ba"));
    TntLabelUnits = Label(this, "TntLabelUnits", "TTntLabel", {2, 70, 178, 13}, "Move [inches]:");
    TntSpeedButtonJogY_Plus = SpeedButton(this, "TntSpeedButtonJogY_Plus", 66, 89);
    TntSpeedButtonJogX_Minus = SpeedButton(this, "TntSpeedButtonJogX_Minus", 6, 119);
    EditMove = Edit(this, "EditMove", {58, 123, 64, 21}, 0);
    EditMove->setText("0.5000");
    TntSpeedButtonJogX_Plus = SpeedButton(this, "TntSpeedButtonJogX_Plus", 128, 119);
    TntSpeedButtonJogY_Minus = SpeedButton(this, "TntSpeedButtonJogY_Minus", 66, 150);

    // The button named CCW shows the clockwise arrow and the tip "CW", so it is wired to the CW
    // handler; the other one is crossed the same way. Text, tip and connection must be changed
    // together.
    connect(TntSpeedButtonCCW, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonCWClick);
    connect(TntSpeedButtonCW, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonCCWClick);
    connect(TntSpeedButtonJogY_Plus, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonJogY_PlusClick);
    connect(TntSpeedButtonJogY_Minus, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonJogY_MinusClick);
    connect(TntSpeedButtonJogX_Plus, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonJogX_PlusClick);
    connect(TntSpeedButtonJogX_Minus, &QToolButton::clicked, this, &TFormRotate::TntSpeedButtonJogX_MinusClick);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    undoRecorded_ = false;
    // These texts are set after the translation and replace the design texts, so the edits show
    // the remembered values and the label shows the current unit.
    SetAngleText(RotateAngle);
    SetMoveText(RotateMoveStep);
    TntLabelUnits->setText(DisplayInMillimetres() ? TranslateText("[S201]", "Move [mm]:")
                                                  : TranslateText("[S202]", "Move [inch]:"));
    // The places are stored before the first rearrangement. PlaceJogButtons starts from them and
    // not from the current positions, so repeated calls do not add up.
    designPlaces_[kXMinus] = TntSpeedButtonJogX_Minus->pos();
    designPlaces_[kXPlus] = TntSpeedButtonJogX_Plus->pos();
    designPlaces_[kYMinus] = TntSpeedButtonJogY_Minus->pos();
    designPlaces_[kYPlus] = TntSpeedButtonJogY_Plus->pos();
    PlaceJogButtons();
}

void TFormRotate::TntSpeedButtonCWClick() {
    RotateSelection(+1);
}

void TFormRotate::TntSpeedButtonCCWClick() {
    RotateSelection(-1);
}

void TFormRotate::TntSpeedButtonJogY_PlusClick() {
    // The first argument is the y sign and the second the x sign. Y plus passes -1, so it lowers
    // the y offset, while X plus raises the x offset.
    MoveSelection(-1, 0);
}

void TFormRotate::TntSpeedButtonJogY_MinusClick() {
    MoveSelection(+1, 0);
}

void TFormRotate::TntSpeedButtonJogX_PlusClick() {
    MoveSelection(0, +1);
}

void TFormRotate::TntSpeedButtonJogX_MinusClick() {
    MoveSelection(0, -1);
}

// The direction comes from the button alone, as a typed minus sign is dropped. Whole turns are
// removed: 450 becomes 90, and the CCW handler then passes -pi/2. A typed 360 becomes 0 and yields
// false, though the undo step is recorded and the call still made. If the rotation fails, the
// typed text and RotateAngle stay as they were.
bool TFormRotate::RotateSelection(int sign) {
    double angle = ParseLeadingDouble(EditAngle->text().toStdString());
    if (angle != 0) {
        angle = std::fabs(angle);
        angle -= std::floor(angle / 360) * 360;
        RecordUndoOnce();
        if (!RotateSelectedObjects(sign * angle * std::numbers::pi / 180)) return false;
    }
    SetAngleText(angle);
    return angle != 0;
}

void TFormRotate::SetAngleText(double degrees) {
    degrees = std::fabs(degrees);
    if (degrees >= 360) degrees -= std::floor(degrees / 360) * 360;
    // "%g" shows six significant digits while RotateAngle keeps the full value. The next click
    // reads the text, so 33.33333333 is then applied as 33.3333.
    EditAngle->setText(Formatted("%g", degrees));
    RotateAngle = degrees;
}

bool TFormRotate::MoveSelection(int sy, int sx) {
    double step = ParseLeadingDouble(EditMove->text().toStdString());
    // From here on the step is in inches, which the limit and the offset both use. Typing 500 mm
    // gives about 19.69 inches, is cut to 15 and is shown again as 381.0000.
    if (DisplayInMillimetres()) step *= Length::kInchPerMm;
    if (step == 0) {
        // Text that yields zero is rewritten as a plain 0, and nothing is recorded or moved.
        SetMoveText(0);
        return false;
    }
    step = std::min(std::fabs(step), kMaxMoveStep);
    // The undo step must be recorded before the objects move, so that it can hold their state from
    // before the change.
    RecordUndoOnce();
    SetMoveText(step);
    return MoveSelectedObjects(BoardOffset{.dx = sx * step, .dy = sy * step});
}

void TFormRotate::SetMoveText(double inches) {
    inches = std::min(std::fabs(inches), kMaxMoveStep);
    RotateMoveStep = inches;
    EditMove->setText(DisplayInMillimetres() ? Formatted("%.4f", inches * 25.4) : Formatted("%.5f", inches));
}

// All turns and moves made while one dialog is open share a single undo step, of the rotate kind
// even if the first action is a move. A new dialog starts with the flag cleared.
void TFormRotate::RecordUndoOnce() {
    if (undoRecorded_) return;
    RecordUndoStep(UndoOperation::kRotate, false);  // kind 7, "Rotate"
    undoRecorded_ = true;
}

void TFormRotate::PlaceJogButtons() {
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder: -1 becomes 3, a valid row of kPlaces.
    const int turns = ((ScreenRotation % 4) + 4) % 4;
    QToolButton* buttons[4] = {TntSpeedButtonJogX_Minus, TntSpeedButtonJogX_Plus, TntSpeedButtonJogY_Minus,
                               TntSpeedButtonJogY_Plus};
    for (int i = 0; i < 4; ++i) {
        // Each row of kPlaces uses every place once, so no two buttons overlap. After one quarter
        // turn, X minus moves to the bottom with a down arrow and X plus to the top with an up
        // arrow; their click handlers stay the same.
        const JogPlace place = kPlaces[turns][i];
        buttons[i]->move(designPlaces_[place]);
        buttons[i]->setArrowType(kPlaceArrows[place]);
    }
}
