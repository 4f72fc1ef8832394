/*
 * Shows a modal message box for the machine and returns the operator's answer as a result code.
 * The style word selects a button set and an icon, while the options word turns on voice, the
 * timer, a fixture picture and the limit check. The constructor settles what is visible, then
 * LayOut sizes the box around it. Clicks and keys end in Finish, which stores the result before
 * done closes the dialog. ShowMachineMessageBox reads that result and carries out an emergency
 * stop only after the box has ended.
 */
#include "app/dialogs/TFormMsgBoxNC.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/Speech.h"
#include "app/core/TimerResolution.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/MachineDialogContext.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/writers/DisplayValues.h"

namespace {

constexpr int kMessageLeft = 64, kMessageTop = 16;
constexpr int kMinMessageWidth = 220, kMinMessageHeight = 40;
constexpr int kBottomHeight = 48, kRightWidth = 140, kButtonGap = 8;
// Counted in UTF-16 units. The cut text is also what is spoken, since the voice code reads
// message_.
constexpr size_t kMessageLimit = 2047;
// These are single bits, combined freely in one options word.
constexpr uint32_t kOptionLimitConfirm = 1, kOptionVoice = 128, kOptionTimer = 256;
constexpr uint32_t kOptionRemoveFixture = 1024, kOptionInsertFixture = 2048;
constexpr int kLedSize = 14;

// Counts boxes that are fully constructed and not yet closed. Each box adds one at the end of its
// constructor and takes it back once, in done or, failing that, in the destructor.
int OpenBoxes = 0;

QStyle::StandardPixmap PixmapOf(MsgBoxIcon icon) {
    switch (icon) {
        case MsgBoxIcon::kError:
            return QStyle::SP_MessageBoxCritical;
        case MsgBoxIcon::kQuestion:
            return QStyle::SP_MessageBoxQuestion;
        case MsgBoxIcon::kWarning:
            return QStyle::SP_MessageBoxWarning;
        case MsgBoxIcon::kInformation:
            return QStyle::SP_MessageBoxInformation;
    }
    // Reached only for a value outside the enumerators.
    return QStyle::SP_MessageBoxInformation;
}

// The button (1..3 of the bottom row, 0 none) each key presses.
struct KeyPresses {
    int yes, no, cancel, ok, enter, escape;
};

// The columns follow the field order of KeyPresses. For kYesNoCancel, {1, 2, 3, 0, 1, 3} means Y
// presses button 1, N button 2, C button 3, O nothing, Enter button 1 and Escape button 3. The
// numbers must match the order in which the constructor assigns the buttons.
KeyPresses KeyPressesOf(MsgBoxButtons buttons) {
    switch (buttons) {
        case MsgBoxButtons::kOk:
            return {0, 0, 0, 1, 1, 1};
        case MsgBoxButtons::kOkCancel:
            return {0, 0, 2, 1, 1, 2};
        case MsgBoxButtons::kYesNoCancel:
            return {1, 2, 3, 0, 1, 3};
        case MsgBoxButtons::kYesNo:
            return {1, 2, 0, 0, 1, 2};
        case MsgBoxButtons::kOkSkip:
            return {0, 0, 0, 1, 1, 2};
    }
    return {};
}

// The fixture pictures: a plate with the fixture and an arrow out of it
// (remove) or into it (insert).
QPixmap FixturePicture(bool insert) {
    QPixmap picture(220, 90);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(10, 50, 200, 25);
    p.setBrush(QColor(0xF0, 0xE0, 0x90));
    p.drawRect(70, insert ? 10 : 38, 80, 12);
    p.setPen(QPen(insert ? Qt::darkGreen : Qt::red, 3));
    // Y grows downwards, so inserting draws the line from 8 to 34 and removing draws it from 34 to
    // 8. The head strokes start 6 pixels back from the tip, at 28 or at 14.
    const int from = insert ? 8 : 34, to = insert ? 34 : 8;
    p.drawLine(180, from, 180, to);
    p.drawLine(180, to, 174, to + (insert ? -6 : 6));
    p.drawLine(180, to, 186, to + (insert ? -6 : 6));
    p.setPen(Qt::black);
    p.drawText(QRect(10, 76, 200, 14), Qt::AlignCenter, insert ? "INS_PLFIX" : "REM_PLFIX");
    return picture;
}

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setMinimumSize(88, 30);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

}  // namespace

