/*
 * Shows a small progress panel over another program's window, and runs a stand-alone mode that
 * does so until that program ends. Window resolves the given window to its topmost owner and
 * starts a timer; each tick calls Follow, which shows, moves or hides the panel depending on
 * whether that owner is in the foreground. Questions about foreign windows go through
 * ForeignWindows, here answered by X11 over its own connection. RunProgressMode adds a watcher
 * thread that ends the event loop. Window and its State belong to the GUI thread; the watcher
 * touches only the stop flag, the descriptors and a queued call.
 */
#include "bridgecommon/qt/ProgressWindow.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "bridgecommon/HandoffTransport.h"
#include "bridgecommon/qt/AccessibilityStart.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "platform/TestSeams.h"

namespace bridge_progress {

namespace {

constexpr const char* kModeText = "Generating and validating native ODB++...";
constexpr int kMaxTitleChars = 127;
constexpr int kMaxTextChars = 255;
// Bounds the walk up the owners, since other programs set these links and could form a ring.
constexpr int kMaxOwnerChain = 32;

// A connection of our own to the X server, for looking at other programs'
// windows.  Only made while the toolkit itself runs on X11.
class X11 : public ForeignWindows {
public:
    // On every failure root_ stays 0, which is what IsOpen reports; the other queries need an open
    // connection and must not be called before that test.
    X11() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        // xcb_connect returns an object even when it fails, so the pointer is kept and the
        // destructor releases it.
        if (xcb_connection_has_error(connection_)) return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // The display name picks the default screen by number, so the iterator is moved on that
        // many times to find its root window.
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) root_ = it.data->root;
    }
    ~X11() override {
        if (connection_) xcb_disconnect(connection_);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    bool IsOpen() const override { return root_ != 0; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The 32-bit values of a window property (empty when it is missing).
    // Any type is taken: programs that set these by hand do not all give
    // the type the window-manager hints standard (EWMH) names.
    std::vector<uint32_t> Property(xcb_window_t window, xcb_atom_t property) {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        // The request asks for at most 1024 units of 32 bits. The value length comes in bytes, so
        // a length of 8 yields two values. A missing property has format 0 and gives an empty
        // list.
        if (reply && reply->format == 32) {
            const uint32_t* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    // Whether the window exists, and whether it is mapped and viewable.
    std::optional<bool> Viewable(xcb_window_t window) override {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // No reply means an error, normally a window that has gone. Callers use the empty result
        // as the test for existence.
        if (!reply) return std::nullopt;
        bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    std::optional<QRect> RootRect(xcb_window_t window) override {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return std::nullopt;
        // The geometry's own x and y are relative to the parent, often a frame of the window
        // manager, so the server is asked where the window's corner (0, 0) lies on the root.
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        std::optional<QRect> rect;
        if (origin) rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(origin);
        free(geometry);
        return rect;
    }

    // The top-level client windows: the window manager's list when it keeps
    // one, else the children of the root window.
    std::vector<xcb_window_t> TopLevelWindows() override {
        std::vector<uint32_t> listed = Property(root_, Atom("_NET_CLIENT_LIST"));
        if (!listed.empty()) return {listed.begin(), listed.end()};
        std::vector<xcb_window_t> windows;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree) {
            xcb_window_t* children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
        }
        free(tree);
        return windows;
    }

    uint32_t ProcessOf(xcb_window_t window) override {
        std::vector<uint32_t> pid = Property(window, Atom("_NET_WM_PID"));
        return pid.empty() ? 0 : pid.front();
    }

    xcb_window_t OwnerOf(xcb_window_t window) override {
        std::vector<uint32_t> owner = Property(window, XCB_ATOM_WM_TRANSIENT_FOR);
        // Transient for the root: for the whole group, no owner of its own.
        return owner.empty() || owner.front() == root_ ? 0 : owner.front();
    }

    xcb_window_t ActiveWindow() override {
        std::vector<uint32_t> active = Property(root_, Atom("_NET_ACTIVE_WINDOW"));
        return active.empty() ? 0 : active.front();
    }

    bool IsMinimised(xcb_window_t window) override {
        xcb_atom_t hidden = Atom("_NET_WM_STATE_HIDDEN");
        // Two conventions are checked: the hidden state of the newer hints first, then the older
        // WM_STATE property.
        for (uint32_t state : Property(window, Atom("_NET_WM_STATE")))
            if (state == hidden) return true;
        std::vector<uint32_t> wmState = Property(window, Atom("WM_STATE"));
        return !wmState.empty() && wmState.front() == 3;  // IconicState
    }

    void SetTransientFor(xcb_window_t window, xcb_window_t owner) override {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                            1, &owner);
        // Requests are only buffered by xcb, and this one has no reply to wait for, so without the
        // flush it could stay unsent.
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

// A test can follow the window's states through this file: one line per
// change, "<ms since the window was made> shown|hidden|stopped".
void Trace(std::chrono::steady_clock::time_point start, const char* what) {
    const char* file = mivra::platform::TestSeamValue("MIVRA_PROGRESS_TRACE");
    if (!file || !*file) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(file, std::ios::app) << ms << ' ' << what << '\n';
}

bool IsPipe(int fd) {
    // Sockets pass as well as pipes, since some parents connect their children that way; a
    // terminal or a plain file does not.
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

// The flags and attributes together keep the panel from taking the keyboard focus from the design
// tool when it appears.
ProgressPanel::ProgressPanel(const QString& title, const QString& text)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowDoesNotAcceptFocus),
      text_(text),
      start_(std::chrono::steady_clock::now()) {
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void ProgressPanel::SetText(const QString& text) {
    text_ = text;
    update();
}

void ProgressPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int margin = width() / 24;
    // All measures follow the widget's size. At 360 by 120 the margin is 15, the text area is 330
    // wide and runs from 15 to 60, and the track starts at 72 with a height of 20.
    const QRect textRect(margin, margin, width() - 2 * margin, height() * 5 / 10 - margin);
    painter.setPen(palette().windowText().color());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);

    const QRect track(margin, height() * 6 / 10, width() - 2 * margin, height() / 6);
    painter.setPen(palette().mid().color());
    painter.drawRect(track.adjusted(0, 0, -1, -1));
    const int barWidth = track.width() / 4;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    const int travel = track.width() + barWidth;
    // The bar moves one pixel every 12 ms, and its place depends on the clock alone, so late
    // repaints do not slow it. With a track 330 wide from 15, the bar is 82 wide and travel is
    // 412: left runs from -67 to 344, then starts again after about 4.9 seconds.
    const int left = track.left() - barWidth + static_cast<int>((ms / 12) % travel);
    // Clipped to the inside of the track, so the bar slides in and out at the ends without
    // covering the border.
    painter.fillRect(
        QRect(left, track.top() + 2, barWidth, track.height() - 4).intersected(track.adjusted(1, 2, -1, -2)),
        palette().highlight());
}

void ProgressPanel::closeEvent(QCloseEvent* event) {
    // The user cannot close the panel; it goes when Window::Stop hides and destroys it.
    event->ignore();
}

// Stops at a window without an owner, at one that names itself, or after the step limit. A window
// of 0 comes back as 0.
OwnerWindow RootOwner(ForeignWindows& windows, OwnerWindow window) {
    for (int i = 0; i < kMaxOwnerChain && window != 0; ++i) {
        OwnerWindow owner = windows.OwnerOf(window);
        if (owner == 0 || owner == window) break;
        window = owner;
    }
    return window;
}

std::unique_ptr<ForeignWindows> MakeX11Windows() {
    return std::make_unique<X11>();
}

// Everything an active window needs, kept on the heap so that its address stays the same for the
// timer's callback.
struct Window::State {
    std::unique_ptr<ForeignWindows> windows;
    OwnerWindow owner = 0;
    uint32_t ownerPid = 0;
    std::unique_ptr<ProgressPanel> panel;
    QTimer timer;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Mirrors the panel's visibility as Follow last set it, so that showing, hiding and tracing
    // happen on changes only.
    bool shown = false;

    // Whether the owner still is the visible, unminimised foreground window
    // of the process that it belonged to.
    bool OwnerIsForeground() {
        std::optional<bool> viewable = windows->Viewable(owner);
        // The process is compared again because the server can give a closed window's id to
        // another program.
        if (!viewable || !*viewable || windows->IsMinimised(owner) || windows->ProcessOf(owner) != ownerPid)
            return false;
        OwnerWindow active = windows->ActiveWindow();
        // The active window is taken up to its topmost owner first, so a dialog of the design tool
        // still counts as the tool being in front.
        return active != 0 && RootOwner(*windows, active) == owner;
    }

    void Place() {
        std::optional<QRect> ownerRect = windows->RootRect(owner);
        if (!ownerRect) return;
        QScreen* screen = QGuiApplication::screenAt(ownerRect->center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        // 96 dots per inch is scale 1, so a screen at 120 enlarges the panel and its inset by
        // 1.25.
        const double scale = screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
        const QSize size(qRound(kPanelWidth * scale), qRound(kPanelHeight * scale));
        const int inset = qRound(kCornerInset * scale);
        // QRect's right() is the last column inside, hence the + 1. An owner from 100 with width
        // 800 has right() 899 and edge 900; with an inset of 10 and a panel 300 wide, the panel
        // starts at 590.
        QRect placed(
            QPoint(ownerRect->right() + 1 - inset - size.width(), ownerRect->bottom() + 1 - inset - size.height()),
            size);
        if (screen) {
            const QRect area = screen->availableGeometry();
            // The outer max wins when the panel is larger than the available area, so its left and
            // top edges stay in view.
            placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - size.width())));
            placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - size.height())));
        }
        if (panel->geometry() != placed) panel->setGeometry(placed);
    }

    // One timer tick. The panel stays hidden for the first kFirstShowMs, so a short job never
    // flashes it; after that it follows the owner's state.
    void Follow() {
        if (!panel) return;
        const bool early = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kFirstShowMs);
        const bool show = !early && OwnerIsForeground();
        if (show) {
            Place();
            if (!shown) {
                panel->show();
                // The native window exists by now, and the link to the owner tells the window
                // manager that the two belong together.
                windows->SetTransientFor(static_cast<OwnerWindow>(panel->winId()), owner);
                shown = true;
                Trace(start, "shown");
            }
            // Asks for a repaint on each tick, which is what makes the bar move.
            panel->update();
        } else if (shown) {
            panel->hide();
            shown = false;
            Trace(start, "hidden");
        }
    }
};

