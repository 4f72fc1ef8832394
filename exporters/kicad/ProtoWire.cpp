/*
 * Writes and reads the part of the Protocol Buffers wire format that the KiCad messages use:
 * varints and length-delimited fields. Writers append to a string, so a nested message is built
 * first and then added as bytes. Readers move a cursor through a view and throw on malformed
 * input, and the field views they return point into the caller's buffer.
 */
#include "exporters/kicad/ProtoWire.h"

#include <stdexcept>

namespace proto_wire {

namespace {

constexpr uint32_t kWireVarint = 0;
constexpr uint32_t kWireLengthDelimited = 2;

}  // namespace

void WriteVarint(std::string& buffer, uint64_t value) {
    while (value >= 0x80) {
        // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
        // becomes AC 02.
        buffer.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    buffer.push_back(static_cast<char>(value));
}

void WriteVarintField(std::string& buffer, uint64_t number, uint64_t value) {
    // The key holds the field number above three bits of wire type, so field 1 as a varint starts
    // with 0x08 and field 2 as bytes with 0x12.
    WriteVarint(buffer, number * 8 + kWireVarint);
    WriteVarint(buffer, value);
}

void WriteBytesField(std::string& buffer, uint64_t number, std::string_view bytes) {
    WriteVarint(buffer, number * 8 + kWireLengthDelimited);
    WriteVarint(buffer, bytes.size());
    buffer.append(bytes);
}

void WriteMessageField(std::string& buffer, uint64_t number, std::string_view message) {
    WriteBytesField(buffer, number, message);
}

uint64_t ReadVarint(std::string_view buffer, size_t& cursor) {
    uint64_t value = 0;
    // Ten bytes at most, with shifts from 0 to 63, cover 64 bits. A longer varint and one cut off
    // by the end of the buffer both reach the throw.
    for (int shift = 0; shift <= 63; shift += 7) {
        if (cursor >= buffer.size()) {
            break;
        }
        const auto byte = static_cast<uint8_t>(buffer[cursor++]);
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    throw std::runtime_error("Invalid protobuf varint in KiCad response");
}

bool ReadField(std::string_view buffer, size_t& cursor, Field& field) {
    if (cursor >= buffer.size()) {
        return false;
    }
    const uint64_t key = ReadVarint(buffer, cursor);
    // Clears what the previous field left, so a varint field has empty Data and a bytes field has
    // a Varint of 0.
    field = Field{};
    field.Number = static_cast<uint32_t>(key >> 3);
    field.WireType = static_cast<uint32_t>(key & 7);
    if (field.WireType == kWireVarint) {
        field.Varint = ReadVarint(buffer, cursor);
        return true;
    }
    if (field.WireType == kWireLengthDelimited) {
        const uint64_t length = ReadVarint(buffer, cursor);
        // The length is compared with the bytes that remain, because adding it to the cursor could
        // overflow. The cursor never passes the end, so the subtraction cannot wrap.
        if (length > UINT32_MAX || length > buffer.size() - cursor) {
            throw std::runtime_error("Invalid protobuf length in KiCad response");
        }
        field.Data = buffer.substr(cursor, static_cast<size_t>(length));
        cursor += static_cast<size_t>(length);
        return true;
    }
    throw std::runtime_error("Unsupported protobuf wire type in KiCad response");
}

// Reading goes on after the match, so damage further along still throws. A missing field and an
// empty one both give an empty view.
std::string_view FirstBytesField(std::string_view message, uint32_t number) {
    std::string_view first;
    bool found = false;
    size_t cursor = 0;
    Field field;
    while (ReadField(message, cursor, field)) {
        if (!found && field.Number == number && field.WireType == kWireLengthDelimited) {
            first = field.Data;
            found = true;
        }
    }
    return first;
}

// The views keep the order of the message and are valid only as long as its buffer.
std::vector<std::string_view> AllBytesFields(std::string_view message, uint32_t number) {
    std::vector<std::string_view> all;
    size_t cursor = 0;
    Field field;
    while (ReadField(message, cursor, field)) {
        if (field.Number == number && field.WireType == kWireLengthDelimited) {
            all.push_back(field.Data);
        }
    }
    return all;
}

}  // namespace proto_wire