// Only the low four bits choose the button set. A value that matches no set gives nothing, and the
// constructor then adds none of the set's buttons.
std::optional<MsgBoxButtons> ButtonsOfStyle(uint32_t style) {
    const uint32_t bits = style & 0xF;
    for (MsgBoxButtons buttons : {MsgBoxButtons::kOk, MsgBoxButtons::kOkCancel, MsgBoxButtons::kYesNoCancel,
                                  MsgBoxButtons::kYesNo, MsgBoxButtons::kOkSkip})
        if (static_cast<uint32_t>(buttons) == bits) return buttons;
    return std::nullopt;
}

// All bits above the low four must equal one icon value exactly. Any additional bit there gives no
// icon, and the constructor then makes no icon beep either.
std::optional<MsgBoxIcon> IconOfStyle(uint32_t style) {
    const uint32_t bits = style & ~0xFu;
    for (MsgBoxIcon icon : {MsgBoxIcon::kError, MsgBoxIcon::kQuestion, MsgBoxIcon::kWarning, MsgBoxIcon::kInformation})
        if (static_cast<uint32_t>(icon) == bits) return icon;
    return std::nullopt;
}

int32_t ShowMachineMessageBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, int,
                              uint32_t options, uint32_t style) {
    EnterModal();
    // Cancel is the answer unless the box ends normally with another one; an exception also gives
    // Cancel, after a beep.
    int32_t result = kMsgBoxCancel;
    try {
        TFormMsgBoxNC box(owner, text, caption, options, style);
        // The box is registered only while it runs, and the pointer is cleared before the local
        // object goes out of scope.
        SetOpenMachineMessageBox(&box);
        box.raise();
        box.exec();
        result = box.Result();
        SetOpenMachineMessageBox(nullptr);
        // The stop is issued here, after exec has returned and the box is unregistered, not in the
        // button's handler. Code that ran the form by itself would have to act on this result.
        if (result == kMsgBoxEmergencyStop) MachineDialogLayer().DoEmStop(true);
    } catch (...) {
        SetOpenMachineMessageBox(nullptr);
        LoggedBeep(0);
        result = kMsgBoxCancel;
    }
    // Both the normal path and the catch path arrive here, which keeps EnterModal and LeaveModal
    // paired.
    LeaveModal();
    return result;
}

int TFormMsgBoxNC::OpenCount() {
    return OpenBoxes;
}