Window::Window(bool enabled, const std::string& title, const std::string& text, OwnerWindow owner)
    : Window(enabled, title, text, owner, enabled && owner != 0 && QApplication::instance() ? MakeX11Windows() : nullptr) {}

Window::Window(bool enabled, const std::string& title, const std::string& text, OwnerWindow owner,
               std::unique_ptr<ForeignWindows> windows) {
    // Each early return leaves state_ null; the object is then inactive, and Stop and SetText do
    // nothing.
    if (!enabled || owner == 0 || !QApplication::instance() || !windows) return;
    auto state = std::make_unique<State>();
    state->windows = std::move(windows);
    if (!state->windows->IsOpen() || !state->windows->Viewable(owner)) return;
    // From here on the topmost owner is followed, not the window passed in, because
    // OwnerIsForeground compares against the top of the chain.
    state->owner = RootOwner(*state->windows, owner);
    state->ownerPid = state->windows->ProcessOf(state->owner);
    state->panel = std::make_unique<ProgressPanel>(QString::fromStdString(title).left(kMaxTitleChars),
                                                   QString::fromStdString(text).left(kMaxTextChars));
    State* raw = state.get();
    // The raw pointer is good for as long as the timer can fire: the timer is a member of the same
    // State and ends with it.
    QObject::connect(&state->timer, &QTimer::timeout, [raw] { raw->Follow(); });
    state->timer.start(kFrameMs);
    state_ = std::move(state);
}

