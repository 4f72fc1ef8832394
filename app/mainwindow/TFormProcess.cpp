/*
 * Runs the single progress window and the functions through which computations report to it. Two
 * paths lead in: text and rows are posted to the console through the atomic progressConsole
 * pointer, while SetPercent updates the widgets directly on the GUI thread and pumps messages so
 * that the window stays alive during a long computation. That pumping is also what lets a click on
 * Stop get through; the click only sets ComputationCancelled, which the computation has to poll.
 * Showing disables the owner and hiding enables it again, so the two calls belong together.
 */
#include "app/mainwindow/TFormProcess.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/BoundedFormat.h"
#include "app/core/ComputationCancelled.h"
#include "app/core/ProgramClock.h"
#include "app/core/ProgressRowState.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/MessagePump.h"
#include "app/objects/ItemThreads.h"

namespace {

constexpr int kConsoleCapacity = 65536;
constexpr int kPrintBytes = 4096;
// GetTicks2ms counts in steps of 2 ms, so 167 ticks are 334 ms per frame, and a full turn of 8
// frames takes about 2.7 s.
constexpr uint32_t kFrameTicks = 167;  // 334 ms
constexpr int kPumpMs = 5;
constexpr int kFrames = 8;

TFormProcess* processForm = nullptr;  // GUI thread
// Read by any thread; the console registry refuses posts to a console that
// has gone, so a stale pointer only drops the post.
std::atomic<TtyConsole*> progressConsole{nullptr};
// A counter rather than a flag, so quiet sections can nest: after two raises, showing and hiding
// work again only after two lowers.
int quietDepth = 0;

uint64_t RowId(uint32_t low, uint32_t high) {
    // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined. High
    // 1 and low 2 give 0x100000002.
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

TFormProcess::TFormProcess(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FormProcess");
    setWindowTitle("Processing ...");
    setWindowOpacity(200.0 / 255.0);
    resize(420, 300);
    ComputationCancelled.store(0);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QWidget(this);
    top->setObjectName("Panel1");
    auto* topLayout = new QHBoxLayout(top);
    PaintBoxWorking = new QWidget(top);
    PaintBoxWorking->setObjectName("PaintBoxWorking");
    PaintBoxWorking->setFixedSize(27, 27);
    // The form filters the events of this plain widget and of PanelTTY, so it can paint the one
    // and follow the size of the other without subclasses.
    PaintBoxWorking->installEventFilter(this);
    LabelInfo = new QLabel(top);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo->setAlignment(Qt::AlignCenter);
    LabelInfo->setWordWrap(true);
    TntSpeedButtonCancel = new QToolButton(top);
    TntSpeedButtonCancel->setObjectName("TntSpeedButtonCancel");
    TntSpeedButtonCancel->setText("Stop");
    QFont bold = TntSpeedButtonCancel->font();
    bold.setBold(true);
    TntSpeedButtonCancel->setFont(bold);
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });
    topLayout->addWidget(PaintBoxWorking);
    topLayout->addWidget(LabelInfo, 1);
    topLayout->addWidget(TntSpeedButtonCancel);
    layout->addWidget(top);
    PanelTTY = new QWidget(this);
    PanelTTY->setObjectName("PanelTTY");
    PanelTTY->setAutoFillBackground(true);
    QPalette white = PanelTTY->palette();
    white.setColor(QPalette::Window, Qt::white);
    PanelTTY->setPalette(white);
    PanelTTY->installEventFilter(this);
    layout->addWidget(PanelTTY, 1);
    ProgressBarGlobal = new QProgressBar(this);
    ProgressBarGlobal->setObjectName("ProgressBarGlobal");
    ProgressBarGlobal->setRange(0, 100);
    ProgressBarGlobal->setValue(0);
    layout->addWidget(ProgressBarGlobal);
    console_ = TTY_CreateWindowSpecial(PanelTTY, kConsoleCapacity, true);
    // The pointer is published only once the console exists, so other threads never load it half
    // built.
    progressConsole.store(console_);
    LayOutConsole();
}

