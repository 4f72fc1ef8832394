/*
 * Calls the automation objects of a running CADSTAR through request and reply messages on a local
 * socket. ConnectAutomation dials the endpoint of a class id and returns the object "0"; objects
 * named in replies become further proxies, and all of them share one connection, which lives as
 * long as the last of them. InvokeMember looks up a member's number by name, then sends the call
 * with that number, and reports every failure through Fail. Finding the active board's path is two
 * such calls, first for the design and then for its name.
 */
#include "exporters/cadstar/Automation.h"

#include <nng/nng.h>
#include <nng/protocol/reqrep0/req.h>

#include <charconv>
#include <mutex>
#include <stdexcept>

#include "bridgecommon/AutomationWire.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "platform/RuntimeFolder.h"

namespace cadstar {

namespace {

namespace wire = bridge_automation::wire;

// Accepts only a text that is a number to its last character: "12" passes, "12x" and an empty text
// do not. After a false result `value` may still have been changed.
bool ParseInt(const std::string& text, std::int32_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// One REQ socket to the server, shared by the objects it handed out.
class Connection {
public:
    ~Connection() {
        if (open_) nng_close(socket_);
    }

    bool Open(const std::string& url, int timeoutMs) {
        if (nng_req0_open(&socket_) != 0) return false;
        // Set before dialling, so the destructor also closes a socket whose dial failed.
        open_ = true;
        // Without these limits a server that accepts the connection but never answers would block
        // the caller for good.
        nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, timeoutMs);
        nng_socket_set_ms(socket_, NNG_OPT_SENDTIMEO, timeoutMs);
        // Without flags the dial waits for its result, so a missing server is noticed here and not
        // at the first request.
        return nng_dial(socket_, url.c_str(), nullptr, 0) == 0;
    }

    // The reply's fields; empty when the server did not answer.
    std::vector<std::string> Ask(const std::vector<std::string>& request) {
        // Held over both send and receive: a REQ socket drops its pending request when a new one
        // is sent, so two threads in between would lose a reply.
        std::lock_guard<std::mutex> hold(mutex_);
        std::string message = wire::Join(request);
        if (nng_send(socket_, message.data(), message.size(), 0) != 0) return {};
        char* reply = nullptr;
        size_t size = 0;
        // The library allocates the buffer, which has to go back through nng_free with the same
        // size. The fields are split off into strings of their own before that.
        if (nng_recv(socket_, &reply, &size, NNG_FLAG_ALLOC) != 0) return {};
        std::vector<std::string> fields = wire::Split(std::string_view(reply, size));
        nng_free(reply, size);
        return fields;
    }

private:
    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    bool open_ = false;
    std::mutex mutex_;
};

class RemoteObject : public AutomationObject {
public:
    RemoteObject(std::shared_ptr<Connection> connection, std::string id)
        : connection_(std::move(connection)), id_(std::move(id)) {}

    // A server that does not answer and a name it does not know both give nullopt.
    std::optional<std::int32_t> MemberId(const std::string& name) override {
        std::vector<std::string> reply = connection_->Ask({"ID", id_, name});
        std::int32_t member = 0;
        if (reply.size() == 2 && reply[0] == "ID" && ParseInt(reply[1], member)) return member;
        return std::nullopt;
    }

