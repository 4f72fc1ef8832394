/*
 * Lets the user pick or type the breakout tab width in a modal dialog and puts it into force. One
 * reader parses the box's text back to inches for both the button state and the final apply, so
 * the two agree on what is acceptable. Applying updates the settings and the writers' global, and
 * the dialog's changed flag becomes the caller's result.
 */
#include "app/mainwindow/TFormBreakoutTabSetup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kOfferedMils[] = {3.9,  5.0,  6.0,  7.0,  8.0,  9.0,  9.8,  10.0, 12.0,
                                   15.0, 19.7, 20.0, 25.0, 30.0, 39.4, 40.0, 50.0, 59.1};

bool Metric() {
    return ProgramMainSettings().unitsMm == 1;
}

QString SizeText(double inches) {
    char text[48];
    if (Metric())
        std::snprintf(text, sizeof text, "%.3f mm", std::floor(inches * 25.4 * 1000 + 0.5) * 0.001);
    else
        std::snprintf(text, sizeof text, "%.1f mil", std::floor(inches * 1000 * 10 + 0.5) * 0.1);
    return QString::fromLatin1(text);
}

}  // namespace

bool ShowBreakoutTabSetupDialog(QWidget* owner) {
    EnterModal();
    bool changed = false;
    {
        // The inner scope destroys the form before LeaveModal runs, so the result is copied out
        // first.
        TFormBreakoutTabSetup form(owner);
        form.exec();
        changed = form.Changed();
    }
    LeaveModal();
    return changed;
}

TFormBreakoutTabSetup::TFormBreakoutTabSetup(QWidget* owner) : QDialog(owner) {
    setObjectName("FormBreakoutTabSetup");
    setWindowTitle("Breakout Tab Setup");
    auto* label = new QLabel("Tab size [mil]:", this);
    label->setObjectName("TntLabelTabSize");
    SetComponentKind(label, "TTntLabel");
    ComboBoxTabSize = new QComboBox(this);
    ComboBoxTabSize->setObjectName("ComboBoxTabSize");
    ComboBoxTabSize->setEditable(true);
    ComboBoxTabSize->setMaxVisibleItems(20);
    ComboBoxTabSize->setMinimumWidth(120);
    SetComponentKind(ComboBoxTabSize, "TTntComboBox");
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonOK->setText("Apply");
    TntSpeedButtonOK->setMinimumSize(80, 26);
    SetComponentKind(TntSpeedButtonOK, "TTntSpeedButton");
    auto* row = new QHBoxLayout(this);
    row->addWidget(label);
    row->addWidget(ComboBoxTabSize);
    row->addWidget(TntSpeedButtonOK);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    for (double mils : kOfferedMils) ComboBoxTabSize->addItem(SizeText(mils * 0.001));
    // Must follow the filling of the list, because adding the first item to an empty combo box
    // puts that item into the edit field.
    ComboBoxTabSize->setEditText(SizeText(ProgramMainSettings().breakoutTabWorkingIn));
    // The change signal is not connected yet, so the button's first state is set by hand.
    ComboBoxTabSizeChange();
    ComboBoxTabSize->installEventFilter(this);
    // The line edit inside an editable combo box receives key events itself, so it needs the
    // filter too.
    if (ComboBoxTabSize->lineEdit()) ComboBoxTabSize->lineEdit()->installEventFilter(this);
    connect(ComboBoxTabSize, &QComboBox::editTextChanged, this, [this] { ComboBoxTabSizeChange(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
}

double TFormBreakoutTabSetup::ReadSize(bool* valid) const {
    const double number = ParseLeadingDouble(ComboBoxTabSize->currentText().toStdString());
    // The unit follows the display setting, not the text: 20 becomes 0.787 inch in millimetres and
    // is refused, but 0.02 inch in mils and is accepted.
    const double inches = number * (Metric() ? 0.03937007874015748 : 0.001);
    *valid = inches >= 0.001 && inches <= 0.5;
    return inches;
}

void TFormBreakoutTabSetup::ComboBoxTabSizeChange() {
    bool valid = false;
    ReadSize(&valid);
    TntSpeedButtonOK->setEnabled(valid);
}

void TFormBreakoutTabSetup::TntSpeedButtonOKClick() {
    bool valid = false;
    const double inches = ReadSize(&valid);
    if (!valid) return;
    MainSettings& settings = ProgramMainSettings();
    if (inches != settings.breakoutTabWorkingIn) {
        settings.breakoutTabWorkingIn = inches;
        WriterGlobals.Programs.BreakoutTabSize = inches;
        changed_ = true;
    }
    // Written even when the working size did not change, so both settings hold the same value
    // afterwards.
    settings.breakoutTabIn = inches;
    close();
}

// Enter applies (when "Apply" is enabled), Escape closes; neither reaches
// the dialog's own key handling.
bool TFormBreakoutTabSetup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting ShortcutOverride only keeps the key from triggering a shortcut; Qt then
            // delivers it as a KeyPress, and the action belongs there.
            if (event->type() == QEvent::KeyPress) {
                if (key == Qt::Key_Escape)
                    close();
                else if (TntSpeedButtonOK->isEnabled())
                    TntSpeedButtonOKClick();
            }
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
