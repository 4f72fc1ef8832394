/*
 * Lets the user type text and adjust its slant, width, spacing and size, previews it as strokes
 * and writes it to a file on OK. The settings live in ProgramVectorTextSettings() and are changed
 * in place, so Cancel does not bring the old ones back. Step buttons and the size box render at
 * once, while typing and resizing raise pendingRedraw_ and leave the rendering to Timer1. All
 * paths meet in Render, which lays the text out, optionally draws or writes it, and keeps the
 * result in layout_, from which UpdateButtons decides whether OK is available.
 */
#include "app/dialogs/TFormVectorText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/ProgramClock.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"

namespace {

// Counted in 16-bit units, in QString as in std::u16string, so a character outside the basic plane
// takes two.
constexpr int kMaxTextLength = 16384;
constexpr uint32_t kRedrawAfterStep = 125;  // 250 ms of the 2-ms program clock
// 250 ticks of 2 ms are 500 ms without a keystroke.
constexpr uint32_t kRedrawAfterTyping = 250;

// The preview: the form's colour, then the strokes in one pen.
class PaintBox : public QWidget {
public:
    PaintBox(TFormVectorText* form) : QWidget(form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        form_->PaintBox1Paint(painter);
    }

private:
    TFormVectorText* form_;
};

// Keeps the current point between calls so that successive LineTo calls form a connected stroke.
// It refers to the painter and must not outlive it.
class PainterCanvas : public VectorTextCanvas {
public:
    explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
    void MoveTo(int x, int y) override { at_ = QPoint(x, y); }
    void LineTo(int x, int y) override {
        painter_.drawLine(at_, QPoint(x, y));
        at_ = QPoint(x, y);
    }

private:
    QPainter& painter_;
    QPoint at_;
};

QToolButton* StepButton(QWidget* parent, const char* name, const char* caption, const char* hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    SetComponentKind(button, "TSpeedButton");
    return button;
}

// The signed difference keeps this right when the 32-bit counter wraps: now 5 and due 0xFFFFFFFB
// differ by 10, so the time has passed. It holds while the two are less than 2^31 ticks apart,
// about 49 days.
bool ElapsedSince(uint32_t now, uint32_t due) {
    return static_cast<int32_t>(now - due) >= 0;
}

}  // namespace

// The outcome is read while the form still exists, and the inner block destroys the form before
// LeaveModal runs.
bool ShowVectorTextDialog(QWidget* owner, const char* fileName, const VectorTextSettings* settings,
                          const char16_t* text) {
    EnterModal();
    bool accepted = false;
    {
        TFormVectorText form(owner, text, settings, fileName);
        form.exec();
        accepted = form.Accepted();
    }
    LeaveModal();
    return accepted;
}

