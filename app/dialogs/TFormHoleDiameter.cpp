/*
 * Asks for one replacement diameter, kept in inches in newDiameter_, which either a clicked list
 * row or the text of the box can set. Both paths end in UpdateApply, which enables "Apply" for a
 * diameter in range and drops a row highlight that no longer matches. While updating_ is above
 * zero, text the code writes into the box is not parsed back as if it had been typed.
 * ShowHoleDiameterDialog runs the form between EnterModal and LeaveModal and copies the outcome
 * out before the form is destroyed.
 */
#include "app/dialogs/TFormHoleDiameter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/core/ModalBrackets.h"
#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolTableRows.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/mainwindow/FormLook.h"

namespace {

// Both limits are inclusive. newDiameter_ starts at 0, below the minimum, so "Apply" stays
// disabled until a row or a text supplies a value.
constexpr double kMinimumDiameter = 0.001, kMaximumDiameter = 12.0;  // inches
// Wider than the rounding of the box text: four decimals of an inch are off by at most 0.00005, so
// a row still matches its own printed diameter.
constexpr double kSameDiameter = 0.0001;                             // inches
constexpr int kRowHeight = 18;

// The format must take exactly two doubles. A text longer than 95 characters would be cut, not
// overflow the buffer.
std::string Printed(const char* format, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Nearest multiple of step, halves upward: Rounded(12.34, 0.1) takes floor(123.4 + 0.5) = 123 and
// gives 12.3.
double Rounded(double value, double step) {
    return std::floor(value / step + 0.5) * step;
}

// The rows: a hole icon, the diameter and "#count" 120 pixels after the
// diameter's start (8 pixels after its end when it is wider than 112).
class HoleRowDelegate : public QStyledItemDelegate {
public:
    // A view does not own its delegate, so the form is made the parent and deletes it. form_
    // therefore stays valid for as long as rows can be painted.
    explicit HoleRowDelegate(TFormHoleDiameter& form) : QStyledItemDelegate(&form), form_(form) {}

    // Draws the whole row without the base class, so the background and the selection colour must
    // be filled here too. The item's own text is just its index and is never shown.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.data(Qt::UserRole).toInt();
        if (row < 0 || row >= static_cast<int>(form_.Sizes().size())) return;
        const HoleDiameterCount& size = form_.Sizes()[row];
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses one painter for many rows; without the save and restore, this pen and
        // brush would leak into the next one.
        painter->save();
        painter->fillRect(option.rect, selected ? QColor(86, 118, 243) : option.palette.base().color());
        // The row icon: a drilled hole.
        const QRect icon(option.rect.left() + 4, option.rect.top() + 1, 16, 16);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(96, 96, 96), 1));
        painter->setBrush(QColor(200, 160, 64));
        painter->drawEllipse(icon.adjusted(1, 1, -1, -1));
        painter->setBrush(Qt::white);
        painter->drawEllipse(icon.adjusted(5, 5, -5, -5));
        painter->setPen(selected ? Qt::yellow : Qt::black);
        const QFontMetrics metrics(painter->font());
        const int textTop = option.rect.top() + (option.rect.height() - metrics.height()) / 2;
        // QRect::right() is the last pixel inside the icon, hence the + 1. With the row at 0 the
        // icon covers 4 to 19 and the text starts at 28.
        const int x = icon.right() + 1 + 8;
        const QString diameter = QString::fromStdString(HoleRowText(size.Diameter, DisplayIsMetric()));
        const int width = metrics.horizontalAdvance(diameter);
        // drawText with a point expects the baseline, so the ascent is added to the top of the
        // centred text.
        painter->drawText(QPoint(x, textTop + metrics.ascent()), diameter);
        // At a width of 112 both formulas give x + 120, so the count does not jump; a width of 115
        // moves it to x + 123.
        const int countX = width > 112 ? x + width + 8 : x + 120;
        painter->drawText(QPoint(countX, textTop + metrics.ascent()), QStringLiteral("#%1").arg(size.Count));
        painter->restore();
    }
    // A fixed height, because the default hint would measure the hidden index text.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {220, kRowHeight}; }

private:
    TFormHoleDiameter& form_;
};

QToolButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumSize(90, 28);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    SetComponentKind(label, "TTntLabel");
    return label;
}

}  // namespace

// An eighth of an inch, 0.125, gives "3.175 mm (125.0)" in metric and 0.1250" (3.175 mm)
// otherwise.
std::string HoleRowText(double inches, bool metric) {
    if (metric) return Printed("%.3f mm (%.1f)", Rounded(inches * 25.4, 0.001), Rounded(inches * 1000, 0.1));
    return Printed("%.4f\" (%.3f mm)", inches, inches * 25.4);
}

std::string HoleBoxText(double inches, bool metric) {
    if (metric) return Printed("%.3f mm (%.1f)", Rounded(inches * 25.4, 0.001), Rounded(inches * 1000, 0.1));
    return Printed("%.4f (%.3f mm)", inches, inches * 25.4);
}

// newDiameter is overwritten even when the dialog was declined, so the caller must test the result
// before using it.
bool ShowHoleDiameterDialog(QWidget* owner, const std::vector<HoleDiameterCount>& sizes, double& newDiameter) {
    EnterModal();
    bool accepted = false;
    {
        // The inner block destroys the form before LeaveModal runs.
        TFormHoleDiameter form(owner, sizes);
        form.exec();
        newDiameter = form.NewDiameter();
        accepted = form.Accepted();
    }
    LeaveModal();
    return accepted;
}

