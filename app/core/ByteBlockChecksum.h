#pragma once
// The additive block checksum that guards the compressed records of project
// files: the 32-bit sum, over every byte b, of b + ((b XOR 0xFF) * 256),
// wrapping modulo 2^32.  An empty block sums to 0.

#include <cstddef>
#include <cstdint>

uint32_t ByteBlockChecksum(const void* data, size_t count);