TFormVectorText::TFormVectorText(QWidget* owner, const char16_t* text, const VectorTextSettings* settings,
                                 const char* fileName)
    : QDialog(owner) {
    setObjectName("FormVectorText");
    setWindowTitle("Vector Text");
    // Copies at most 259 characters and does not read beyond them, even if no terminator follows.
    if (fileName) fileName_.assign(fileName, strnlen(fileName, 259));
    // Given settings replace the shared ones at once, not on OK; null leaves the shared ones as
    // they are.
    if (settings) ProgramVectorTextSettings() = EvenVectorTextSettings(*settings);

    auto* layout = new QVBoxLayout(this);
    TntRichEditText = new QTextEdit(this);
    TntRichEditText->setObjectName("TntRichEditText");
    TntRichEditText->setAcceptRichText(false);
    TntRichEditText->setFixedHeight(90);
    SetComponentKind(TntRichEditText, "TTntRichEdit");
    layout->addWidget(TntRichEditText);

    auto* steps = new QHBoxLayout;
    struct Step {
        QToolButton** button;
        const char* name;
        const char* caption;
        const char* hint;
        void (TFormVectorText::*handler)();
    } const buttons[] = {
        {&SpeedButtonItalicPlus, "SpeedButtonItalicPlus", "/+", "Italic", &TFormVectorText::SpeedButtonItalicPlusClick},
        {&SpeedButtonItalicMinus, "SpeedButtonItalicMinus", "/-", "Italic",
         &TFormVectorText::SpeedButtonItalicMinusClick},
        {&SpeedButtonWidthMinus, "SpeedButtonWidthMinus", "W-", "Width", &TFormVectorText::SpeedButtonWidthMinusClick},
        {&SpeedButtonWidthPlus, "SpeedButtonWidthPlus", "W+", "Width", &TFormVectorText::SpeedButtonWidthPlusClick},
        {&SpeedButtonSpaceMinus, "SpeedButtonSpaceMinus", "S-", "Character spacing",
         &TFormVectorText::SpeedButtonSpaceMinusClick},
        {&SpeedButtonSpacePlus, "SpeedButtonSpacePlus", "S+", "Character spacing",
         &TFormVectorText::SpeedButtonSpacePlusClick},
        {&SpeedButtonLineSpaceMinus, "SpeedButtonLineSpaceMinus", "L-", "Line spacing",
         &TFormVectorText::SpeedButtonLineSpaceMinusClick},
        {&SpeedButtonLineSpacePlus, "SpeedButtonLineSpacePlus", "L+", "Line spacing",
         &TFormVectorText::SpeedButtonLineSpacePlusClick},
    };
    // The table order is the order of the buttons from left to right.
    for (const Step& step : buttons) {
        *step.button = StepButton(this, step.name, step.caption, step.hint);
        connect(*step.button, &QToolButton::clicked, this, step.handler);
        steps->addWidget(*step.button);
    }
    ComboBoxFontSize = new QComboBox(this);
    ComboBoxFontSize->setObjectName("ComboBoxFontSize");
    ComboBoxFontSize->setEditable(true);
    for (const char* size : {"0.5", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "8.0", "10.0", "12.0", "16.0", "20.0",
                             "24.0", "32.0", "48.0", "64.0", "96.0", "128.0"})
        ComboBoxFontSize->addItem(size);
    // Set before the signal is connected: the change handler renders, which needs LabelInfo and
    // PaintBox1, and those do not exist yet.
    ComboBoxFontSize->setEditText(QString::fromStdString(FormatNumber("%.1f", ProgramVectorTextSettings().fontSize)));
    SetComponentKind(ComboBoxFontSize, "TComboBox");
    connect(ComboBoxFontSize, &QComboBox::currentTextChanged, this, &TFormVectorText::ComboBoxFontSizeChange);
    steps->addWidget(ComboBoxFontSize);
    steps->addStretch();
    layout->addLayout(steps);

    PaintBox1 = new PaintBox(this);
    PaintBox1->setObjectName("PaintBox1");
    PaintBox1->setMinimumSize(480, 160);
    layout->addWidget(PaintBox1, 1);

    auto* bottom = new QHBoxLayout;
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName("LabelInfo");
    SetComponentKind(LabelInfo, "TLabel");
    bottom->addWidget(LabelInfo, 1);
    TntSpeedButtonOK = StepButton(this, "TntSpeedButtonOK", "OK", "");
    TntSpeedButtonCancel = StepButton(this, "TntSpeedButtonCancel", "Cancel", "");
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, &TFormVectorText::TntSpeedButtonOKClick);
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, &TFormVectorText::TntSpeedButtonCancelClick);
    bottom->addWidget(TntSpeedButtonOK);
    bottom->addWidget(TntSpeedButtonCancel);
    layout->addLayout(bottom);

    // Also done before its signal is connected, so loading the text does not count as typing.
    if (text) {
        std::u16string stored(text);
        if (stored.size() > kMaxTextLength) stored.resize(kMaxTextLength);
        TntRichEditText->setPlainText(QString::fromStdU16String(VectorTextToTyped(stored)));
    }
    connect(TntRichEditText, &QTextEdit::textChanged, this, &TFormVectorText::TntRichEditTextChange);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Timer1 merely polls, so a redraw comes up to about 100 ms after it falls due.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormVectorText::Timer1Timer);
    Timer1->start();
    ApplyFormLook(this);
    resize(640, 400);
    ++pendingRedraw_;
    UpdateButtons();
}

