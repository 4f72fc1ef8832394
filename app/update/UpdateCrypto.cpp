/*
 * Draws random bytes from the kernel, turns bytes into Base64URL text and back, and checks Ed25519
 * signatures through OpenSSL. Encoder and decoder share one scheme: a bit buffer and a count of
 * the bits still waiting in it. Failures are reported as false, and the OpenSSL objects sit in
 * unique_ptr holders so that each early return releases them.
 */
#include "app/update/UpdateCrypto.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsSkippedBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool SecureRandomBytes(void* buffer, size_t length) {
    if (!buffer) return length == 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues after the part already filled.
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

int Base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::string Base64UrlEncode(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve((bytes.size() * 8 + 5) / 6);
    uint32_t bits = 0;
    int waiting = 0;
    for (uint8_t byte : bytes) {
        // At most 4 bits wait here, so 12 are in use after the shift; older bits above them are
        // cut off by the mask below.
        bits = (bits << 8) | byte;
        waiting += 8;
        while (waiting >= 6) {
            waiting -= 6;
            text += kAlphabet[(bits >> waiting) & 0x3F];
        }
    }
    // The tail is filled with zero bits on the right: the single byte 0xFF gives 63 and then 48,
    // the text "_w".
    if (waiting > 0) text += kAlphabet[(bits << (6 - waiting)) & 0x3F];
    return text;
}

bool Base64UrlDecode(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int waiting = 0;
    for (char c : text) {
        if (IsSkippedBlank(c)) continue;
        const int value = Base64UrlValue(c);
        if (value < 0) return false;  // "=" included: padding is refused
        bits = (bits << 6) | static_cast<uint32_t>(value);
        waiting += 6;
        if (waiting >= 8) {
            waiting -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> waiting));
        }
        bits &= (1u << waiting) - 1;
    }
    // Non-zero left-over bits would let several texts stand for the same bytes: "_w" decodes to
    // 0xFF, while "_x" leaves a 1 and is refused.
    if (bits != 0 || bytes.empty()) return false;
    out = std::move(bytes);
    return true;
}

bool VerifySignedPayload(const uint8_t* publicKey, const uint8_t* signature, const uint8_t* payload, size_t length) {
    if (!publicKey || !signature || !payload) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!context) return false;
    // No digest is named because Ed25519 does its own hashing; the message must therefore be
    // passed whole in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL verifies as RFC 8032 section 5.1.7 says and refuses an S at or
    // above the group order.
    return EVP_DigestVerify(context.get(), signature, 64, payload, length) == 1;
}
