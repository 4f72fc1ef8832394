#pragma once
// Short messages as balloon tips (TXInfoTip) over the main window or a given
// window, and the registry of open tips that lets the main window close
// every tip still open when it closes.  Texts are printf formats in UTF-8,
// formatted into a 64 KiB block.  Icons: 13000 warning, 13001 information,
// 13002 the machine, 13003 error.  GUI thread only.

#include <QIcon>
#include <functional>

class QWidget;
class TXInfoTip;

// What the tips need of the main window: the window itself (null while it
// does not exist) and whether the processing progress form is shown.
void SetInfoTipHost(std::function<QWidget*()> mainWindow, std::function<bool()> processFormVisible);

// Over the main window's client area (a third of the way down, right of the
// middle), below the tips still open.  Nothing while the program closes or
// the progress form is shown (0).  The count of characters formatted, also
// when no main window exists.
int ShowInfoTip(int iconId, int durationMs, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Over the given window (the screen when it is null or has no client area);
// not held back by the progress form.
int ShowInfoTipAt(QWidget* window, int iconId, int durationMs, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int ShowInfoTipAtOffset(QWidget* window, int iconId, int durationMs, int dx, int dy, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// The icon of a tip resource number (null icon for unknown numbers).
QIcon InfoTipIcon(int iconId);

// The registry: made afresh by the main window's constructor, destroyed by
// its close, which closes every registered tip whose owner still exists.
void CreateTipRegistry();
bool DestroyTipRegistry();
bool RegisterTip(QWidget* owner, TXInfoTip* tip);
bool UnregisterTip(QWidget* owner, TXInfoTip* tip);
int RegisteredTipCount();
