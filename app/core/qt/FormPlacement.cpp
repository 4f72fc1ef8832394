#include "app/core/qt/FormPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/core/WindowPlacement.h"

namespace {

// The frame the window system puts around a top-level window: a shown
// window has its own; one not shown yet is taken to get the frame of its
// owner's window, else of the application's active window.
QMargins FrameMargins(const QWidget* form) {
    const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    for (const QWidget* window : {form, owner, static_cast<const QWidget*>(QApplication::activeWindow())}) {
        if (!window || !window->isWindow() || !window->isVisible()) continue;
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }
    return {};
}

void ApplyPlacement(QWidget* form, const FormPlacement& p) {
    form->setGeometry(p.left, p.top, p.width, p.height);
}

// A placement is the window's client rectangle: with the frame around it
// the window stays on the screen (a full-screen size loses the frame's
// width and height, a window reaching past an edge moves in).
void KeepFrameOnScreen(FormPlacement& p, const QMargins& frame, int screenWidth, int screenHeight) {
    p.width = std::min(p.width, screenWidth - frame.left() - frame.right());
    p.height = std::min(p.height, screenHeight - frame.top() - frame.bottom());
    p.left = std::clamp(p.left, frame.left(), std::max(frame.left(), screenWidth - frame.right() - p.width));
    p.top = std::clamp(p.top, frame.top(), std::max(frame.top(), screenHeight - frame.bottom() - p.height));
}

}  // namespace

void InstallScreenWorkSizeProvider() {
    SetScreenWorkSizeProvider([](int* width, int* height) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            *width = area.width();
            *height = area.height();
        }
    });
}

void SaveFormPlacement(QWidget* form, const char* section) {
    if (!form) return;
    QRect g = form->geometry();
    SaveWindowPlacement(section, g.left(), g.top(), g.height(), g.width());
}

bool RestoreFormPlacement(QWidget* form, const char* section, bool useScreenDefaults) {
    if (!form) return false;
    FormPlacement p;
    int defaultSize = useScreenDefaults ? -1 : 0;
    LoadWindowPlacement(section, &p.left, &p.top, defaultSize, defaultSize, &p.height, &p.width);
    if (!useScreenDefaults && p.width == 0 && p.height == 0) return false;
    int screenWidth = 0, screenHeight = 0;
    ScreenWorkSize(&screenWidth, &screenHeight);
    QSize minimum = form->minimumSize();
    if (!FitPlacementCentred(p, minimum.width(), minimum.height(), screenWidth, screenHeight)) return false;
    if (screenWidth > 0 && screenHeight > 0) KeepFrameOnScreen(p, FrameMargins(form), screenWidth, screenHeight);
    ApplyPlacement(form, p);
    return true;
}

bool RestoreFormPlacementWithin(QWidget* form, const char* section, QWidget* owner) {
    if (!form) return false;
    FormPlacement p;
    LoadWindowPlacement(section, &p.left, &p.top, 0, 0, &p.height, &p.width);
    if (p.width == 0 && p.height == 0) return false;
    int screenWidth = 0, screenHeight = 0;
    ScreenWorkSize(&screenWidth, &screenHeight);
    int ownerWidth = owner ? owner->width() : screenWidth;
    int ownerHeight = owner ? owner->height() : screenHeight;
    QSize minimum = form->minimumSize();
    if (!FitPlacementWithin(p, minimum.width(), minimum.height(), screenWidth, screenHeight, ownerWidth, ownerHeight))
        return false;
    ApplyPlacement(form, p);
    return true;
}
