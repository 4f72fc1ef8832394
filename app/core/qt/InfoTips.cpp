/*
 * Formats messages and shows them as tip windows, and keeps a registry of tips so that they can be
 * closed together. The three show functions decide whether to show and which widget owns the tip,
 * then pass their arguments to ShowTip. RegisterTip works only between CreateTipRegistry and
 * DestroyTipRegistry. The registry and the host callbacks are globals without a lock and the tips
 * are widgets, so all this belongs on the GUI thread.
 */
#include "app/core/qt/InfoTips.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>

#include "app/core/ProgramClosing.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/TXInfoTip.h"

namespace {

constexpr int kTipTextBytes = 64 * 1024;

// The QPointers turn null when their widgets die, which tells whether a tip can still be called.
// The raw keys keep the addresses, so an entry can be found even then; they are only compared,
// never dereferenced.
struct TipEntry {
    QPointer<QWidget> owner;
    QPointer<TXInfoTip> tip;
    QWidget* ownerKey;
    TXInfoTip* tipKey;
};

// Keyed by a counter raised before each entry (the first key is 1).
struct TipRegistry {
    std::map<uint64_t, TipEntry> entries;
    uint64_t lastKey = 0;
};

std::unique_ptr<TipRegistry> registry;
std::function<QWidget*()> mainWindowOf;
std::function<bool()> processFormShown;

// The anchor over a window's client area, or over the screen.
QPoint TipAnchor(QWidget* window) {
    QPoint anchor;
    if (window && window->width() > 0 && window->height() > 0) {
        // Offset to the right of the middle and about a third down: a window of 800 by 600 gives
        // 544, 173 in its own coordinates.
        anchor = window->mapToGlobal(QPoint((window->width() + 288) / 2, (window->height() - 80) / 3));
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        anchor = QPoint((area.width() + 288) / 2, (area.height() - 80) / 3);
    }
    return anchor + QPoint(0, TXInfoTip::StackingHeight());
}

int ShowTip(QWidget* owner, bool placeOverOwner, int iconId, int durationMs, int dx, int dy, const char* format,
            va_list arguments) {
    // The text is limited to 65535 bytes and a terminator; vsnprintf cuts a longer one. The buffer
    // can be freed before the tip is made because fromUtf8 copies.
    char* text = static_cast<char*>(TrackedAlloc(kTipTextBytes));
    if (!text) return 0;
    std::vsnprintf(text, kTipTextBytes, format, arguments);
    const QString message = QString::fromUtf8(text);
    TrackedFree(&text);
    if (owner) {
        const QPoint anchor = TipAnchor(placeOverOwner ? owner : nullptr) + QPoint(dx, dy);
        auto* tip = new TXInfoTip(owner, 4, message, durationMs, &anchor, true, InfoTipIcon(iconId));
        // A tip that got no window is deleted at once.
        if (!tip->HasWindow()) delete tip;
    }
    // Counts UTF-16 units, not bytes: "é" is two bytes but counts 1. The count is also returned
    // when there was no owner or no window, so it does not prove that a tip appeared.
    return static_cast<int>(message.size());
}

}  // namespace

void SetInfoTipHost(std::function<QWidget*()> mainWindow, std::function<bool()> processFormVisible) {
    mainWindowOf = std::move(mainWindow);
    processFormShown = std::move(processFormVisible);
}

QIcon InfoTipIcon(int iconId) {
    const QStyle::StandardPixmap kinds[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxInformation,
                                            QStyle::SP_ComputerIcon, QStyle::SP_MessageBoxCritical};
    // Guards the table index below: 13000 to 13003 become 0 to 3, so 13002 gives the computer
    // icon. Other numbers give an empty icon.
    if (iconId < 13000 || iconId > 13003) return {};
    return QApplication::style()->standardIcon(kinds[iconId - 13000]);
}

int ShowInfoTip(int iconId, int durationMs, const char* format, ...) {
    // Only this function keeps quiet while the process form is shown; the two variants for a given
    // window check just the closing of the program.
    if (IsProgramClosing() || (processFormShown && processFormShown())) return 0;
    va_list arguments;
    va_start(arguments, format);
    QWidget* window = mainWindowOf ? mainWindowOf() : nullptr;
    const int count = ShowTip(window, true, iconId, durationMs, 0, 0, format, arguments);
    va_end(arguments);
    return count;
}

int ShowInfoTipAt(QWidget* window, int iconId, int durationMs, const char* format, ...) {
    if (IsProgramClosing()) return 0;
    va_list arguments;
    va_start(arguments, format);
    // Without a window the main window owns the tip, but the tip is placed by the screen, since
    // placeOverOwner is then false.
    QWidget* owner = window ? window : (mainWindowOf ? mainWindowOf() : nullptr);
    const int count = ShowTip(owner, window != nullptr, iconId, durationMs, 0, 0, format, arguments);
    va_end(arguments);
    return count;
}

int ShowInfoTipAtOffset(QWidget* window, int iconId, int durationMs, int dx, int dy, const char* format, ...) {
    if (IsProgramClosing()) return 0;
    va_list arguments;
    va_start(arguments, format);
    QWidget* owner = window ? window : (mainWindowOf ? mainWindowOf() : nullptr);
    const int count = ShowTip(owner, window != nullptr, iconId, durationMs, dx, dy, format, arguments);
    va_end(arguments);
    return count;
}

void CreateTipRegistry() {
    // Asks the tips of an earlier registry to close before their entries are lost.
    DestroyTipRegistry();
    registry = std::make_unique<TipRegistry>();
}

bool DestroyTipRegistry() {
    // Moved out before the loop, so that an UnregisterTip call made while a tip closes finds no
    // registry and returns false instead of erasing from the map being walked.
    std::unique_ptr<TipRegistry> closing = std::move(registry);
    if (!closing) return true;
    for (auto& [key, entry] : closing->entries)
        if (entry.owner && entry.tip) entry.tip->RequestClose();
    return true;
}

bool RegisterTip(QWidget* owner, TXInfoTip* tip) {
    if (!registry) return false;
    // The same pair registered twice gets two entries, since the key is the counter and not the
    // widgets.
    registry->entries[++registry->lastKey] = TipEntry{owner, tip, owner, tip};
    return true;
}

bool UnregisterTip(QWidget* owner, TXInfoTip* tip) {
    if (!registry) return false;
    // Searches from the newest entry back and removes one per call, so of two equal pairs the
    // later goes first.
    for (auto it = registry->entries.end(); it != registry->entries.begin();) {
        --it;
        if (it->second.ownerKey == owner && it->second.tipKey == tip) {
            registry->entries.erase(it);
            return true;
        }
    }
    return false;
}

// Entries whose widgets have died still count until they are unregistered.
int RegisteredTipCount() {
    return registry ? static_cast<int>(registry->entries.size()) : 0;
}
