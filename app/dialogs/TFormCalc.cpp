/*
 * Runs a calculator in a text memo: Return evaluates the line with the caret and inserts the
 * answer below it. One dialog is kept for the program's run; closing it only hides it, and its
 * text is written to the history file when it is destroyed and read back when it is next created.
 * The angle unit is shared state outside the dialog, so it outlasts any one window.
 * `CloseCalculator()` is the step that ends the dialog and thereby saves the history.
 */
#include "app/dialogs/TFormCalc.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <exception>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/ColorScheme.h"
#include "app/gerber/TCalcClass.h"
#include "app/mainwindow/Skins.h"

namespace {

constexpr const char* kSection = "Mivra Calculator";
constexpr const char* kHistoryFile = "MivraCalc.TXT";
// Counted in UTF-8 bytes, not characters; a longer line is evaluated from its first 254 bytes.
constexpr int kLineLimit = 254;

// The angle unit of every calculator of the program's run.
bool gRadians = false;
// Becomes null by itself when the dialog is destroyed, for instance along with its owner, so the
// functions below can test it at any time.
QPointer<TFormCalc> gFormCalc;

std::string HistoryPath() {
    char path[1040];
    // An empty path tells the callers to go without a history file.
    if (!GetDataPath(path, sizeof path, kHistoryFile)) return {};
    return path;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

QString CalculatorTextFromFile(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // The longest sequence goes first. If "\r\n" were replaced before it, "\r\r\n" would end up as
    // two line breaks instead of one.
    text.replace("\r\r\n", "\n");
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

QByteArray CalculatorTextForFile(const QString& shown) {
    QString text = shown;
    text.replace("\n", "\r\n");
    return text.toUtf8();
}

std::string CalculatorResultText(const std::string& line, bool radians) {
    // The calculator's flag is the reverse of this one, hence the negation. A value of 0.5 comes
    // back as "\r\n = 0.5\r\r\n", which `CalculatorTextFromFile()` turns into "\n = 0.5\n" for the
    // memo.
    TCalcClass calculator(!radians);
    double value = 0;
    if (!calculator.Evaluate(line.c_str(), &value)) return "\r\n = Error\r\r\n";
    char digits[64];
    // "%.15g", whatever the locale.
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
    // `to_chars` writes no terminating zero, so the end of the digits comes from the returned
    // pointer.
    return "\r\n = " + std::string(digits, result.ptr) + "\r\r\n";
}

void ResetCalculatorAngleForTesting() {
    gRadians = false;
}

TFormCalc::TFormCalc(QWidget* owner) : QDialog(owner) {
    setObjectName("FormCalc");
    setWindowTitle("Mivra Calculator");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    resize(440, 278);

    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    panel->setFixedHeight(30);
    radians_ = SpeedButton(panel, "TntSpeedButtonRadians", "Radians");
    degree_ = SpeedButton(panel, "TntSpeedButtonDegree", "Degree \u00b0");
    clearAll_ = SpeedButton(panel, "TntSpeedButtonClearAll", "Clear All");
    radians_->setCheckable(true);
    degree_->setCheckable(true);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(radians_);
    group->addButton(degree_);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(radians_);
    row->addWidget(degree_);
    row->addStretch(1);
    row->addWidget(clearAll_);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("MemoCalc");
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(16);
    memo_->setFont(font);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addWidget(memo_, 1);

    // The handlers hang on `clicked`, which `setChecked()` does not emit, so `ShowAngleUnit()` can
    // set the buttons without changing the unit.
    connect(radians_, &QToolButton::clicked, this, &TFormCalc::TntSpeedButtonRadiansClick);
    connect(degree_, &QToolButton::clicked, this, &TFormCalc::TntSpeedButtonDegreeClick);
    connect(clearAll_, &QToolButton::clicked, this, &TFormCalc::TntSpeedButtonClearAllClick);

    TranslateFormIfNeeded(this, false);
    ShowAngleUnit();
    RestoreFormPlacement(this, kSection, false);
    FormCreate();
}

TFormCalc::~TFormCalc() {
    // Child widgets are deleted only after this body, in the base class, so the memo's text can
    // still be read and saved here.
    FormDestroy();
}

void TFormCalc::ApplyLook() {
    ApplyColorScheme(this);
    ApplySkinToForm(this);
}

void TFormCalc::ShowAngleUnit() {
    radians_->setChecked(gRadians);
    degree_->setChecked(!gRadians);
}

void TFormCalc::FormCreate() {
    ApplyLook();
    ShowAngleUnit();
    const std::string path = HistoryPath();
    char* block = nullptr;
    int size = 0;
    if (path.empty() || !ReadWholeFile(path.c_str(), &block, &size)) return;
    // The byte array copies the block, which can therefore be freed on the next line.
    memo_->setPlainText(CalculatorTextFromFile(QByteArray(block, size)));
    TrackedFree(&block);
    // Puts the caret after the old history and scrolls down to it, so typing continues at the end.
    QTextCursor cursor = memo_->textCursor();
    cursor.movePosition(QTextCursor::End);
    memo_->setTextCursor(cursor);
    memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
}

void TFormCalc::FormDestroy() {
    const std::string path = HistoryPath();
    if (path.empty()) return;
    const QByteArray bytes = CalculatorTextForFile(memo_->toPlainText());
    WriteWholeFile(path.c_str(), bytes.constData(), static_cast<int>(bytes.size()));
}

bool TFormCalc::MemoCalcKeyPress(QChar key) {
    // Inserts the answer but returns false in every case, and the event filter lets the key
    // continue to the memo. The memo then adds its usual line break after the inserted text.
    if (key != QChar('\r')) return false;
    const QTextBlock block = memo_->textCursor().block();
    if (!block.isValid()) return false;
    QByteArray line = block.text().toUtf8();
    if (line.size() > kLineLimit) line.truncate(kLineLimit);
    try {
        const std::string inserted = CalculatorResultText(line.toStdString(), gRadians);
        memo_->textCursor().insertText(CalculatorTextFromFile(QByteArray::fromStdString(inserted)));
    } catch (const std::exception&) {
        // An exception during evaluation or insertion ends in a beep; it must not escape into Qt's
        // event handling.
        LoggedBeepDefault();
    }
    return false;
}

void TFormCalc::TntSpeedButtonRadiansClick() {
    gRadians = radians_->isChecked();
}

void TFormCalc::TntSpeedButtonDegreeClick() {
    // The group is exclusive, so exactly one of the two buttons is down after a click, and either
    // one is enough to derive the unit.
    gRadians = !degree_->isChecked();
}

void TFormCalc::TntSpeedButtonClearAllClick() {
    memo_->clear();
}

void TFormCalc::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the dialog and its text alive for the next `ShowCalculator()`.
    // Nothing is written to the history file at this point.
    SaveFormPlacement(this, kSection);
    hide();
    event->ignore();
}

bool TFormCalc::eventFilter(QObject* watched, QEvent* event) {
    if (watched == memo_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The main Return key and the keypad's Enter have different key codes, and both count as a
        // carriage return here.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) MemoCalcKeyPress(QChar('\r'));
    }
    return QDialog::eventFilter(watched, event);
}

TFormCalc* FormCalc() {
    return gFormCalc.data();
}

bool ShowCalculator(QWidget* owner) {
    // The owner matters only for the call that creates the dialog; later calls bring up the
    // existing one.
    if (!gFormCalc) gFormCalc = new TFormCalc(owner);
    if (!gFormCalc) return false;
    gFormCalc->show();
    gFormCalc->raise();
    return true;
}

bool CloseCalculator() {
    if (!gFormCalc) return true;
    bool ok = true;
    try {
        // Deleting a widget sends no close event, so the placement is saved here explicitly. The
        // delete then runs the destructor, which writes the history.
        SaveFormPlacement(gFormCalc, kSection);
        gFormCalc->hide();
        delete gFormCalc.data();
    } catch (const std::exception&) {
        LoggedBeepDefault();
        ok = false;
    }
    gFormCalc = nullptr;
    return ok;
}

void RefreshCalculatorLook() {
    if (gFormCalc) gFormCalc->ApplyLook();
}

void RefreshCalculatorLanguage() {
    if (gFormCalc) TranslateFormIfNeeded(gFormCalc, true);
}
