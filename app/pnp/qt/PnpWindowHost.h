#pragma once
// What the pick-and-place window asks of the main window: its messages, the
// board side of its view selector, the board view's record, size, scroll and
// zoom, the display unit, the CNC mode and the refresh request.  The
// program's host reaches the main window while it exists and answers with
// neutral values without one; tests install their own.  GUI thread only.

#include <QSize>
#include <cstdint>
#include <memory>

#include "app/geometry/ViewRecord.h"

class PnpWindowHost {
public:
    virtual ~PnpWindowHost() = default;
    virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Handled before it returns; the handler's result (0 without a window).
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // 'B' when the view selector shows a bottom side, 'T' a top side; the
    // argument without a selection or a main window.
    virtual char QueryMainPnpSetting(char side);
    // The board view's drawing record, brought up to date first.
    virtual ViewRecord CurrentView();
    // The client size of the board view (pixels); empty without one.
    virtual QSize BoardViewSize();
    // Scrolls the board view by a canvas delta; false when it did not move.
    virtual bool ScrollMainView(int dx, int dy);
    // The board view's zoom (percent; 1 without a main window).
    virtual double GetMainViewScale();
    // Sets the zoom when it differs from the present one by more than 0.1.
    virtual void SetMainViewScale(int mode, double zoom);
    // Lengths are shown in millimetres (else mils).
    virtual bool DisplayUnitIsMm();
    virtual bool CncModeActive();
    // Asks the main window for a refresh of its captions at its next tick.
    virtual void RaiseRefreshRequest();
};

// The host in use (the program's unless one was installed).
PnpWindowHost& PnpHost();
// Installs a host; null puts the program's back.
void SetPnpWindowHost(std::unique_ptr<PnpWindowHost> host);
