/*
 * Passes requests from code that holds no main window pointer on to the window itself. The window
 * is looked up afresh on every call and never cached, so a call made after it has gone finds null
 * instead of a stale pointer. Most functions then forward directly, while the zoom and view-side
 * functions first convert between the caller's values and the window's.
 */
#include "app/mainwindow/MainWindowForwarders.h"

#include <QComboBox>
#include <cmath>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/machine/GCodeRunThread.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

// The cast gives null both for no target and for a target of another class, so callers need only
// one test.
TFormCNC* MainWindow() {
    return qobject_cast<TFormCNC*>(MainWindowMessageTarget());
}

}  // namespace

// True means only that a window exists, even if its state already matched.
bool EnableMainWindow(bool enable) {
    TFormCNC* window = MainWindow();
    if (!window) return false;
    if (window->isEnabled() != enable) window->setEnabled(enable);
    return true;
}

void ShowMainTackMarks() {
    if (TFormCNC* window = MainWindow()) window->ShowTackMarks();
}

void HideMainTackMarks() {
    if (TFormCNC* window = MainWindow()) window->HideTackMarks();
}

bool LoadProgramIntoEditor(const std::string& text) {
    TFormCNC* window = MainWindow();
    return window && window->LoadProgramText(text);
}

bool MainWindowCncMode() {
    TFormCNC* window = MainWindow();
    return window && window->CncMode();
}

// Without a window, y keeps the caller's value.
bool MainCentralLineY(double& y) {
    TFormCNC* window = MainWindow();
    if (window) y = window->CentralLineY();
    return window != nullptr;
}

int ScrollMainView(int dx, int dy) {
    TFormCNC* window = MainWindow();
    return window ? window->ScrollViewClamped(dx, dy) : 0;
}

double GetMainViewScale() {
    const TFormCNC* window = MainWindow();
    return window ? GetZoomPercent(window->View()) : 1.0;
}

void SetMainViewScale(int mode, double zoom) {
    TFormCNC* window = MainWindow();
    // Written as a negated comparison so that NaN is rejected along with zero and negatives,
    // before zoom is used as a divisor.
    if (!window || !(zoom > 0) || std::fabs(GetZoomPercent(window->View()) - zoom) <= 0.1) return;
    const BoardViewState& view = window->View();
    // The scale falls as zoom rises: 1000 dots per inch on a 96 dpi screen gives about 10.42 at
    // 100 percent and 5.21 at 200.
    window->SetViewScale(mode != 0, view.dotsPerInch / (view.screenDpi * zoom * 0.01));
}

QSize MainBoardViewSize() {
    const TFormCNC* window = MainWindow();
    const QWidget* canvas = window ? window->CanvasForm() : nullptr;
    // A default QSize is -1 by -1, so test it with isEmpty(), not against zero.
    return canvas ? canvas->size() : QSize();
}

void RefreshMainViewRecord() {
    if (TFormCNC* window = MainWindow()) window->RefreshCurrentViewRecord();
}

char QueryMainPnpSetting(char side) {
    const TFormCNC* window = MainWindow();
    // No window, no selector and no selection all become -1.
    const int index = window && window->ComboBoxView2 ? window->ComboBoxView2->currentIndex() : -1;
    if (index < 0) return side;
    return index % 2 == 1 ? 'B' : 'T';
}

void RaiseMainRefreshRequest() {
    if (TFormCNC* window = MainWindow()) window->RequestRefresh();
}

bool RestoreProjectSnapshot(const std::string& path, bool merge) {
    TFormCNC* window = MainWindow();
    return window && window->RestoreProjectSnapshot(path, merge);
}

void RefreshAfterUndo() {
    if (TFormCNC* window = MainWindow()) window->RefreshAfterUndo();
}

void SetStatusComment(const std::string& text) {
    const TFormCNC* window = MainWindow();
    if (GCodeRunner* runner = window ? window->Runner() : nullptr) runner->SetStatusComment(text);
}

void ClearStatusComment() {
    const TFormCNC* window = MainWindow();
    if (GCodeRunner* runner = window ? window->Runner() : nullptr) runner->ClearStatusComment();
}
