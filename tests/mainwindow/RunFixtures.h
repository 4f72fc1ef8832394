#pragma once
// What a test of a machine run needs: a drill item in the job, an operator
// who confirms every prompt, and a wait that lets events run.

// The drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/importers/DrillLayerSource.h"
// clang-format off
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
// clang-format on

#include "app/mainwindow/BoardViewGeometry.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// Adds the fixture's drill file to the job as one top-side drill item.
inline void AddDrillItem(const char* file) {
    std::string error;
    std::unique_ptr<LayerSource> source = OpenDrillLayerSource(TestDataPath(file).string(), 0, &error);
    ASSERT_TRUE(source) << error;
    auto item = std::make_unique<CNCObj>();
    ASSERT_TRUE(item->ImportDrill(std::move(source), false, 0, 0));
    ASSERT_TRUE(AddObjectToTable(item.get()));
    item.release();
}

// Confirms every operator prompt of the run (tool changes) with OK.
struct PromptAnswerer {
    QTimer timer;
    int answered = 0;
    PromptAnswerer() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++answered;
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(50);
    }
};

// A board point (inches) as the G-code paths map it to a view pixel
// (screen orientation 0).
inline QPoint PathPixel(const BoardViewState& v, double x, double y) {
    return QPoint(
        static_cast<int>(std::lround(x * v.dotsPerInch * v.inverseScale + v.offsetX + v.originX)),
        static_cast<int>(std::lround((v.deskHeightIn - y) * v.dotsPerInch * v.inverseScale + v.offsetY + v.originY)));
}

// Processes events until the condition holds; false after the time-out.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace mivra::test