// The order matters: widgets are created and named first, then the form is translated and styled,
// then the message, caption and button texts for this box are set. Visibility is decided before
// LayOut, which measures only what will be shown. The timer, limit check and speech start after
// that.
TFormMsgBoxNC::TFormMsgBoxNC(QWidget* owner, const std::u16string& text, const std::u16string& caption,
                             uint32_t options, uint32_t style)
    : QDialog(owner), style_(style), options_(options) {
    setObjectName("FormMsgBoxNC");
    setWindowTitle("Mivra");
    ImagePlasticFixture = new QLabel(this);
    ImagePlasticFixture->setObjectName("ImagePlasticFixture");
    ImagePlasticFixture->hide();
    TextMsg = new QLabel(this);
    TextMsg->setObjectName("TextMsg");
    SetComponentKind(TextMsg, "TTntLabel");
    ImageIcon = new QLabel(this);
    ImageIcon->setObjectName("ImageIcon");
    TntPanelB = new QWidget(this);
    TntPanelB->setObjectName("TntPanelB");
    TntSpeedButton1 = MakeButton(TntPanelB, "TntSpeedButton1", "Yes");
    TntSpeedButton2 = MakeButton(TntPanelB, "TntSpeedButton2", "No");
    TntSpeedButton3 = MakeButton(TntPanelB, "TntSpeedButton3", "Cancel");
    TntSpeedButton4 = MakeButton(TntPanelB, "TntSpeedButton4", "Skip");
    PaintBoxLED = new QWidget(TntPanelB);
    PaintBoxLED->setObjectName("PaintBoxLED");
    PaintBoxLED->setFixedSize(2 * kLedSize + 1, kLedSize + 4);
    // The lamps are painted through this form's eventFilter, so a plain QWidget is enough and
    // needs no subclass.
    PaintBoxLED->installEventFilter(this);
    TntSpeedButtonVoice = MakeButton(TntPanelB, "TntSpeedButtonVoice", "Voice");
    TntSpeedButtonVoice->setMinimumSize(30, 30);
    TntSpeedButtonVoice->setCheckable(true);
    TntSpeedButtonVoice->setToolTip("Voice on/off");
    TntPanelR = new QWidget(this);
    TntPanelR->setObjectName("TntPanelR");
    TntSpeedButtonEmStop = MakeButton(TntPanelR, "TntSpeedButtonEmStop", "Emergency Stop");
    TntSpeedButtonEmStop->setMinimumSize(kRightWidth - 16, 60);
    TntSpeedButtonEmStop->setStyleSheet("QToolButton { color: white; background: #C00000; font-weight: bold; }");
    TntSpeedButtonGetToolATC = MakeButton(TntPanelR, "TntSpeedButtonGetToolATC", "Get Tool ");
    TntSpeedButtonGetToolATC->setMinimumSize(kRightWidth - 16, 30);
    auto* menu = new QMenu(TntSpeedButtonGetToolATC);
    menu->setObjectName("TntPopupMenuGetToolATC");
    for (int holder = 1; holder <= 26; ++holder)
        menu->addAction(QString("TH%1").arg(holder))->setObjectName(QString("GetTH%1").arg(holder));
    TntSpeedButtonToolLife = MakeButton(TntPanelR, "TntSpeedButtonToolLife", "Tool Life ...");
    TntSpeedButtonToolLife->setMinimumSize(kRightWidth - 16, 30);
    auto* right = new QVBoxLayout(TntPanelR);
    right->addWidget(TntSpeedButtonEmStop);
    right->addWidget(TntSpeedButtonGetToolATC);
    right->addWidget(TntSpeedButtonToolLife);
    right->addStretch();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    message_ = text.substr(0, std::min(text.size(), kMessageLimit));
    TextMsg->setText(QString::fromStdU16String(message_));
    setWindowTitle(QString::fromStdU16String(caption));
    // All four buttons start hidden and share one kind of handler. It reads the "result" property
    // at the moment of the click, so it can be connected before AddButton sets that property.
    for (QToolButton* button : {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3, TntSpeedButton4}) {
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, button] { Finish(button->property("result").toInt()); });
    }

    if (const std::optional<MsgBoxButtons> buttons = ButtonsOfStyle(style_)) {
        switch (*buttons) {
            case MsgBoxButtons::kOk:
                AddButton(TntSpeedButton1, "OK", kMsgBoxOk);
                break;
            case MsgBoxButtons::kOkCancel:
                AddButton(TntSpeedButton1, "OK", kMsgBoxOk);
                AddButton(TntSpeedButton2, "Cancel", kMsgBoxCancel);
                break;
            case MsgBoxButtons::kYesNoCancel:
                AddButton(TntSpeedButton1, "Yes", kMsgBoxYes);
                AddButton(TntSpeedButton2, "No", kMsgBoxNo);
                AddButton(TntSpeedButton3, "Cancel", kMsgBoxCancel);
                break;
            case MsgBoxButtons::kYesNo:
                AddButton(TntSpeedButton1, "Yes", kMsgBoxYes);
                AddButton(TntSpeedButton2, "No", kMsgBoxNo);
                break;
            case MsgBoxButtons::kOkSkip:
                AddButton(TntSpeedButton1, "OK", kMsgBoxOk);
                // Skip returns the same code as No, so a caller using this set must read kMsgBoxNo
                // as Skip.
                AddButton(TntSpeedButton2, "Skip", kMsgBoxNo);
                break;
        }
    }
    // This button is added beside whichever set was chosen, and the same constant serves as style
    // bit and result. A speed of 12000 gives "Skip (12000RPM)"; a speed that is not finite is
    // shown as 0. It has no key, because ButtonForKey covers only the first three buttons.
    if (style_ & kMsgBoxSkipRpm) {
        double rpm = MachineDialogs().toolChangeSpindleRpm;
        if (!std::isfinite(rpm)) rpm = 0;
        AddButton(TntSpeedButton4, QString::fromStdString(FormatNumber("Skip (%.0fRPM)", rpm)), kMsgBoxSkipRpm);
    }
    // Decided once, when the box is built, and needed before LayOut, which widens the box if this
    // panel is to be shown.
    TntPanelR->setVisible(!MachineDialogLayer().CNCMachineIsEmStop() && MachineDialogFlags().cncMode.load());
    connect(TntSpeedButtonEmStop, &QToolButton::clicked, this, [this] { TntSpeedButtonEmStopClick(); });
    connect(TntSpeedButtonGetToolATC, &QToolButton::clicked, this, [this, menu] {
        menu->popup(TntSpeedButtonGetToolATC->mapToGlobal(QPoint(0, TntSpeedButtonGetToolATC->height())));
    });

    // This answer stands when the window is closed without passing through Finish, for example
    // from its title bar.
    result_ = kMsgBoxCancel;
    const std::optional<MsgBoxIcon> icon = IconOfStyle(style_);
    if (icon) {
        ImageIcon->setPixmap(QWidget::style()->standardIcon(PixmapOf(*icon)).pixmap(32, 32));
        LoggedBeep(static_cast<uint32_t>(*icon));
    }
    ImageIcon->setVisible(icon.has_value());

    if (options_ & (kOptionRemoveFixture | kOptionInsertFixture)) {
        // If both fixture bits are set, the remove picture wins.
        ImagePlasticFixture->setPixmap(FixturePicture((options_ & kOptionRemoveFixture) == 0));
        ImagePlasticFixture->show();
    }
    LayOut();
    // The limit check does not start the timer by itself. A caller that wants button 1 to become
    // enabled while the box is open must also set an option listed here.
    if (options_ & (kOptionTimer | kOptionRemoveFixture | kOptionInsertFixture)) {
        connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
        Timer1->start();
    }
    if (options_ & kOptionLimitConfirm) {
        // The flag is remembered before the first check, so its value at opening does not count as
        // a change and button 1 starts disabled.
        rememberedLimit_ = MachineDialogLayer().LimitFlag();
        limitChanges_ = 0;
        // No change seen yet: the first tick's rule holds from the start.
        Timer1Timer();
    }
    connect(TntSpeedButtonVoice, &QToolButton::clicked, this, [this] { TntSpeedButtonVoiceClick(); });
    if (options_ & kOptionVoice) {
        // The button is checked only if voice was left on and speech really started. setChecked
        // does not emit clicked, so the click handler does not speak the message a second time.
        if (MachineDialogs().voiceOn && SpeakText(message_, false)) TntSpeedButtonVoice->setChecked(true);
        TntSpeedButtonVoice->setVisible(IsSpeechAvailable());
    } else {
        TntSpeedButtonVoice->setChecked(false);
        TntSpeedButtonVoice->hide();
    }
    // Counted last, because a constructor that throws gets no destructor call to take the count
    // back.
    ++OpenBoxes;
}

