#pragma once
// Receipts: a snapshot of registry values as a file ("CSVAL001", a count,
// then per value its UTF-8 name, type code and bytes; every integer 32-bit
// little-endian).  The writer writes names in ascending order; the reader
// takes any order and refuses anything that is not exactly one receipt.

#include <string>
#include <string_view>

#include "setup/cadstar/RegistryValues.h"

namespace cadstar {

constexpr std::size_t kMaxReceiptBytes = 8'000'000;

std::string WriteReceipt(const ValueSnapshot& snapshot);
ValueSnapshot ReadReceipt(std::string_view bytes);

}  // namespace cadstar
