/*
 * Builds a check list from the shared cutouts history and writes the checks back as soon as they
 * change, so OK has nothing left to apply and only closes the window. A click on one item arrives
 * through itemChanged, while the two bulk buttons set all rows first and then apply once. Both
 * paths end in ApplyChecks, and filling_ keeps changes made by the code itself from triggering it.
 * Rows are tied to the history by name, not by position.
 */
#include "app/mainwindow/TFormCutouts.h"

#include <QListWidget>
#include <QToolButton>

#include "app/core/ModalBrackets.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/writers/CutoutsHistory.h"

namespace {

constexpr const char* kPlacementSection = "Cutouts";
constexpr double kOpacity = 230.0 / 255.0;

QToolButton* SpeedButton(QWidget* form, const char* name, const char* caption, const QRect& place) {
    auto* button = new QToolButton(form);
    button->setObjectName(name);
    SetComponentKind(button, "TTntSpeedButton");
    button->setText(QString::fromUtf8(caption));
    button->setGeometry(place);
    return button;
}

}  // namespace

TFormCutouts::TFormCutouts(QWidget* owner) : QDialog(owner) {
    setObjectName("FormCutouts");
    setWindowTitle("Cutouts History");
    setFixedSize(254, 257);
    setWindowOpacity(kOpacity);

    CheckListBoxNames = new QListWidget(this);
    CheckListBoxNames->setObjectName("CheckListBoxNames");
    SetComponentKind(CheckListBoxNames, "TCheckListBox");
    CheckListBoxNames->setGeometry(4, 4, 246, 215);
    TntSpeedButtonUnCheckAll = SpeedButton(this, "TntSpeedButtonUnCheckAll", "UnCheck All", {4, 225, 80, 28});
    TntSpeedButtonCheckAll = SpeedButton(this, "TntSpeedButtonCheckAll", "Check All", {87, 225, 80, 28});
    TntSpeedButtonOK = SpeedButton(this, "TntSpeedButtonOK", "OK", {170, 225, 80, 28});

    filling_ = true;
    if (const TCutoutsHistory* history = CutoutsHistory()) {
        const std::vector<std::string>& names = history->Names();
        // Walking backwards puts the last stored name in row 0: names A, B, C are listed as C, B,
        // A. A row number is therefore not an index into Names().
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            auto* item = new QListWidgetItem(QString::fromStdString(*name), CheckListBoxNames);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(history->IsUnchecked(*name) ? Qt::Unchecked : Qt::Checked);
        }
    }
    if (CheckListBoxNames->count() > 0) CheckListBoxNames->setCurrentRow(0);
    filling_ = false;

    connect(CheckListBoxNames, &QListWidget::itemChanged, this, [this] { CheckListBoxNamesClickCheck(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, &TFormCutouts::TntSpeedButtonOKClick);
    connect(TntSpeedButtonUnCheckAll, &QToolButton::clicked, this, &TFormCutouts::TntSpeedButtonUnCheckAllClick);
    connect(TntSpeedButtonCheckAll, &QToolButton::clicked, this, &TFormCutouts::TntSpeedButtonCheckAllClick);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    // Centring comes before the restore, so a stored placement has the last word and the centre of
    // the owner is only the starting position.
    if (owner) move(owner->geometry().center() - rect().center());
    RestoreFormPlacement(this, kPlacementSection, false);
}

void TFormCutouts::ApplyChecks() {
    TCutoutsHistory* history = CutoutsHistory();
    if (!history) return;
    for (int row = 0; row < CheckListBoxNames->count(); ++row) {
        const QListWidgetItem* item = CheckListBoxNames->item(row);
        const std::string name = item->text().toStdString();
        if (item->checkState() == Qt::Checked)
            history->Check(name);
        else
            history->Uncheck(name);
    }
    // Reloading after the loop rather than per item reads the sets once, with all checks in place,
    // before the redraw is requested.
    history->Reload();
    PostToMainWindow(UM_REDRAW_BOARD, 0, 0);
}

void TFormCutouts::CheckListBoxNamesClickCheck() {
    if (!filling_) ApplyChecks();
}

void TFormCutouts::TntSpeedButtonOKClick() {
    accept();
}

void TFormCutouts::TntSpeedButtonUnCheckAllClick() {
    SetAllChecks(false);
    ApplyChecks();
}

void TFormCutouts::TntSpeedButtonCheckAllClick() {
    SetAllChecks(true);
    ApplyChecks();
}

void TFormCutouts::SetAllChecks(bool checked) {
    // setCheckState emits itemChanged for each row that changes. Without the flag, switching 20
    // rows would reload the history and request a redraw up to 20 times; the callers run
    // ApplyChecks once afterwards instead.
    filling_ = true;
    for (int row = 0; row < CheckListBoxNames->count(); ++row)
        CheckListBoxNames->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
}

void TFormCutouts::done(int result) {
    // OK, Esc and closing the window all pass through done(), so the placement is kept whichever
    // way the dialog ends.
    SaveFormPlacement(this, kPlacementSection);
    QDialog::done(result);
}

bool ShowCutoutsDialog(QWidget* owner) {
    // EnterModal and LeaveModal must stay paired around the whole life of the form. The result of
    // exec() is dropped because the checks were already applied while the dialog was open.
    EnterModal();
    auto* form = new TFormCutouts(owner);
    form->exec();
    delete form;
    LeaveModal();
    return true;
}
