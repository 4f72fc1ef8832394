// toolhost --profile diptrace --board PATH [--job FOLDER] [--ready FILE]
//          [--log FILE] [--scenario WORD]... [--x11-window]
//          [--plugin PROGRAM SNAPSHOT]
// Answers the native-UI requests on <runtime>/native-ui/<pid> until it is
// ended (at most five minutes).  --ready is written once it answers.  With
// --plugin it runs PROGRAM SNAPSHOT as DipTrace runs a plug-in: its editor
// disabled until the program ends ("plugin-exit N" in the log).  With
// --x11-window the editor is also a real X11 window of this process.
#include "tests/standins/toolhost/DipTraceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/ChildProcess.h"
#include "tests/standins/toolhost/DipTraceProfile.h"
#include "tests/standins/wire/LineFields.h"
#include "tests/standins/wire/NativeUiSocket.h"

namespace toolhost::diptrace {

// Linear search by id. The pointer points into the windows vector, so a later Add or Remove can
// leave it dangling; look the window up again after either. Ids start at 100, so 0 is never found
// and can stand for "no parent".
Window* Host::Find(std::uint64_t id) {
    for (auto& window : windows)
        if (window.id == id) return &window;
    return nullptr;
}

// The returned reference holds until the next Add or Remove, because push_back may move the
// vector. Callers that need the window for longer keep its id. The control id starts out equal to
// the window id, and a caller may overwrite it.
Window& Host::Add(std::uint64_t parent, const std::string& className, const std::string& text) {
    Window window;
    window.id = nextId++;
    window.parent = parent;
    window.className = className;
    window.text = text;
    window.controlId = static_cast<long>(window.id);
    windows.push_back(window);
    return windows.back();
}

// One pass finds the whole subtree because a child is added after its parent and so comes later in
// the vector: with dialog 103, group 104 and combo 105, removing 103 collects 104, then 105.
// Sorting windows differently would break this.
void Host::Remove(std::uint64_t id) {
    std::set<std::uint64_t> gone{id};
    for (const auto& window : windows)
        if (gone.count(window.parent)) gone.insert(window.id);
    std::erase_if(windows, [&gone](const Window& window) { return gone.count(window.id) != 0; });
}

void Host::Log(const std::string& line) const {
    if (!logPath.empty()) std::ofstream(logPath, std::ios::app) << line << '\n';
}

// upper_bound gives the first block that starts after the address, so the one before it is the
// candidate. With 16 bytes at 0x10000, address 0x10008 has offset 8: a size of 8 fits, 9 is
// refused. On failure bytes is left as it was.
bool Host::ReadMemory(std::uint64_t address, size_t size, std::string& bytes) const {
    auto it = memory.upper_bound(address);
    if (it == memory.begin()) return false;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + size > it->second.size()) return false;
    bytes = it->second.substr(offset, size);
    return true;
}

// Finds the block as ReadMemory does. The range check comes before the replace, so a block keeps
// the size it was allocated with.
bool Host::WriteMemory(std::uint64_t address, const std::string& bytes) {
    auto it = memory.upper_bound(address);
    if (it == memory.begin()) return false;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + bytes.size() > it->second.size()) return false;
    it->second.replace(offset, bytes.size(), bytes);
    return true;
}

