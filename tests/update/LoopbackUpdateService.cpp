/*
 * Serves canned HTTP or HTTPS replies on the loopback address from one background thread, and
 * makes the keys' signed data that such replies can carry. Start binds the socket and launches the
 * thread; Serve then takes connections one after another, and each carries a single request, which
 * is recorded, handed to the handler and answered before the connection closes. The test's thread
 * and the serving thread share the handler, the request list and the stop flag under one lock.
 * Stop ends the thread before the socket is closed.
 */
#include "tests/update/LoopbackUpdateService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// Bounds each single receive or send, so a silent client cannot hold the only serving thread for
// good.
constexpr int kSocketTimeoutS = 5;

std::string DataFile(const char* name) {
    return TestDataPath(std::string("update/") + name).string();
}

// Loaded on first use and kept for the life of the program, so callers must not free it. It is
// null when the file cannot be read, which callers check.
EVP_PKEY* TestKey() {
    static EVP_PKEY* key = [] {
        BIO* file = BIO_new_file(DataFile("signing_key.pem").c_str(), "r");
        EVP_PKEY* read = file ? PEM_read_bio_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(file);
        return read;
    }();
    return key;
}

// Reads until the whole head and the body its Content-Length names have
// arrived; false on a closed or silent connection.
bool ReadRequest(const std::function<int(char*, int)>& read, ServiceRequest& request) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                request.head = data.substr(0, headEnd);
                std::string lower = request.head;
                // Header names are case-insensitive, so the search runs on a lowered copy. The
                // copy has the same length, and request.head keeps the client's spelling.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const size_t length = lower.find("content-length:");
                // 15 is the length of "content-length:"; strtoul skips the space after it. Without
                // the header the body counts as empty.
                wanted = length == std::string::npos ? 0 : std::strtoul(lower.c_str() + length + 15, nullptr, 10);
            }
        }
        // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a body of 20 is complete
        // at 124 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) {
            request.body = data.substr(headEnd + 4, wanted);
            return true;
        }
        const int got = read(buffer, sizeof buffer);
        if (got <= 0) return false;
        data.append(buffer, static_cast<size_t>(got));
        // A request may take 1 MiB in all, head included, which bounds the memory a wrong length
        // can use.
        if (data.size() > (1u << 20)) return false;
    }
}

}  // namespace

LoopbackUpdateService::LoopbackUpdateService(bool https, int port) : https_(https), port_(port) {
    // A client that went away makes a write fail, not end the test program.
    signal(SIGPIPE, SIG_IGN);
}

