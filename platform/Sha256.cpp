/*
 * Computes SHA-256 through OpenSSL's EVP interface and spells the result as text. Both entry
 * points take the same path: start a context, feed it bytes, then finish it into hex. A file goes
 * in one read at a time, bytes in memory in a single update. A failure at any step gives an empty
 * string, which no real digest can equal.
 */
#include "platform/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace mivra::platform {

namespace {

constexpr size_t kHashBlockBytes = 32768;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Null when the context cannot be allocated or initialised, so callers test only the pointer.
DigestContext StartSha256() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
    return context;
}

std::string FinishHex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1 || length != 32) return {};
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kSha256HexLength);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: byte 0xA7 gives 10, then 7, so "A7".
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
}

// Closes the descriptor on every return path of the hashing loop.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string FileSha256Hex(const std::string& path) {
    FdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return {};
    // Readers share the file; a writer holding it exclusively keeps us out.
    if (flock(file.fd, LOCK_SH | LOCK_NB) != 0) return {};
    DigestContext context = StartSha256();
    if (!context) return {};
    std::vector<unsigned char> block(kHashBlockBytes);
    for (;;) {
        ssize_t got = read(file.fd, block.data(), block.size());
        if (got < 0) {
            // A signal interrupted the read before any byte arrived, so nothing is lost by reading
            // again.
            if (errno == EINTR) continue;
            return {};
        }
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) return {};
    }
    return FinishHex(context.get());
}

std::string Sha256Hex(std::string_view bytes) {
    DigestContext context = StartSha256();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return {};
    return FinishHex(context.get());
}

}  // namespace mivra::platform
