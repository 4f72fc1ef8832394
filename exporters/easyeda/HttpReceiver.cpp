/*
 * Reads one HTTP request from a stream, routes it by its first line and answers with JSON.
 * HandleHttpRequest gathers the header block and passes bytes that arrived after it on as
 * `pending`, since they already belong to the body. An upload goes through body, name, folder,
 * file write, clipboard and dispatch in that order, because the later steps need the path of a
 * finished file. The code keeps no state between requests; settings, logging and delivery come in
 * through ReceiverServices.
 */
#include "exporters/easyeda/HttpReceiver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bridgecommon/ExportArchives.h"
#include "platform/AnsiCodePage.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"

namespace easyeda_receiver {

namespace {

// Goes into each reply that JsonResponse builds, errors included, so a page can read those too. A
// browser sends the custom X- headers across origins only if they are listed here, so a new
// request header needs an entry. Each line ends in CR LF because JsonResponse appends
// Content-Length directly after it.
const char* const kCorsHeaders =
    "Content-Type: application/json; charset=utf-8\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-File-Name, X-File-Type, X-Board-Name, X-EasyEDA-Version, "
    "X-EasyEDA-Mode, X-Native-File-Name, X-Native-File-Type, X-Native-File-Size\r\n"
    "Connection: close\r\n";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Receives up to `count` more bytes (at most one block) onto `bytes`.
bool ReceiveMore(RequestStream& stream, std::string& bytes, size_t count) {
    char block[kReceiveBlockBytes];
    const ssize_t got = stream.Receive(block, std::min(count, sizeof block));
    // A closed peer, an error and a timeout all end up as false; callers cannot tell them apart.
    if (got <= 0) {
        return false;
    }
    bytes.append(block, static_cast<size_t>(got));
    return true;
}

// Gives -1 for a character that is no hex digit, which ParseNumber and UrlDecode use as their stop
// sign.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks, an optional sign, then digits of the base up to the first other
// character; a value past `limit` stops at limit + 1 (which every caller
// refuses).
int64_t ParseNumber(std::string_view text, int base, int64_t limit) {
    // Text without digits gives 0, so a missing Content-Length becomes 0 and is refused as a size.
    // "12ab" in base 10 gives 12, and "-5" gives -5.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (base == 16 && text.substr(i, 2) == "0x") i += 2;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) break;
        value = value * base + digit;
        // Checked after each digit, so `value` is at most `limit` before the next multiplication.
        // With the limits used here, up to UINT32_MAX, that product stays far inside int64_t.
        if (value > limit) {
            value = limit + 1;
            break;
        }
    }
    return negative ? -value : value;
}

bool IsRegularFile(const std::string& path) {
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

void Reply(RequestStream& stream, int code, std::string_view body) {
    stream.Send(JsonResponse(code, body));
}

std::string SaveError(const std::string& text) {
    return "{\"ok\":false,\"stage\":\"save\",\"error\":\"" + JsonEscape(text) + "\"}";
}

// A request without an Origin header passes, since clients other than browsers need not send one.
// Otherwise the value must equal a list entry exactly, including scheme, port and letter case.
bool OriginAllowed(std::string_view headerBlock, const ReceiverServices& services) {
    const std::string origin = GetHeaderValue(headerBlock, "Origin");
    if (origin.empty()) {
        return true;
    }
    return std::find(services.AllowedOrigins.begin(), services.AllowedOrigins.end(), origin) !=
           services.AllowedOrigins.end();
}

void HandleStatusRequest(RequestStream& stream, const ReceiverServices& services) {
    std::string dataFolder, error;
    if (!services.DataFolder(dataFolder, error)) {
        Reply(stream, 500, "{\"ok\":false,\"error\":\"" + JsonEscape(error) + "\"}");
        return;
    }
    // Settings are read anew for each query, so an edit shows without a restart. targetValid is
    // false for a disabled target even when its executable exists.
    const ReceiverSettings settings = services.ReadSettings(dataFolder);
    const bool valid = settings.Enabled && IsRegularFile(settings.ExecutablePath);
    Reply(stream, 200,
          "{\"ok\":true,\"targetEnabled\":" + Bool(settings.Enabled) + ",\"targetValid\":" + Bool(valid) +
              ",\"programName\":\"" + JsonEscape(settings.ProgramName) + "\"}");
}

// The file name the request asks for: "X-File-Name", else "?name=" of the
// request line.
std::string RequestedFileName(std::string_view headerBlock) {
    std::string raw = GetHeaderValue(headerBlock, "X-File-Name");
    if (raw.empty()) {
        const std::string_view marker = "POST /easyeda-odbpp?name=";
        const size_t at = headerBlock.find(marker);
        if (at != std::string_view::npos) {
            const size_t start = at + marker.size();
            // The value ends at the next parameter, the blank before the HTTP version or the line
            // end: "POST /easyeda-odbpp?name=a%20b.zip HTTP/1.1" gives "a%20b.zip", which becomes
            // "a b.zip" below.
            const size_t end = headerBlock.find_first_of("& \r\n", start);
            raw = std::string(headerBlock.substr(start, end == std::string_view::npos ? end : end - start));
        }
    }
    // Decoding has to come first: "%2F" turns into '/' only then, and SanitizeFileName must see
    // that character to replace it.
    return SanitizeFileName(UrlDecode(raw));
}

bool CreateDefaultFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The return value of create_directories is also false for a folder that already exists, so
    // success is judged by the error code and by what is there now.
    return !error && std::filesystem::is_directory(folder, error);
}

void HandleUpload(RequestStream& stream, std::string_view headerBlock, std::string pending,
                  const ReceiverServices& services) {
    const auto header = [&](const char* name) { return GetHeaderValue(headerBlock, name); };
    services.Log("Request", "EasyEDA=" + header("X-EasyEDA-Version") + " Mode=" + header("X-EasyEDA-Mode") +
                                " Board=" + UrlDecode(header("X-Board-Name")) +
                                " NativeName=" + UrlDecode(header("X-Native-File-Name")) +
                                " NativeType=" + header("X-Native-File-Type") +
                                " NativeSize=" + header("X-Native-File-Size") + " FinalType=" + header("X-File-Type"));
    std::string body;
    // Chunked encoding takes precedence; Content-Length is then not looked at.
    if (mivra::platform::AsciiLower(header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        if (!ReadChunkedBody(stream, pending, body)) {
            services.Log("Save failed", "Invalid chunked native data");
            Reply(stream, 400, "{\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid chunked ODB++ data.\"}");
            return;
        }
        if (body.empty()) {
            services.Log("Request", "Empty chunked body");
        }
    } else {
        const int64_t length = ParseNumber(header("Content-Length"), 10, kMaxBodyBytes);
        if (length <= 0 || length > kMaxBodyBytes) {
            services.Log("Save failed", "Invalid native data size");
            Reply(stream, 400, "{\"ok\":false,\"stage\":\"save\",\"error\":\"Invalid ODB++ data size.\"}");
            return;
        }
        const auto wanted = static_cast<size_t>(length);
        // Starts with the body bytes that came along with the headers, then asks only for what is
        // still lacking.
        body = std::move(pending);
        body.reserve(wanted);
        while (body.size() < wanted) {
            if (!ReceiveMore(stream, body, wanted - body.size())) {
                return;  // cut off: closed without a reply
            }
        }
        // Matters when `pending` already held more than the stated length: the loop is skipped and
        // the surplus is cut off here.
        body.resize(wanted);
    }

    const std::string requestedName = RequestedFileName(headerBlock);
    // Needs the complete body, because a name without a known extension gets one from the first
    // bytes.
    const std::string given = NameWithArchiveExtension(requestedName, body);
    if (!HasArchiveExtension(given)) {
        services.Log("Request", "Name=" + given + " has no .zip, .tar or .tgz extension; Mivra will refuse it");
    }
    // Each upload gets a name of its own in the folder it lands in.
    const size_t dot = given.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string("bin") : given.substr(dot + 1);
    auto savedName = [&](const std::string& folder) {
        return bridge_files::ExportArchiveName(folder, given, extension);
    };

    std::string dataFolder, error;
    if (!services.DataFolder(dataFolder, error)) {
        services.Log("Save failed", error);
        Reply(stream, 500, SaveError(error));
        return;
    }
    const std::string defaultFolder = dataFolder + "/ODBpp";
    const ReceiverSettings settings = services.ReadSettings(dataFolder);
    std::string folder;
    bool configuredUsed = false;
    if (!settings.ExportDirectory.empty()) {
        services.Log("Configured export directory", settings.ExportDirectory);
        const std::string expanded = services.ExpandEnvironment(settings.ExportDirectory);
        // The configured folder counts only if its expanded text is not empty and the write probe
        // succeeds; otherwise the default folder takes over and the upload goes on.
        if (!expanded.empty() && services.ProbeWriteAccess(expanded)) {
            folder = expanded;
            configuredUsed = true;
            services.Log("Using configured export directory", folder);
        } else {
            services.Log("Configured export directory unavailable", settings.ExportDirectory);
        }
    }
    const std::string noDefaultFolder = "Cannot create the default output directory.";
    if (!configuredUsed) {
        if (!CreateDefaultFolder(defaultFolder)) {
            services.Log("Save failed", noDefaultFolder);
            Reply(stream, 500, SaveError(noDefaultFolder));
            return;
        }
        folder = defaultFolder;
        services.Log("Using default export directory", folder);
    }
    std::string path = folder + "/" + savedName(folder);
    const std::string size = std::to_string(body.size());
    services.Log("Save start", "Path=" + path + " Size=" + size);
    bool written = WriteFileReplacing(path, body, error);
    // A passed probe does not guarantee that the write succeeds, for instance on a full disk, so a
    // failed write gets a second try in the default folder. `path` changes with it, because the
    // clipboard, the dispatch and the reply must name the file that exists. If the second try
    // fails too, its error is the one reported.
    if (!written && configuredUsed) {
        services.Log("Configured export write failed", "Path=" + path + " Error=" + error);
        if (!CreateDefaultFolder(defaultFolder)) {
            error = noDefaultFolder;
        } else {
            path = defaultFolder + "/" + savedName(defaultFolder);
            written = WriteFileReplacing(path, body, error);
            services.Log("Using default export directory", defaultFolder);
        }
    }
    if (!written) {
        services.Log("Save failed", error);
        Reply(stream, 500, SaveError(error));
        return;
    }
    services.Log("Save complete", "Path=" + path + " Size=" + size);
    std::string clipboardError;
    // A clipboard failure does not fail the upload: the file is saved, so the error is only logged
    // and passed on in the reply.
    const bool clipboardOk = services.PublishToClipboard(path, clipboardError);
    services.Log(clipboardOk ? "Clipboard complete" : "Clipboard failed", clipboardOk ? path : clipboardError);
    const ReceiverHandoff handoff = services.Dispatch(dataFolder, path);
    // Earlier archives are cleared only once this file was delivered, and only in the folder it
    // was saved in. Without delivery nothing is removed here, so the user keeps the earlier
    // exports.
    if (handoff.TargetLaunched)
        bridge_files::RemoveEarlierExportArchives(std::filesystem::path(path).parent_path().string(),
                                                  std::filesystem::path(path).filename().string());
    // "ok" tells only that the file was saved; clipboard and target outcomes have fields of their
    // own, which a client must check separately.
    Reply(stream, 200,
          "{\"ok\":true,\"path\":\"" + JsonEscape(path) + "\",\"size\":" + size +
              ",\"clipboardOk\":" + Bool(clipboardOk) + ",\"clipboardError\":\"" + JsonEscape(clipboardError) +
              "\",\"targetConfigured\":" + Bool(handoff.TargetConfigured) +
              ",\"targetLaunched\":" + Bool(handoff.TargetLaunched) + ",\"programName\":\"" +
              JsonEscape(handoff.ProgramName) + "\",\"targetError\":\"" + JsonEscape(handoff.TargetError) +
              "\",\"imported\":\"" + JsonEscape(handoff.Imported) + "\"}");
}

}  // namespace

void HandleHttpRequest(RequestStream& stream, const ReceiverServices& services) {
    std::string received;
    size_t end = std::string::npos;
    // The whole buffer is searched after each read, so an end mark split between two blocks is
    // still found. A client that hangs up early or sends too much gets no reply.
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
        if (received.size() >= kMaxHeaderBytes || !ReceiveMore(stream, received, kReceiveBlockBytes)) {
            return;
        }
    }
    // The loop checks the size before reading, so 65,535 bytes can grow by a block of 8,192 to
    // 73,727. An end mark found beyond the limit is refused here.
    if (end + 4 > kMaxHeaderBytes) {
        return;
    }
    // Includes the blank line, so the last header also ends in the CR LF that GetHeaderValue looks
    // for.
    const std::string headerBlock = received.substr(0, end + 4);
    std::string pending = received.substr(end + 4);
    // Comes before the routing, so the pre-flight of an origin that is not listed gets 403 as
    // well.
    if (!OriginAllowed(headerBlock, services)) {
        services.Log("Request refused", "Origin=" + GetHeaderValue(headerBlock, "Origin"));
        Reply(stream, 403, "{\"ok\":false,\"error\":\"Origin not allowed.\"}");
        return;
    }
    // Routes match by prefix, which lets "POST /easyeda-odbpp" also take the form with "?name=".
    if (StartsWith(headerBlock, "OPTIONS ")) {
        Reply(stream, 200, "{}");
    } else if (StartsWith(headerBlock, "GET /easyeda-odbpp/status")) {
        HandleStatusRequest(stream, services);
    } else if (StartsWith(headerBlock, "POST /easyeda-odbpp")) {
        HandleUpload(stream, headerBlock, std::move(pending), services);
    } else {
        Reply(stream, 404, "{\"ok\":false,\"error\":\"Unknown endpoint.\"}");
    }
}

