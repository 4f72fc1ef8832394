#pragma once
// The progress window of the exporters: a small tool window with a caption,
// a line of text and a bar that slides from left to right, that sits in the
// lower right corner of a window of the design tool (its owner) and is shown,
// without ever taking the focus, only while that owner is the foreground
// window.  It cannot be closed by the user; its maker stops it.
//
// The owner is a top-level X11 window of another program.  Without an X11
// display (Wayland, the offscreen platform) no owner can be found and the
// window shows nothing.
//
// The export-progress mode watches a design tool's process and a pipe on
// standard input and shows the window over the tool until the process ends,
// anything is written into the pipe, or the pipe breaks.

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridgecommon/qt/ForeignWindows.h"

namespace bridge_progress {

inline constexpr int kPanelWidth = 420;   // at 96 pixels per inch
inline constexpr int kPanelHeight = 112;  // at 96 pixels per inch
inline constexpr int kCornerInset = 16;
inline constexpr int kFirstShowMs = 300;
inline constexpr int kFrameMs = 80;

// The panel itself: caption only, never activated, not closable; paints its
// text and the sliding bar.
class ProgressPanel : public QWidget {
public:
    ProgressPanel(const QString& title, const QString& text);
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString text_;
    std::chrono::steady_clock::time_point start_;
};

// The window over one owner.  Enabled with an existing owner, it makes the
// panel and follows the owner every 80 ms on the GUI thread; otherwise it
// shows nothing.  Must be made and stopped on the GUI thread.
class Window {
public:
    Window(bool enabled, const std::string& title, const std::string& text, OwnerWindow owner);
    // The same over another source of window facts (tests: a fake).
    Window(bool enabled, const std::string& title, const std::string& text, OwnerWindow owner,
           std::unique_ptr<ForeignWindows> windows);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Hides and destroys the panel; nothing after that shows it again.
    void Stop();
    // Whether the window follows an owner (false when it shows nothing).
    bool IsActive() const;
    void SetText(const std::string& text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The first visible top-level window of the process that has no owner; 0
// when there is none or no X11 display.
OwnerWindow FindProcessWindow(uint32_t pid);

// The main window of a process: the root owner of the active window when
// that belongs to the process, else FindProcessWindow; 0 for process 0.
OwnerWindow MainWindowOfProcess(uint32_t pid);

// The process that a top-level window belongs to (its _NET_WM_PID; 0 when
// it names none); nothing when there is no such window or no X11 display.
std::optional<uint32_t> WindowProcess(OwnerWindow window);

// Runs the export-progress mode for the process and returns the exit code:
// 0 after a normal end, 20 when standard input is not a pipe (or the id is
// 0), 21 when the process cannot be opened.
int RunProgressMode(const std::string& title, uint32_t pid);

}  // namespace bridge_progress
