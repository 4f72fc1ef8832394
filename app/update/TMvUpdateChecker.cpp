/*
 * Asks an update service whether a newer release exists and takes over the answer only after its
 * signature has been verified with the configured public key. Run checks the settings, draws a
 * random nonce, posts a JSON request through libcurl, verifies the signed envelope and then reads
 * the payload, which must repeat the nonce and the product data. Each step that fails records an
 * error text and ends the run. The settings have to be in place before Run. Cancel may come from
 * another thread: it shares an atomic flag with the run, and the transfer handles under a lock.
 */
#include "app/update/TMvUpdateChecker.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/update/UpdateCrypto.h"
#include "app/update/UpdateJson.h"

namespace {

constexpr const char* kCancelledText = "update check cancelled";
constexpr const char* kHttpFailedText = "update HTTP request failed";
constexpr size_t kMaxHostChars = 255;
constexpr size_t kMaxPathChars = 2047;
constexpr long kMaxRedirects = 5;
// The longest a poll waits; libcurl's own timers end it sooner, and a cancel
// wakes it at once (curl_multi_wakeup), so no shorter period is needed.
constexpr int kPollMs = static_cast<int>(kUpdateTimeoutMs);

// A static inside the function is built at its first use, so a checker that is constructed during
// program start finds a valid string.
std::string& TestCaFile() {
    static std::string path;
    return path;
}

// libcurl's global set-up has to come before its other calls. call_once also makes a second thread
// wait until the first has finished it.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// compare stops at the end of a text shorter than the prefix and reports it as different, so no
// length test is needed.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads an optional sign and decimal digits as scanf's "%d" does (blanks
// first); false without digits or beyond the 32-bit range.
bool ScanInt(const char*& p, int32_t& value) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        // The limit is tested after each digit, so the value before a multiplication is at most
        // 2147483648 and the 64-bit product cannot overflow, however many digits follow.
        magnitude = magnitude * 10 + (*p++ - '0');
        if (magnitude > int64_t{2147483648}) return false;
    }
    if (p == digits) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // 2147483648 gets past the loop because it is valid with a minus sign; without one it is
    // refused here.
    if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Takes 64 hex digits, with blanks or tabs around them, as 32 bytes. After a bad digit `key` holds
// the bytes read so far, at most 31, so callers must go by the return value or the size.
bool DecodeHexKey(const std::string& hex, std::vector<uint8_t>& key) {
    size_t first = hex.find_first_not_of(" \t");
    size_t last = hex.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    const std::string digits = hex.substr(first, last - first + 1);
    if (digits.size() != 64) return false;
    key.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = digits[j];
            const int nibble = c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            if (nibble < 0) return false;
            // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
            value = value * 16 + nibble;
        }
        key.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// The response body, cut off (and the transfer failed) past the cap.
