// The automation back end of test builds: the stand-in editor serves each
// registered ProgID on a stream socket <runtime>/rot/<ProgID>; one
// connection per object family, one line per request and per reply.  A call
// has no time limit (the engine's Go runs as long as the export does); an
// editor that ends closes the connection and the call fails as a broken
// connection does.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "bridgecommon/AutomationWire.h"
#include "exporters/pads/Automation.h"
#include "exporters/pads/LayoutWire.h"
#include "exporters/pads/NativeUi.h"
#include "platform/RuntimeFolder.h"

namespace pads_export {

namespace {

namespace wire = bridge_automation::wire;

// One stream socket with the bytes received but not yet consumed. The mutex keeps each request
// paired with its own reply, and as it also makes the class non-copyable, the descriptor has one
// owner and is closed once.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The descriptor stays -1 until socket() succeeds. Open leaves a descriptor whose connect
    // failed to be closed here, so it needs no clean-up of its own.
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }

    // A reply limit of 0 waits as long as the call takes.
    bool Open(const std::string& path, int replyLimitMs = 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit with its closing zero: with the 108 bytes Linux gives sun_path, 107
        // characters pass and 108 are refused. Without the test the copy below would overrun the
        // address.
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // SOCK_CLOEXEC keeps a program started from here from inheriting the socket and holding
        // the connection open after this side has closed it.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (replyLimitMs > 0) {
            // Milliseconds split into seconds and microseconds: 3000 gives 3 and 0, 1500 gives 1
            // and 500000. The limit applies to each recv, not to the whole reply, so a reply
            // arriving in pieces may take longer in total.
            timeval limit{replyLimitMs / 1000, (replyLimitMs % 1000) * 1000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        }
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // The reply's fields; empty when the editor is gone.
    std::vector<std::string> Ask(const std::vector<std::string>& request) {
        // Held from the first byte sent to the reply's newline. Two threads therefore can't mix
        // their lines or take each other's replies, but a long call makes every other user of this
        // connection wait.
        std::lock_guard<std::mutex> hold(mutex_);
        std::string line = wire::Join(request) + "\n";
        size_t sent = 0;
        while (sent < line.size()) {
            // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return; without it SIGPIPE would by default end this process.
            ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            sent += static_cast<size_t>(n);
        }
        for (;;) {
            // The buffer is searched before anything is received, since an earlier recv may have
            // brought more than one line. With "ab\ncd" buffered, "ab" is returned and "cd" stays
            // for the next call.
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string reply = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return wire::Split(reply);
            }
            char chunk[65536];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 means the peer closed; a negative value is an error, including an expired receive
            // limit. Callers see an empty reply in either case, and a late reply could still
            // arrive on this socket, so one with a limit must not be used again after this.
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::mutex mutex_;
    std::string buffer_;
};

// An object in the editor, known here only by its id. Sharing the connection keeps it open until
// the last object of the family is gone, and calls on objects of one family run one after another.
class RemoteObject : public AutomationObject {
public:
    RemoteObject(std::shared_ptr<Connection> connection, std::string id)
        : connection_(std::move(connection)), id_(std::move(id)) {}

    HResult MemberId(const std::string& name, int32_t& id) override {
        std::vector<std::string> reply = connection_->Ask({"ID", id_, name});
        if (reply.empty()) return kDisconnected;
        if (reply.size() == 2 && reply[0] == "OK") {
            int64_t number = 0;
            // The caller's id is written only after the number has parsed. An OK reply with an
            // unreadable number falls through and is reported as an unknown name.
            if (layout_wire::ParseNumber(reply[1], 0, number)) {
                id = static_cast<int32_t>(number);
                return kOk;
            }
        }
        return reply.size() >= 2 && reply[0] == "FAIL" ? layout_wire::ParseHex(reply[1]) : kUnknownName;
    }

    HResult Invoke(int32_t id, CallKind kind, const std::vector<Variant>& arguments, Variant& result,
                   std::string& description) override {
        // The request is CALL, the object, the member id, the call kind and the argument count,
        // followed by the encoded arguments in the order given.
        std::vector<std::string> request{"CALL", id_, std::to_string(id), std::to_string(static_cast<int>(kind)),
                                         std::to_string(arguments.size())};
        // Gives the id of an argument that is an object of this back end. A null object, or one of
        // another class, fails the cast and goes out as "-".
        auto objectId = [](const Variant& value) {
            auto* remote = dynamic_cast<RemoteObject*>(value.object.get());
            return remote ? remote->id_ : std::string("-");
        };
        for (const Variant& argument : arguments) layout_wire::EncodeValue(argument, objectId, request);
        std::vector<std::string> reply = connection_->Ask(request);
        if (reply.empty()) return kDisconnected;
        // A failure may carry a code and then a text. Without a code it counts as a general
        // exception; without a text the caller's description is left as it was.
        if (reply[0] == "FAIL") {
            if (reply.size() >= 3) description = reply[2];
            return reply.size() >= 2 ? layout_wire::ParseHex(reply[1]) : kException;
        }
        // Decoding starts after the status word. Objects found in the result are built on this
        // same connection, because their ids were given out over it.
        size_t at = 1;
        auto connection = connection_;
        auto make = [connection](const std::string& objectName) {
            return std::make_shared<RemoteObject>(connection, objectName);
        };
        // An unknown status or a value that can't be decoded is treated like a lost connection, as
        // nothing in such a reply can be relied on.
        if (reply[0] != "OK" || !layout_wire::DecodeValue(reply, at, make, result)) return kDisconnected;
        return kOk;
    }

private:
    std::shared_ptr<Connection> connection_;
    std::string id_;
};

// Both ways of getting an object run through Reach and differ only in the verb sent and the code
// for an absent program. Each call opens a new connection and so begins a new object family.
class ToolhostBackend : public AutomationBackend {
public:
    HResult GetActiveObject(const std::string& progId, std::shared_ptr<AutomationObject>& object) override {
        return Reach(progId, "ACTIVE", kUnavailable, object);
    }
    HResult CreateObject(const std::string& progId, std::shared_ptr<AutomationObject>& object) override {
        return Reach(progId, "NEW", kClassNotRegistered, object);
    }

private:
    // Returns `absent` when there is no runtime folder, no listening socket, no reply or a reply
    // of unexpected form; a FAIL reply with a code passes that code on. `object` is set only on
    // success.
    static HResult Reach(const std::string& progId, const char* verb, HResult absent,
                         std::shared_ptr<AutomationObject>& object) {
        const std::string folder = mivra::platform::RuntimeSubfolder("rot");
        auto connection = std::make_shared<Connection>();
        if (folder.empty() || !connection->Open(folder + "/" + progId)) return absent;
        std::vector<std::string> reply = connection->Ask({verb});
        // The object field is an 'O' followed by the id: "O12" gives the id "12", while a bare "O"
        // is refused because the id would be empty.
        if (reply.size() == 2 && reply[0] == "OK" && reply[1].size() > 1 && reply[1][0] == 'O') {
            object = std::make_shared<RemoteObject>(connection, reply[1].substr(1));
            return kOk;
        }
        return reply.size() >= 2 && reply[0] == "FAIL" ? layout_wire::ParseHex(reply[1]) : absent;
    }
};

// Text that isn't a number becomes 0, so callers can't tell it from a real zero; they check the
// reply's status and field count first.
int64_t Number(const std::string& text) {
    int64_t value = 0;
    return layout_wire::ParseNumber(text, 0, value) ? value : 0;
}

// The stand-in editor's windows: <runtime>/desktop/<pid>.ui, one connection
// per editor process.
class ToolhostDesktop : public NativeDesktop {
public:
    std::vector<TopWindow> TopWindows(uint32_t processId) override {
        std::vector<TopWindow> windows;
        const std::vector<std::string> reply = Ask(processId, {"WINDOWS"});
        // Records of four fields start at index 2. A reply of 10 fields gives windows at 2 and 6;
        // an incomplete last record is dropped. A failed request gives an empty list, just like a
        // process without windows.
        for (size_t at = 2; reply.size() >= 2 && reply[0] == "OK" && at + 3 < reply.size(); at += 4)
            windows.push_back({static_cast<uint32_t>(Number(reply[at])), reply[at + 1], reply[at + 2], reply[at + 3] == "1"});
        return windows;
    }
    std::vector<ChildWindow> Children(uint32_t processId, uint32_t window) override {
        std::vector<ChildWindow> children;
        const std::vector<std::string> reply = Ask(processId, {"CHILDREN", std::to_string(window)});
        // Here a record has three fields, so a reply of 8 fields gives children at 2 and 5.
        for (size_t at = 2; reply.size() >= 2 && reply[0] == "OK" && at + 2 < reply.size(); at += 3)
            children.push_back({static_cast<uint32_t>(Number(reply[at])), static_cast<int32_t>(Number(reply[at + 1])),
                                reply[at + 2]});
        return children;
    }
    // `text` goes both ways: its content is sent, and it is replaced only when a full reply
    // arrives. A null pointer is sent as an empty string. Nothing is returned when the window
    // didn't answer, which keeps that apart from a result of 0.
    std::optional<int64_t> Send(uint32_t processId, uint32_t window, uint32_t message, int64_t wParam,
                                std::string* text) override {
        const std::vector<std::string> reply = Ask(processId, {"SEND", std::to_string(window), std::to_string(message),
                                                               std::to_string(wParam), text ? *text : std::string()});
        if (reply.size() != 3 || reply[0] != "OK") return std::nullopt;
        if (text) *text = reply[2];
        return Number(reply[1]);
    }
    bool Post(uint32_t processId, uint32_t window, uint32_t message, int64_t wParam, int64_t lParam) override {
        const std::vector<std::string> reply = Ask(processId, {"POST", std::to_string(window), std::to_string(message),
                                                               std::to_string(wParam), std::to_string(lParam)});
        return !reply.empty() && reply[0] == "OK";
    }
    bool IsMinimised(uint32_t processId, uint32_t window) override {
        const std::vector<std::string> reply = Ask(processId, {"ICONIC", std::to_string(window)});
        return reply.size() == 2 && reply[1] == "1";
    }
    // The reply is of no interest but must still be read, or the next request on this connection
    // would take it for its own.
    void Restore(uint32_t processId, uint32_t window) override { Ask(processId, {"RESTORE", std::to_string(window)}); }
    std::optional<std::vector<std::string>> PromptLabels(uint32_t processId, uint32_t window) override {
        const std::vector<std::string> reply = Ask(processId, {"LABELS", std::to_string(window)});
        if (reply.size() < 2 || reply[0] != "OK") return std::nullopt;
        // The size test above makes begin() + 2 valid. A reply of exactly two fields is a prompt
        // without labels, which differs from the empty optional of a failed request.
        return std::vector<std::string>(reply.begin() + 2, reply.end());
    }
    // `enabled` is written only after a complete reply, so on a return of 0 for a failed request
    // it still holds the caller's value.
    int PromptButtons(uint32_t processId, uint32_t window, const std::string& name, bool& enabled) override {
        const std::vector<std::string> reply = Ask(processId, {"BUTTONS", std::to_string(window), name});
        if (reply.size() != 3 || reply[0] != "OK") return 0;
        enabled = reply[2] == "1";
        return static_cast<int>(Number(reply[1]));
    }
    bool InvokePromptButton(uint32_t processId, uint32_t window, const std::string& name) override {
        const std::vector<std::string> reply = Ask(processId, {"INVOKE", std::to_string(window), name});
        return !reply.empty() && reply[0] == "OK";
    }

    std::string FrameAutomationId(uint32_t processId, uint32_t frame) override {
        const std::vector<std::string> reply = Ask(processId, {"UIA_FRAME", std::to_string(frame)});
        return reply.size() == 2 && reply[0] == "OK" ? reply[1] : std::string();
    }
    std::vector<std::string> FindElements(uint32_t processId, uint32_t frame, const std::string& automationId,
                                          int32_t controlType, const std::string& name) override {
        const std::vector<std::string> reply =
            Ask(processId, {"UIA_FIND", std::to_string(frame), automationId, std::to_string(controlType), name});
        if (reply.size() < 2 || reply[0] != "OK") return {};
        return std::vector<std::string>(reply.begin() + 2, reply.end());
    }
    std::optional<ElementState> Element(uint32_t processId, const std::string& element) override {
        const std::vector<std::string> reply = Ask(processId, {"UIA_STATE", element});
        if (reply.size() != 5 || reply[0] != "OK") return std::nullopt;
        return ElementState{reply[1] == "1", reply[2] == "1", reply[3], reply[4] == "1"};
    }
    bool SetExpanded(uint32_t processId, const std::string& element, bool expanded) override {
        const std::vector<std::string> reply = Ask(processId, {"UIA_EXPAND", element, expanded ? "1" : "0"});
        return !reply.empty() && reply[0] == "OK";
    }
    // A failure gives nothing rather than 0,0, which is a valid screen position.
    std::optional<ScreenPoint> ClickablePoint(uint32_t processId, const std::string& element) override {
        const std::vector<std::string> reply = Ask(processId, {"UIA_POINT", element});
        if (reply.size() != 3 || reply[0] != "OK") return std::nullopt;
        return ScreenPoint{static_cast<int32_t>(Number(reply[1])), static_cast<int32_t>(Number(reply[2]))};
    }
    std::optional<ElementHit> ElementAtPoint(uint32_t processId, ScreenPoint point) override {
        const std::vector<std::string> reply =
            Ask(processId, {"UIA_HIT", std::to_string(point.x), std::to_string(point.y)});
        if (reply.size() != 6 || reply[0] != "OK") return std::nullopt;
        return ElementHit{reply[1], reply[2], static_cast<uint32_t>(Number(reply[3])),
                          static_cast<int32_t>(Number(reply[4])), static_cast<uint32_t>(Number(reply[5]))};
    }
    uint32_t ForegroundWindow(uint32_t processId) override {
        const std::vector<std::string> reply = Ask(processId, {"FOREGROUND"});
        return reply.size() == 2 && reply[0] == "OK" ? static_cast<uint32_t>(Number(reply[1])) : 0;
    }
    std::optional<ScreenPoint> ScreenToClient(uint32_t processId, uint32_t window, ScreenPoint point) override {
        const std::vector<std::string> reply =
            Ask(processId, {"TOCLIENT", std::to_string(window), std::to_string(point.x), std::to_string(point.y)});
        if (reply.size() != 3 || reply[0] != "OK") return std::nullopt;
        return ScreenPoint{static_cast<int32_t>(Number(reply[1])), static_cast<int32_t>(Number(reply[2]))};
    }

private:
    // The lock covers the whole exchange, so a hung editor also holds up requests to other
    // processes until its limit expires. Connections are opened on the first request to a process
    // and kept for later ones.
    std::vector<std::string> Ask(uint32_t processId, const std::vector<std::string>& request) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto& connection = connections_[processId];
        if (!connection) {
            connection = std::make_shared<Connection>();
            const std::string folder = mivra::platform::RuntimeSubfolder("desktop");
            // A window that does not answer within 3 s counts as hung (the
            // connection is then dropped, so no late reply is taken for
            // the next one).
            if (folder.empty() || !connection->Open(folder + "/" + std::to_string(processId) + ".ui", 3000)) {
                // Clearing the entry makes the next request try to open again, so an editor whose
                // socket appears later is still found.
                connection.reset();
                return {};
            }
        }
        std::vector<std::string> reply = connection->Ask(request);
        // An empty reply means the connection is of no further use; the next request for this
        // process opens a new one.
        if (reply.empty()) connection.reset();
        return reply;
    }

    std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<Connection>> connections_;
};

}  // namespace

// Created on first use and shared by all callers, which therefore also share its open connections.
NativeDesktop& DefaultDesktop() {
    static ToolhostDesktop desktop;
    return desktop;
}

AutomationBackend& DefaultBackend() {
    static ToolhostBackend backend;
    return backend;
}

}  // namespace pads_export