// The serving thread uses the TLS context, so it must have ended before the context is freed.
LoopbackUpdateService::~LoopbackUpdateService() {
    Stop();
    if (tlsContext_) SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

bool LoopbackUpdateService::Start(std::string& error) {
    if (https_) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        // Stored before the checks, so the destructor frees it also when loading the certificate
        // fails.
        tlsContext_ = context;
        if (!context || SSL_CTX_use_certificate_chain_file(context, DataFile("server_cert.pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, DataFile("server_key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
            error = "the test certificate could not be loaded";
            return false;
        }
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Must be set before bind; it lets a port be bound again while old connections on it are still
    // in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0) {
        error = "127.0.0.1:" + std::to_string(port_) + " cannot be bound: " + std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // With port 0 the system picks a free port; reading it back makes Url give the real one.
    socklen_t size = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, so the thread finds the socket and the port already set.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void LoopbackUpdateService::Stop() {
    {
        // The flag is set under the lock so that Delay cannot miss the wake-up between testing the
        // flag and going to sleep.
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joining comes before closing, or the thread could poll a descriptor that is closed or
    // already reused. A second call finds nothing to join or close, so the destructor may follow
    // an explicit Stop.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

std::string LoopbackUpdateService::Url(const std::string& path) const {
    if (!https_ && port_ == 80) return "http://127.0.0.1" + path;
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// May be called while the service runs; the new handler applies from the next request that is
// recorded.
void LoopbackUpdateService::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    handler_ = std::move(handler);
}

std::vector<ServiceRequest> LoopbackUpdateService::Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void LoopbackUpdateService::Serve() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        // The 50 ms limit lets an idle loop notice the stop flag without a connection having to
        // arrive.
        if (poll(&waiting, 1, 50) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval limit{kSocketTimeoutS, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ServeConnection(fd);
        close(fd);
    }
}

// True when the full time has passed, false as soon as Stop is called.
bool LoopbackUpdateService::Delay(int ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return !wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void LoopbackUpdateService::ServeConnection(int fd) {
    SSL* tls = nullptr;
    if (https_) {
        tls = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
        SSL_set_fd(tls, fd);
        if (SSL_accept(tls) != 1) {
            // OpenSSL's error queue belongs to the thread, so an entry left by this handshake
            // could be taken for a failure of the next connection.
            ERR_clear_error();
            SSL_free(tls);
            return;
        }
    }
    auto read = [&](char* buffer, int size) {
        return tls ? SSL_read(tls, buffer, size) : static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
    };
    auto write = [&](const std::string& data) {
        size_t sent = 0;
        // A send may take only part of the data, so the loop goes on from what was sent; on an
        // error the rest is dropped.
        while (sent < data.size()) {
            const int n = tls ? SSL_write(tls, data.data() + sent, static_cast<int>(data.size() - sent))
                              : static_cast<int>(send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    };
    ServiceRequest request;
    if (ReadRequest(read, request)) {
        Handler handler;
        {
            // The handler is copied here and called after the lock is released, so it may itself
            // call Requests or SetHandler without a deadlock. Its own request is already in the
            // list by then.
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
            handler = handler_;
        }
        ServiceReply reply = handler ? handler(request) : ServiceReply{404, "", 0, ""};
        // A delay cut short by Stop sends no reply; the client just sees the connection close.
        if (reply.delayMs <= 0 || Delay(reply.delayMs)) {
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n" +
                               "Content-Type: application/json\r\nConnection: close\r\n" + reply.headers;
            // A 204 reply has no body, so both the length and the body are left out. reply.headers
            // is inserted as it is, so each line in it needs its own "\r\n".
            if (reply.status != 204) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            write(reply.before + head + "\r\n" + (reply.status != 204 ? reply.body : std::string()));
        }
    }
    if (tls) {
        SSL_shutdown(tls);
        SSL_free(tls);
        ERR_clear_error();
    }
}

// Finds only the exact spelling without spaces around the colon. In {"nonce":"ab12"} the key
// starts at 1 and is 9 long, the closing quote is at 14, so 14 - 1 - 9 = 4 characters are
// returned. A missing key or closing quote gives an empty string.
std::string RequestNonce(const std::string& body) {
    const std::string key = "\"nonce\":\"";
    const size_t at = body.find(key);
    if (at == std::string::npos) return "";
    const size_t end = body.find('"', at + key.size());
    return end == std::string::npos ? "" : body.substr(at + key.size(), end - at - key.size());
}

std::string TestPublicKeyHex() {
    uint8_t raw[32];
    size_t size = sizeof raw;
    if (!TestKey() || EVP_PKEY_get_raw_public_key(TestKey(), raw, &size) != 1) return "";
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : raw) {
        // High half first: the byte 0xAF becomes "af", and 32 bytes give 64 digits.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::vector<uint8_t> SignWithTestKey(const std::string& payload) {
    std::vector<uint8_t> signature(64);
    size_t size = signature.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named and the whole payload goes in one call, the form OpenSSL requires for
    // keys such as Ed25519. Any failure returns an empty vector.
    if (!TestKey() || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, TestKey()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const uint8_t*>(payload.data()),
                       payload.size()) != 1)
        signature.clear();
    return signature;
}

std::string ReferenceBase64Url(const std::vector<uint8_t>& bytes) {
    // Four characters for every started group of 3 bytes, plus the terminating zero
    // EVP_EncodeBlock writes. For 4 bytes that is 9; the length returned is 8, and without the two
    // '=' 6 characters remain.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// The signature covers the payload's raw bytes, not their Base64 text, so a reader must decode
// before verifying.
std::string SignedEnvelope(const std::string& payload) {
    return "{\"payload\":\"" + ReferenceBase64Url(std::vector<uint8_t>(payload.begin(), payload.end())) +
           "\",\"signature\":\"" + ReferenceBase64Url(SignWithTestKey(payload)) + "\"}";
}

std::string TestCaFile() {
    return DataFile("test_ca.pem");
}

}  // namespace mivra::test