std::string GetHeaderValue(std::string_view headerBlock, std::string_view name) {
    const std::string lowered = mivra::platform::AsciiLower(headerBlock);
    // The leading CR LF ties the match to a line start, so asking for "File-Name" does not hit
    // "X-File-Name:". If a header is repeated, the first one counts. The position found in the
    // lowered copy is used in the original, so the value keeps its letter case.
    const std::string wanted = "\r\n" + mivra::platform::AsciiLower(name) + ":";
    const size_t at = lowered.find(wanted);
    if (at == std::string::npos) {
        return {};
    }
    size_t start = at + wanted.size();
    while (start < headerBlock.size() && (headerBlock[start] == ' ' || headerBlock[start] == '\t')) ++start;
    const size_t end = headerBlock.find("\r\n", start);
    return std::string(headerBlock.substr(start, end == std::string_view::npos ? end : end - start));
}

// `pending` carries unread bytes from one round to the next. "5\r\nhello\r\n0\r\n" gives size 5,
// waits for 7 bytes, appends "hello" and returns true at size 0. Lines after the zero chunk are
// not parsed. On false, `body` may hold the chunks decoded so far, and the caller must discard it.
bool ReadChunkedBody(RequestStream& stream, std::string& pending, std::string& body) {
    for (;;) {
        size_t lineEnd;
        while ((lineEnd = pending.find("\r\n")) == std::string::npos) {
            // A size line never needs a block's worth of bytes.
            if (pending.size() > kReceiveBlockBytes || !ReceiveMore(stream, pending, kReceiveBlockBytes)) {
                return false;
            }
        }
        std::string_view line(pending.data(), lineEnd);
        // Drops a chunk extension: "1A;x=1" is read as 1A, which is 26.
        line = line.substr(0, line.find(';'));
        const int64_t size = ParseNumber(line, 16, UINT32_MAX);
        // `line` points into `pending`, so the size must be parsed before this erase and `line`
        // not used after it.
        pending.erase(0, lineEnd + 2);
        // Runs before the chunk is read, so a size over the limit is refused without buffering its
        // data. The total covers all chunks: 300 MiB followed by another 300 MiB fails on the
        // second.
        if (size < 0 || size > UINT32_MAX || size > kMaxBodyBytes ||
            static_cast<int64_t>(body.size()) + size > kMaxBodyBytes) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        // The two extra bytes are the CR LF that closes the chunk; they are checked and dropped
        // but never reach `body`.
        const size_t wanted = static_cast<size_t>(size) + 2;
        while (pending.size() < wanted) {
            if (!ReceiveMore(stream, pending, wanted - pending.size())) {
                return false;
            }
        }
        if (pending.compare(static_cast<size_t>(size), 2, "\r\n") != 0) {
            return false;
        }
        body.append(pending, 0, static_cast<size_t>(size));
        pending.erase(0, wanted);
    }
}

