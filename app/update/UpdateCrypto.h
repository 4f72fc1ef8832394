#pragma once
// The update check's small cryptographic services: random bytes for the
// request nonce, Base64URL (RFC 4648 section 5, never padded) for the nonce
// and the reply envelope, and Ed25519 verification of the signed payload.
// Free functions without shared state; any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fills `length` bytes of `buffer` from the kernel's random generator.
// False for a null buffer with a non-zero length or when the generator
// fails; the buffer must then not be used.
bool SecureRandomBytes(void* buffer, size_t length);

// 0..63 for a character of the URL alphabet, -1 for any other ('+' and '/'
// included).
int Base64UrlValue(char character);

// The Base64URL text of the bytes, ceil(8n/6) characters, no "=".
std::string Base64UrlEncode(const std::vector<uint8_t>& bytes);

// Decodes a Base64URL text; blanks, tabs and line ends are skipped, "=" and
// other characters fail, left-over bits must be zero and at least one byte
// must come out.  `out` is emptied first and filled only on success.
bool Base64UrlDecode(std::string_view text, std::vector<uint8_t>& out);

// True when the 64-byte `signature` (R then S) is a valid Ed25519 signature
// of the `length` payload bytes under the 32-byte `publicKey`.  Signatures
// whose S is not below the group order are refused.  False for any null
// pointer.
bool VerifySignedPayload(const uint8_t* publicKey, const uint8_t* signature, const uint8_t* payload, size_t length);
