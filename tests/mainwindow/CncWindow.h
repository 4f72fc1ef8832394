#pragma once
// A shown main window of a private installation for the CNC-mode tests, and
// a job of one drill file entered in CNC mode.

#include "tests/mainwindow/RunFixtures.h"  // first: the drill records before Qt
// clang-format off
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <memory>
#include <string>
// clang-format on

#include "app/core/ProgramClosing.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/machine/MachineAtOrigin.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace mivra::test {

// A shown main window with private settings ("DNRT" on by default: nothing
// asks).
struct CncWindow {
    PrivateProgram program;
    std::unique_ptr<TFormCNC> window;

    explicit CncWindow(const std::string& settings = "[SettingsVRKE]\r\nDNRT=1\r\n") {
        WriteFileBytes(program.settingsFile(), settings);
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1280, 900);
        window->show();
        QCoreApplication::processEvents();
    }
    ~CncWindow() {
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
    QToolButton* button(const char* name) const { return window->findChild<QToolButton*>(name); }
    void enter() {
        ClearRecordedServiceCalls();
        button("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
    void leave() {
        button("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
};

// The machine taken back to its origin after a test, as after start-up:
// the tests after it start there.
struct MachineBackAtOrigin {
    ~MachineBackAtOrigin() { MoveMachineToOrigin(MachineLayer()); }
};

// A job of one drill file, in CNC mode with its programs built.
inline void EnterWithDrillJob(CncWindow& w) {
    ASSERT_NO_FATAL_FAILURE(AddDrillItem("excellon/board-in-decimal.drl"));
    w.enter();
    ASSERT_GE(w.window->ComboBoxCNCProcess->count(), 1);
}

}  // namespace mivra::test