struct BodySink {
    // Points to the string of PostRequest's caller, which has to outlive the transfer.
    std::string* body;
    bool overflow = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body does not grow past the cap. The flag is needed because
    // curl's write error alone does not tell why the transfer ended.
    if (sink->body->size() + bytes > kUpdateMaxResponseBytes) {
        sink->overflow = true;
        return 0;  // curl ends the transfer with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

// The header lines' bytes, past the cap of which the transfer ends, and
// the last redirect's target.
struct HeaderCount {
    // Counts over the whole transfer, so the header lines of each redirect answer add to the same
    // total.
    size_t bytes = 0;
    bool overflow = false;
    std::string location;
};

size_t CountHeader(char* line, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HeaderCount*>(user);
    const size_t bytes = size * count;
    headers->bytes += bytes;
    if (headers->bytes > kUpdateMaxHeaderBytes) {
        headers->overflow = true;
        return 0;
    }
    // Header names are compared without regard to case, as HTTP defines them. A later redirect
    // overwrites the target of an earlier one.
    constexpr std::string_view kLocation = "location:";
    const std::string_view text(line, bytes);
    if (StartsWithNoCase(text, kLocation)) headers->location = std::string(TrimAscii(text.substr(kLocation.size())));
    return bytes;
}

// What went wrong with a transfer, for the user after "update HTTP request
// failed: ".
std::string TransferFailure(bool ended, CURLcode result, long statusCode, const BodySink& body,
                            const HeaderCount& headers, const char* curlError) {
    // The two caps come first because curl reports them as plain write errors, which would hide
    // the real cause. Then comes a transfer without a final message, whose `result` means nothing
    // yet.
    if (body.overflow) return "the reply is larger than " + std::to_string(kUpdateMaxResponseBytes) + " bytes";
    if (headers.overflow) return "the reply's header lines pass " + std::to_string(kUpdateMaxHeaderBytes) + " bytes";
    if (!ended) return "the transfer did not end";
    switch (result) {
        case CURLE_OK:
            // A transfer that went well gets here only through its status, since PostRequest
            // counts anything outside 200 to 299 as failed.
            return "the server answered " + std::to_string(statusCode);
        case CURLE_OPERATION_TIMEDOUT:
            return "no answer within " + std::to_string(kUpdateTimeoutMs / 1000) + " s";
        case CURLE_TOO_MANY_REDIRECTS:
            return "more than " + std::to_string(kMaxRedirects) + " redirects";
        case CURLE_COULDNT_CONNECT:
            return "the server refused the connection";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the server's name is not known";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "the server's certificate is not trusted";
        default:
            break;
    }
    // Redirects are limited to HTTPS, so this code together with a stored target means that the
    // server pointed to another protocol.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && !headers.location.empty())
        return "redirected to " + headers.location + ", which is not HTTPS";
    // The error buffer usually says more than the general text for the code, but it can be empty.
    return curlError && *curlError ? curlError : curl_easy_strerror(result);
}

}  // namespace

// The libcurl handles of the transfer under way.
struct MvUpdateTransfer {
    // All members start as null, so CloseHandles can release a transfer that was only partly set
    // up.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
};

bool ParseInstalledVersion(const char* text, int32_t& major, int32_t& minor, int32_t& patch, int32_t& build) {
    major = minor = patch = build = 0;
    if (!text || *text != 'v') return false;
    const char* p = text + 1;
    int32_t numbers[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        if (!ScanInt(p, numbers[i]) || numbers[i] < 0) return false;
    }
    major = numbers[0];
    minor = numbers[1];
    patch = numbers[2];
    build = numbers[3];
    return true;
}

bool IsOpenableDownloadPage(const std::string& page) {
    // The prefix length doubles as the test for a supported scheme. A page that consists of the
    // prefix alone is refused.
    const size_t prefix = StartsWith(page, "https://") ? 8 : StartsWith(page, "http://") ? 7 : 0;
    if (prefix == 0 || page.size() == prefix) return false;
    for (char c : page)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

// Works for checkers constructed afterwards, since the constructor takes its own copy of the path.
void SetUpdateCaFileForTesting(const std::string& path) {
    TestCaFile() = path;
}

TMvUpdateChecker::TMvUpdateChecker() : caFile_(TestCaFile()) {
    ResetResult();
}

// Cancel signals a run but does not wait for it, so a Run on another thread must have returned
// before the object is destroyed.
TMvUpdateChecker::~TMvUpdateChecker() {
    Cancel();
}

void TMvUpdateChecker::SetHdVariant(bool hd) {
    hdVariant_ = hd;
}
void TMvUpdateChecker::SetArchitectureX64(bool x64) {
    x64_ = x64;
}
void TMvUpdateChecker::SetVersion(int32_t major, int32_t minor, int32_t patch, int32_t build) {
    version_[0] = major;
    version_[1] = minor;
    version_[2] = patch;
    version_[3] = build;
}
void TMvUpdateChecker::SetDisplayVersion(const std::string& text) {
    displayVersion_ = text;
}
void TMvUpdateChecker::SetServiceUrl(const std::string& url) {
    serviceUrl_ = url;
}
// The decoded key is dropped together with the old text, so that a new key text cannot be paired
// with old bytes.
void TMvUpdateChecker::SetPublicKeyHex(const std::string& hex) {
    publicKeyHex_ = hex;
    publicKey_.clear();
}
void TMvUpdateChecker::SetCaFile(const std::string& path) {
    caFile_ = path;
}

void TMvUpdateChecker::LatestVersion(int32_t& major, int32_t& minor, int32_t& patch, int32_t& build) const {
    major = latest_[0];
    minor = latest_[1];
    patch = latest_[2];
    build = latest_[3];
}

// The code goes out in the request and must come back unchanged in the signed payload, so the
// service has to know the same spelling. The same holds for Architecture.
std::string TMvUpdateChecker::ProductCode() const {
    return hdVariant_ ? "MIVRA_VRKE_HD" : "MIVRA_VRKE";
}

std::string TMvUpdateChecker::Architecture() const {
    return x64_ ? "x64" : "x86";
}

// Clears the outcome but leaves the settings and the cancel flag alone.
void TMvUpdateChecker::ResetResult() {
    status_ = kUpdateNoResult;
    for (int32_t& number : latest_) number = 0;
    latestDisplayVersion_.clear();
    downloadPage_.clear();
    messageCode_.clear();
    errorText_.clear();
}

// The text is copied, which PostRequest relies on when it passes the characters of a temporary
// string.
void TMvUpdateChecker::SetError(const char* text) {
    errorText_ = text;
    status_ = kUpdateFailed;
}

// The flag is set before the lock is taken. If the transfer is not published yet, PostRequest sees
// the flag in the check that follows publishing; otherwise the wakeup ends its poll. The lock
// keeps CloseHandles from freeing the multi handle during the wakeup. The flag stays set until
// ClearCancel, so a later Run fails at once.
void TMvUpdateChecker::Cancel() {
    cancelFlag_.exchange(1);
    std::lock_guard<std::mutex> hold(handleLock_);
    if (transfer_ && transfer_->multi) curl_multi_wakeup(transfer_->multi);
}

bool TMvUpdateChecker::IsCancelled() const {
    return cancelFlag_.load() != 0;
}

void TMvUpdateChecker::ClearCancel() {
    cancelFlag_.exchange(0);
}

void TMvUpdateChecker::RecordCancelled() {
    ResetResult();
    SetError(kCancelledText);
}

// The order matters to libcurl: the easy handle leaves the multi handle before it is freed, the
// multi handle goes after it, and the header list goes last because the easy handle refers to it.
// Calling this again does nothing, as transfer_ is null by then.
void TMvUpdateChecker::CloseHandles() {
    std::lock_guard<std::mutex> hold(handleLock_);
    if (!transfer_) return;
    if (transfer_->easy) {
        if (transfer_->multi) curl_multi_remove_handle(transfer_->multi, transfer_->easy);
        curl_easy_cleanup(transfer_->easy);
    }
    if (transfer_->multi) curl_multi_cleanup(transfer_->multi);
    curl_slist_free_all(transfer_->headers);
    delete transfer_;
    transfer_ = nullptr;
}

bool TMvUpdateChecker::Run() {
    CloseHandles();
    ResetResult();
    if (IsCancelled()) {
        SetError(kCancelledText);
        return false;
    }
    if (!ValidateRequest()) return false;
    // 24 bytes become 32 Base64 characters with nothing left over. A fresh nonce for each run
    // makes a signed answer to an earlier request fail the comparison in ParsePayload.
    std::vector<uint8_t> random(24);
    if (!SecureRandomBytes(random.data(), random.size())) {
        SetError("secure random failed");
        return false;
    }
    const std::string nonce = Base64UrlEncode(random);
    std::string response;
    if (!PostRequest(BuildRequestBody(nonce), response)) return false;
    if (afterTransferForTesting) afterTransferForTesting();
    return VerifyEnvelope(response, nonce);
}

bool TMvUpdateChecker::ValidateRequest() {
    if (serviceUrl_.empty() || publicKeyHex_.empty()) {
        SetError("update service not configured");
        return false;
    }
    for (int32_t number : version_) {
        if (number < 0) {
            SetError("invalid version");
            return false;
        }
    }
    // Plain HTTP is accepted for the loopback host alone. The slash is part of the prefix, so a
    // longer host name that merely begins with the same characters does not match.
    if (!StartsWith(serviceUrl_, "https://") && !StartsWith(serviceUrl_, "http://127.0.0.1/")) {
        SetError("HTTPS required");
        return false;
    }
    // Decoded before anything is sent, so a bad key costs no request; VerifyEnvelope uses the
    // bytes kept here.
    if (!DecodeHexKey(publicKeyHex_, publicKey_)) {
        SetError("invalid public key");
        return false;
    }
    return true;
}

// The nonce goes in without escaping because the Base64URL alphabet has no character that JSON
// treats specially. The display version is free text and is escaped.
std::string TMvUpdateChecker::BuildRequestBody(const std::string& nonce) const {
    std::string body = "{\"protocol\":\"";
    body += kUpdateProtocolTag;
    body += "\",\"product\":\"" + ProductCode() + "\",\"architecture\":\"" + Architecture() + "\",\"version\":{";
    const char* names[4] = {"major", "minor", "patch", "build"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) body += ',';
        body += '"';
        body += names[i];
        body += "\":";
        AppendJsonInt(body, version_[i]);
    }
    body += "},\"display_version\":\"" + JsonEscape(displayVersion_) + "\",\"nonce\":\"" + nonce + "\"}";
    return body;
}

bool TMvUpdateChecker::PostRequest(const std::string& requestBody, std::string& responseBody) {
    InitCurlOnce();
    responseBody.clear();
    {
        // The address is parsed before a transfer is set up. The && chain stops at the first
        // failure, so strlen does not see a null host or path, and the three release calls accept
        // null.
        CURLU* url = curl_url();
        bool valid = url && curl_url_set(url, CURLUPART_URL, serviceUrl_.c_str(), 0) == CURLUE_OK;
        char* host = nullptr;
        char* path = nullptr;
        valid = valid && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK && std::strlen(host) <= kMaxHostChars &&
                std::strlen(path) <= kMaxPathChars;
        curl_free(host);
        curl_free(path);
        curl_url_cleanup(url);
        if (!valid) {
            SetError("invalid URL");
            return false;
        }
    }

    auto* transfer = new MvUpdateTransfer;
    transfer->multi = curl_multi_init();
    {
        // The multi handle is created before the transfer is published and stays the same until
        // CloseHandles, so Cancel can read it under the lock. The easy handle is added later, but
        // Cancel does not touch it.
        std::lock_guard<std::mutex> hold(handleLock_);
        transfer_ = transfer;
    }
    if (!transfer->multi) {
        CloseHandles();
        SetError("InternetOpen failed");
        return false;
    }
    // Catches a cancel that came before the transfer was published and so had nothing to wake.
    if (IsCancelled()) {
        CloseHandles();
        SetError(kCancelledText);
        return false;
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        CloseHandles();
        SetError(IsCancelled() ? kCancelledText : "InternetConnect failed");
        return false;
    }

    // curl keeps pointers to these three locals, so each way out below closes the handles before
    // the function returns.
    BodySink sink{&responseBody};
    HeaderCount headers;
    char curlError[CURL_ERROR_SIZE] = "";
    CURL* easy = transfer->easy;
    // The empty "Expect:" stops libcurl from adding its own Expect header, which would make it
    // wait for a go-ahead before it sends a larger body.
    for (const char* header : {"Content-Type: application/json; charset=utf-8", "Accept: application/json",
                               "Cache-Control: no-cache", "Expect:"})
        transfer->headers = curl_slist_append(transfer->headers, header);
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy),
    // as libcurl reads them when no proxy is set here.  Certificates and the
    // host name are checked (libcurl's defaults, never turned off).
    bool ready = transfer->headers != nullptr;
    // One option that fails keeps `ready` false through all later calls, so a single test after
    // them is enough. CURLOPT_POSTFIELDS stores just the pointer, so requestBody must stay
    // unchanged until the handles are closed. The first address may use HTTP for the loopback
    // case, but a redirect may lead to HTTPS only.
    auto set = [&](CURLcode code) { ready = ready && code == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, serviceUrl_.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mivra Update"));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, requestBody.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(requestBody.size())));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kUpdateTimeoutMs));
    // The whole check ends within the limit, also against a server that takes
    // the request and never answers (the reply is at most 64 KiB, which no
    // working connection takes that long to bring).
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kUpdateTimeoutMs));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CountHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers));
    set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError));
    // Without a file of its own the transfer uses libcurl's default certificate store.
    if (!caFile_.empty()) set(curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str()));
    if (ready) ready = curl_multi_add_handle(transfer->multi, easy) == CURLM_OK;
    if (!ready) {
        CloseHandles();
        SetError(IsCancelled() ? kCancelledText : "HttpOpenRequest failed");
        return false;
    }

    // Stays at this value until curl delivers a final message; `ended` tells whether `result` can
    // be used.
    CURLcode result = CURLE_FAILED_INIT;
    bool ended = false;
    while (!IsCancelled()) {
        int running = 0;
        if (curl_multi_perform(transfer->multi, &running) != CURLM_OK) break;
        int pending = 0;
        // The queue is emptied after each perform, because the transfer's result arrives as a
        // message and not as perform's return value.
        while (CURLMsg* message = curl_multi_info_read(transfer->multi, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                ended = true;
            }
        }
        // Polling with nothing left to run would just wait out the time limit.
        if (ended || running == 0) break;
        // Sleeps until there is network activity, one of curl's timers runs out or Cancel wakes
        // it. A wakeup sent shortly before the poll is not lost: it makes the next poll return at
        // once.
        if (curl_multi_poll(transfer->multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) break;
    }
    long statusCode = 0;
    // The status has to be read before CloseHandles frees the easy handle.
    if (ended) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &statusCode);
    const bool cancelled = IsCancelled();
    // An answer such as 404 still ends with CURLE_OK, so the status needs a test of its own; the
    // user then reads "the server answered 404".
    const bool failed = !ended || result != CURLE_OK || sink.overflow || statusCode < 200 || statusCode > 299;
    const std::string reason =
        failed ? TransferFailure(ended, result, statusCode, sink, headers, curlError) : std::string();
    CloseHandles();

    // Tested before `failed`, since a cancelled transfer usually has not ended and would otherwise
    // be reported as a network error. A cancel noticed after a complete reply also discards that
    // reply.
    if (cancelled) {
        SetError(kCancelledText);
        return false;
    }
    if (failed) {
        DebugPrintf("Update check: %s\n", reason.c_str());
        SetError((std::string(kHttpFailedText) + ": " + reason).c_str());
        return false;
    }
    return true;
}