// Covers a box destroyed without passing through done; closed_ prevents a second decrement.
TFormMsgBoxNC::~TFormMsgBoxNC() {
    if (!closed_ && OpenBoxes > 0) --OpenBoxes;
}

// The result travels with the button as a property, read by both the click handler and
// keyPressEvent.
void TFormMsgBoxNC::AddButton(QToolButton* button, const QString& caption, int32_t result) {
    button->setText(caption);
    button->setProperty("result", result);
    button->show();
}

// The result must be stored before done ends exec. The QDialog code is Rejected for every answer,
// so callers have to use Result() instead.
void TFormMsgBoxNC::Finish(int32_t result) {
    result_ = result;
    done(QDialog::Rejected);
}

// Works from the message outwards. With a 300 pixel message of minimum height, one 88 pixel button
// and no right panel or picture, the bottom panel is max(300 + 64 + 4, 86 + 96) = 368 wide and
// sits at y 56, and the box is 108 high. The button lands at x 140, centred.
void TFormMsgBoxNC::LayOut() {
    // The visible buttons, which the bottom panel must hold beside the
    // lamps and the voice button.
    std::vector<QToolButton*> row;
    // isHidden reports an explicit hide. isVisible would be false for every button here, since the
    // dialog itself is not shown yet.
    for (QToolButton* b : {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3, TntSpeedButton4})
        if (!b->isHidden()) row.push_back(b);
    int rowWidth = 0;
    // Each button brings one gap, so the total has a trailing gap that the centring below adds
    // back.
    for (QToolButton* b : row) rowWidth += b->sizeHint().expandedTo(b->minimumSize()).width() + kButtonGap;
    const int lampsRight = 6 + PaintBoxLED->width() + kButtonGap;

    const QScreen* screen = QApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    // With wrapping off, the size hint gives the unwrapped width. Wrapping is then turned on to
    // find the height at the clamped width.
    TextMsg->setWordWrap(false);
    int width =
        std::clamp(TextMsg->sizeHint().width(), kMinMessageWidth, std::max(kMinMessageWidth, screenWidth * 3 / 4));
    TextMsg->setWordWrap(true);
    const int height = std::max(TextMsg->heightForWidth(width), kMinMessageHeight);
    int top = kMessageTop;
    // isVisibleTo asks whether the widget would show once the dialog does, which is the question
    // before the first show.
    if (ImagePlasticFixture->isVisibleTo(this)) {
        const QSize picture = ImagePlasticFixture->pixmap().size();
        ImagePlasticFixture->setGeometry(kMessageLeft, top, picture.width(), picture.height());
        top += picture.height() + 8;
        width = std::max(width, picture.width());
    }
    TextMsg->setGeometry(kMessageLeft, top, width, height);
    ImageIcon->setGeometry(16, top, 32, 32);
    const bool right = TntPanelR->isVisibleTo(this);
    int clientHeight = std::max(height, right ? TntPanelR->sizeHint().height() : 0) + top;
    // The lamps' space is reserved on both sides, so a centred row also stays clear of the voice
    // button at the right edge.
    const int bottomWidth = std::max(width + kMessageLeft + 4, 2 * lampsRight + rowWidth);
    const int clientWidth = bottomWidth + (right ? kRightWidth : 0);
    TntPanelB->setGeometry(0, clientHeight, bottomWidth, kBottomHeight);
    if (right) TntPanelR->setGeometry(bottomWidth, 0, kRightWidth, clientHeight + kBottomHeight);
    clientHeight += kBottomHeight + 4;
    setFixedSize(clientWidth, clientHeight);

    // One centred row, never over the lamps.
    int x = std::max((bottomWidth - rowWidth + kButtonGap) / 2, lampsRight);
    for (QToolButton* b : row) {
        const QSize size = b->sizeHint().expandedTo(b->minimumSize());
        b->setGeometry(x, (kBottomHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + kButtonGap;
    }
    PaintBoxLED->move(6, (kBottomHeight - PaintBoxLED->height()) / 2);
    TntSpeedButtonVoice->setGeometry(TntPanelB->width() - 38, (kBottomHeight - 30) / 2, 30, 30);
}

// Enables button 1 only after the limit flag has changed at least once since opening, is back at
// 0, and the machine is neither busy nor in emergency stop. Opened at 0, readings of 0, 1, 0 give
// disabled, disabled, enabled. A change that comes and goes between two ticks is not noticed.
void TFormMsgBoxNC::Timer1Timer() {
    // The fixture and plain timer options also run the timer, and their ticks must leave button 1
    // alone.
    if (!(options_ & kOptionLimitConfirm)) return;
    MachineCommandLayer& layer = MachineDialogLayer();
    const bool ok = layer.BusyCount() == 0 && !layer.CNCMachineIsEmStop();
    const int32_t limit = layer.LimitFlag();
    if (limit != rememberedLimit_) ++limitChanges_;
    rememberedLimit_ = limit;
    TntSpeedButton1->setEnabled(ok && limitChanges_ > 0 && limit == 0);
}

void TFormMsgBoxNC::TntSpeedButtonEmStopClick() {
    Finish(kMsgBoxEmergencyStop);
}

void TFormMsgBoxNC::TntSpeedButtonVoiceClick() {
    // clicked arrives after the button has toggled, so isChecked is already the new state.
    if (!TntSpeedButtonVoice->isChecked()) {
        StopSpeaking();
    } else if (options_ & kOptionVoice) {
        // If speech does not start, the button springs back to unchecked.
        TntSpeedButtonVoice->setChecked(SpeakText(message_, false));
    }
}

// Translates a key into a button of the current set, or null when the key has no meaning there. It
// does not look at whether the button is enabled; that is left to the caller.
QToolButton* TFormMsgBoxNC::ButtonForKey(int key) const {
    const std::optional<MsgBoxButtons> buttons = ButtonsOfStyle(style_);
    if (!buttons) return nullptr;
    const KeyPresses presses = KeyPressesOf(*buttons);
    int pressed = 0;
    switch (key) {
        case Qt::Key_Y:
            pressed = presses.yes;
            break;
        case Qt::Key_N:
            pressed = presses.no;
            break;
        case Qt::Key_C:
            pressed = presses.cancel;
            break;
        case Qt::Key_O:
            pressed = presses.ok;
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pressed = presses.enter;
            break;
        case Qt::Key_Escape:
            pressed = presses.escape;
            break;
        default:
            break;
    }
    // Slot 0 is null, so an unmapped key needs no separate test.
    QToolButton* const row[] = {nullptr, TntSpeedButton1, TntSpeedButton2, TntSpeedButton3};
    return row[pressed];
}

void TFormMsgBoxNC::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    QToolButton* button = ButtonForKey(key);
    // Escape is answered here, not by QDialog, whose own handling would leave the result at
    // Cancel. With a Yes/No set it therefore returns kMsgBoxNo, and with no known set it returns
    // kMsgBoxCancel.
    if (key == Qt::Key_Escape) {
        event->accept();
        Finish(button ? button->property("result").toInt() : kMsgBoxCancel);
        return;
    }
    // A disabled button ignores its keys too, so Enter cannot confirm while the limit check holds
    // button 1 back.
    if (button && button->isEnabled()) {
        event->accept();
        Finish(button->property("result").toInt());
        return;
    }
    event->ignore();
}

void TFormMsgBoxNC::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Raising, activating and alerting happen once; a later show of the same box does not take the
    // focus again.
    if (!firstShow_) return;
    firstShow_ = false;
    raise();
    activateWindow();
    QApplication::alert(this);
}

