#pragma once
// The about box: the program's name, edition, version and release date.  At
// most one is open; ShowAboutDialog refuses a second.

#include <QDialog>

class QLabel;
class QToolButton;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner);
    ~TFormAbout() override;

private:
    QLabel* LabelVersion;
    QLabel* LabelRelease;
    QToolButton* TntSpeedButtonOK;
};

// Shows the about box modally; false when one is open already.
bool ShowAboutDialog(QWidget* owner);
// Closes the open about box, if any.
void CloseAboutDialog();
// The open about box, or null.
TFormAbout* OpenAboutDialog();

// "Mivra <edition>v<version>" and "Last Release <date>", shared with the
// settings dialog's system information page.
QString ProgramVersionCaption();
QString ProgramReleaseCaption();
