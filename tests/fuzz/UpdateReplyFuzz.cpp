// Update service replies from arbitrary bytes.  The bytes go three ways: as
// a whole response body through envelope verification; as a payload signed
// here with a key of the target's own, so that the verified path reaches
// payload parsing; and straight into payload parsing and the JSON readers.
// Nothing may read out of bounds, hang or leak; a reply is accepted only
// with status 1, 2 or 3 and the latest version's numbers all 0 or more, and
// a refused one has status 4, an error text and no result fields.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/update/TMvUpdateChecker.h"
#include "app/update/UpdateCrypto.h"
#include "app/update/UpdateJson.h"

namespace {

constexpr char kNonce[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

EVP_PKEY* FuzzKey() {
    static EVP_PKEY* key = [] {
        uint8_t seed[32];
        for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i * 7 + 1);
        return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    }();
    return key;
}

std::string FuzzKeyHex() {
    uint8_t raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(FuzzKey(), raw, &size) != 1) std::abort();
    std::string hex;
    for (uint8_t byte : raw) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

std::vector<uint8_t> Sign(const std::string& payload) {
    std::vector<uint8_t> signature(64);
    size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, FuzzKey()) != 1 ||
        EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const uint8_t*>(payload.data()),
                       payload.size()) != 1)
        std::abort();
    EVP_MD_CTX_free(context);
    return signature;
}

void CheckOutcome(const TMvUpdateChecker& checker, bool accepted) {
    int32_t v[4];
    checker.LatestVersion(v[0], v[1], v[2], v[3]);
    if (accepted) {
        if (checker.Status() < 1 || checker.Status() > 3 || !checker.ErrorText().empty()) std::abort();
        for (int32_t number : v)
            if (number < 0) std::abort();
    } else {
        if (checker.Status() != kUpdateFailed || checker.ErrorText().empty()) std::abort();
        if (v[0] | v[1] | v[2] | v[3]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TMvUpdateChecker checker;
    checker.SetPublicKeyHex(FuzzKeyHex());

    CheckOutcome(checker, checker.VerifyEnvelope(text, kNonce));

    std::string envelope = "{\"payload\":\"" + Base64UrlEncode(std::vector<uint8_t>(text.begin(), text.end())) +
                           "\",\"signature\":\"" + Base64UrlEncode(Sign(text)) + "\"}";
    const bool accepted = checker.VerifyEnvelope(envelope, kNonce);
    if (!text.empty() && !accepted && checker.ErrorText() == "invalid signature") std::abort();
    CheckOutcome(checker, accepted);

    checker.ResetResult();
    CheckOutcome(checker, checker.ParsePayload(text, kNonce));

    std::vector<uint8_t> bytes;
    if (Base64UrlDecode(text, bytes) && Base64UrlEncode(bytes).size() > text.size()) std::abort();
    std::string value;
    int32_t number = 0;
    JsonGetString(text, "payload", value);
    if (JsonGetInt(text, "major", number) && number < 0) std::abort();
    return 0;
}
