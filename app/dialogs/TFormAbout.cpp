/*
 * Composes the about box and keeps track of the open one through a single file-wide pointer.
 * ShowAboutDialog sets the pointer before it runs the dialog, and the destructor clears it, so a
 * second call is refused and other code can find or close the box while it is up. The version and
 * release captions are free functions, usable without a dialog.
 */
#include "app/dialogs/TFormAbout.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/ColorScheme.h"
#include "app/writers/ProgramFrame.h"

namespace {

// Not owned: it points at the local object in ShowAboutDialog and is valid only while that call
// runs.
TFormAbout* openAbout = nullptr;

}  // namespace

QString ProgramVersionCaption() {
    const char* version = GetFileVersionText();
    // No blank is put between the edition name and the "v". A null file version falls back to the
    // default version value.
    std::string text = std::string("Mivra ") + GetEditionName() + "v" +
                       (version ? std::string(version) : VersionTextFromValue(kDefaultVersionText));
    return QString::fromStdString(text);
}

QString ProgramReleaseCaption() {
    return QString("Last Release ") + kReleaseDateText;
}

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    setObjectName("FormAbout");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint);
    setFixedSize(522, 282);
    QFont font("Tahoma");
    setFont(font);
    LabelVersion = new QLabel(ProgramVersionCaption(), this);
    LabelVersion->setObjectName("LabelVersion");
    QFont bold = font;
    bold.setBold(true);
    LabelVersion->setFont(bold);
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelRelease = new QLabel(ProgramReleaseCaption(), this);
    LabelRelease->setObjectName("LabelRelease");
    LabelRelease->setAlignment(Qt::AlignCenter);
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    SetComponentKind(TntSpeedButtonOK, "TTntSpeedButton");
    TntSpeedButtonOK->setText("OK");
    TntSpeedButtonOK->setFont(bold);
    TntSpeedButtonOK->setMinimumWidth(90);
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(LabelVersion);
    layout->addWidget(LabelRelease);
    layout->addStretch();
    layout->addWidget(TntSpeedButtonOK, 0, Qt::AlignHCenter);
    setWindowTitle(QString("About ") + GetProductEditionName());
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
}

TFormAbout::~TFormAbout() {
    // A dialog that was never registered here leaves the pointer to another one alone.
    if (openAbout == this) openAbout = nullptr;
}

bool ShowAboutDialog(QWidget* owner) {
    if (openAbout) return false;
    TFormAbout about(owner);
    // Must be set before exec, which returns only after the box has closed.
    openAbout = &about;
    about.exec();
    return true;
}

void CloseAboutDialog() {
    // Only ends the exec loop; the pointer is cleared later, when ShowAboutDialog returns and
    // destroys the box.
    if (openAbout) openAbout->reject();
}

TFormAbout* OpenAboutDialog() {
    return openAbout;
}