// The signature covers the decoded payload bytes, so the payload is decoded and verified first and
// parsed after that. Just the two envelope strings are read from the reply before the signature
// has been checked.
bool TMvUpdateChecker::VerifyEnvelope(const std::string& responseBody, const std::string& nonce) {
    ResetResult();
    std::string payloadText, signatureText;
    if (!JsonGetString(responseBody, "payload", payloadText) ||
        !JsonGetString(responseBody, "signature", signatureText)) {
        SetError("malformed envelope");
        return false;
    }
    std::vector<uint8_t> payload, signature;
    if (!Base64UrlDecode(payloadText, payload) || !Base64UrlDecode(signatureText, signature) ||
        signature.size() != 64 || payload.empty()) {
        SetError("invalid Base64URL");
        return false;
    }
    // The key and the signature are passed on as bare pointers, so their sizes of 32 and 64 bytes
    // have to be settled before the call.
    if (publicKey_.size() != 32 && !DecodeHexKey(publicKeyHex_, publicKey_)) {
        SetError("invalid public key");
        return false;
    }
    if (!VerifySignedPayload(publicKey_.data(), signature.data(), payload.data(), payload.size())) {
        SetError("invalid signature");
        return false;
    }
    return ParsePayload(std::string(payload.begin(), payload.end()), nonce);
}

