// Base64URL, Ed25519 verification, random bytes and the shallow JSON
// readers and writers of the update check.

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

#include "app/update/TMvUpdateChecker.h"
#include "app/update/UpdateCrypto.h"
#include "app/update/UpdateJson.h"
#include "tests/update/LoopbackUpdateService.h"

namespace {

// Checks the helpers of the update check one at a time, mostly from tables of inputs and expected
// results: Base64URL both ways, signatures, random bytes, JSON lookups and writers, the installed
// version's text and the download page's address. The tables also fix what a failed call leaves in
// its output, because the loops fill that output with a marker before each call. Depending on the
// function, a failure empties it, zeroes it, leaves it unchanged or leaves the part read so far.
// No test keeps state for another.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time, so "af82" gives 0xAF and 0x82. The bound i + 1 < size drops an
    // odd last digit, and an empty string gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(UpdateBase64Url, EncodesRfc4648VectorsAndBytesOfEveryValue) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"\xff", "_w"},     {"\xfb\xff", "-_8"},
    };
    // The texts reach Bytes as C strings, so a row cannot hold a zero byte: the string would end
    // there.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64UrlEncode(Bytes(plain)), encoded) << plain;
        std::vector<uint8_t> decoded;
        // The empty text only takes part in encoding, because decoding an empty text counts as a
        // failure (see DecodeCases).
        if (*plain) {
            EXPECT_TRUE(Base64UrlDecode(encoded, decoded)) << encoded;
            EXPECT_EQ(decoded, Bytes(plain)) << encoded;
        }
    }
    // Every byte value and length 1..64 against OpenSSL's Base64 in the URL
    // alphabet.
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    for (size_t length = 1; length <= 64; ++length) {
        // The start moves with the length so that the parts differ in content. It is at most 189,
        // and 189 + 64 = 253 stays within the 256 bytes; length 63, for example, covers 189 up to
        // 251.
        const std::vector<uint8_t> part(all.begin() + static_cast<long>(length * 3 % 190),
                                        all.begin() + static_cast<long>(length * 3 % 190 + length));
        const std::string text = Base64UrlEncode(part);
        EXPECT_EQ(text, mivra::test::ReferenceBase64Url(part));
        // Six bits a character, rounded up, without padding: 1 byte gives 13 / 6 = 2 characters, 3
        // bytes give 29 / 6 = 4 and 64 bytes give 517 / 6 = 86.
        EXPECT_EQ(text.size(), (length * 8 + 5) / 6);
        std::vector<uint8_t> back;
        EXPECT_TRUE(Base64UrlDecode(text, back));
        EXPECT_EQ(back, part);
    }
    EXPECT_EQ(Base64UrlEncode(std::vector<uint8_t>(24, 0xFB)).size(), 32u);
}

TEST(UpdateBase64Url, DecodeCases) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"QUJD", true, {0x41, 0x42, 0x43}},
        {"QQ", true, {0x41}},
        {"QR", false, {}},    // four left-over bits not zero
        {"QQ==", false, {}},  // padding
        {"QU+D", false, {}},  // standard alphabet
        {"QU/D", false, {}},
        {"Q Q\r\n", true, {0x41}},
        {"\tQ\nQ ", true, {0x41}},
        {"", false, {}},
        {"  \r\n", false, {}},
        {"QUJDA", true, {0x41, 0x42, 0x43}},  // a lone last character of zero bits
        {"QUJDB", false, {}},
        {"Q", false, {}},  // six bits, no byte
        {"QUJD!", false, {}},
    };
    // "QQ" is 010000 010000: one byte 0x41 and four zero bits left over. "QR" ends in 0001 instead
    // and is refused, so two texts cannot stand for the same byte by their unused bits. "QUJDB"
    // fails by the same rule, although three whole bytes come before its last character.
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {9, 9, 9};  // a failed decode leaves it empty
        EXPECT_EQ(Base64UrlDecode(c.text, out), c.ok) << c.text;
        // Compared after success too: the decoded bytes must replace the three nines, not follow
        // them.
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    // A to Z are 0 to 25, a to z 26 to 51 and the digits 52 to 61, so 'z' and '9' test the ends of
    // their ranges. Characters outside the alphabet give -1, which no six bits can equal.
    EXPECT_EQ(Base64UrlValue('A'), 0);
    EXPECT_EQ(Base64UrlValue('z'), 51);
    EXPECT_EQ(Base64UrlValue('9'), 61);
    EXPECT_EQ(Base64UrlValue('-'), 62);
    EXPECT_EQ(Base64UrlValue('_'), 63);
    EXPECT_EQ(Base64UrlValue('+'), -1);
    EXPECT_EQ(Base64UrlValue('/'), -1);
    EXPECT_EQ(Base64UrlValue('='), -1);
}

