/*
 * Wraps the number format controls in a modal dialog with two buttons. The caller fills it with
 * Update, runs it, and calls Values only after acceptance; the dialog itself stores no format, so
 * rejecting it needs no undo.
 */
#include "app/gerberimport/TFormExtraSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qt/LanguageTables.h"
#include "app/gerberimport/Rs274dFormatBox.h"

TFormExtraSettings::TFormExtraSettings(QWidget* owner) : QDialog(owner) {
    setObjectName("FormExtraSettings");
    setWindowTitle("Extra Settings (274-D)");
    format_ = new Rs274dFormatBox(this);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("SpeedButtonOK");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("SpeedButtonCANCEL");
    connect(ok, &QPushButton::clicked, this, &TFormExtraSettings::SpeedButtonOKClick);
    connect(cancel, &QPushButton::clicked, this, &TFormExtraSettings::SpeedButtonCANCELClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(format_);
    layout->addLayout(buttons);
    // Comes last, when all controls and captions exist.
    TranslateFormIfNeeded(this, false);
}

void TFormExtraSettings::Update(const Rs274dSettings& format) {
    format_->Update(format);
}

// Passing the current format as base carries over the fields without controls, such as the list
// path.
Rs274dSettings TFormExtraSettings::Values(const Rs274dSettings& base) const {
    return format_->Values(base);
}
