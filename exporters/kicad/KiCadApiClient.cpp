/*
 * Turns questions about the open board into request/reply exchanges with KiCad. ExchangeApiMessage
 * wraps a command in an envelope, sends it, waits for the answer and gives the bytes to
 * UnpackApiReply, which checks the status and strips the envelope; the commands built on it fill
 * in a request and pick fields out of the answer. The constructor sets up the socket and token
 * that these exchanges share. GetOpenPcbDocument comes first, because its specifier goes into the
 * save and clearance requests. Parsed fields are views, so a reply string must outlive the fields
 * read from it.
 */
#include "exporters/kicad/KiCadApiClient.h"

#include <nng/protocol/reqrep0/req.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "exporters/kicad/ProtoWire.h"
#include "platform/AnsiCodePage.h"
#include "platform/TestSeams.h"

namespace kicad_export {

namespace {

// Replies of large boards (one net class entry per net) pass nng's default
// receive limit; this one still bounds what a peer can make us hold.
constexpr size_t kMaxReplyBytes = 64u << 20;
constexpr uint64_t kStatusOk = 1;
constexpr uint64_t kPcbDocumentType = 3;

std::string NngText(int result) {
    return nng_strerror(result);
}

// A missing path, or one that runs through something that is not a folder, gives false. Other
// failures, such as a folder that may not be searched, throw, so that they are not mistaken for
// absence. Symbolic links are followed, so a link to nothing counts as missing.
bool Exists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("status", path, error);
    }
    return std::filesystem::exists(status);
}

}  // namespace

// The base class is initialised before the members, so the text is still intact when what() is
// built and is moved into Message afterwards. Code 5 with an empty message gives "KiCad IPC error:
// 5".
KiCadApiError::KiCadApiError(uint64_t statusCode, std::string message)
    : std::runtime_error("KiCad IPC error: " + (message.empty() ? std::to_string(statusCode) : message)),
      StatusCode(statusCode),
      Message(std::move(message)) {}

std::string ReadEnvironmentVariable(mivra::platform::EnvironmentName name) {
    const char* value = mivra::platform::EnvironmentValue(name);
    if (value == nullptr) {
        throw std::runtime_error("KiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor");
    }
    return value;
}

// Decoding serves as a check alone: the UTF-16 result is dropped and the original bytes are
// returned. Because empty input throws, callers may use front() and back() on the result without a
// test of their own.
std::string Utf8PathToWide(std::string_view bytes) {
    std::u16string checked;
    if (bytes.empty() || !mivra::platform::DecodeUtf8(bytes, checked)) {
        throw std::runtime_error("KiCad returned an invalid UTF-8 path");
    }
    return std::string(bytes);
}

int KiCadIpcTimeoutMs() {
    if (const char* text = mivra::platform::TestSeamValue("MIVRA_TEST_KICAD_IPC_TIMEOUT_MS")) {
        // Text that does not start with a number converts to 0, which like a negative value falls
        // through to the default; "250" gives 250 ms.
        const int value = std::atoi(text);
        if (value > 0) {
            return value;
        }
    }
    return 10000;
}

std::string UnpackApiReply(std::string_view reply) {
    const auto statuses = proto_wire::AllBytesFields(reply, 2);
    if (statuses.empty()) {
        throw std::runtime_error("KiCad IPC response has no status");
    }
    // Zero differs from kStatusOk, so a status message that carries no code field is thrown as an
    // error with code 0 and does not pass for success.
    uint64_t code = 0;
    std::string errorMessage;
    size_t cursor = 0;
    proto_wire::Field field;
    // The loop reads the whole status message, so if a field is repeated the last one counts.
    while (proto_wire::ReadField(statuses.front(), cursor, field)) {
        if (field.Number == 1 && field.WireType == 0) {
            code = field.Varint;
        } else if (field.Number == 2 && field.WireType == 2) {
            errorMessage = std::string(field.Data);
        }
    }
    if (code != kStatusOk) {
        throw KiCadApiError(code, errorMessage);
    }
    const auto packedReplies = proto_wire::AllBytesFields(reply, 3);
    if (packedReplies.empty()) {
        return {};
    }
    // The view points into the caller's reply buffer, so the value is copied out before that
    // buffer goes away.
    return std::string(proto_wire::FirstBytesField(packedReplies.front(), 2));
}

