#pragma once
// The KiCad API stand-in's own Protocol Buffers coding, written apart from
// the exporter's wire code so that a fault in the exporter's shows against
// it (the tests check this coding against protoc).  Writing: varint and
// length-delimited fields.  Reading: the fields of one message level, wire
// types 0, 1, 2 and 5; anything else, or a field past the end, is malformed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin_protobuf {

// Base-128 groups, lowest first, the high bit set on all but the last.
inline std::string VarintBytes(uint64_t value) {
    std::string bytes;
    do {
        const uint8_t low = static_cast<uint8_t>(value % 128);
        value /= 128;
        bytes.push_back(static_cast<char>(value != 0 ? low + 128 : low));
    } while (value != 0);
    return bytes;
}

// A message built field by field.
class Message {
public:
    Message& Number(uint32_t field, uint64_t value) {
        bytes_ += VarintBytes(uint64_t{field} * 8 + 0) + VarintBytes(value);
        return *this;
    }
    Message& Text(uint32_t field, std::string_view value) {
        bytes_ += VarintBytes(uint64_t{field} * 8 + 2) + VarintBytes(value.size());
        bytes_.append(value.data(), value.size());
        return *this;
    }
    Message& Nested(uint32_t field, const Message& value) { return Text(field, value.bytes()); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads a varint at `at`, moving past it; absent past the end or after ten
// bytes.
inline std::optional<uint64_t> ReadVarint(std::string_view bytes, size_t& at) {
    uint64_t value = 0;
    for (int group = 0; group < 10; ++group) {
        if (at >= bytes.size()) return std::nullopt;
        const uint8_t byte = static_cast<uint8_t>(bytes[at++]);
        value |= uint64_t{byte & 0x7Fu} << (7 * group);
        if (byte < 128) return value;
    }
    return std::nullopt;
}

// The last length-delimited field of that number at this level ("" when
// there is none: a message field left out is an empty message); absent when
// the message is malformed.
inline std::optional<std::string_view> BytesField(std::string_view message, uint32_t number) {
    std::string_view found;
    size_t at = 0;
    while (at < message.size()) {
        const std::optional<uint64_t> tag = ReadVarint(message, at);
        if (!tag) return std::nullopt;
        const uint64_t wireType = *tag % 8;
        size_t length = 0;
        if (wireType == 0) {
            if (!ReadVarint(message, at)) return std::nullopt;
            continue;
        }
        if (wireType == 1) {
            length = 8;
        } else if (wireType == 5) {
            length = 4;
        } else if (wireType == 2) {
            const std::optional<uint64_t> size = ReadVarint(message, at);
            if (!size) return std::nullopt;
            length = static_cast<size_t>(*size);
            if (*size > message.size()) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (length > message.size() - at) return std::nullopt;
        if (wireType == 2 && *tag / 8 == number) found = message.substr(at, length);
        at += length;
    }
    return found;
}

}  // namespace standin_protobuf