TFormProcess::~TFormProcess() {
    DropConsole();
}

// Withdraws the shared pointer before deleting, so calls that start later find no console. It may
// run twice, from closeEvent and then from the destructor; the null check makes the second run do
// nothing.
void TFormProcess::DropConsole() {
    if (!console_) return;
    progressConsole.store(nullptr);
    delete console_;
    console_ = nullptr;
}

void TFormProcess::LayOutConsole() {
    // The console keeps a gap of 2 pixels at the left and top and reaches the right and bottom
    // edges: in a panel 400 wide it starts at 2 and is 398 wide. The lower bound of 0 avoids
    // negative sizes in a tiny panel.
    if (console_) console_->setGeometry(2, 2, std::max(0, PanelTTY->width() - 2), std::max(0, PanelTTY->height() - 2));
}

void TFormProcess::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutConsole();
}

// The animation frame: a ring of dots with one marked.
bool TFormProcess::eventFilter(QObject* watched, QEvent* event) {
    // The layout can resize the panel apart from the form's own resizeEvent, so the console
    // follows the panel's event too.
    if (watched == PanelTTY && event->type() == QEvent::Resize) LayOutConsole();
    if (watched == PaintBoxWorking && event->type() == QEvent::Paint) {
        QPainter painter(PaintBoxWorking);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(PaintBoxWorking->width() / 2.0, PaintBoxWorking->height() / 2.0);
        for (int i = 0; i < kFrames; ++i) {
            // The dots are 45 degrees apart. Screen y grows downwards, so dot 2 at 90 degrees is
            // the lowest one and the mark runs clockwise; with frame_ at 10 it is on dot 10 % 8 =
            // 2.
            const double angle = i * 2 * 3.14159265358979 / kFrames;
            const QPointF at = centre + QPointF(9 * std::cos(angle), 9 * std::sin(angle));
            painter.setBrush(i == frame_ % kFrames ? Qt::darkBlue : Qt::lightGray);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(at, 2.5, 2.5);
        }
        // Reporting the paint event as handled keeps the widget's own paintEvent from running
        // after this drawing.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormProcess::closeEvent(QCloseEvent* event) {
    DropConsole();
    // Refusing the event and hiding instead keeps the object alive, so processForm stays valid.
    // With the console gone, the posting functions return 0 or false and SetPercent returns at
    // once.
    event->ignore();
    hide();
}

void TFormProcess::TntSpeedButtonCancelClick() {
    ComputationCancelled.store(1);
}

void TFormProcess::SetPercent(int percent) {
    // The message pump below can run code that calls SetPercent again; updating_ makes such a
    // nested call return instead of pumping recursively.
    if (updating_ || !console_) return;
    updating_ = true;
    percent = std::clamp(percent, 0, 100);
    if (ProgressBarGlobal->value() != percent) ProgressBarGlobal->setValue(percent);
    const int threads = GetJobCounts();
    // lastThreadCount_ starts at -1, so the first call normally fills the label; after that it is
    // rewritten only when the count changes.
    if (threads != lastThreadCount_) {
        LabelInfo->setText(QString("Active threads: %1").arg(threads));
        lastThreadCount_ = threads;
    }
    const uint32_t now = GetTicks2ms();
    // The signed difference survives the wrap of the tick counter. With the next frame due at 5
    // and now at 0xFFFFFFF0 it is -21, so the frame waits, where a plain comparison would draw it
    // too early.
    if (static_cast<int32_t>(now - nextFrameTicks_) >= 0) {
        nextFrameTicks_ = now + kFrameTicks;
        ++frame_;
        // repaint() draws at once, while update() would only queue the drawing for the event loop.
        PaintBoxWorking->repaint();
    }
    PumpMessagesFor(this, kPumpMs);
    updating_ = false;
}

void ShowProcessForm(QWidget* owner) {
    // The flag is cleared before the quiet check, so an earlier Stop is forgotten even when the
    // window is not to be shown.
    ComputationCancelled.store(0);
    if (quietDepth > 0) return;
    if (!processForm) processForm = new TFormProcess(owner);
    // The form is reused between computations, so rows of the previous run are cleared first.
    if (TtyConsole* console = progressConsole.load()) TTY_PostMessage(console, UM_TTY_CLEAR);
    if (owner) {
        const QPoint centre = owner->geometry().center();
        processForm->move(centre - QPoint(processForm->width() / 2, processForm->height() / 2));
    }
    processForm->show();
    processForm->raise();
    processForm->setFocus();
    if (owner) owner->setEnabled(false);
    // Disabling the owner also disables its child widgets, this window among them. It has to be
    // enabled afterwards, or Stop could not be clicked.
    processForm->setEnabled(true);
    processForm->repaint();
    PumpOneMessage(processForm);
}

void HideProcessForm() {
    if (quietDepth > 0 || !processForm) return;
    // The widget enabled here is the form's parent, that is, the owner passed when the form was
    // created.
    if (QWidget* owner = processForm->parentWidget()) owner->setEnabled(true);
    processForm->hide();
}

void DestroyProcessForm() {
    delete processForm;
    processForm = nullptr;
}

TFormProcess* GetProcessForm() {
    return processForm;
}

bool IsProcessFormVisible() {
    return processForm && processForm->isVisible();
}

void SetProcessFormPercent(int percent) {
    if (processForm) processForm->SetPercent(percent);
}

void RaiseProcessQuietDepth() {
    ++quietDepth;
}

void LowerProcessQuietDepth() {
    if (quietDepth > 0) --quietDepth;
}

int ProgressPrint(const char* format, ...) {
    TtyConsole* console = progressConsole.load();
    if (!console) return 0;
    auto* block = static_cast<char*>(TrackedAlloc(kPrintBytes));
    if (!block) return 0;
    va_list args;
    va_start(args, format);
    const int length = FormatBounded(block, kPrintBytes, format, args);
    va_end(args);
    int result = 0;
    // Text that is empty or whose length reaches 4096 is dropped whole, not cut, and gives 0.
    // Otherwise the result is the length, provided the console took the post.
    if (length > 0 && length < kPrintBytes) result = TTY_PostText(console, block, length) ? length : 0;
    TrackedFree(&block);
    return result;
}

bool ProgressPercent(uint32_t idLow, uint32_t idHigh, int percent) {
    TtyConsole* console = progressConsole.load();
    if (!console) return false;
    char text[32];
    // The number is left-aligned in three places so that the percent signs line up: 7 gives " 7  %
    // " and 100 gives " 100% ". The value is not clamped; from 100 on the row counts as finished.
    std::snprintf(text, sizeof text, " %-3i%% ", percent);
    return TTY_PostProgressLine(console, RowId(idLow, idHigh), text,
                                percent >= 100 ? ProgressRowState::kFinished : ProgressRowState::kRunning);
}

bool ProgressPercentTime(uint32_t idLow, uint32_t idHigh, int percent, uint32_t milliseconds) {
    TtyConsole* console = progressConsole.load();
    if (!console) return false;
    char text[64];
    // Milliseconds are shown as seconds: 100 and 1234 give " 100% (1.234s)".
    std::snprintf(text, sizeof text, " %-3i%% (%.3fs)", percent, milliseconds * 0.001);
    return TTY_PostProgressLine(console, RowId(idLow, idHigh), text,
                                percent > 99 ? ProgressRowState::kFinished : ProgressRowState::kRunning);
}

bool ProgressText(uint32_t idLow, uint32_t idHigh, const char* text, ProgressRowState state) {
    TtyConsole* console = progressConsole.load();
    if (!console) return false;
    return TTY_PostProgressLine(console, RowId(idLow, idHigh), text ? text : "", state);
}