// Descends four levels for each entry: the net class (field 2), its board settings (3), the
// clearance distance (1) and the number in it (1). An entry without a class or board settings is
// skipped, and one without a distance gives an empty view on which ReadField stops at once.
CopperClearance SmallestClearance(std::string_view classesReply) {
    CopperClearance clearance;
    int64_t smallest = std::numeric_limits<int64_t>::max();
    for (const std::string_view entry : proto_wire::AllBytesFields(classesReply, 1)) {
        const std::string_view netClass = proto_wire::FirstBytesField(entry, 2);
        if (netClass.empty()) {
            continue;
        }
        const std::string_view board = proto_wire::FirstBytesField(netClass, 3);
        if (board.empty()) {
            continue;
        }
        const std::string_view distance = proto_wire::FirstBytesField(board, 1);
        size_t cursor = 0;
        proto_wire::Field field;
        while (proto_wire::ReadField(distance, cursor, field)) {
            // Protobuf sends a negative int64 as its 64-bit two's complement, so the cast restores
            // the sign and the test for a positive value drops it. Of 200000, 0 and 150000 the
            // result is 150000.
            const auto value = static_cast<int64_t>(field.Varint);
            if (field.Number == 1 && field.WireType == 0 && value > 0 && value < smallest) {
                smallest = value;
                clearance.Known = true;
            }
        }
    }
    // Without a usable value Nanometres stays 0, and the starting maximum never reaches the
    // caller.
    if (clearance.Known) {
        clearance.Nanometres = smallest;
    }
    return clearance;
}

KiCadApiClient::KiCadApiClient() {
    // Both variables are read before the socket is opened, so a missing one throws while there is
    // nothing to close.
    Token = ReadEnvironmentVariable("KICAD_API_TOKEN");
    const std::string address = ReadEnvironmentVariable("KICAD_API_SOCKET");
    int result = nng_req0_open(&socket_);
    if (result == 0) {
        const int timeout = KiCadIpcTimeoutMs();
        // The time limits and the size limit are set before dialling, so no exchange can run with
        // nng's defaults.
        result = nng_socket_set_ms(socket_, NNG_OPT_SENDTIMEO, timeout);
        if (result == 0) {
            result = nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, timeout);
        }
        if (result == 0) {
            result = nng_socket_set_size(socket_, NNG_OPT_RECVMAXSZ, kMaxReplyBytes);
        }
        if (result == 0) {
            // With flags of 0 nng makes the first connection attempt before it returns, so an
            // address where nobody listens fails here and not at the first request.
            result = nng_dial(socket_, address.c_str(), nullptr, 0);
        }
        if (result != 0) {
            // The destructor does not run for an object whose constructor throws, so the socket
            // has to be closed here.
            nng_close(socket_);
            socket_ = NNG_SOCKET_INITIALIZER;
        }
    }
    if (result != 0) {
        throw std::runtime_error("Failed to connect to KiCad IPC: " + NngText(result));
    }
}

KiCadApiClient::~KiCadApiClient() {
    if (nng_socket_id(socket_) > 0) {
        nng_close(socket_);
    }
}

// The envelope has the header in field 1 (token, then a client name) and the packed command in
// field 2 (type URL, then value). The process id in the client name tells exporters that run at
// the same time apart. A req socket accepts a receive only after a send, so the two calls must
// stay paired and in this order.
std::string KiCadApiClient::ExchangeApiMessage(std::string_view typeName, std::string_view request) {
    std::string header;
    proto_wire::WriteBytesField(header, 1, Token);
    proto_wire::WriteBytesField(header, 2, "org.torvane.kicad-lon-vex-" + std::to_string(getpid()));
    std::string packed;
    proto_wire::WriteBytesField(packed, 1, "type.googleapis.com/" + std::string(typeName));
    proto_wire::WriteBytesField(packed, 2, request);
    std::string message;
    proto_wire::WriteMessageField(message, 1, header);
    proto_wire::WriteMessageField(message, 2, packed);

    int result = nng_send(socket_, message.data(), message.size(), 0);
    if (result != 0) {
        throw std::runtime_error("Failed to send KiCad IPC request: " + NngText(result));
    }
    void* buffer = nullptr;
    size_t size = 0;
    // With NNG_FLAG_ALLOC nng allocates the buffer and the caller owns it; it must go back through
    // nng_free with the size received. A failed receive hands over no buffer, so that path frees
    // nothing.
    result = nng_recv(socket_, &buffer, &size, NNG_FLAG_ALLOC);
    if (result != 0) {
        throw std::runtime_error("Failed to receive KiCad IPC response: " + NngText(result));
    }
    const std::string reply(static_cast<const char*>(buffer), size);
    nng_free(buffer, size);

    return UnpackApiReply(reply);
}

