#pragma once
// The 2D fiducial transformation as the operator executes it: the window
// opened from the main menu, three pairs each found off its place by its
// own offset, then Execute.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QToolButton>

#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/writers/SurfaceTransform.h"

namespace mivra::test {

inline void ExecuteFiducialTransformation(TFormCNC& window) {
    window.findChild<QAction*>("ShowFiducialTransformation1")->trigger();
    QCoreApplication::processEvents();
    TFormSurfaceTransFiducials* dialog = FiducialTransformWindow();
    ASSERT_NE(dialog, nullptr);
    TSurfaceTrans* surface = CurrentSurfaceTransform();
    ASSERT_NE(surface, nullptr);
    surface->Clear();
    const double pairs[][4] = {{0.5, 0.5, 0.02, -0.01}, {2.0, 0.5, 0.03, 0.01}, {1.2, 1.8, -0.02, 0.02}};
    for (const auto& p : pairs) surface->AddPair(p[0], p[1], p[0] + p[2], p[1] + p[3]);
    dialog->RefreshGrid(false);
    QToolButton* execute = dialog->TntSpeedButtonExecute;
    ASSERT_TRUE(execute->isEnabled());
    execute->click();
    QCoreApplication::processEvents();
}

// What the transformation leaves behind for the next test.
inline void CloseFiducialTransformation() {
    delete FiducialTransformWindow();
    DestroySurfaceTransform();
}

}  // namespace mivra::test
