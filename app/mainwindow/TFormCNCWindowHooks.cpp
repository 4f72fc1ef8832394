// Small hooks of the main window: bringing it back to the front and the
// "Scroll In View" setter.  The G-code view's guard is GCodeView.

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/core/DebugLog.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

// How long the window manager gets to hand over the focus before the
// window asks for attention instead.
constexpr int kActivationGraceMs = 250;

}  // namespace

intptr_t TFormCNC::OnBringToFront(uintptr_t wParam) {
    if (isMinimized()) showNormal();
    if (wParam != 1) return 1;
    if (!isVisible()) {
        const bool before = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, before);
    }
    raise();
    activateWindow();
    QTimer::singleShot(kActivationGraceMs, this, [this] {
        if (isActiveWindow()) return;
        DebugPrintf("Bring to front: the focus was refused, asking for attention\r\n");
        QApplication::alert(this, 0);
    });
    return 1;
}

void TFormCNC::SetScrollInView(bool down) {
    QAction* scroll = findChild<QAction*>("ScrollInView1");
    if (scroll && scroll->isChecked() != down) scroll->setChecked(down);
    if (down != scrollInView_) TntSpeedButtonScrollInViewClick(down);
}
