/*
 * Finds the version text of an ELF program and looks up values in it. ReadVersionBlock and
 * ParseVersionBlock differ in the ReadAt function they hand to FindBlock, which goes from the ELF
 * header to the section table, the section names and the matching section. Both functions refuse
 * ranges outside their source. Failures come back as a status with empty text.
 */
#include "platform/VersionBlock.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

namespace mivra::platform {

static_assert(std::endian::native == std::endian::little, "the ELF headers are read in place");

namespace {

// Reads size bytes at offset; false when any byte lies outside the source.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

// Subtracts instead of adding, since offset + size could wrap round. With total 100 and offset 90,
// a size of 10 passes and 11 fails.
bool InRange(uint64_t offset, uint64_t size, uint64_t total) {
    return offset <= total && size <= total - offset;
}

VersionBlock Fail(VersionBlockStatus status) {
    VersionBlock result;
    result.status = status;
    return result;
}

VersionBlock FindBlock(const ReadAt& read, uint64_t fileSize) {
    Elf64_Ehdr header{};
    if (!read(0, &header, sizeof(header))) return Fail(VersionBlockStatus::NotElf);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return Fail(VersionBlockStatus::NotElf);
    if (header.e_shoff == 0) return Fail(VersionBlockStatus::NoBlock);
    // Larger entries are accepted and stepped over by their stated size; smaller ones could not
    // fill an Elf64_Shdr.
    if (header.e_shentsize < sizeof(Elf64_Shdr)) return Fail(VersionBlockStatus::Malformed);

    const uint64_t entrySize = header.e_shentsize;
    auto readSection = [&](uint64_t index, Elf64_Shdr& section) {
        // index is below count, and the whole table was checked to lie in the file.
        return read(header.e_shoff + index * entrySize, &section, sizeof(section));
    };
    // The first entry must fit before it is read. This also keeps fileSize - header.e_shoff below
    // from wrapping round.
    if (!InRange(header.e_shoff, entrySize, fileSize)) return Fail(VersionBlockStatus::Malformed);

    // Files with many sections keep the count and the name-table index in
    // the first section header.
    Elf64_Shdr first{};
    if (!readSection(0, first)) return Fail(VersionBlockStatus::Malformed);
    uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // Dividing avoids a product that could overflow: a 1000-byte file with its table at 800 and
    // 64-byte entries has room for 200 / 64 = 3 sections.
    if (count == 0 || count > (fileSize - header.e_shoff) / entrySize) return Fail(VersionBlockStatus::Malformed);
    if (namesIndex == SHN_UNDEF || namesIndex >= count) return Fail(VersionBlockStatus::Malformed);

    Elf64_Shdr names{};
    if (!readSection(namesIndex, names) || names.sh_type == SHT_NOBITS ||
        !InRange(names.sh_offset, names.sh_size, fileSize))
        return Fail(VersionBlockStatus::Malformed);

    // The closing NUL is compared too, so that a longer name such as ".mivra_version2" does not
    // match.
    const size_t wantedLength = std::strlen(kVersionSectionName) + 1;
    std::string name(wantedLength, '\0');
    // Entry 0 is the reserved null section, so the search starts at 1.
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr section{};
        if (!readSection(i, section)) return Fail(VersionBlockStatus::Malformed);
        // A name that starts too near the table's end to be the wanted one is passed over, not
        // reported as damage.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < wantedLength) continue;
        if (!read(names.sh_offset + section.sh_name, name.data(), wantedLength))
            return Fail(VersionBlockStatus::Malformed);
        if (std::memcmp(name.data(), kVersionSectionName, wantedLength) != 0) continue;

        // A NOBITS section has no bytes in the file to read. The size limit also bounds the
        // allocation below.
        if (section.sh_type == SHT_NOBITS || !InRange(section.sh_offset, section.sh_size, fileSize) ||
            section.sh_size > kMaxVersionBlockBytes)
            return Fail(VersionBlockStatus::Malformed);
        std::string text(static_cast<size_t>(section.sh_size), '\0');
        if (!read(section.sh_offset, text.data(), text.size())) return Fail(VersionBlockStatus::Malformed);
        // Cuts at the first NUL; without one in the section, the string's own terminator ends the
        // text and all of it stays.
        text.resize(std::strlen(text.c_str()));
        VersionBlock result;
        result.status = VersionBlockStatus::Ok;
        result.text = std::move(text);
        return result;
    }
    return Fail(VersionBlockStatus::NoBlock);
}

class FileReader {
public:
    explicit FileReader(const std::string& path) { fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC); }
    ~FileReader() {
        if (fd_ >= 0) close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size of a regular file, nothing for anything else.
    std::optional<uint64_t> Size() const {
        // A failed open also ends here as nothing, so ReadVersionBlock returns before Read could
        // use the descriptor -1.
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<uint64_t>(st.st_size);
    }

    // pread may deliver less than was asked, so the loop goes on from where it stopped. Reaching
    // the end of the file early is a failure, for example when the file shrank after Size measured
    // it.
    bool Read(uint64_t offset, void* out, size_t size) const {
        auto* bytes = static_cast<char*>(out);
        while (size > 0) {
            ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
};

}  // namespace

VersionBlock ReadVersionBlock(const std::string& programPath) {
    FileReader file(programPath);
    std::optional<uint64_t> size = file.Size();
    if (!size) return Fail(VersionBlockStatus::CannotRead);
    VersionBlock result =
        FindBlock([&](uint64_t offset, void* out,
                      size_t count) { return InRange(offset, count, *size) && file.Read(offset, out, count); },
                  *size);
    return result;
}

VersionBlock ParseVersionBlock(const void* image, size_t size) {
    if (!image) return Fail(VersionBlockStatus::CannotRead);
    const auto* bytes = static_cast<const unsigned char*>(image);
    return FindBlock(
        [&](uint64_t offset, void* out, size_t count) {
            if (!InRange(offset, count, size)) return false;
            std::memcpy(out, bytes + offset, count);
            return true;
        },
        size);
}

std::optional<std::string> VersionBlockValue(std::string_view block, std::string_view key) {
    size_t lineStart = 0;
    while (lineStart < block.size()) {
        size_t lineEnd = block.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = block.size();
        std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        if (!key.empty() && line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

const char* VersionBlockStatusText(VersionBlockStatus status) {
    switch (status) {
        case VersionBlockStatus::Ok:
            return "ok";
        case VersionBlockStatus::CannotRead:
            return "cannot read the file";
        case VersionBlockStatus::NotElf:
            return "not a 64-bit little-endian ELF file";
        case VersionBlockStatus::Malformed:
            return "damaged section headers";
        case VersionBlockStatus::NoBlock:
            return "no version block";
    }
    return "unknown";
}

}  // namespace mivra::platform
