/*
 * Builds small ELF64 images in memory and checks how the version block is found in them and how
 * its lines are looked up. MakeElf lays out the bytes, ProgramImage fixes one standard image, and
 * HeaderOf and SectionOf give references into it so that a case can spoil a single field. The
 * spoiled image then goes to ParseVersionBlock for its status. ReadVersionBlock is tried on real
 * paths, and VersionBlockValue on plain strings.
 */
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/VersionBlock.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::platform::ParseVersionBlock;
using mivra::platform::ReadVersionBlock;
using mivra::platform::VersionBlockStatus;
using mivra::platform::VersionBlockValue;

// A small ELF64 image: the header, then the section names, the named
// sections' bytes, and the section header table at the end.
std::vector<unsigned char> MakeElf(const std::vector<std::pair<std::string, std::string>>& sections) {
    // Offset 0 holds the empty name, which the zeroed first section header refers to.
    std::string names(1, '\0');
    std::vector<uint32_t> nameOffsets;
    for (const auto& [name, bytes] : sections) {
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += name;
        names += '\0';
    }
    // For ProgramImage the names start at 1, 7 and 22, this one at 28, and the table is 38 bytes
    // long.
    uint32_t namesNameOffset = static_cast<uint32_t>(names.size());
    names += ".shstrtab";
    names += '\0';

    // Zeroes keep the header's place; it is copied in last, once the table's offset and count are
    // known.
    std::vector<unsigned char> image(sizeof(Elf64_Ehdr));
    auto append = [&](const std::string& bytes) {
        size_t at = image.size();
        image.insert(image.end(), bytes.begin(), bytes.end());
        return at;
    };
    // ELF reserves section 0 as a null entry, so sections[i] becomes section i + 1.
    std::vector<Elf64_Shdr> headers(1);
    for (size_t i = 0; i < sections.size(); ++i) {
        Elf64_Shdr h{};
        h.sh_name = nameOffsets[i];
        h.sh_type = SHT_PROGBITS;
        h.sh_offset = append(sections[i].second);
        h.sh_size = sections[i].second.size();
        headers.push_back(h);
    }
    Elf64_Shdr namesHeader{};
    namesHeader.sh_name = namesNameOffset;
    namesHeader.sh_type = SHT_STRTAB;
    namesHeader.sh_offset = append(names);
    namesHeader.sh_size = names.size();
    headers.push_back(namesHeader);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    // ProgramImage has 64 + 4 + 39 + 2 + 38 = 147 bytes here, padded to 152; five headers of 64
    // bytes bring it to 472.
    image.resize((image.size() + 7) / 8 * 8);  // the test edits headers in place
    header.e_shoff = image.size();
    header.e_shnum = static_cast<uint16_t>(headers.size());
    header.e_shstrndx = static_cast<uint16_t>(headers.size() - 1);
    for (const Elf64_Shdr& h : headers) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&h);
        image.insert(image.end(), bytes, bytes + sizeof(h));
    }
    std::memcpy(image.data(), &header, sizeof(header));
    return image;
}

// The closing zero byte belongs to the section, but the text expected from the parser ends before
// it.
const std::string kBlock = std::string("FileVersion=4.2.1.0\nProductName=Mivra\n") + '\0';

// Section numbers used by the damage cases: 2 is the version block, 4 the section names added by
// MakeElf.
std::vector<unsigned char> ProgramImage() {
    return MakeElf({{".text", "code"}, {".mivra_version", kBlock}, {".data", "xy"}});
}

Elf64_Ehdr& HeaderOf(std::vector<unsigned char>& image) {
    return *reinterpret_cast<Elf64_Ehdr*>(image.data());
}

// Goes by e_shoff as it stands in the image, so a case must not spoil that field before calling
// this. The reference is void once the vector grows.
Elf64_Shdr& SectionOf(std::vector<unsigned char>& image, size_t index) {
    return *reinterpret_cast<Elf64_Shdr*>(image.data() + HeaderOf(image).e_shoff + index * sizeof(Elf64_Shdr));
}

TEST(VersionBlock, FoundAmongOtherSectionsInMemoryAndInAFile) {
    std::vector<unsigned char> image = ProgramImage();
    auto parsed = ParseVersionBlock(image.data(), image.size());
    ASSERT_EQ(parsed.status, VersionBlockStatus::Ok);
    EXPECT_EQ(parsed.text, "FileVersion=4.2.1.0\nProductName=Mivra\n");

    mivra::test::TestEnvironment env;
    std::string path = (env.root() / "program").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    auto read = ReadVersionBlock(path);
    EXPECT_EQ(read.status, VersionBlockStatus::Ok);
    EXPECT_EQ(read.text, parsed.text);
}