// Finish and closing the window both come through here. closed_ makes the cleanup run once even if
// done is called again, while the base call is made each time.
void TFormMsgBoxNC::done(int result) {
    if (!closed_) {
        closed_ = true;
        if (OpenBoxes > 0) --OpenBoxes;
        Timer1->stop();
        if (options_ & kOptionVoice) {
            StopSpeaking();
            // The button's last state is kept for the next box with the voice option, whose
            // constructor reads voiceOn.
            MachineDialogs().voiceOn = TntSpeedButtonVoice->isChecked();
            ApplyAndLogTimerResolution();
        }
    }
    QDialog::done(result);
}

bool TFormMsgBoxNC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PaintBoxLED && event->type() == QEvent::Paint) {
        PaintBoxLEDPaint(PaintBoxLED);
        // Returning true stops the event, so the widget's own paint handling does not run
        // afterwards.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Must run inside the widget's paint event, as eventFilter arranges, because QPainter may draw on
// a widget only then.
void TFormMsgBoxNC::PaintBoxLEDPaint(QWidget* box) {
    QPainter p(box);
    p.fillRect(box->rect(), palette().color(QPalette::Button));
    const QColor off(0x40, 0x40, 0x40), first(0x20, 0xE0, 0x20), second(0xE0, 0x20, 0x20);
    const int y = (box->height() - kLedSize) / 2;
    p.setPen(Qt::black);
    p.setBrush(ledOn_[0] ? first : off);
    p.drawEllipse(0, y, kLedSize - 1, kLedSize - 1);
    p.setBrush(ledOn_[1] ? second : off);
    // The second lamp starts at x 15, one pixel after the first lamp's 14, which fills the fixed
    // width of 29.
    p.drawEllipse(kLedSize + 1, y, kLedSize - 1, kLedSize - 1);
}
