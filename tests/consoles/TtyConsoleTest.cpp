/*
 * Drives the console windows through a real Qt event loop and checks the text they hold, their
 * scroll position and the pixels they draw. Posted messages wait in the event queue until a test
 * runs Drain or ProcessUntil, while a direct WindowMessage call changes the text before it
 * returns. The fixture registers both window classes before a test creates a console, and its
 * parent widget owns the consoles a test does not delete itself. Where threads write, they are
 * joined before the text is read, so that nothing is still being added.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/consoles/TtyBacklog.h"
#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/Clock.h"
#include "app/core/ProgramClosing.h"
#include "app/core/ProgressRowState.h"
#include "app/core/ProgressRows.h"

namespace {

// Runs events until the condition holds. The condition is tested first, so one that is already
// true returns without an event round. A timeout gives false instead of failing the test, which
// leaves the check to the caller.
template <typename Done>
bool ProcessUntil(Done done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        // This returns as soon as the queue is empty, so the loop polls the condition without
        // sleeping.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs several rounds because handling one event can post another, for example a repaint after an
// append.
void Drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The length is passed because the console stores NUL bytes as line ends; a plain C string copy
// would stop after the first line.
std::string TextOf(const TtyConsole& console) {
    return std::string(console.Text().Data(), static_cast<size_t>(console.Text().Length()));
}

// The appends a console receives: their counts and texts.
class AppendRecorder : public QObject {
public:
    // Sees each message before the console does and copies the text while its block still exists.
    // Returning false lets the message go on to the console.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == TtyMessageEvent::EventType()) {
            auto* message = static_cast<TtyMessageEvent*>(event);
            if (message->message() == UM_TTY_APPEND) {
                counts.push_back(static_cast<int>(message->wParam()));
                // Copies up to the first NUL, so a recorded size equal to the count shows that no
                // NUL was left inside the chunk and that the block is terminated.
                texts.emplace_back(static_cast<const char*>(message->block()));
            }
        }
        return false;
    }
    std::vector<int> counts;
    std::vector<std::string> texts;
};

// Gives each test a visible parent widget of its own and both registered window classes.
class TtyConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TTY_RegisterClass());
        ASSERT_TRUE(TTY_RegisterClassSpecial());
        parent_ = std::make_unique<QWidget>();
        parent_->resize(640, 480);
        // A child widget counts as visible only when its parent is shown, and the visibility check
        // below depends on that.
        parent_->show();
    }
    void TearDown() override {
        // Deleting the parent deletes the consoles still in it. The events left over are then run
        // here instead of in the next test.
        parent_.reset();
        Drain();
    }
    std::unique_ptr<QWidget> parent_;
};

TEST_F(TtyConsoleWindow, RegistrationMeasuresTheCellOfTheConsoleFont) {
    // SetUp has already registered the class, so this is a repeated call.
    EXPECT_TRUE(TTY_RegisterClass()) << "a second registration is no failure";
    EXPECT_EQ(TTY_CellSize(), QSize(8, 15));
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 1000);
    ASSERT_NE(console, nullptr);
    // The 1000 asked for is raised to the lower bound of 8192; below, 65536 is cut to the upper
    // bound of 65280.
    EXPECT_EQ(console->Text().Capacity(), 8192);
    EXPECT_EQ(console->geometry(), QRect(0, 0, 200, 600));
    EXPECT_TRUE(console->isVisible());
    TtyConsole* progress = TTY_CreateWindowSpecial(parent_.get(), 65536, false);
    EXPECT_EQ(progress->Text().Capacity(), 65280);
    // The last argument of the creating call decides whether the window starts out shown.
    EXPECT_FALSE(progress->isVisible());
}

TEST_F(TtyConsoleWindow, PostedTextArrivesInChunksWithBlanksForNulBytes) {
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 65280);
    AppendRecorder recorder;
    console->installEventFilter(&recorder);
    // 20000 bytes split into 8192 + 8192 + 3616. The two NUL bytes go to index 5 of the first
    // chunk and index 7 of the second, so the replacement is tested beyond the first block.
    std::string bytes(20000, 'a');
    bytes[5] = '\0';
    bytes[8192 + 7] = '\0';
    EXPECT_TRUE(TTY_PostText(console, bytes.data(), static_cast<int>(bytes.size())));
    Drain();
    EXPECT_EQ(recorder.counts, (std::vector<int>{8192, 8192, 3616}));
    ASSERT_EQ(recorder.texts.size(), 3u);
    EXPECT_EQ(recorder.texts[0][5], ' ');
    EXPECT_EQ(recorder.texts[1][7], ' ');
    EXPECT_EQ(recorder.texts[2].size(), 3616u);
    EXPECT_EQ(console->Text().Length(), 20000);
    // Nothing to send and no window to send to are both reported as failures.
    EXPECT_FALSE(TTY_PostText(console, bytes.data(), 0));
    EXPECT_FALSE(TTY_PostText(nullptr, bytes.data(), 5));
    console->removeEventFilter(&recorder);
}

TEST_F(TtyConsoleWindow, PostsToAVanishedWindowFailAndQueuedOnesAreFreed) {
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 8192);
    EXPECT_TRUE(TTY_WindowExists(console));
    // The result is the number of characters formatted: "pending 1" and the line feed make 10.
    EXPECT_EQ(TTY_Printf(console, "pending %d\n", 1), 10);
    EXPECT_TRUE(TTY_PostProgressLine(console, 7, "x", ProgressRowState::kRunning));
    delete console;  // the queued messages go with it, blocks freed
    // From here the pointer is stale and serves only as a value to look up. The calls below must
    // find that the window is gone without reading through the pointer.
    EXPECT_FALSE(TTY_WindowExists(console));
    EXPECT_FALSE(TTY_PostText(console, "late", 4));
    EXPECT_EQ(TTY_Printf(console, "late %d", 2), 0);
    EXPECT_FALSE(TTY_PostMessage(console, UM_TTY_CLEAR));
    EXPECT_FALSE(TTY_PostProgressRow(console, 7, "x", -1, -1));
    Drain();
}

TEST_F(TtyConsoleWindow, PrintfFallsSilentWhileTheProgramCloses) {
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 8192);
    // The flag is global to the process, so it has to be reset before the test ends or later tests
    // could not print.
    SetProgramClosing(true);
    EXPECT_EQ(TTY_Printf(console, "bye\n"), 0);
    SetProgramClosing(false);
    Drain();
    // The refused text was dropped, not put off: nothing appears once printing is allowed again.
    EXPECT_EQ(console->Text().Length(), 0);
}

TEST_F(TtyConsoleWindow, ADirectAppendLeavesTheBlockWithTheSender) {
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 8192);
    char block[] = "kept\n";
    // The block is an array on the stack, so the console may copy from it but must not free or
    // change it.
    console->WindowMessage(UM_TTY_APPEND_KEEP, 5, block);
    // The explicit length of 5 keeps the final NUL, which stands where the line feed was.
    EXPECT_EQ(TextOf(*console), std::string("kept\0", 5));
    EXPECT_STREQ(block, "kept\n");
    TTY_PostMessage(console, UM_TTY_CLEAR);
    Drain();
    EXPECT_EQ(console->Text().Length(), 0);
}

TEST_F(TtyConsoleWindow, FourProducerThreadsKeepTheirLinesInOrderAndTheEndShows) {
    // Each line takes 22 bytes, so 40000 lines make 880000 bytes against a capacity of 65280. The
    // console has to trim many times while the threads are posting.
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 65536);
    constexpr int kProducers = 4, kLines = 10000;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([console, p, &finished] {
            for (int i = 0; i < kLines; ++i) TTY_Printf(console, "producer %d line %05d\n", p, i);
            ++finished;
        });
    }
    // This thread keeps handling events while the others post, so the queue is emptied as it
    // fills.
    const bool done = ProcessUntil([&] { return finished == kProducers; }, 120000);
    // Joined before the assertion, because leaving the test with a joinable std::thread would end
    // the program.
    for (std::thread& producer : producers) producer.join();
    ASSERT_TRUE(done);
    // A thread counts itself finished after its last post, and that post may still be in the
    // queue.
    Drain();
    const std::string text = TextOf(*console);
    EXPECT_LE(console->Text().Length(), console->Text().Capacity());
    std::map<int, std::vector<int>> kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        int producer = -1, number = -1;
        // Trimmed text starts with a line end, so the first piece can be empty.
        if (!line.empty()) {
            ASSERT_EQ(std::sscanf(line.c_str(), "producer %d line %d", &producer, &number), 2) << line;
            kept[producer].push_back(number);
        }
        start = end + 1;
    }
    size_t keptLines = 0;
    for (int p = 0; p < kProducers; ++p) {
        keptLines += kept[p].size();
        // Trimming takes only the oldest text, so what remains of one producer is an unbroken run
        // in which each number is one above the last.
        for (size_t i = 1; i < kept[p].size(); ++i) ASSERT_EQ(kept[p][i], kept[p][i - 1] + 1) << "producer " << p;
    }
    // At 22 bytes a line at most 2967 lines fit, so 1000 leaves ample room for a recent trim.
    EXPECT_GT(keptLines, 1000u);
    int lastProducer = -1, lastNumber = -1;
    // Starting the search at size - 2 skips the terminator of the last line and finds the one
    // before it; the last line starts one byte later.
    const size_t lastStart = text.rfind('\0', text.size() - 2) + 1;
    std::sscanf(text.c_str() + lastStart, "producer %d line %d", &lastProducer, &lastNumber);
    // Whichever producer wrote last, the line at the end has to be the final one of its own loop,
    // number 9999.
    EXPECT_EQ(lastNumber, kLines - 1);
    // Drawn, the end of the text is in the window.
    ASSERT_TRUE(ProcessUntil([&] { return !console->DrawingPending(); }, 2000));
    console->viewport()->repaint();
    EXPECT_TRUE(console->CaretValid());
    // The view starts at or before the last line, so that line is not above the window.
    EXPECT_LE(console->Text().FirstVisible(), static_cast<int>(lastStart));
}

// Busy writers through a backlog smaller than what they write: the window
// gets only whole lines, each writer's in its order, and every line that
// did not fit is counted in a "N lines not shown" note in its place.
TEST_F(TtyConsoleWindow, ABacklogShowsWholeLinesAndCountsTheRest) {
    // All the lines together take 2400 times 22, or 52800 bytes, which fits in this console. It
    // trims nothing itself, so a line that is missing must have been left out by the backlog.
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 65280);
    TtyBacklog backlog(2048);
    constexpr int kProducers = 4, kLines = 600;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&backlog, p, &finished] {
            char line[64];
            for (int i = 0; i < kLines; ++i) {
                const int length = std::snprintf(line, sizeof line, "producer %d line %05d\n", p, i);
                backlog.Write(std::string_view(line, static_cast<size_t>(length)));
                // A short pause after every 50 lines lets flushes fall between the bursts, so that
                // some lines get through.
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++finished;
        });
    }
    int flushes = 0;
    while (finished < kProducers) {
        // The result tells whether there was anything to hand over, so only flushes that delivered
        // something are counted.
        flushes += backlog.FlushTo(console) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread& producer : producers) producer.join();
    // Takes what was written after the last round of the loop. No events run before the text is
    // read, so a flush must deliver within the call.
    backlog.FlushTo(console);
    EXPECT_FALSE(backlog.FlushTo(console)) << "nothing left";
    EXPECT_GT(flushes, 1);
    const std::string text = TextOf(*console);
    std::map<int, std::vector<int>> shown;
    uint64_t notShown = 0;
    int notes = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        int producer = -1, number = -1;
        unsigned long long count = 0;
        // A note starts with a number and not with "producer", so it fails this pattern and is
        // parsed as a count below.
        if (std::sscanf(line.c_str(), "producer %d line %d", &producer, &number) == 2) {
            shown[producer].push_back(number);
        } else {
            ASSERT_EQ(std::sscanf(line.c_str(), "%llu lines not shown", &count), 1) << line;
            notShown += count;
            ++notes;
        }
    }
    size_t shownLines = 0;
    for (int p = 0; p < kProducers; ++p) {
        shownLines += shown[p].size();
        // Gaps are allowed here, unlike in the test above, so the numbers need only rise.
        for (size_t i = 1; i < shown[p].size(); ++i) ASSERT_GT(shown[p][i], shown[p][i - 1]) << "producer " << p;
    }
    EXPECT_GT(notes, 0) << "the writers outran the backlog";
    EXPECT_GT(shownLines, 0u);
    // Every line is either shown or counted: the two sums give exactly 2400, with none lost and
    // none counted twice.
    EXPECT_EQ(shownLines + notShown, static_cast<uint64_t>(kProducers * kLines));
    // A vanished window drops what was written.
    backlog.Write("late\n");
    delete console;
    // True because there was text to take. The false that follows shows it was discarded and not
    // kept for another window.
    EXPECT_TRUE(backlog.FlushTo(console));
    EXPECT_FALSE(backlog.FlushTo(console));
}

TEST_F(TtyConsoleWindow, ClicksWheelAndScrollBarsDriveTheView) {
    TtyConsole* console = TTY_CreateWindow(parent_.get(), 8192);
    // Time moves only when the test moves it, so the five-second hold is checked without waiting.
    VirtualClock clock(1000);
    console->SetClock(clock);
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\n";
    console->WindowMessage(UM_TTY_APPEND_KEEP, lines.size(), lines.data());
    // An append only marks drawing as pending; carrying it out here moves the view to the end.
    console->FlushDrawing();
    const int followed = console->Text().FirstVisible();
    EXPECT_GT(followed, 0) << "the view follows the end";
    EXPECT_EQ(console->verticalScrollBar()->maximum(), 0) << "no bars without the focus";

    QTest::mouseClick(console->viewport(), Qt::LeftButton);
    // Focus arrives through the event queue, and the scroll bars get their range only with it.
    ASSERT_TRUE(ProcessUntil([&] { return console->hasFocus(); }, 2000));
    // The vertical bar counts in byte positions of the text, not in lines.
    EXPECT_EQ(console->verticalScrollBar()->maximum(), console->Text().Length());
    EXPECT_EQ(console->horizontalScrollBar()->maximum(), 320);

    // Sends a wheel turn straight to the viewport; a positive distance scrolls towards older text.
    auto wheel = [&](int distance) {
        QWheelEvent event(QPointF(10, 10), console->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, distance),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(console->viewport(), &event);
    };
    wheel(15);
    EXPECT_EQ(console->Text().FirstVisible(), followed) << "below the threshold of 16";
    EXPECT_FALSE(console->Text().HoldOn());
    // Reaching the threshold moves the view and also starts the hold that stops it from following
    // new text.
    wheel(16);
    const int up = console->Text().FirstVisible();
    EXPECT_LT(up, followed);
    EXPECT_TRUE(console->Text().HoldOn());
    wheel(-16);
    EXPECT_GT(console->Text().FirstVisible(), up);
    console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(console->Text().FirstVisible(), up);
    EXPECT_EQ(console->verticalScrollBar()->value(), up);
    console->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One step sideways is the width of one cell, 8 pixels.
    EXPECT_EQ(console->HorizontalOffset(), 8);

    // Held, new text does not move the view; five seconds later it jumps to
    // the end.
    const std::string more = "more\nand more\n";
    console->WindowMessage(UM_TTY_APPEND_KEEP, more.size(), more.data());
    console->FlushDrawing();
    EXPECT_EQ(console->Text().FirstVisible(), up);
    // The clock has stood still since the first scroll, so 4990 ms is just inside the hold and the
    // next 10 ms complete the 5000. TimerTick is called directly because the check runs on the
    // console's timer.
    clock.SleepMs(4990);
    console->TimerTick();
    EXPECT_EQ(console->Text().FirstVisible(), up);
    clock.SleepMs(10);
    console->TimerTick();
    EXPECT_FALSE(console->Text().HoldOn());
    // Two lines were added during the hold, so the end now lies further on than at the start.
    EXPECT_GT(console->Text().FirstVisible(), followed);
    console->viewport()->repaint();
    EXPECT_TRUE(console->CaretValid());
}

// Draws the viewport into an image and reads one pixel just inside the top left corner of a cell,
// where the tests expect the background colour. With cells of 8 by 15, row 1 and column 6 give
// pixel (49, 16).
QRgb PixelAtCell(TtyConsole* console, int row, int column) {
    const QImage image = console->viewport()->grab().toImage();
    const QSize cell = TTY_CellSize();
    return image.pixel(column * cell.width() + 1, row * cell.height() + 1);
}

TEST_F(TtyConsoleWindow, AProgressLineShowsDashesUntilItsRowArrives) {
    TtyConsole* progress = TTY_CreateWindowSpecial(parent_.get(), 65536, true);
    const uint64_t first = NewProgressRowId(), second = NewProgressRowId();
    // Sixteen hex digits and the terminating NUL.
    char hex[2][17];
    // The low half of the id is passed first and the high half second.
    FormatHex64(static_cast<uint32_t>(first), static_cast<uint32_t>(first >> 32), hex[0]);
    FormatHex64(static_cast<uint32_t>(second), static_cast<uint32_t>(second >> 32), hex[1]);
    // Four 0x04 bytes followed by the 16 digits of an id mark the place in a line where the text
    // of that row is drawn.
    const std::string text =
        std::string("Job A ") + "\x04\x04\x04\x04" + hex[0] + " tail\nJob B " + "\x04\x04\x04\x04" + hex[1] + "\n";
    // This row is posted before the text that refers to it. The second row comes after its text,
    // so both orders are covered.
    TTY_PostProgressLine(progress, first, " 50% ", ProgressRowState::kRunning);
    TTY_PostText(progress, text.data(), static_cast<int>(text.size()));
    Drain();
    // Row 0: "Job A " then the running row (yellow); row 1: " --- " on silver.
    EXPECT_EQ(PixelAtCell(progress, 0, 6), qRgb(0xFF, 0xF0, 0x00));
    EXPECT_EQ(PixelAtCell(progress, 1, 6), qRgb(0xC0, 0xC0, 0xC0));
    // The line is already on screen, so the arriving row has to cause a redraw by itself.
    TTY_PostProgressLine(progress, second, "Cancelled", ProgressRowState::kCancelled);
    Drain();
    EXPECT_EQ(PixelAtCell(progress, 1, 6), qRgb(0x80, 0x00, 0x00));
    TTY_PostProgressLine(progress, first, "100%", ProgressRowState::kFinished);
    Drain();
    EXPECT_EQ(PixelAtCell(progress, 0, 6), qRgb(0x00, 0xFF, 0x00));
    // "100%" fills columns 6 to 9 and the tail starts at column 10, although the marker takes 20
    // bytes in the stored text.
    EXPECT_EQ(PixelAtCell(progress, 0, 12), qRgb(0xFF, 0xFF, 0xFF)) << "the tail follows the row text";
    TTY_PostMessage(progress, UM_TTY_CLEAR);
    Drain();
    // Clearing drops the rows together with the text.
    EXPECT_FALSE(progress->Text().HasRowTable());
    EXPECT_EQ(progress->Text().Length(), 0);
}

// Shows both consoles for MIVRA_CONSOLE_DEMO_MS milliseconds (a screenshot
// on a display); skipped otherwise.
TEST_F(TtyConsoleWindow, DemoOfBothConsoles) {
    const char* shownMs = std::getenv("MIVRA_CONSOLE_DEMO_MS");
    if (!shownMs) GTEST_SKIP() << "set MIVRA_CONSOLE_DEMO_MS to show the consoles";
    parent_->resize(860, 400);
    TtyConsole* log = TTY_CreateWindow(parent_.get(), 32000);
    log->setGeometry(0, 0, 420, 400);
    TtyConsole* progress = TTY_CreateWindowSpecial(parent_.get(), 65536, true);
    progress->setGeometry(430, 0, 430, 400);
    // These posts stay queued until the loop at the end runs events.
    for (int i = 0; i < 30; ++i) TTY_Printf(log, "Homing X ... step %d of 30, X=%d Y=%d\n", i + 1, -1035 * i, 100 * i);
    TTY_Printf(log, "Probe Z: contact at Z=-0.0421 in (-1.069 mm)\n");
    const char* labels[] = {"Photoplot T1(0.200 mm)", "Toolpath T2(0.400 mm)", "Rubout pass 4 T3(1.000 mm)",
                            "Stencil T1(0.150 mm)"};
    for (int i = 0; i < 4; ++i) {
        const uint64_t id = NewProgressRowId();
        char hex[17];
        FormatHex64(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32), hex);
        TTY_Printf(progress, "%s ... \x04\x04\x04\x04%s ('top.gbr')\n", labels[i], hex);
        const char* texts[] = {" 100% (1.250s) ", " 45%  ", " Cancelled ", " 100% (0.031s) "};
        const ProgressRowState states[] = {ProgressRowState::kFinished, ProgressRowState::kRunning,
                                           ProgressRowState::kCancelled, ProgressRowState::kFinished};
        // Each row is posted after the line that refers to it and finds its place by the id.
        TTY_PostProgressLine(progress, id, texts[i], states[i]);
    }
    // No row is posted for this id, so its line keeps showing dashes.
    TTY_Printf(progress, "Waiting ... \x04\x04\x04\x04%016llX\n", 0x0000FFFF8000FFFFull);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < std::atoi(shownMs)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace
