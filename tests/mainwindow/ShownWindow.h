#pragma once
// A private program with a main window of a fixed size, shown.

#include <QCoreApplication>
#include <memory>
#include <string>

#include "app/core/ProgramClosing.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace mivra::test {

struct ShownWindow {
    PrivateProgram program;
    std::unique_ptr<TFormCNC> window;

    explicit ShownWindow(const std::string& settings = "") {
        if (!settings.empty()) WriteFileBytes(program.settingsFile(), settings);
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
