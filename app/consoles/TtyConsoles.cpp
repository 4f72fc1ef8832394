/*
 * Creates the log and progress console windows and carries text and progress rows to them from
 * other threads. The two register functions open the way for creation, and the log one also loads
 * the font that windows of both kinds are given. Writers copy their data into a heap block and
 * pass it to PostLocked, which checks the set of existing windows and queues a Qt event under one
 * mutex. Ownership of a block moves to the event when the post succeeds; otherwise the writer
 * frees it.
 */
#include "app/consoles/TtyConsoles.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyFont.h"
#include "app/core/BoundedFormat.h"
#include "app/core/ProgramClosing.h"
#include "app/core/ProgressRowState.h"
#include "app/core/TrackedHeap.h"

// The font is a resource of this static library, so it is brought in by hand.
static void InitConsoleResources() {
    // The linker drops resource data from a static library unless something refers to it. The
    // macro declares the resource's initialiser in the enclosing scope, so this function must stay
    // outside any namespace.
    Q_INIT_RESOURCE(consoles);
}

namespace {

// Includes the terminator, so at most 16,383 characters are posted: one chunk of 8,192 and one of
// 8,191.
constexpr int kPrintfBufferBytes = 16384;

// The flag gates CreateConsole. The counter liveWindows is per class and distinct from the set of
// the same name below.
struct ConsoleClass {
    bool registered = false;
    int liveWindows = 0;
    int nextCapacity = TtyText::kDefaultCapacity;
};

// GUI thread only: classes, font and cell.
ConsoleClass logClass, progressClass;
// Owned here from TTY_RegisterClass until TTY_Shutdown; null outside that span.
TtyFont* consoleFont = nullptr;
QSize cell(8, 8);
std::atomic<int> mouseWheel{16};

// Any thread: the windows that exist.  A window leaves the set before it is
// destroyed, and posts are made under the same lock, so no post reaches a
// window that is going; Qt drops what is still queued for it.
std::mutex registryMutex;
// Lookups compare addresses and never follow the pointer, so asking about a window already
// destroyed is allowed.
std::unordered_set<const TtyConsole*> liveWindows;

// Counts posted messages.  Qt hands a posted event over under a lock of its
// own; this count makes the hand-over of the event and its block explicit
// in our code, where a thread checker sees it.
std::atomic<uint64_t> postedMessages{0};

// On true the event has the block; on false the block still belongs to the caller, who must free
// it. The lock spans both the lookup and postEvent, so the window cannot leave the set between
// them.
bool PostLocked(TtyConsole* window, uint32_t message, uintptr_t wParam, void* block) {
    std::lock_guard<std::mutex> guard(registryMutex);
    if (!window || liveWindows.count(window) == 0) return false;
    auto* event = new TtyMessageEvent(message, wParam, block);
    // Must come after the block is filled and before postEvent: this release pairs with the
    // acquire in TtyReceivePostedMessages.
    postedMessages.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(window, event);
    return true;
}

TtyConsole* CreateConsole(ConsoleClass& kind, QWidget* parent, int capacity, bool progressRows, bool show) {
    if (!kind.registered) return nullptr;
    kind.nextCapacity = TtyText::ClampCapacity(capacity);
    auto* window = new TtyConsole(parent, kind.nextCapacity, progressRows, consoleFont);
    window->setGeometry(0, 0, 200, 600);
    window->setWindowTitle(QString());
    ++kind.liveWindows;
    // Capturing by reference holds because kind is logClass or progressClass, which live as long
    // as the program.
    QObject::connect(window, &QObject::destroyed, [&kind] { --kind.liveWindows; });
    {
        // The scope ends before show(), which can run the window's own event code; the mutex is
        // not recursive, so a registry call from there would deadlock.
        std::lock_guard<std::mutex> guard(registryMutex);
        liveWindows.insert(window);
    }
    if (show) window->show();
    return window;
}

}  // namespace

bool TTY_RegisterClass() {
    if (logClass.registered) return true;
    InitConsoleResources();
    auto* font = new TtyFont;
    // The face name must match too. The flag is set only after all this, so a failed call leaves
    // the class unregistered and may be repeated.
    if (!font->Load(QStringLiteral(":/consoles/MivraTTY.bdf")) || font->Face() != QLatin1String("MivraTTY")) {
        delete font;
        return false;
    }
    consoleFont = font;
    cell = consoleFont->Cell();
    logClass.registered = true;
    return true;
}

// Loads nothing itself: a progress console made before TTY_RegisterClass has succeeded is given a
// null font.
bool TTY_RegisterClassSpecial() {
    progressClass.registered = true;
    return true;
}

bool TTY_Shutdown() {
    if (!logClass.registered) return false;
    delete consoleFont;
    consoleFont = nullptr;
    logClass.registered = false;
    return true;
}

