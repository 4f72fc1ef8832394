#pragma once
// The exporter's connection to the running KiCad: a request/reply socket of
// nng to the address that KiCad gives its plug-ins (KICAD_API_SOCKET),
// carrying Protocol Buffers messages that proto_wire writes and reads.  One
// exchange at a time; every request carries the token of KICAD_API_TOKEN.
// Every failure is thrown: KiCadApiError for a status from KiCad, a
// std::runtime_error with a fixed text for everything else.

#include <nng/nng.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Environment.h"

namespace kicad_export {

// A status other than success from KiCad.  `Message` is KiCad's own text
// (may be empty); what() is "KiCad IPC error: " + the message, or the code
// when the message is empty.
class KiCadApiError : public std::runtime_error {
public:
    KiCadApiError(uint64_t statusCode, std::string message);
    uint64_t StatusCode;
    std::string Message;
};

// The board open in KiCad PCB Editor.  `Specifier` is KiCad's document
// specifier exactly as received, sent back in requests about the board.
struct PcbDocument {
    std::string Specifier;
    std::string BoardPath;  // absolute, normalised, UTF-8
};

// The smallest copper clearance of the board's net classes.
struct CopperClearance {
    bool Known = false;
    int64_t Nanometres = 0;
};

class KiCadApiClient {
public:
    // Connects to KICAD_API_SOCKET.  Both variables must exist (an empty
    // value is taken as it is).
    KiCadApiClient();
    ~KiCadApiClient();
    KiCadApiClient(const KiCadApiClient&) = delete;
    KiCadApiClient& operator=(const KiCadApiClient&) = delete;

    // Sends one command (its type name without the type URL prefix) and
    // returns the packed reply's value (empty when the reply carries none).
    std::string ExchangeApiMessage(std::string_view typeName, std::string_view request);

    PcbDocument GetOpenPcbDocument();
    void SaveDocument(const PcbDocument& document);
    // The absolute path of one of KiCad's programs, which must exist.
    std::string GetKiCadBinaryPath(std::string_view programName);
    CopperClearance GetMinimumClearance(const PcbDocument& document);

private:
    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    std::string Token;
};

// The program name that KiCad's binary-path command is asked for.
inline constexpr const char* kKiCadCliProgramName = "kicad-cli";

// The packed value of one reply (empty when it carries none); throws
// KiCadApiError for a status other than success, std::runtime_error for a
// reply without status or malformed at the levels read.
std::string UnpackApiReply(std::string_view reply);

// The smallest positive clearance of a net-class-for-nets reply.
CopperClearance SmallestClearance(std::string_view classesReply);

// The value of an environment variable; throws the environment text when
// the variable does not exist.
std::string ReadEnvironmentVariable(mivra::platform::EnvironmentName name);

// A path KiCad sent: must be non-empty, valid UTF-8 ("KiCad returned an
// invalid UTF-8 path" otherwise); returned as it is.
std::string Utf8PathToWide(std::string_view bytes);

// How long one send and one receive may take, in ms (10,000; the test
// setting MIVRA_TEST_KICAD_IPC_TIMEOUT_MS shortens it).
int KiCadIpcTimeoutMs();

}  // namespace kicad_export
