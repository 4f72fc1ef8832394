/*
 * Runs a small modal form that turns a typed target point into a shift of the selected objects.
 * ShowMoveToCoordDialog builds the form from a reference point in inches, and the constructor
 * fills both rows with that point in the display unit. The button's handler parses the To row,
 * converts it back to inches and hands the difference to MoveSelectedObjects. The form keeps the
 * reference point in unrounded inches, so the From side of that difference carries no display
 * rounding.
 */
#include "app/dialogs/TFormMoveToCoord.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <charconv>
#include <cmath>
#include <optional>

#include "app/core/Length.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowSelection.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/project/UndoJournal.h"
#include "app/writers/DisplayValues.h"

namespace {

// A coordinate shown to 0.0001 of the display unit.
QString CoordinateText(double inches, bool metric) {
    // Adding 0.5 before floor rounds to the nearest step of 0.0001: 2.00006 inches becomes
    // 20000.6, then 20001, and shows as 2.0001.
    const double shown =
        metric ? std::floor(inches * 25.4 * 10000 + 0.5) * 0.0001 : std::floor(inches * 10000 + 0.5) * 0.0001;
    return QString::fromStdString(FormatNumber("%.4f", shown));
}

// The field as a number: the whole text, blanks around it allowed; nothing
// for any other text.
std::optional<double> FieldNumber(const QLineEdit* edit) {
    const std::string text = edit->text().trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    // from_chars takes a minus sign but no leading plus, so one plus is stepped over first.
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(first, text.c_str() + text.size(), value);
    // The parse must end exactly at the end of the text, so "12mm" is refused. The isfinite test
    // is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QLineEdit* Edit(QWidget* parent, const char* name, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    edit->setEnabled(!readOnly);
    SetComponentKind(edit, "TTntEdit");
    return edit;
}

}  // namespace

bool ShowMoveToCoordDialog(QWidget* owner, double xInch, double yInch) {
    // The inner block destroys the form before LeaveModal runs, so the form's whole life lies
    // inside the modal bracket.
    EnterModal();
    {
        TFormMoveToCoord form(owner, xInch, yInch);
        form.exec();
    }
    LeaveModal();
    return true;
}

TFormMoveToCoord::TFormMoveToCoord(QWidget* owner, double xInch, double yInch)
    : QDialog(owner), fromX_(xInch), fromY_(yInch) {
    setObjectName("FormMoveToCoord");
    setWindowTitle("Move To");
    auto* grid = new QGridLayout(this);
    const char* labels[][2] = {
        {"TntLabelFrom", "From:"}, {"TntLabelTo", "To:"}, {"TntLabelX", "X"}, {"TntLabelY", "Y"}};
    QLabel* label[4];
    for (int i = 0; i < 4; ++i) {
        label[i] = new QLabel(labels[i][1], this);
        label[i]->setObjectName(labels[i][0]);
        SetComponentKind(label[i], "TTntLabel");
    }
    EditFromX = Edit(this, "EditFromX", true);
    EditFromY = Edit(this, "EditFromY", true);
    EditToX = Edit(this, "EditToX", false);
    EditToY = Edit(this, "EditToY", false);
    TntSpeedButton1 = new QToolButton(this);
    TntSpeedButton1->setObjectName("TntSpeedButton1");
    TntSpeedButton1->setText("Move");
    TntSpeedButton1->setMinimumSize(90, 30);
    SetComponentKind(TntSpeedButton1, "TTntSpeedButton");
    grid->addWidget(label[2], 0, 1);
    grid->addWidget(label[3], 0, 2);
    grid->addWidget(label[0], 1, 0);
    grid->addWidget(EditFromX, 1, 1);
    grid->addWidget(EditFromY, 1, 2);
    grid->addWidget(label[1], 2, 0);
    grid->addWidget(EditToX, 2, 1);
    grid->addWidget(EditToY, 2, 2);
    grid->addWidget(TntSpeedButton1, 3, 1, 1, 2, Qt::AlignRight);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    const bool metric = DisplayIsMetric();
    EditFromX->setText(CoordinateText(xInch, metric));
    EditToX->setText(EditFromX->text());
    EditFromY->setText(CoordinateText(yInch, metric));
    EditToY->setText(EditFromY->text());
    connect(TntSpeedButton1, &QToolButton::clicked, this, [this] { TntSpeedButton1Click(); });
}

void TFormMoveToCoord::TntSpeedButton1Click() {
    const std::optional<double> toX = FieldNumber(EditToX), toY = FieldNumber(EditToY);
    if (toX && toY) {
        const double scale = DisplayIsMetric() ? Length::kInchPerMm : 1.0;
        // The differences run from target to start. From (2, 3) to a typed (5, 7) inches, dx is -3
        // and dy is -4, and the offset passed below is {3, -4}: right and up.
        const double dx = fromX_ - *toX * scale, dy = fromY_ - *toY * scale;
        const MainSettings& settings = ProgramMainSettings();
        // One axis may stay unchanged, but a shift too large on either axis cancels the move on
        // both.
        if ((dx != 0 || dy != 0) && std::fabs(dx) < settings.deskWidthIn && std::fabs(dy) < settings.deskHeightIn) {
            // The undo step comes before the move, while the objects still have their old
            // positions, and only once the move is certain to be asked for.
            RecordUndoStep(UndoOperation::kMove, false);
            // Board offsets grow to the right and downwards; typed Y grows upwards.
            MoveSelectedObjects(BoardOffset{-dx, dy});
        }
    }
    close();
}
