/*
 * Lists the load notes of the machine profile in force on a red, wrapping label whose text can be
 * selected with the mouse. The text is rebuilt from the current notes on each call, so
 * ShowProfileNotes has to run again after another profile is loaded.
 */
#include "app/dialogs/ProfileNotesLabel.h"

#include <QLabel>
#include <QString>
#include <string>
#include <vector>

#include "app/writers/WriterGlobals.h"

QLabel* MakeProfileNotesLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("LabelProfileNotes");
    label->setWordWrap(true);
    label->setStyleSheet("color: #c00000");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShowProfileNotes(label);
    return label;
}

void ShowProfileNotes(QLabel* label) {
    const std::vector<std::string>& notes = WriterGlobals.Profile.LoadNotes;
    QString text = "These values of the machine profile could not be used as written:";
    for (const std::string& note : notes) text += "\n" + QString::fromStdString(note);
    label->setText(text);
    label->setVisible(!notes.empty());
}