bool TMvUpdateChecker::ParsePayload(const std::string& payload, const std::string& nonce) {
    // A valid signature alone does not show that the answer belongs to this request. Each of these
    // must equal what was sent, so an answer for another product, architecture or nonce is
    // refused.
    const std::pair<const char*, std::string> bindings[] = {
        {"protocol", kUpdateProtocolTag},
        {"request_nonce", nonce},
        {"product", ProductCode()},
        {"architecture", Architecture()},
    };
    for (const auto& [key, expected] : bindings) {
        std::string value;
        if (!JsonGetString(payload, key, value) || value != expected) {
            SetError("response binding mismatch");
            return false;
        }
    }
    std::string updateStatus;
    if (!JsonGetString(payload, "update_status", updateStatus)) {
        SetError("missing update status");
        return false;
    }
    // Held in a local until the version has been read, so that status_ does not report a result
    // whose numbers turn out to be invalid.
    int32_t status;
    if (updateStatus == "UPDATE_AVAILABLE")
        status = kUpdateAvailable;
    else if (updateStatus == "UP_TO_DATE")
        status = kUpdateUpToDate;
    else if (updateStatus == "CLIENT_NEWER")
        status = kUpdateClientNewer;
    else {
        SetError("unsupported update status");
        return false;
    }
    // The four numbers are looked up from the "latest_version" key to the end
    // of the signed payload.
    const size_t at = payload.find("\"latest_version\"");
    // The view is made before substr, so it points into `payload` itself; substr on the string
    // would leave it pointing to a temporary that is gone.
    const std::string_view rest = at == std::string::npos ? std::string_view() : std::string_view(payload).substr(at);
    const char* names[4] = {"major", "minor", "patch", "build"};
    for (int i = 0; i < 4; ++i) {
        if (!JsonGetInt(rest, names[i], latest_[i])) {
            // Numbers read before the failing one are wiped, so an error leaves no partly filled
            // version behind.
            for (int32_t& number : latest_) number = 0;
            SetError("invalid latest version");
            return false;
        }
    }
    // No failure can follow from here on: the remaining texts are optional.
    status_ = status;
    // An optional text that is missing or not closed stays empty.
    for (auto [key, field] : {std::pair{"latest_display_version", &latestDisplayVersion_},
                              std::pair{"download_page", &downloadPage_}, std::pair{"message_code", &messageCode_}}) {
        // Each text is read into a fresh string, so a lookup that fails halfway leaves the member
        // as ResetResult cleared it.
        std::string value;
        if (JsonGetString(payload, key, value)) *field = std::move(value);
    }
    return true;
}
