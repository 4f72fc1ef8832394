#pragma once
// The Protocol Buffers wire format, as far as the KiCad API client needs it:
// varints and length-delimited fields written into a growing buffer, and a
// bounded field reader that takes views into the decoded buffer.  Only wire
// types 0 (varint) and 2 (length-delimited) are read; every other wire type
// fails the message.  Reading never runs past the buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proto_wire {

// One decoded field.  `Data` views the bytes of a length-delimited field
// inside the buffer that was read (nothing is copied).
struct Field {
    uint32_t Number = 0;
    uint32_t WireType = 0;
    uint64_t Varint = 0;
    std::string_view Data;
};

// 7 bits a byte, least significant group first (1 to 10 bytes).
void WriteVarint(std::string& buffer, uint64_t value);
void WriteVarintField(std::string& buffer, uint64_t number, uint64_t value);
void WriteBytesField(std::string& buffer, uint64_t number, std::string_view bytes);
void WriteMessageField(std::string& buffer, uint64_t number, std::string_view message);

// Reads one varint at `cursor` and moves the cursor past it.  Throws
// std::runtime_error "Invalid protobuf varint in KiCad response" when the
// buffer ends first or an 11th byte would be needed.
uint64_t ReadVarint(std::string_view buffer, size_t& cursor);

// Reads the next field; false at the end of the buffer.  Throws
// std::runtime_error for a bad varint, a length over 32 bits or past the
// buffer ("Invalid protobuf length in KiCad response"), or a wire type other
// than 0 and 2 ("Unsupported protobuf wire type in KiCad response").
bool ReadField(std::string_view buffer, size_t& cursor, Field& field);

// The bytes of the first length-delimited field of that number (empty when
// there is none), and of every one in order.  Both walk the whole message,
// so a malformed field anywhere at this level fails them.
std::string_view FirstBytesField(std::string_view message, uint32_t number);
std::vector<std::string_view> AllBytesFields(std::string_view message, uint32_t number);

}  // namespace proto_wire