namespace {

// Decimal digits up to the first other character: "12x" gives 12. Text without a leading digit, a
// negative number or a value too large for 64 bits gives 0.
std::uint64_t Number(const std::string& text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Seven fields per window with no count in front, so the client splits the reply by sevens. Adding
// or moving a field changes the wire format.
void AddWindowFields(std::vector<std::string>& reply, const Window& window) {
    reply.insert(reply.end(),
                 {std::to_string(window.id), std::to_string(window.parent), window.className, window.text,
                  window.visible ? "1" : "0", window.enabled ? "1" : "0", std::to_string(window.controlId)});
}

// A posted message waiting for the main loop. It keeps the window's id, not a pointer, because a
// message handled before it may add or remove windows.
struct Posted {
    std::uint64_t window;
    unsigned message;
    std::uint64_t wparam;
    std::uint64_t lparam;
};

// Turns one request into one reply, whose first field is "ok", "err" or "hung". Sent messages are
// run here and their result goes into the reply; posted ones are just queued in posted, so the
// client has its answer before their effects begin.
std::vector<std::string> Answer(Host& host, Profile& profile, const std::vector<std::string>& request,
                                std::vector<Posted>& posted) {
    const std::string& verb = request[0];
    // A missing argument reads as 0, which then fails the window lookup or the size check like any
    // other bad value.
    auto arg = [&request](size_t i) { return i < request.size() ? Number(request[i]) : 0; };
    std::vector<std::string> reply{"ok"};
    if (verb == "windows") {
        for (const auto& window : host.windows)
            if (window.parent == 0) AddWindowFields(reply, window);
    } else if (verb == "descendants") {
        // Relies on parents coming before their children, as Remove does. The window asked about
        // is not in the reply itself, since it is the parents that are tested.
        std::set<std::uint64_t> inside{arg(1)};
        for (const auto& window : host.windows) {
            if (!inside.count(window.parent)) continue;
            inside.insert(window.id);
            AddWindowFields(reply, window);
        }
    } else if (verb == "window") {
        Window* window = host.Find(arg(1));
        if (!window) return {"err", "no window"};
        AddWindowFields(reply, *window);
    } else if (verb == "menu") {
        auto it = host.windowMenus.find(arg(1));
        reply.push_back(std::to_string(it == host.windowMenus.end() ? 0 : it->second));
    } else if (verb == "menucount") {
        auto it = host.menus.find(arg(1));
        // -1 tells an unknown menu handle from a menu that exists but is empty, which gives 0.
        reply.push_back(std::to_string(it == host.menus.end() ? -1 : static_cast<long>(it->second.size())));
    } else if (verb == "menuitem") {
        auto it = host.menus.find(arg(1));
        const std::uint64_t position = arg(2);
        if (it == host.menus.end() || position >= it->second.size()) return {"err", "no item"};
        const auto& item = it->second[position];
        reply.insert(reply.end(),
                     {item.text, std::to_string(item.id), std::to_string(item.state), std::to_string(item.submenu)});
    } else if (verb == "send" || verb == "sendtext") {
        // Comes before the window lookup, so under "hang" even a bad window id gets "hung". Posted
        // messages are not affected.
        if (host.Has("hang")) return {"hung"};
        Window* window = host.Find(arg(1));
        if (!window) return {"err", "no window"};
        const unsigned message = static_cast<unsigned>(arg(2));
        if (verb == "send")
            reply.push_back(std::to_string(profile.Send(host, *window, message, arg(3), arg(4))));
        else
            reply.push_back(profile.SendForText(host, *window, message, arg(3)));
    } else if (verb == "post") {
        if (!host.Find(arg(1))) return {"err", "no window"};
        posted.push_back({arg(1), static_cast<unsigned>(arg(2)), arg(3), arg(4)});
    } else if (verb == "alloc") {
        const std::uint64_t size = arg(1);
        // Sizes from 1 byte to 1 MiB are accepted.
        if (size == 0 || size > (1u << 20)) return {"err", "size"};
        const std::uint64_t address = host.nextAddress;
        host.memory[address] = std::string(size, '\0');
        // Moves on to a page boundary that lies at least one byte past the block: size 0xFFF
        // advances by 0x1000, size 0x1000 by 0x2000. Blocks therefore never touch, and a read
        // running off the end of one fails instead of reaching the next. Freed addresses are not
        // used again.
        host.nextAddress += (size + 0x1000) & ~std::uint64_t(0xFFF);
        reply.push_back(std::to_string(address));
    } else if (verb == "write") {
        const std::optional<std::string> bytes = standin_wire::BytesOfLowerHex(request.size() > 2 ? request[2] : "");
        if (!bytes || !host.WriteMemory(arg(1), *bytes)) return {"err", "write"};
        reply.push_back(std::to_string(bytes->size()));
    } else if (verb == "read") {
        std::string bytes;
        if (!host.ReadMemory(arg(1), arg(2), bytes)) return {"err", "read"};
        reply.push_back(standin_wire::LowerHex(bytes));
    } else if (verb == "free") {
        // Needs the block's start address; an address inside a block or an unknown one frees
        // nothing and still gets "ok".
        host.memory.erase(arg(1));
    } else {
        return {"err", "unknown request"};
    }
    return reply;
}

// Handles one request per connection. The host has a single thread, so posted messages and Tick
// wait while this runs; the two-second deadline limits how long a client that sends no full line
// can hold them up.
void Serve(int client, Host& host, Profile& profile, std::vector<Posted>& posted) {
    std::string line;
    char buffer[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{client, POLLIN, 0};
        // The short wait lets the loop test the deadline again even when the client sends nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    size_t end = line.find('\n');
    // Without a complete line the client gets no reply, just the closed connection. A complete
    // line that cannot be split is answered with "err".
    if (end == std::string::npos) return;
    const auto request = standin_wire::SplitLine(std::string_view(line).substr(0, end));
    const std::vector<std::string> answer =
        request ? Answer(host, profile, *request, posted) : std::vector<std::string>{"err", "malformed line"};
    std::string reply = standin_wire::JoinLine(answer) + "\n";
    size_t done = 0;
    // send may take just part of a long reply, so the rest is offered again from done on.
    while (done < reply.size()) {
        ssize_t n = send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

int Listen(const std::string& path) {
    sockaddr_un address{};
    // The path must leave room for its terminating NUL in sun_path, since the copy below takes
    // size + 1 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    // A socket file left behind under the same name would make bind fail.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        return -1;
    return fd;
}

// A real X11 window standing for the editor, named as it is and carrying
// this process's id, so that windows of other programs can follow it.
void ShowX11Window(const std::string& title) {
    // The connection stays open for the rest of the run, because the X server destroys a client's
    // windows when its connection closes.
    static xcb_connection_t* connection = nullptr;
    connection = xcb_connect(nullptr, nullptr);
    // Without a usable display the run goes on, just without the X11 window.
    if (!connection || xcb_connection_has_error(connection)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {0x3a6ea5};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, 900, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    auto atom = [](xcb_connection_t* c, const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    // Mapped after the title and process id are set, so a window manager finds both when the
    // window appears. The flush is needed because xcb buffers requests and nothing later uses this
    // connection.
    xcb_map_window(connection, window);
    xcb_flush(connection);
}

}  // namespace

// Sets up the host, then loops for five minutes: answer one client, run the messages it posted,
// call Tick, check on the plug-in. Returns 2 for a bad command line, 3 when the socket cannot be
// opened and 0 when the time is up; the plug-in's end does not end the run.
int RunDipTraceProfile(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Host host;
    std::string profileName, board, job, ready;
    std::optional<std::pair<std::string, std::string>> plugin;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (word == "--profile")
            profileName = next();
        else if (word == "--board")
            board = next();
        else if (word == "--job")
            job = next();
        else if (word == "--ready")
            ready = next();
        else if (word == "--log")
            host.logPath = next();
        else if (word == "--scenario")
            host.scenario.insert(next());
        else if (word == "--x11-window")
            x11 = true;
        else if (word == "--plugin") {
            // Read into a variable first, because the order in which function arguments are
            // evaluated is not fixed and two next() calls in one call could swap program and
            // snapshot.
            std::string program = next();
            plugin = std::make_pair(program, next());
        } else
            return 2;
    }
    if (profileName != "diptrace") return 2;
    // Must follow the argument loop: the constructor already reads the scenario words to build
    // windows and menus.
    auto profile = MakeDipTraceProfile(host, board, job);
    int server = Listen(standin_wire::NativeUiSocketPath(static_cast<unsigned long>(getpid())));
    if (server < 0) return 3;
    if (x11) ShowX11Window(host.Find(profile->EditorWindow())->text);
    // Written after Listen has succeeded, so a client that waits for this file can connect at
    // once.
    if (!ready.empty()) std::ofstream(ready) << getpid() << '\n';

    std::optional<mivra::platform::ChildProcess> child;
    if (plugin) {
        // Disabled before the program starts, so the plug-in never sees the editor enabled.
        host.Find(profile->EditorWindow())->enabled = false;
        child = mivra::platform::StartChild({plugin->first, plugin->second}, std::string());
        if (!child) host.Log("plugin-start-failed");
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::vector<Posted> posted;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{server, POLLIN, 0};
        // The 20 ms limit keeps Tick and the plug-in check running when no client connects.
        if (poll(&p, 1, 20) > 0) {
            int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Serve(client, host, *profile, posted);
                close(client);
            }
        }
        // Runs after the reply has gone out. Each window is looked up just before its message, and
        // a message whose window has since been removed is dropped.
        for (const auto& message : posted)
            if (Window* window = host.Find(message.window))
                profile->Post(host, *window, message.message, message.wparam, message.lparam);
        posted.clear();
        profile->Tick(host);
        if (child) {
            bool failed = false;
            if (auto code = mivra::platform::ChildExitStatus(*child, failed); code || failed) {
                // 255 stands in the log when there is a failure but no exit code.
                host.Log("plugin-exit " + std::to_string(code ? *code : 255u));
                mivra::platform::CloseChild(*child);
                child.reset();
                host.Find(profile->EditorWindow())->enabled = true;
            }
        }
    }
    return 0;
}

}  // namespace toolhost::diptrace