std::string UrlDecode(std::string_view bytes) {
    std::string decoded;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Needs two bytes after the '%': "a%2Fb" becomes "a/b", while the trailing '%' of "50%"
        // stays as it is.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            int value = 0;
            for (size_t k = i + 1; k < i + 3 && HexDigit(bytes[k]) >= 0; ++k) value = value * 16 + HexDigit(bytes[k]);
            decoded.push_back(static_cast<char>(value));
            i += 2;
        } else if (bytes[i] == '+') {
            decoded.push_back(' ');
        } else {
            decoded.push_back(bytes[i]);
        }
    }
    return decoded;
}

// Makes one plain file name out of untrusted text: "../a.zip" becomes ".._a.zip", and ".." loses
// both dots and gets the fallback name.
std::string SanitizeFileName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean) {
        // The unsigned cast keeps bytes from 0x80 up, and so UTF-8 names, from counting as control
        // characters where char is signed. The first test also catches a NUL, for which strchr
        // would return the terminator of its list.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) c = '_';
    }
    while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
    // "." and ".." alone are gone by now; a name never leaves the folder.
    return clean.empty() ? "EasyEDA_ODBpp_Output" : clean;
}

// Works by whole UTF-8 sequences, so a multi-byte character is copied unsplit and the result can
// stand between JSON quotes. The quotes themselves are up to the caller.
std::string JsonEscape(std::string_view bytes) {
    std::string escaped;
    for (size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const size_t length = mivra::platform::Utf8SequenceAt(bytes, at, codePoint);
        const char c = bytes[at];
        if (length == 0) {
            // A name is the file system's bytes; one that is no UTF-8 reads
            // with a replacement character for each stray byte.
            escaped += "\\uFFFD";
            ++at;
            continue;
        }
        if (c == '\\' || c == '"') {
            escaped.push_back('\\');
            escaped.push_back(c);
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (codePoint < 0x20) {
            char control[8];
            std::snprintf(control, sizeof control, "\\u%04X", static_cast<unsigned>(codePoint));
            escaped += control;
        } else {
            escaped.append(bytes.substr(at, length));
        }
        at += length;
    }
    return escaped;
}

bool HasArchiveExtension(const std::string& name) {
    const std::string lowered = mivra::platform::AsciiLower(name);
    for (const char* extension : {".zip", ".tar", ".tgz"}) {
        // The name must be longer than the extension, so ".zip" alone does not count.
        if (lowered.size() > 4 && lowered.compare(lowered.size() - 4, 4, extension) == 0) {
            return true;
        }
    }
    return false;
}

// A known extension in the name wins over the content: "a.zip" stays "a.zip" even if the body
// starts like gzip. Only other names are judged by their leading bytes.
std::string NameWithArchiveExtension(const std::string& name, std::string_view body) {
    if (HasArchiveExtension(name)) {
        return name;
    }
    if (StartsWith(body, "PK\3\4")) return name + ".zip";
    if (StartsWith(body, "\x1F\x8B")) return name + ".tgz";
    // The mark takes bytes 257 to 261, hence at least 262 bytes. The size test must come first,
    // since substr throws when its start lies past the end.
    if (body.size() >= 262 && body.substr(257, 5) == "ustar") return name + ".tar";
    return name;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    const auto result =
        mivra::platform::ReplaceFileContents(path, bytes.data(), bytes.size(), mivra::platform::TargetLink::Replace);
    if (result == mivra::platform::ReplaceResult::Replaced) {
        return true;
    }
    // Fetched before the message is built, because later calls may change errno.
    const std::string systemText = std::strerror(errno);
    error = (result == mivra::platform::ReplaceResult::NotCreated ? "Cannot create partial output: "
                                                                  : "Cannot finalize output: ") +
            systemText;
    return false;
}

// Only 200 reads "OK"; other codes read "Error". Content-Length counts the bytes of `body`, so
// "{}" gives 2, and the blank line after it ends the headers.
std::string JsonResponse(int code, std::string_view body) {
    std::string reply = "HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Error") + "\r\n";
    reply += kCorsHeaders;
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    reply.append(body);
    return reply;
}

// Scheme and host without a trailing slash, the form in which browsers send Origin; OriginAllowed
// compares whole strings, so a slash here would match nothing.
std::vector<std::string> DefaultAllowedOrigins() {
    return {"https://pro.easyeda.com", "https://pro.lceda.cn"};
}

}  // namespace easyeda_receiver
