#pragma once
// A stand-in update service for tests: an HTTP or HTTPS server on the
// loopback address only, with the committed test certificate, serving one
// connection at a time on its own thread; each request goes to a handler
// that says the reply (status, body, delay, extra header lines).  Replies
// are signed with the committed Ed25519 test key by OpenSSL directly, and
// their Base64URL is made from OpenSSL's Base64, so that nothing of the code
// under test builds what it checks.  Every wait is bounded; Stop ends a
// delayed reply at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mivra::test {

struct ServiceRequest {
    std::string head;  // request line and header lines
    std::string body;
};

struct ServiceReply {
    int status = 200;
    std::string body;
    int delayMs = 0;
    std::string headers;      // extra header lines, each ending in CRLF
    std::string before = {};  // bytes sent before the reply's status line (interim replies)
};

class LoopbackUpdateService {
public:
    using Handler = std::function<ServiceReply(const ServiceRequest&)>;

    // port 0: any free port.
    LoopbackUpdateService(bool https, int port = 0);
    ~LoopbackUpdateService();

    // Binds 127.0.0.1 and starts serving; false with the reason otherwise.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return port_; }
    // "https://127.0.0.1:PORT" + path (or "http://127.0.0.1" + path on port 80).
    std::string Url(const std::string& path = "/license/public/api/v1/software/update-check.php") const;
    void SetHandler(Handler handler);
    std::vector<ServiceRequest> Requests() const;

private:
    void Serve();
    void ServeConnection(int fd);
    bool Delay(int ms);

    bool https_;
    int port_;
    int listenFd_ = -1;
    void* tlsContext_ = nullptr;  // SSL_CTX
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::condition_variable wake_;
    Handler handler_;
    std::vector<ServiceRequest> requests_;
};

// The nonce of a request body ("nonce":"..."), or "".
std::string RequestNonce(const std::string& body);

// The committed test key: its public key in hex, and signatures by it.
std::string TestPublicKeyHex();
std::vector<uint8_t> SignWithTestKey(const std::string& payload);
// Base64URL without padding, made from OpenSSL's Base64.
std::string ReferenceBase64Url(const std::vector<uint8_t>& bytes);
// {"payload":"...","signature":"..."} for the payload signed by the test key.
std::string SignedEnvelope(const std::string& payload);
// The committed CA file that signed the server certificate.
std::string TestCaFile();

}  // namespace mivra::test
