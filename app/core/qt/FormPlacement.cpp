#include "app/core/qt/FormPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

// A placement is the window's outer rectangle, its frame included, so that
// a window of the full work size fits on the screen.
void ApplyPlacement(QWidget* form, const FormPlacement& p) {
    const QMargins frame = FrameMargins(form);
    form->setGeometry(p.left + frame.left(), p.top + frame.top(), p.width - frame.left() - frame.right(),
                      p.height - frame.top() - frame.bottom());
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
    QRect g = form->frameGeometry();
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