TEST(UpdateSignature, Rfc8032VectorsVerifyAndEverySingleFlipFails) {
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595b"
         "be24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
         "2aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716e"
         "d28dc027beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        std::vector<uint8_t> key = FromHex(v.publicKey), message = FromHex(v.message), signature = FromHex(v.signature);
        // data() of an empty vector may be null, and a null payload is refused even at size 0, as
        // the last check of this test shows.
        message.reserve(1);  // a valid pointer also for the empty message
        EXPECT_TRUE(VerifySignedPayload(key.data(), signature.data(), message.data(), message.size())) << v.message;
        // Flips the lowest bit of one byte at a time, in place, and flips it back before the next,
        // so each call differs from the valid vector in one bit: message 72 becomes 73. The empty
        // message has no byte to flip.
        for (std::vector<uint8_t>* part : {&key, &message, &signature}) {
            for (size_t i = 0; i < part->size(); ++i) {
                (*part)[i] ^= 0x01;
                EXPECT_FALSE(VerifySignedPayload(key.data(), signature.data(), message.data(), message.size()))
                    << v.message << " byte " << i;
                (*part)[i] ^= 0x01;
            }
        }
    }
    // This vector signs the empty message and verifies at size 0, so the null pointer is the only
    // thing wrong in each call.
    const std::vector<uint8_t> key = FromHex(vectors[0].publicKey), signature = FromHex(vectors[0].signature);
    const uint8_t payload = 0;
    EXPECT_FALSE(VerifySignedPayload(nullptr, signature.data(), &payload, 0));
    EXPECT_FALSE(VerifySignedPayload(key.data(), nullptr, &payload, 0));
    EXPECT_FALSE(VerifySignedPayload(key.data(), signature.data(), nullptr, 0));
}

TEST(UpdateSignature, NonCanonicalSIsRefused) {
    // S + L (the group order) is the same point equation but not the
    // canonical encoding; RFC 8032 demands that it be refused.
    const std::string payload = "{\"protocol\":\"MVUPD1\"}";
    std::vector<uint8_t> signature = mivra::test::SignWithTestKey(payload);
    ASSERT_EQ(signature.size(), 64u);
    const std::vector<uint8_t> key = FromHex(mivra::test::TestPublicKeyHex());
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    // The untouched signature has to pass first; otherwise the refusal at the end would prove
    // nothing about S.
    ASSERT_TRUE(VerifySignedPayload(key.data(), signature.data(), bytes, payload.size()));
    // S is the second half of the signature, a little-endian number of 32 bytes. The first half
    // stays as signed.
    BIGNUM* s = BN_lebin2bn(signature.data() + 32, 32, nullptr);
    BIGNUM* order = nullptr;
    // BN_dec2bn allocates the number because order is null, so it is freed below along with s.
    BN_dec2bn(&order, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
    BN_add(s, s, order);
    // S is below L, and L is just above 2^252, so the sum stays below 2^254 and still fits 32
    // bytes.
    ASSERT_EQ(BN_bn2lebinpad(s, signature.data() + 32, 32), 32);
    BN_free(s);
    BN_free(order);
    EXPECT_FALSE(VerifySignedPayload(key.data(), signature.data(), bytes, payload.size()));
}

TEST(UpdateRandom, FillsBuffersAndRefusesNull) {
    EXPECT_FALSE(SecureRandomBytes(nullptr, 24));
    EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
    std::vector<uint8_t> a(24), b(24);
    ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
    // Both buffers start as zeros, so a call that reports success without writing fails here. Two
    // random fills of 24 bytes agree once in 2^192.
    EXPECT_NE(a, b);
}

TEST(UpdateJson, WritersEscapeAndFormat) {
    // Quote and backslash gain a backslash, the tab and the newline are dropped, and the UTF-8
    // bytes and 0x7F pass unchanged.
    EXPECT_EQ(JsonEscape("a\"b\\c\td\xC3\xA9\x7F\n"), "a\\\"b\\\\cd\xC3\xA9\x7F");
    std::string text = "x";
    AppendJsonInt(text, 0);
    AppendJsonInt(text, -5);
    AppendJsonInt(text, 2147483647);
    // Written as a subtraction because 2147483648 without its sign does not fit an int.
    AppendJsonInt(text, -2147483647 - 1);
    EXPECT_EQ(text, "x0-52147483647-2147483648");
}

TEST(UpdateJson, StringLookupCases) {
    struct Case {
        const char* json;
        const char* key;
        bool ok;
        const char* value;  // the output afterwards ("old" when unchanged)
    };
    const Case cases[] = {
        {R"({"a":"x\"y"})", "a", true, "x\"y"},
        {R"({"a" : "v"})", "a", true, "v"},
        {R"({"a":1,"b":"x"})", "a", true, "b"},  // the next quoted text after the colon
        {R"({"ab":"1","b":"2"})", "b", true, "2"},
        {R"({"note":"a","b":"y"})", "a", true, "y"},  // the first quoted key wins wherever it stands
        {R"({"a":"never closed)", "a", false, "never closed"},
        {R"({"a":"\u00e9"})", "a", true, "u00e9"},
        {R"({"a":"l\nm\tn\ro\/p\\q\b"})", "a", true, "l\nm\tn\ro/p\\qb"},
        {R"({"a":"x\)", "a", false, "x\\"},
        {R"({"b":"x"})", "a", false, "old"},
        {R"({"a" "x"})", "a", false, "old"},
        {R"({"a": 5})", "a", false, "old"},
        {"{\"a\":\"\xC3\xA9\"}", "a", true, "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // Failures differ: with no value found "old" remains, but a string that never closes
        // leaves the text read so far. A caller must look at the result before using the output.
        std::string out = "old";
        EXPECT_EQ(JsonGetString(c.json, c.key, out), c.ok) << c.json;
        EXPECT_EQ(out, c.value) << c.json;
    }
}