Window::~Window() {
    Stop();
}

void Window::Stop() {
    // A second call finds no state and returns, so calling Stop by hand before the destructor is
    // fine.
    if (!state_) return;
    state_->timer.stop();
    if (state_->panel) {
        state_->panel->hide();
        state_->panel.reset();
        Trace(state_->start, "stopped");
    }
    state_.reset();
}

bool Window::IsActive() const {
    return state_ != nullptr;
}

void Window::SetText(const std::string& text) {
    if (state_ && state_->panel) state_->panel->SetText(QString::fromStdString(text).left(kMaxTextChars));
}

OwnerWindow FindProcessWindow(uint32_t pid) {
    X11 x11;
    if (!x11.IsOpen()) return 0;
    for (xcb_window_t window : x11.TopLevelWindows()) {
        std::optional<bool> viewable = x11.Viewable(window);
        // Owned windows such as dialogs are passed over; the first viewable window without an
        // owner is taken.
        if (viewable && *viewable && x11.ProcessOf(window) == pid && x11.OwnerOf(window) == 0) return window;
    }
    return 0;
}

OwnerWindow MainWindowOfProcess(uint32_t pid) {
    if (pid == 0) return 0;
    {
        // The block closes this connection before FindProcessWindow opens its own.
        X11 x11;
        if (x11.IsOpen()) {
            xcb_window_t active = x11.ActiveWindow();
            if (active != 0 && x11.ProcessOf(active) == pid) return RootOwner(x11, active);
        }
    }
    return FindProcessWindow(pid);
}