TFormHoleDiameter::TFormHoleDiameter(QWidget* owner, std::vector<HoleDiameterCount> sizes)
    : QDialog(owner), sizes_(std::move(sizes)) {
    setObjectName("FormHoleDiameter");
    setWindowTitle("Selected Holes");
    setWindowOpacity(240.0 / 255.0);
    ComboBoxDiameter = new QComboBox(this);
    ComboBoxDiameter->setObjectName("ComboBoxDiameter");
    ComboBoxDiameter->setEditable(true);
    ComboBoxDiameter->setMaxVisibleItems(20);
    SetComponentKind(ComboBoxDiameter, "TTntComboBox");
    ListBoxHoles = new QListWidget(this);
    ListBoxHoles->setObjectName("ListBoxHoles");
    ListBoxHoles->setItemDelegate(new HoleRowDelegate(*this));
    ListBoxHoles->setMinimumSize(260, 160);
    SetComponentKind(ListBoxHoles, "TTntListBox");
    TntSpeedButtonApply = Button(this, "TntSpeedButtonApply", "Apply");
    TntSpeedButtonCancel = Button(this, "TntSpeedButtonCancel", "Cancel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label(this, "TntLabelSelected", "Selected holes' diameters:"), 0, 0, 1, 2);
    grid->addWidget(ListBoxHoles, 1, 0, 1, 2);
    grid->addWidget(Label(this, "TntLabelNew", "New holes' diameter:"), 2, 0, 1, 2);
    grid->addWidget(ComboBoxDiameter, 3, 0, 1, 2);
    grid->addWidget(TntSpeedButtonApply, 4, 0);
    grid->addWidget(TntSpeedButtonCancel, 4, 1);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    ++updating_;
    for (const StandardDiameter& entry : StandardDiameters(DisplayIsMetric()))
        ComboBoxDiameter->addItem(QString::fromUtf8(entry.name));
    ComboBoxDiameter->setCurrentIndex(0);
    --updating_;
    UpdateApply();
    // Each item carries its index into sizes_ for the delegate, the click handler and UpdateApply.
    // sizes_ does not change after construction, so the indices stay valid.
    for (size_t i = 0; i < sizes_.size(); ++i) {
        auto* item = new QListWidgetItem(QString::number(i), ListBoxHoles);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    // Selecting the first row seeds newDiameter_ with its diameter; with no rows it stays 0.
    if (ListBoxHoles->count() > 0) {
        ListBoxHoles->setCurrentRow(0);
        ListBoxHolesClick();
    }
    // The signal fires for typing, for choosing an entry and for setEditText alike; updating_
    // tells the last case apart.
    connect(ComboBoxDiameter, &QComboBox::editTextChanged, this, [this] {
        if (!updating_) ComboBoxDiameterChange();
    });
    connect(ListBoxHoles, &QListWidget::itemClicked, this, [this] { ListBoxHolesClick(); });
    connect(TntSpeedButtonApply, &QToolButton::clicked, this, [this] { TntSpeedButtonApplyClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });
}

// Parses the whole text again on every edit. A half-typed number may fall out of range, which
// merely disables "Apply" until more is typed.
void TFormHoleDiameter::ComboBoxDiameterChange() {
    newDiameter_ = ReadTypedDiameter(ComboBoxDiameter->currentText().toStdString(), DisplayIsMetric(),
                                     StandardDiameters(DisplayIsMetric()));
    UpdateApply();
}

void TFormHoleDiameter::ListBoxHolesClick() {
    const QListWidgetItem* item = ListBoxHoles->currentItem();
    // clearSelection leaves the current item in place, so being current does not prove that the
    // row is still highlighted.
    if (item && item->isSelected()) {
        const int row = item->data(Qt::UserRole).toInt();
        newDiameter_ = sizes_[row].Diameter;
        // Keeps the exact diameter: 0.015625 is shown as 0.0156, and parsing that text would
        // replace the stored value with the rounded one.
        ++updating_;
        ComboBoxDiameter->setEditText(QString::fromStdString(HoleBoxText(newDiameter_, DisplayIsMetric())));
        --updating_;
    }
    UpdateApply();
}

// With a 0.125 row selected, 0.126 in the box differs by 0.001 and clears the highlight, while
// 0.12505 keeps it. Clearing sends no itemClicked, so newDiameter_ is not disturbed.
void TFormHoleDiameter::UpdateApply() {
    TntSpeedButtonApply->setEnabled(newDiameter_ >= kMinimumDiameter && newDiameter_ <= kMaximumDiameter);
    const QListWidgetItem* item = ListBoxHoles->currentItem();
    if (item && item->isSelected() &&
        std::fabs(sizes_[item->data(Qt::UserRole).toInt()].Diameter - newDiameter_) >= kSameDiameter)
        ListBoxHoles->clearSelection();
}

void TFormHoleDiameter::TntSpeedButtonApplyClick() {
    // The enabled state carries the range check, so a direct call cannot accept a diameter that
    // UpdateApply refused.
    if (!TntSpeedButtonApply->isEnabled()) return;
    // close() ends exec() with the rejected code, so this flag, not the result of exec(), reports
    // the acceptance.
    accepted_ = true;
    close();
}

// Cancel declines: nothing is applied.
void TFormHoleDiameter::TntSpeedButtonCancelClick() {
    accepted_ = false;
    close();
}