    InvokeOutcome Invoke(std::int32_t member, CallKind kind, const std::optional<std::string>& argument) override {
        // The fifth field tells whether an argument follows, which keeps an empty argument apart
        // from none. Member 7 of object "0" without an argument is sent as CALL, 0, 7, the kind,
        // 0.
        std::vector<std::string> request{"CALL", id_, std::to_string(member), std::to_string(static_cast<int>(kind)),
                                         argument ? "1" : "0"};
        if (argument) request.push_back(*argument);
        std::vector<std::string> reply = connection_->Ask(request);
        InvokeOutcome outcome;
        // Only this reply carries a description; for the other failures it stays empty, and
        // InvokeMember then names just the member.
        if (reply.size() >= 2 && reply[0] == "FAIL") {
            outcome.failed = true;
            outcome.description = reply[1];
            return outcome;
        }
        // The size test must stand first, because Decode reads the second field unchecked.
        if (reply.size() < 2 || reply[0] != "OK" || !Decode(reply, outcome.value)) {
            outcome.failed = true;  // no answer, or one we cannot read
        }
        return outcome;
    }

private:
    // The second field is the type and the third the value: OK, I4, 12 gives the Int32 12. E and
    // TN need no third field; every other type needs exactly three fields.
    bool Decode(const std::vector<std::string>& reply, AutomationValue& value) {
        const std::string& type = reply[1];
        if (type == "E") return true;
        // Text without a value, which differs from T with an empty string: `text` stays unset, and
        // ActivePcbPath refuses it.
        if (type == "TN") {
            value.type = AutomationValue::Type::Text;
            return true;
        }
        if (reply.size() != 3) return false;
        if (type == "O") {
            value.type = AutomationValue::Type::Object;
            // "-" stands for no object. The type is still Object but the pointer stays null, so
            // callers have to test both, as CurrentDesign does.
            if (reply[2] != "-") value.object = std::make_shared<RemoteObject>(connection_, reply[2]);
            return true;
        }
        if (type == "T") {
            value.type = AutomationValue::Type::Text;
            value.text = reply[2];
            return true;
        }
        // An unknown type ends up as Empty, which the return below turns into a failed call
        // instead of an empty value.
        value.type = type == "I4"   ? AutomationValue::Type::Int32
                     : type == "I2" ? AutomationValue::Type::Int16
                     : type == "B"  ? AutomationValue::Type::Bool
                                    : AutomationValue::Type::Empty;
        return value.type != AutomationValue::Type::Empty && ParseInt(reply[2], value.number);
    }

    std::shared_ptr<Connection> connection_;
    std::string id_;
};

}  // namespace

AutomationValue InvokeMember(AutomationObject* object, const std::string& name, CallKind kind,
                             const std::optional<std::string>& argument) {
    // Fail must not return: the next line uses the pointer, and the later steps likewise rely on
    // the checks before them.
    if (object == nullptr) Fail("Missing COM document");
    std::optional<std::int32_t> member = object->MemberId(name);
    if (!member) Fail("CADSTAR COM member not found");
    InvokeOutcome outcome = object->Invoke(*member, kind, argument);
    if (outcome.failed) {
        std::string message = "CADSTAR COM operation failed: " + name;
        if (!outcome.description.empty()) message += ": " + outcome.description;
        Fail(message);
    }
    return outcome.value;
}

std::shared_ptr<AutomationObject> CurrentDesign(AutomationObject* application) {
    AutomationValue design = InvokeMember(application, "GetCurrentDesign", CallKind::Method);
    if (design.type != AutomationValue::Type::Object || !design.object) Fail("No active CADSTAR document");
    return design.object;
}

std::string ActivePcbPath(AutomationObject* application) {
    std::shared_ptr<AutomationObject> design = CurrentDesign(application);
    AutomationValue name = InvokeMember(design.get(), "Name", CallKind::PropertyGet);
    if (name.type != AutomationValue::Type::Text || !name.text) Fail("Cannot identify active PCB");
    return *name.text;
}

// An empty result means that there is no runtime folder; ConnectAutomation must test for it before
// it builds the address.
std::string AutomationEndpointPath(const std::string& classId) {
    std::string folder = mivra::platform::RuntimeSubfolder("rot");
    return folder.empty() ? std::string() : folder + "/" + classId;
}

// The timeout holds for each send and each receive on its own, so one call by name, with its two
// exchanges, can take several times as long. Whether the server knows object "0" shows only at the
// first request.
std::shared_ptr<AutomationObject> ConnectAutomation(const std::string& classId, int timeoutMs) {
    std::string path = AutomationEndpointPath(classId);
    auto connection = std::make_shared<Connection>();
    if (path.empty() || !connection->Open("ipc://" + path, timeoutMs)) Fail("Cannot connect to running CADSTAR");
    return std::make_shared<RemoteObject>(connection, "0");
}

}  // namespace cadstar