bool TTY_ShutdownSpecial() {
    if (!progressClass.registered) return false;
    progressClass.registered = false;
    return true;
}

QSize TTY_CellSize() {
    return cell;
}

void TTY_SetMouseWheel(int setting) {
    // Widened to 64 bits first because the absolute value of INT_MIN does not fit an int: it
    // becomes 2147483647 here, while 0 becomes 1 and -3 becomes 3.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(setting));
    mouseWheel = static_cast<int>(std::clamp<int64_t>(magnitude, 1, INT32_MAX));
}

int TTY_MouseWheel() {
    return mouseWheel.load();
}

TtyConsole* TTY_CreateWindow(QWidget* parent, int capacity) {
    return CreateConsole(logClass, parent, capacity, false, true);
}

TtyConsole* TTY_CreateWindowSpecial(QWidget* parent, int capacity, bool show) {
    return CreateConsole(progressClass, parent, capacity, true, show);
}

// The answer can be out of date once the lock is released, so it serves only as an early exit;
// PostLocked looks again before it posts.
bool TTY_WindowExists(const TtyConsole* window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    return window && liveWindows.count(window) != 0;
}

void TtyReceivePostedMessages() {
    // The value is not needed, only the acquire ordering, so the load must stay although its
    // result is dropped.
    postedMessages.load(std::memory_order_acquire);
}

void TtyForgetWindow(const TtyConsole* window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    liveWindows.erase(window);
}

bool TTY_PostText(TtyConsole* window, const char* bytes, int length) {
    if (!bytes || length <= 0 || !TTY_WindowExists(window)) return false;
    // 20,000 bytes go out as 8,192, 8,192 and 3,616. Each chunk takes the lock anew, so posts from
    // other threads may fall between them, and chunks already queued stay queued when a later one
    // fails.
    for (int offset = 0; offset < length;) {
        const int chunk = std::min(kTtyChunkBytes, length - offset);
        auto* block = static_cast<char*>(TrackedAlloc(chunk + 1));
        if (!block) return false;
        std::memcpy(block, bytes + offset, static_cast<size_t>(chunk));
        // TtyText::Append stops at the first NUL, so one inside the chunk would cost the rest of
        // it.
        std::replace(block, block + chunk, '\0', ' ');
        block[chunk] = '\0';
        if (!PostLocked(window, UM_TTY_APPEND, static_cast<uintptr_t>(chunk), block)) {
            TrackedFree(&block);
            return false;
        }
        offset += chunk;
    }
    return true;
}

int TTY_Printf(TtyConsole* window, const char* format, ...) {
    if (IsProgramClosing() || !TTY_WindowExists(window)) return 0;
    auto* buffer = static_cast<char*>(TrackedAlloc(kPrintfBufferBytes));
    if (!buffer) return 0;
    va_list args;
    va_start(args, format);
    const int length = FormatBounded(buffer, kPrintfBufferBytes, format, args);
    va_end(args);
    // TTY_PostText copies what it sends, so the buffer can be freed straight afterwards.
    if (length > 0) TTY_PostText(window, buffer, length);
    TrackedFree(&buffer);
    return length;
}

bool TTY_PostMessage(TtyConsole* window, uint32_t message) {
    return PostLocked(window, message, 0, nullptr);
}

bool TTY_PostProgressRow(TtyConsole* window, uint64_t id, const char* text, int32_t textColour, int32_t backColour) {
    if (!window) return false;
    auto* row = static_cast<ProgressRow*>(TrackedAlloc(sizeof(ProgressRow)));
    if (!row) return false;
    // The zeroed last byte of Text is what ends a cut text, since strncpy adds no terminator when
    // it fills its count: 200 characters give a Length of 127. A null text leaves an empty row.
    std::memset(row, 0, sizeof *row);
    if (text) std::strncpy(row->Text, text, sizeof row->Text - 1);
    row->Length = static_cast<int32_t>(std::strlen(row->Text));
    row->Id = id;
    row->TextColour = textColour;
    row->BackColour = backColour;
    if (!PostLocked(window, UM_PROGRESS_ROW, 0, row)) {
        TrackedFree(&row);
        return false;
    }
    return true;
}

bool TTY_PostProgressLine(TtyConsole* window, uint64_t id, const char* text, ProgressRowState state) {
    switch (state) {
        case ProgressRowState::kFinished:
            // Red is the low byte: 0x00F0FF below is red FF with green F0, a yellow, and 0x000080
            // is half red.
            TTY_PostProgressRow(window, id, text, 0x000000, 0x00FF00);
            break;
        case ProgressRowState::kCancelled:
            TTY_PostProgressRow(window, id, text, 0x00F0FF, 0x000080);
            break;
        case ProgressRowState::kRunning:
            TTY_PostProgressRow(window, id, text, 0x000000, 0x00F0FF);
            break;
    }
    return true;
}
