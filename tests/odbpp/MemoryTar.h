#pragma once
// Tar archives in memory for the tar reader's tests and fuzz target: a
// stream over a byte vector (reads past its end fail as a cut file does),
// and a writer of header blocks with their checksums, in the layouts of
// POSIX ustar and of GNU tar.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/odbpp/TarReader.h"

namespace mivra::test {

struct MemoryTar {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    bool closed = false;
};

inline int ReadMemoryTar(TarStream* stream, void* buffer, size_t size) {
    MemoryTar& tar = *static_cast<MemoryTar*>(stream->handle);
    if (tar.at > tar.bytes.size() || size > tar.bytes.size() - tar.at) return kTarCannotRead;
    std::memcpy(buffer, tar.bytes.data() + tar.at, size);
    tar.at += size;
    return kTarOk;
}

inline int SeekMemoryTar(TarStream* stream, uint64_t position) {
    static_cast<MemoryTar*>(stream->handle)->at = static_cast<size_t>(std::min<uint64_t>(position, SIZE_MAX));
    return kTarOk;
}

inline int CloseMemoryTar(TarStream* stream) {
    static_cast<MemoryTar*>(stream->handle)->closed = true;
    return kTarOk;
}

inline void OpenMemoryTar(TarStream& stream, MemoryTar& tar) {
    stream = TarStream{};
    stream.read = ReadMemoryTar;
    stream.seek = SeekMemoryTar;
    stream.close = CloseMemoryTar;
    stream.handle = &tar;
}

// One header block.  Fields are written as tar writes them (octal with a
// NUL); `Finish` puts the checksum in.
struct TarBlock {
    uint8_t bytes[512] = {};

    void Field(size_t offset, size_t size, const std::string& text) {
        std::memcpy(bytes + offset, text.data(), std::min(size, text.size()));
    }
    void Octal(size_t offset, size_t size, uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(size - 1), static_cast<unsigned long long>(value));
        Field(offset, size, text);
    }
    void Finish() {
        std::memset(bytes + 148, ' ', 8);
        unsigned sum = 0;
        for (uint8_t byte : bytes) sum += byte;
        char text[8];
        std::snprintf(text, sizeof text, "%06o", sum);
        std::memcpy(bytes + 148, text, 7);
    }
};

enum class TarLayout { Ustar, Gnu };

inline TarBlock MakeTarHeader(const std::string& name, uint64_t size, char type = '0',
                              TarLayout layout = TarLayout::Ustar, const std::string& prefix = "") {
    TarBlock block;
    block.Field(0, 100, name);
    block.Octal(100, 8, 0644);
    block.Octal(108, 8, 1000);
    block.Octal(116, 8, 1000);
    block.Octal(124, 12, size);
    block.Octal(136, 12, 1700000000);
    block.bytes[156] = static_cast<uint8_t>(type);
    if (layout == TarLayout::Ustar) {
        block.Field(257, 8,
                    std::string("ustar\0"
                                "00",
                                8));
        block.Field(345, 155, prefix);
    } else {
        block.Field(257, 8, std::string("ustar  \0", 8));
    }
    block.Finish();
    return block;
}

inline void AppendBlock(std::vector<uint8_t>& bytes, const TarBlock& block) {
    bytes.insert(bytes.end(), block.bytes, block.bytes + 512);
}

// Data padded with zeros to whole blocks.
inline void AppendData(std::vector<uint8_t>& bytes, const std::string& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.resize(bytes.size() + (512 - data.size() % 512) % 512, 0);
}

inline void AppendMember(std::vector<uint8_t>& bytes, const std::string& name, const std::string& data,
                         char type = '0') {
    AppendBlock(bytes, MakeTarHeader(name, data.size(), type));
    AppendData(bytes, data);
}

// A pax record "LENGTH key=value\n", its length counting itself.
inline std::string PaxRecord(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

inline void AppendEnd(std::vector<uint8_t>& bytes) {
    bytes.resize(bytes.size() + 1024, 0);
}

}  // namespace mivra::test