PcbDocument KiCadApiClient::GetOpenPcbDocument() {
    std::string request;
    proto_wire::WriteVarintField(request, 1, kPcbDocumentType);
    const std::string reply = ExchangeApiMessage("kiapi.common.commands.GetOpenDocuments", request);
    const auto documents = proto_wire::AllBytesFields(reply, 1);
    if (documents.empty()) {
        throw std::runtime_error("No PCB document is open in KiCad PCB Editor");
    }
    if (documents.size() > 1) {
        throw std::runtime_error("KiCad returned more than one open PCB document");
    }
    const std::string_view document = documents.front();
    const std::string_view fileName = proto_wire::FirstBytesField(document, 4);
    if (fileName.empty()) {
        throw std::runtime_error("KiCad did not return the current PCB filename");
    }
    std::string path = Utf8PathToWide(fileName);
    // A relative name is joined to the project folder from field 5: "/home/u/amp" and
    // "amp.kicad_pcb" become "/home/u/amp/amp.kicad_pcb".
    if (path.front() != '/') {
        const auto projects = proto_wire::AllBytesFields(document, 5);
        if (projects.empty()) {
            throw std::runtime_error("KiCad returned a relative PCB filename without a project path");
        }
        std::string folder = Utf8PathToWide(proto_wire::FirstBytesField(projects.front(), 2));
        if (folder.back() != '/') {
            folder += '/';
        }
        path = folder + path;
    }
    if (!Exists(path)) {
        throw std::runtime_error("The current KiCad PCB file does not exist on disk");
    }
    PcbDocument result;
    // Normalising works on the text, so "." and ".." go but symbolic links stay unresolved.
    result.BoardPath = std::filesystem::absolute(path).lexically_normal().string();
    // The document is a view into the local reply, so its bytes are copied for the later requests.
    result.Specifier = std::string(document);
    return result;
}

// The reply's value is not needed; a refused save arrives as a KiCadApiError from the exchange.
void KiCadApiClient::SaveDocument(const PcbDocument& document) {
    std::string request;
    proto_wire::WriteMessageField(request, 1, document.Specifier);
    ExchangeApiMessage("kiapi.common.commands.SaveDocument", request);
}

std::string KiCadApiClient::GetKiCadBinaryPath(std::string_view programName) {
    std::string request;
    proto_wire::WriteBytesField(request, 1, programName);
    const std::string reply = ExchangeApiMessage("kiapi.common.commands.GetKiCadBinaryPath", request);
    const std::string_view pathBytes = proto_wire::FirstBytesField(reply, 1);
    if (pathBytes.empty()) {
        throw std::runtime_error("KiCad did not return the kicad-cli path");
    }
    std::string path = Utf8PathToWide(pathBytes);
    if (!Exists(path)) {
        throw std::runtime_error("The kicad-cli path returned by KiCad does not exist");
    }
    return path;
}

// Takes two exchanges: the first lists the nets, the second asks for their classes. Errors of
// either one are passed on to the caller, while a board without nets gives an unknown clearance
// and no second request.
CopperClearance KiCadApiClient::GetMinimumClearance(const PcbDocument& document) {
    CopperClearance clearance;
    std::string netsRequest;
    proto_wire::WriteMessageField(netsRequest, 1, document.Specifier);
    const std::string netsReply = ExchangeApiMessage("kiapi.board.commands.GetNets", netsRequest);
    const auto nets = proto_wire::AllBytesFields(netsReply, 1);
    if (nets.empty()) {
        return clearance;
    }
    std::string classesRequest;
    for (const std::string_view net : nets) {
        // Each net message goes back byte for byte as another field 1, so nothing that KiCad put
        // into it is lost.
        proto_wire::WriteMessageField(classesRequest, 1, net);
    }
    const std::string classesReply = ExchangeApiMessage("kiapi.board.commands.GetNetClassForNets", classesRequest);
    return SmallestClearance(classesReply);
}

}  // namespace kicad_export
