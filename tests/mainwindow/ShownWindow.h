#pragma once
// A main window as a user meets it: a private program, the window at a
// fixed size, shown.

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ProgramClosing.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace mivra::test {

// A private program with a main window of a fixed size, shown.
struct ShownWindow {
    PrivateProgram program;
    std::unique_ptr<TFormCNC> window;

    // `prepare` sets up the private program before the window starts.
    explicit ShownWindow(const std::string& settings = "", const std::function<void(PrivateProgram&)>& prepare = {}) {
        if (!settings.empty()) WriteFileBytes(program.settingsFile(), settings);
        if (prepare) prepare(program);
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~ShownWindow() {
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
    TFormPaint* canvas() const { return window->CanvasForm(); }
    double zoom() const { return GetZoomPercent(window->View()); }
};

}  // namespace mivra::test
