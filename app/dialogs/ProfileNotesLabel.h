#pragma once
// The values of the machine profile in force that could not be used as
// their file wrote them (the profile's LoadNotes), shown on a label of the
// dialogs that choose a profile; the label is hidden when there are none.

class QLabel;
class QWidget;

QLabel* MakeProfileNotesLabel(QWidget* parent);
void ShowProfileNotes(QLabel* label);