TEST(UpdateJson, IntLookupCases) {
    struct Case {
        const char* json;
        const char* key;
        bool ok;
        int32_t value;  // -7 when unchanged
    };
    // Nesting is not tracked, so "major" is found inside another object. Numbers too large are
    // held at 2147483647 instead of failing, while a number below zero or in quotes is refused.
    const Case cases[] = {
        {R"({"n": 42})", "n", true, 42},
        {R"({"n":-1})", "n", false, -7},
        {R"({"n":"42"})", "n", false, -7},
        {R"({"n":+7})", "n", true, 7},
        {R"({"n":99999999999})", "n", true, 2147483647},
        {R"({"n":2147483647})", "n", true, 2147483647},
        {R"({"n":2147483648})", "n", true, 2147483647},
        {R"({"n":123456789012345678901234567890})", "n", true, 2147483647},
        {R"({"n":-0})", "n", true, 0},
        {R"({"n":
 	8})",
         "n", true, 8},
        {R"({"latest_version":{"major":2}})", "major", true, 2},
        {R"({"n":})", "n", false, -7},
        {R"({"m":3})", "n", false, -7},
        {R"({"n" 3})", "n", false, -7},
    };
    for (const Case& c : cases) {
        // A successful lookup is never negative, so -7 cannot be mistaken for a value read.
        int32_t out = -7;
        EXPECT_EQ(JsonGetInt(c.json, c.key, out), c.ok) << c.json;
        EXPECT_EQ(out, c.value) << c.json;
    }
}

TEST(UpdateVersionText, ParseInstalledVersionCases) {
    struct Case {
        const char* text;
        bool ok;
        int32_t numbers[4];
    };
    // The text needs a lower-case v and four numbers joined by single dots; what follows the
    // fourth, such as " beta", is ignored. Unlike in JsonGetInt, a number too large is a failure.
    const Case cases[] = {
        {"v1.2.3.4.VRKE", true, {1, 2, 3, 4}},
        {"v4.2.1.0", true, {4, 2, 1, 0}},
        {"v0.0.0.0 beta", true, {0, 0, 0, 0}},
        {"v1.2.3", false, {0, 0, 0, 0}},
        {"1.2.3.4", false, {0, 0, 0, 0}},
        {"v1.-2.3.4", false, {0, 0, 0, 0}},
        {"V1.2.3.4", false, {0, 0, 0, 0}},
        {"v1..2.3.4", false, {0, 0, 0, 0}},
        {"v1.2.3.99999999999", false, {0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0}},
        {nullptr, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A failure must clear all four numbers, also those already read: "v1.2.3" gives four
        // zeros, not 1, 2, 3 and a nine.
        int32_t n[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseInstalledVersion(c.text, n[0], n[1], n[2], n[3]), c.ok) << (c.text ? c.text : "null");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(n[i], c.numbers[i]) << (c.text ? c.text : "null");
    }
}

TEST(UpdateDownloadPage, OnlyWebAddressesAreOpenable) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/download", true},
        {"http://example.com/", true},
        {"https://", false},
        {"HTTPS://example.com/", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://a b", false},
        {"https://x\n", false},
    };
    for (const auto& [page, openable] : cases) EXPECT_EQ(IsOpenableDownloadPage(page), openable) << page;
}

}  // namespace
