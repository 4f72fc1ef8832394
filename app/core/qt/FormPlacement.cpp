#include "app/core/qt/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/core/WindowPlacement.h"

namespace {

void ApplyPlacement(QWidget* form, const FormPlacement& p) {
    form->setGeometry(p.left, p.top, p.width, p.height);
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
