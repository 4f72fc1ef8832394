/*
 * Shows a modal, topmost warning that names the product and the configured COM port. The
 * constructor builds, translates and styles the form, then fills in the message, registers the
 * form as the open one and beeps. Open gives other code access to that form while it exists, and
 * the destructor withdraws it.
 */
#include "app/dialogs/TFormMachinePortMsg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProductTexts.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/MachineDialogContext.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/FormLook.h"

namespace {

constexpr unsigned kWarningBeep = 48;

// Holds the form without owning it; QPointer turns null by itself if the object is destroyed.
QPointer<TFormMachinePortMsg>& OpenForm() {
    static QPointer<TFormMachinePortMsg> form;
    return form;
}

// The two pictures: the machine and its cable with a cross over the plug.
QLabel* Picture(QWidget* parent, const char* name, bool plug) {
    QPixmap picture(64, 64);
    // A new QPixmap has undefined contents, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, 2));
    if (plug) {
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(14, 20, 36, 24);
        // Drawn after the plug so that the cross lies on top of it.
        p.setPen(QPen(Qt::red, 4));
        p.drawLine(8, 8, 56, 56);
        p.drawLine(56, 8, 8, 56);
    } else {
        p.setBrush(QColor(0xE0, 0xE0, 0xE0));
        p.drawRect(6, 10, 52, 40);
        p.drawRect(24, 50, 16, 8);
    }
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(picture);
    return label;
}

}  // namespace

uint8_t ShowMachinePortMessage(QWidget* owner, uint8_t* result) {
    EnterModal();
    uint8_t value;
    {
        TFormMachinePortMsg form(owner);
        form.exec();
        // Read before the block ends, because the form lives on this stack and is destroyed ahead
        // of LeaveModal.
        value = form.ResultByte();
    }
    LeaveModal();
    // Callers that need just the return value may pass null.
    if (result) *result = value;
    return value;
}

TFormMachinePortMsg* TFormMachinePortMsg::Open() {
    return OpenForm().data();
}

TFormMachinePortMsg::TFormMachinePortMsg(QWidget* owner) : QDialog(owner) {
    setObjectName("FormMachinePortMsg");
    setWindowTitle("Warning !");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* pictures = new QHBoxLayout();
    layout->addLayout(pictures);
    pictures->addWidget(Picture(this, "Image1", false));
    pictures->addWidget(Picture(this, "Image2", true));
    TntLabel1 = new QLabel(this);
    TntLabel1->setObjectName("TntLabel1");
    TntLabel1->setAlignment(Qt::AlignCenter);
    TntLabel1->setStyleSheet("QLabel { font-weight: bold; }");
    SetComponentKind(TntLabel1, "TTntLabel");
    layout->addWidget(TntLabel1);
    auto* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonOK->setText("OK");
    TntSpeedButtonAutoDetect = new QToolButton(this);
    TntSpeedButtonAutoDetect->setObjectName("TntSpeedButtonAutoDetect");
    TntSpeedButtonAutoDetect->setText("Auto Detect");
    for (QToolButton* button : {TntSpeedButtonOK, TntSpeedButtonAutoDetect}) {
        button->setMinimumSize(100, 30);
        SetComponentKind(button, "TTntSpeedButton");
        buttons->addWidget(button);
    }
    // Closing a QDialog rejects it, which ends exec in ShowMachinePortMessage.
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { close(); });

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    OpenForm() = this;
    const int port = MachineDialogLayer().Settings().comPort;
    // Set after the translation pass, since the text is composed at run time from the product name
    // and the port in the settings.
    TntLabel1->setText(QString("%1 not found on COM%2!").arg(QString::fromUtf8(GetProductName())).arg(port));
    setWindowTitle("Mivra -> Error !");
    result_ = 0;
    LoggedBeep(kWarningBeep);
}

TFormMachinePortMsg::~TFormMachinePortMsg() {
    // Withdraws the entry only if it is still this form; a form opened later has replaced it and
    // must stay registered.
    if (OpenForm() == this) OpenForm() = nullptr;
}