// Reverses the VectorTextToTyped conversion with which the constructor filled the editor, so the
// renderer gets the stored form of the text.
std::u16string TFormVectorText::EditorText() const {
    return VectorTextFromTyped(TntRichEditText->toPlainText().toStdU16String());
}

// The one place where the text is laid out. A painter adds the drawing and write adds the file;
// with neither it just measures. Returns the renderer's result, or false for empty text.
bool TFormVectorText::Render(bool write, QPainter* painter) {
    // Cleared first, so a text that is empty or cannot be laid out is not tried again at each
    // timer tick.
    pendingRedraw_ = 0;
    const std::u16string text = EditorText();
    const VectorTextSettings& settings = ProgramVectorTextSettings();
    // Filled before the test for empty text, so deleting all the text also clears the preview.
    if (painter) painter->fillRect(PaintBox1->rect(), palette().window());
    if (text.empty()) return false;
    std::unique_ptr<PainterCanvas> canvas;
    if (painter) {
        const double scale = VectorTextScale(settings.fontSize);
        // Rounds the insulation width to whole pixels at the preview's scale: 8 mil at a scale of
        // 10 gives 8 * 8.2 / 10 + 0.5 = 7.06, so 7. The pen is kept at 1 or more, so thin strokes
        // stay visible.
        const int width = static_cast<int>(std::floor(JobInsulationWidth().Mil() * 8.2 / scale + 0.5));
        painter->setPen(QPen(Qt::black, std::max(width, 1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        canvas = std::make_unique<PainterCanvas>(*painter);
    }
    const bool done = RenderVectorText(text, settings, canvas.get(), write ? fileName_.c_str() : nullptr, &layout_);
    laidOut_ = layout_.laidOut;
    // The sizes are in inches and are shown again in millimetres: a width of 2 reads 2.000 and
    // 50.80.
    LabelInfo->setText(QString::fromStdString(
        FormatNumber("Size: %.3f", layout_.widthIn) + FormatNumber(" x %.3f \"", layout_.heightIn) +
        FormatNumber(" (%.2f", layout_.widthIn * 25.4) + FormatNumber(" x %.2f mm)", layout_.heightIn * 25.4)));
    UpdateButtons();
    nextRedraw_ = GetTicks2ms() + kRedrawAfterStep;
    return done;
}

// Renders without a painter for the sizes and the file, then requests a repaint; the preview is
// drawn later, when paintEvent calls Render again.
bool TFormVectorText::RenderText(bool write) {
    const bool done = Render(write, nullptr);
    PaintBox1->update();
    return done;
}

void TFormVectorText::PaintBox1Paint(QPainter& painter) {
    Render(false, &painter);
}

// The limits repeat the conditions in the click handlers below; change the two together, or a
// button stays enabled without effect.
void TFormVectorText::UpdateButtons() {
    const VectorTextSettings& s = ProgramVectorTextSettings();
    SpeedButtonItalicPlus->setEnabled(s.italic >= -79);
    SpeedButtonItalicMinus->setEnabled(s.italic < 80);
    SpeedButtonWidthMinus->setEnabled(s.width > 40);
    SpeedButtonWidthPlus->setEnabled(s.width < 200);
    SpeedButtonSpaceMinus->setEnabled(s.spacing >= -29);
    SpeedButtonSpacePlus->setEnabled(s.spacing < 60);
    SpeedButtonLineSpaceMinus->setEnabled(s.lineSpacing >= -29);
    SpeedButtonLineSpacePlus->setEnabled(s.lineSpacing < 50);
    const MainSettings& main = ProgramMainSettings();
    // One extent may be zero, as with a single straight stroke, but not both. The text has to be
    // strictly smaller than the desk in both directions.
    TntSpeedButtonOK->setEnabled(laidOut_ && (layout_.widthIn > 0 || layout_.heightIn > 0) &&
                                 layout_.widthIn < main.deskWidthIn && layout_.heightIn < main.deskHeightIn);
}

// Renders at once instead of waiting for Timer1; Render sets the pending count back to 0.
void TFormVectorText::StepChanged() {
    ++pendingRedraw_;
    // Needed as well as the call inside Render, which returns before reaching it when the text is
    // empty.
    UpdateButtons();
    RenderText(false);
}

// Plus lowers the stored value and minus raises it, so the two limits look swapped. From -78 one
// more step gives -80, where the button is disabled.
void TFormVectorText::SpeedButtonItalicPlusClick() {
    if (ProgramVectorTextSettings().italic >= -79) ProgramVectorTextSettings().italic -= 2;
    StepChanged();
}
void TFormVectorText::SpeedButtonItalicMinusClick() {
    if (ProgramVectorTextSettings().italic < 80) ProgramVectorTextSettings().italic += 2;
    StepChanged();
}
void TFormVectorText::SpeedButtonWidthMinusClick() {
    if (ProgramVectorTextSettings().width > 40) ProgramVectorTextSettings().width -= 2;
    StepChanged();
}
void TFormVectorText::SpeedButtonWidthPlusClick() {
    if (ProgramVectorTextSettings().width < 200) ProgramVectorTextSettings().width += 2;
    StepChanged();
}
// Spacing moves by 1, unlike the other step buttons, which move by 2: -29 still allows a step to
// -30, and there it stops.
void TFormVectorText::SpeedButtonSpaceMinusClick() {
    if (ProgramVectorTextSettings().spacing >= -29) ProgramVectorTextSettings().spacing -= 1;
    StepChanged();
}
void TFormVectorText::SpeedButtonSpacePlusClick() {
    if (ProgramVectorTextSettings().spacing < 60) ProgramVectorTextSettings().spacing += 1;
    StepChanged();
}
void TFormVectorText::SpeedButtonLineSpaceMinusClick() {
    if (ProgramVectorTextSettings().lineSpacing >= -29) ProgramVectorTextSettings().lineSpacing -= 2;
    StepChanged();
}
void TFormVectorText::SpeedButtonLineSpacePlusClick() {
    if (ProgramVectorTextSettings().lineSpacing < 50) ProgramVectorTextSettings().lineSpacing += 2;
    StepChanged();
}

// Runs on each change of the text, so typing 12 renders for 1 and then for 12. The clamped size
// goes into the settings and is not written back to the box, which would disturb the typing.
void TFormVectorText::ComboBoxFontSizeChange() {
    ProgramVectorTextSettings().fontSize =
        ClampedFontSize(ReadLeadingNumber(ComboBoxFontSize->currentText().toStdString()));
    StepChanged();
}

void TFormVectorText::TntRichEditTextChange() {
    const QString text = TntRichEditText->toPlainText();
    if (text.size() > kMaxTextLength) {
        // The nested call sees a text of exactly the allowed length and schedules the redraw, so
        // this one can return.
        TntRichEditText->setPlainText(text.left(kMaxTextLength));  // signals this handler again
        return;
    }
    ++pendingRedraw_;
    // Each change moves the due time on, so the rendering waits for a pause in the typing.
    nextRedraw_ = GetTicks2ms() + kRedrawAfterTyping;
}

void TFormVectorText::Timer1Timer() {
    if (pendingRedraw_ > 0 && ElapsedSince(GetTicks2ms(), nextRedraw_)) RenderText(false);
}

// Leaves nextRedraw_ alone; a repaint caused by the resize renders anyway and clears the pending
// count.
void TFormVectorText::FormResize() {
    ++pendingRedraw_;
    UpdateButtons();
}

void TFormVectorText::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

// Renders once more, this time into the file. If that fails the dialog closes as rejected, and the
// caller gets false from ShowVectorTextDialog.
void TFormVectorText::TntSpeedButtonOKClick() {
    accepted_ = RenderText(true);
    accepted_ ? accept() : reject();
}

void TFormVectorText::TntSpeedButtonCancelClick() {
    accepted_ = false;
    reject();
}
