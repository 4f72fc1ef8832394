#pragma once
// The EasyEDA receiver's HTTP endpoint: one request a connection, read from
// a byte stream (a socket, or memory in tests), answered with a JSON reply.
// "OPTIONS " answers the CORS pre-flight, "GET /easyeda-odbpp/status" the
// status query, "POST /easyeda-odbpp" an upload, which is written whole (or
// not at all) into the export folder, put on the clipboard and handed to
// Mivra; everything else is 404.  The header block must end within 65,536
// bytes, a body holds at most 512 MiB, and a client that stays silent for
// the receive limit is dropped without a reply.  A request that carries an
// Origin header is served only when that origin is allowed.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace easyeda_receiver {

inline constexpr size_t kMaxHeaderBytes = 65536;
inline constexpr int64_t kMaxBodyBytes = 536870912;
inline constexpr size_t kReceiveBlockBytes = 8192;

// Where request bytes come from and replies go.
class RequestStream {
public:
    virtual ~RequestStream() = default;
    // Up to `size` bytes into `buffer`: the count, 0 when the peer closed,
    // negative on an error or when the peer stayed silent too long.
    virtual ssize_t Receive(char* buffer, size_t size) = 0;
    // Sends every byte; false when that failed.
    virtual bool Send(std::string_view bytes) = 0;
};

// What the receiver's settings file says (section "AfterExport", and the
// export folder of section "Export").
struct ReceiverSettings {
    bool Enabled = false;
    std::string ProgramName;
    std::string ExecutablePath;
    std::string ExportDirectory;
};

// The outcome of handing a saved file to Mivra.
struct ReceiverHandoff {
    bool TargetConfigured = false;
    bool TargetLaunched = false;  // delivered: Mivra imported the file
    std::string ProgramName;
    std::string TargetError;
    std::string Imported;  // what Mivra said it imported, when it did
};

// The services a request uses; the program wires the real ones, tests
// their own.
struct ReceiverServices {
    std::function<bool(std::string& folder, std::string& error)> DataFolder;
    std::function<ReceiverSettings(const std::string& dataFolder)> ReadSettings;
    std::function<void(const std::string& stage, const std::string& text)> Log;
    std::function<bool(const std::string& path, std::string& error)> PublishToClipboard;
    std::function<ReceiverHandoff(const std::string& dataFolder, const std::string& path)> Dispatch;
    std::function<bool(const std::string& folder)> ProbeWriteAccess;
    std::function<std::string(const std::string& text)> ExpandEnvironment;
    // Origins that may use the endpoint from a browser.
    std::vector<std::string> AllowedOrigins;
};

// Serves one connection.
void HandleHttpRequest(RequestStream& stream, const ReceiverServices& services);

// The value of a header whose line starts with `name` and a colon (ASCII
// case ignored), blanks and tabs after the colon skipped, up to the line's
// CR LF; empty when absent.  The request line is not a header line.
std::string GetHeaderValue(std::string_view headerBlock, std::string_view name);

// Decodes a chunked body; `pending` holds the bytes after the header block.
bool ReadChunkedBody(RequestStream& stream, std::string& pending, std::string& body);

std::string UrlDecode(std::string_view bytes);
std::string SanitizeFileName(std::string_view name);
std::string JsonEscape(std::string_view bytes);

// Whether the name ends in ".zip", ".tar" or ".tgz" (any letter case).
bool HasArchiveExtension(const std::string& name);

// The saved name's extension when it has none that Mivra accepts: ".zip",
// ".tgz" or ".tar" by the body's first bytes; the name unchanged otherwise.
std::string NameWithArchiveExtension(const std::string& name, std::string_view body);

// Replaces `path` with the bytes through a unique temporary file in the same
// folder; false with `error` ("Cannot create partial output: ..." or
// "Cannot finalize output: ...") when it did not.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

// The whole reply: status line, the CORS headers, the JSON body.
std::string JsonResponse(int code, std::string_view body);

// The origins a browser may post from when the settings name none.
std::vector<std::string> DefaultAllowedOrigins();

}  // namespace easyeda_receiver
