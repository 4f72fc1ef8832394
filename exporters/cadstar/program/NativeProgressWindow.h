#pragma once
// The supervisor's window: a small caption-only tool window, "CADSTAR
// Lonvex", 490 by 130 pixels in the middle of the primary screen's work
// area, with one line of text at (18, 26); shown without taking the focus,
// and not closable by the user.  Its events are handled when the supervisor
// polls.  Without a display the supervisor runs without a window.

#include <QWidget>
#include <memory>
#include <string>

#include "exporters/cadstar/runs/SupervisorRun.h"

class QApplication;
class QLabel;

namespace cadstar {

class NativeProgressPanel : public QWidget {
public:
    NativeProgressPanel();
    void SetText(const std::string& text);

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    QLabel* text_;
};

// The supervisor's view: the window, the event pump and the warning box.
class NativeProgressView : public SupervisorView {
public:
    NativeProgressView();
    ~NativeProgressView() override;
    void ShowProgress(const std::string& text) override;
    void Pump() override;
    void WarnAboutHandoff(const std::string& text) override;

private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<NativeProgressPanel> panel_;
};

}  // namespace cadstar