std::optional<uint32_t> WindowProcess(OwnerWindow window) {
    X11 x11;
    if (!x11.IsOpen() || window == 0 || !x11.Viewable(window)) return std::nullopt;
    return x11.ProcessOf(window);
}

int RunProgressMode(const std::string& title, uint32_t pid) {
    // The exit code tells the caller what was wrong: 20 for a standard input that is no pipe or a
    // process id of 0, 21 for a process that could not be opened.
    if (!IsPipe(STDIN_FILENO) || pid == 0) return 20;
    bridge_handoff::ProcessHandle process = bridge_handoff::ProcessHandle::Open(pid);
    if (!process.IsOpen()) return 21;

    // Without a display the mode still watches, on a platform that shows
    // nothing.
    if (!bridge_ui::HasDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv must outlive the application object, which refers to them, so they are
    // declared before it.
    int argc = 1;
    char name[] = "export-progress";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    bridge_ui::StartAccessibility();

    // If the process has no window yet, the owner is 0 and this object stays inactive; it does not
    // look again, but the mode runs on until the watcher ends it.
    Window window(true, title, kModeText, MainWindowOfProcess(pid));

    // The watcher: the process's end, any byte in the pipe, or a broken pipe
    // ends the mode; the pipe is only looked at, never read.
    std::atomic<bool> stopWatching{false};
    std::thread watcher([&] {
        pollfd entries[2] = {{process.Descriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        while (!stopWatching) {
            // The timeout lets the loop see the stop flag within about one frame even when nothing
            // happens.
            int ready = poll(entries, 2, kFrameMs);
            if (ready < 0 && errno != EINTR) break;
            // Hang-up and error conditions are reported without being asked for, so a closed far
            // end of the pipe lands here too.
            if (ready > 0) break;
        }
        // exit, not quit: quit first asks every window to close, and the
        // panel refuses.
        QMetaObject::invokeMethod(
            &app, [&app] { app.exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    // The event loop may have ended for another reason, so the watcher is told to stop. It uses
    // locals by reference and must be joined before they go.
    stopWatching = true;
    watcher.join();
    window.Stop();
    return 0;
}

}  // namespace bridge_progress