TEST(VersionBlock, DamagedOrForeignFilesGiveTheirStatus) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<unsigned char>&);
        VersionBlockStatus status;
    };
    // The huge offset is 2^64 - 9: adding the 320-byte table wraps round to 311, inside the
    // 472-byte image, so a check on the plain sum would pass it. A name offset of 1000 lies beyond
    // the 38 bytes of names, yet gives NoBlock and not Malformed: the section merely goes
    // unrecognised.
    const Case cases[] = {
        {"empty", [](std::vector<unsigned char>& i) { i.clear(); }, VersionBlockStatus::NotElf},
        {"text",
         [](std::vector<unsigned char>& i) {
             i.assign({'h', 'e', 'l', 'l', 'o'});
         },
         VersionBlockStatus::NotElf},
        {"32-bit", [](std::vector<unsigned char>& i) { i[EI_CLASS] = ELFCLASS32; }, VersionBlockStatus::NotElf},
        {"big-endian", [](std::vector<unsigned char>& i) { i[EI_DATA] = ELFDATA2MSB; }, VersionBlockStatus::NotElf},
        {"no section table", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shoff = 0; },
         VersionBlockStatus::NoBlock},
        {"table past the end", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shoff = i.size() - 10; },
         VersionBlockStatus::Malformed},
        {"huge table offset", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shoff = ~uint64_t{0} - 8; },
         VersionBlockStatus::Malformed},
        {"too many sections", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shnum = 60000; },
         VersionBlockStatus::Malformed},
        {"short entries", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shentsize = 8; },
         VersionBlockStatus::Malformed},
        {"names index out of range", [](std::vector<unsigned char>& i) { HeaderOf(i).e_shstrndx = 77; },
         VersionBlockStatus::Malformed},
        {"names past the end", [](std::vector<unsigned char>& i) { SectionOf(i, 4).sh_offset = i.size(); },
         VersionBlockStatus::Malformed},
        {"block past the end", [](std::vector<unsigned char>& i) { SectionOf(i, 2).sh_size = i.size(); },
         VersionBlockStatus::Malformed},
        {"block without bytes", [](std::vector<unsigned char>& i) { SectionOf(i, 2).sh_type = SHT_NOBITS; },
         VersionBlockStatus::Malformed},
        {"name offset out of range", [](std::vector<unsigned char>& i) { SectionOf(i, 2).sh_name = 1000; },
         VersionBlockStatus::NoBlock},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> image = ProgramImage();
        c.damage(image);
        EXPECT_EQ(ParseVersionBlock(image.data(), image.size()).status, c.status) << c.what;
    }
    std::vector<unsigned char> noBlock = MakeElf({{".text", "code"}});
    EXPECT_EQ(ParseVersionBlock(noBlock.data(), noBlock.size()).status, VersionBlockStatus::NoBlock);
}

TEST(VersionBlock, UnreadableFilesAreRefused) {
    mivra::test::TestEnvironment env;
    EXPECT_EQ(ReadVersionBlock((env.root() / "missing").string()).status, VersionBlockStatus::CannotRead);
    // Linux lets a directory be opened for reading but fails the read, so a successful open is not
    // enough.
    EXPECT_EQ(ReadVersionBlock(env.root().string()).status, VersionBlockStatus::CannotRead);
}

TEST(VersionBlock, TruncatedAndCorruptedImagesNeverReadOutside) {
    const std::vector<unsigned char> image = ProgramImage();
    // The section table ends the image, so any cut, even by one byte, loses part of it and must
    // not give Ok. At size 0 the data pointer may be null.
    for (size_t size = 0; size <= image.size(); ++size) {
        // A copy of exactly that size, so that a read past it is caught.
        std::vector<unsigned char> cut(image.begin(), image.begin() + static_cast<long>(size));
        auto result = ParseVersionBlock(cut.data(), cut.size());
        if (size < image.size()) {
            EXPECT_NE(result.status, VersionBlockStatus::Ok) << size;
        }
    }
    std::mt19937 random(99);
    for (int round = 0; round < 5000; ++round) {
        std::vector<unsigned char> damaged = image;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] = static_cast<unsigned char>(random());
        auto result = ParseVersionBlock(damaged.data(), damaged.size());
        // Ok is allowed, since the one to four overwritten bytes may miss whatever the parser
        // looks at or keep their old values; the text must still fit in the image.
        if (result.status == VersionBlockStatus::Ok) {
            EXPECT_LE(result.text.size(), damaged.size());
        }
    }
}

TEST(VersionBlock, ValueIsTheRestOfItsLine) {
    struct Case {
        const char* block;
        const char* key;
        const char* value;  // null: absent
    };
    // A key counts only as the whole text between a line's start and its '=', so neither the line
    // AFileVersion=9 nor the key File matches. The first of two equal keys wins, a '\r' stays in
    // the value, and the last line needs no newline. An empty value is present, but an empty key
    // finds nothing, even in "=x".
    const Case cases[] = {
        {"FileVersion=4.2.1.0\nProductName=Mivra\n", "FileVersion", "4.2.1.0"},
        {"FileVersion=4.2.1.0\nProductName=Mivra\n", "ProductName", "Mivra"},
        {"FileVersion=4.2.1.0\r\n", "FileVersion", "4.2.1.0\r"},
        {"FileVersion=4.2.1.0", "FileVersion", "4.2.1.0"},
        {"FileVersion=\n", "FileVersion", ""},
        {"AFileVersion=9\nFileVersion=1\n", "FileVersion", "1"},
        {"FileVersion=1\nFileVersion=2\n", "FileVersion", "1"},
        {"FileVersion=1\n", "File", nullptr},
        {"FileVersion\n", "FileVersion", nullptr},
        {"", "FileVersion", nullptr},
        {"=x\n", "", nullptr},
    };
    for (const Case& c : cases) {
        auto value = VersionBlockValue(c.block, c.key);
        if (c.value) {
            EXPECT_EQ(value, std::optional<std::string>(c.value)) << c.block;
        } else {
            EXPECT_FALSE(value) << c.block;
        }
    }
}

}  // namespace
