/*
 * Reads resources and version texts out of the bytes of a PE image without loading it.
 * ListPeResources goes from the headers to the section table, then down three directory levels
 * (type, name, language) to the data, translating image addresses to file offsets on the way.
 * ReadPeVersionInfo takes the first version resource from that list, parses its nested blocks and
 * fills a PeVersionInfo, from which Field then picks a text. Offsets taken from the image are
 * range-checked before the bytes behind them are read, because the low-level readers do not check
 * for themselves.
 */
#include "bridgecommon/PeResources.h"

#include <algorithm>

namespace bridgecommon {

namespace {

// Little-endian numbers at checked offsets of the image.
class Bytes {
public:
    explicit Bytes(std::string_view image) : image_(image) {}

    // Subtracts instead of adding offset and size, so huge values cannot wrap round. In an image
    // of 100 bytes, offset 96 with size 8 fails because only 4 bytes remain.
    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= image_.size() && size <= image_.size() - offset;
    }
    // Neither this nor U32 checks its range; the caller must have asked Has for the bytes first.
    std::uint16_t U16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
    }
    std::uint32_t U32(std::uint64_t offset) const {
        return static_cast<std::uint32_t>(U16(offset)) | (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
    }
    std::string_view View(std::uint64_t offset, std::uint64_t size) const {
        return image_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }
    std::size_t size() const { return image_.size(); }

private:
    unsigned Byte(std::uint64_t offset) const { return static_cast<unsigned char>(image_[offset]); }
    std::string_view image_;
};

// Where a section lies in the loaded image and where its bytes lie in the file. The field order
// matters, as ReadHeaders fills it by position.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

// The parts of the headers that lead to the resources.
struct Headers {
    std::vector<Section> sections;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

// Fills `headers` as far as it gets. An image without a resource directory is still Ok and leaves
// resourceRva at 0, which ListPeResources reports as NoResources.
PeStatus ReadHeaders(const Bytes& bytes, Headers& headers) {
    if (!bytes.Has(0, 64) || bytes.U16(0) != 0x5A4D) return PeStatus::NotPe;
    std::uint64_t pe = bytes.U32(0x3C);
    // The 24 bytes are the 4-byte signature and the 20-byte file header behind it.
    if (!bytes.Has(pe, 24) || bytes.U32(pe) != 0x00004550) return PeStatus::NotPe;
    std::uint16_t sectionCount = bytes.U16(pe + 6);
    std::uint16_t optionalSize = bytes.U16(pe + 20);
    std::uint64_t optional = pe + 24;
    // This one check covers the later reads in the optional header, as those stay below
    // optionalSize. Two bytes are the least that can hold the magic.
    if (!bytes.Has(optional, optionalSize) || optionalSize < 2) return PeStatus::Malformed;
    std::uint16_t magic = bytes.U16(optional);
    std::uint64_t countOffset = 0;
    // PE32 and PE32+ differ in the width of some fields, which moves the directory count from
    // offset 92 to 108.
    if (magic == 0x10B) {
        countOffset = 92;
    } else if (magic == 0x20B) {
        countOffset = 108;
    } else {
        return PeStatus::Malformed;
    }
    if (optionalSize < countOffset + 4) return PeStatus::Malformed;
    std::uint32_t directoryCount = bytes.U32(optional + countOffset);
    // Skips the 4-byte count and the two 8-byte directories before the resource one: 92 + 4 + 16 =
    // 112 for PE32, 108 + 4 + 16 = 128 for PE32+.
    std::uint64_t resourceEntry = countOffset + 4 + 2 * 8;
    if (directoryCount > 2 && optionalSize >= resourceEntry + 8) {
        headers.resourceRva = bytes.U32(optional + resourceEntry);
        headers.resourceSize = bytes.U32(optional + resourceEntry + 4);
    }
    // The section table follows the optional header at its stated size, not at a fixed offset.
    std::uint64_t table = optional + optionalSize;
    if (!bytes.Has(table, std::uint64_t{sectionCount} * 40)) return PeStatus::Malformed;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        std::uint64_t at = table + std::uint64_t{i} * 40;
        // The offsets 12, 8, 20, 16 follow the field order of Section, not the order in the file.
        headers.sections.push_back({bytes.U32(at + 12), bytes.U32(at + 8), bytes.U32(at + 20), bytes.U32(at + 16)});
    }
    return PeStatus::Ok;
}

// The file offset of `size` bytes at an address of the loaded image; nothing
// when they do not lie within the stored bytes of one section.
std::optional<std::uint64_t> RvaToOffset(const Headers& headers, const Bytes& bytes, std::uint64_t rva,
                                         std::uint64_t size) {
    for (const Section& section : headers.sections) {
        if (rva < section.virtualAddress) continue;
        std::uint64_t into = rva - section.virtualAddress;
        // Tests against the stored size, since memory beyond it has no bytes in the file. With a
        // section at 0x2000, rawOffset 0x600 and rawSize 0x200, address 0x2010 gives offset 0x610
        // for 16 bytes, but 0x200 bytes from there would overrun and are not found.
        if (into >= section.rawSize || size > section.rawSize - into) continue;
        std::uint64_t offset = std::uint64_t{section.rawOffset} + into;
        if (bytes.Has(offset, size)) return offset;
    }
    return std::nullopt;
}

// The resource tree, read through addresses relative to its root.
class ResourceTree {
public:
    // Keeps references, so the headers and the bytes must outlive the tree.
    ResourceTree(const Headers& headers, const Bytes& bytes) : headers_(headers), bytes_(bytes) {}

    // One row of a directory. `id` is meaningful when `named` is false, `name` when it is true;
    // `target` leads to another directory or to a data entry, as `directory` tells.
    struct Entry {
        bool named = false;
        std::uint16_t id = 0;
        std::u16string name;
        bool directory = false;
        std::uint32_t target = 0;  // offset from the tree's root
    };

    // The entries of the directory at `offset`; false when it does not fit.
    bool Directory(std::uint32_t offset, std::vector<Entry>& entries) const {
        std::optional<std::uint64_t> header = At(offset, 16);
        if (!header) return false;
        // Named and numbered entries are counted separately but lie in one table. The sum is taken
        // in 32 bits, as two 16-bit counts can exceed 65535.
        std::uint32_t count = std::uint32_t{bytes_.U16(*header + 12)} + bytes_.U16(*header + 14);
        std::optional<std::uint64_t> table = At(std::uint64_t{offset} + 16, std::uint64_t{count} * 8);
        if (!table) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t at = *table + std::uint64_t{i} * 8;
            Entry entry;
            std::uint32_t name = bytes_.U32(at);
            std::uint32_t target = bytes_.U32(at + 4);
            // The top bit of each word is a flag and the other 31 bits an offset from the root:
            // target 0x80000030 is a directory at 0x30, while 0x30 is a data entry there.
            entry.named = (name & 0x80000000u) != 0;
            if (entry.named) {
                if (!ReadName(name & 0x7FFFFFFFu, entry.name)) return false;
            } else {
                entry.id = static_cast<std::uint16_t>(name);
            }
            entry.directory = (target & 0x80000000u) != 0;
            entry.target = target & 0x7FFFFFFFu;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    // A data entry: the data's address and size.
    bool Data(std::uint32_t offset, std::uint32_t& rva, std::uint32_t& size) const {
        std::optional<std::uint64_t> at = At(offset, 16);
        if (!at) return false;
        // Unlike the other offsets of the tree, this is an address in the image, so the caller
        // resolves it with RvaToOffset rather than At.
        rva = bytes_.U32(*at);
        size = bytes_.U32(*at + 4);
        return true;
    }

    // Adds in 64 bits so that a large offset cannot wrap round to a valid address.
    std::optional<std::uint64_t> At(std::uint64_t offset, std::uint64_t size) const {
        return RvaToOffset(headers_, bytes_, std::uint64_t{headers_.resourceRva} + offset, size);
    }

private:
    bool ReadName(std::uint32_t offset, std::u16string& name) const {
        std::optional<std::uint64_t> at = At(offset, 2);
        if (!at) return false;
        // The name is stored as a count of UTF-16 units followed by the units, with no terminator
        // to look for.
        std::uint16_t length = bytes_.U16(*at);
        std::optional<std::uint64_t> text = At(std::uint64_t{offset} + 2, std::uint64_t{length} * 2);
        if (!text) return false;
        for (std::uint16_t i = 0; i < length; ++i) name += static_cast<char16_t>(bytes_.U16(*text + 2u * i));
        return true;
    }

    const Headers& headers_;
    const Bytes& bytes_;
};

// Prefers language neutral (0), then US English (0x409), then whatever comes first: of 0x407 and
// 0x409 it takes the second. The result points into `languages`, and is null when that is empty.
const ResourceTree::Entry* ChooseLanguage(const std::vector<ResourceTree::Entry>& languages) {
    for (std::uint16_t wanted : {std::uint16_t{0}, std::uint16_t{0x409}}) {
        for (const ResourceTree::Entry& entry : languages) {
            if (!entry.named && entry.id == wanted) return &entry;
        }
    }
    return languages.empty() ? nullptr : &languages.front();
}

// A block of the version resource: length, value length, type, key, then the
// value and the children, each at a 4-byte boundary of the resource.
struct VersionBlock {
    std::u16string key;
    std::string_view value;  // the value's bytes
    bool textValue = false;
    std::vector<VersionBlock> children;
};

// Bounds the recursion on nested blocks. The texts that ReadPeVersionInfo uses lie at depth 3:
// root, StringFileInfo, table, string.
constexpr int kMaxVersionDepth = 8;

// Parses the block at `offset` and, recursively, its children; `end` receives the offset just past
// it. Offsets count from the start of the resource because the 4-byte alignment does. After false,
// `block` may be partly filled.
bool ReadVersionBlock(std::string_view resource, std::size_t offset, int depth, VersionBlock& block, std::size_t& end) {
    Bytes bytes(resource);
    if (depth > kMaxVersionDepth || !bytes.Has(offset, 6)) return false;
    std::uint16_t length = bytes.U16(offset);
    std::uint16_t valueLength = bytes.U16(offset + 2);
    std::uint16_t type = bytes.U16(offset + 4);
    // A length below the 6-byte header is refused, which also ensures that the child loop moves
    // forward with each block.
    if (length < 6 || !bytes.Has(offset, length)) return false;
    end = offset + length;
    std::size_t at = offset + 6;
    for (;;) {
        if (at + 2 > end) return false;
        char16_t c = static_cast<char16_t>(bytes.U16(at));
        at += 2;
        if (c == 0) break;
        block.key += c;
    }
    // Rounds up to a multiple of 4: a key that ends at 38 puts the value at 40, one that ends at
    // 40 leaves it there.
    at = (at + 3) & ~std::size_t{3};
    block.textValue = type == 1;
    // Text values give their length in UTF-16 units, binary ones in bytes.
    std::size_t valueBytes = block.textValue ? std::size_t{valueLength} * 2 : valueLength;
    if (at > end || valueBytes > end - at) {
        // Some writers count a text value's terminating zero wrongly: keep
        // what lies inside the block.
        if (!block.textValue || at > end) return false;
        valueBytes = end - at;
    }
    block.value = resource.substr(at, valueBytes);
    at = (at + valueBytes + 3) & ~std::size_t{3};
    // Fewer than 6 bytes left cannot hold a block header and are taken as padding.
    while (at + 6 <= end) {
        VersionBlock child;
        std::size_t childEnd = 0;
        // Cutting the resource at `end` keeps a child from reaching past its parent, while the
        // offsets still count from the same start.
        if (!ReadVersionBlock(resource.substr(0, end), at, depth + 1, child, childEnd)) return false;
        block.children.push_back(std::move(child));
        at = (childEnd + 3) & ~std::size_t{3};
    }
    return true;
}

// Stops at the first zero, so a terminator or padding inside the value does not become part of the
// text. An odd last byte is dropped.
std::u16string TextOf(std::string_view value) {
    Bytes bytes(value);
    std::u16string text;
    for (std::size_t at = 0; at + 1 < value.size(); at += 2) {
        char16_t c = static_cast<char16_t>(bytes.U16(at));
        if (c == 0) break;
        text += c;
    }
    return text;
}

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// A type that is absent gives NoResources, a directory that cannot be read BadTree. In the latter
// case `resources` may already hold entries read before the fault.
PeStatus ListPeResources(std::string_view image, std::uint16_t type, std::vector<PeResource>& resources) {
    resources.clear();
    Bytes bytes(image);
    Headers headers;
    PeStatus status = ReadHeaders(bytes, headers);
    if (status != PeStatus::Ok) return status;
    if (headers.resourceRva == 0 || headers.resourceSize == 0) return PeStatus::NoResources;
    ResourceTree tree(headers, bytes);
    std::vector<ResourceTree::Entry> types;
    if (!tree.Directory(0, types)) return PeStatus::BadTree;
    auto typeEntry = std::find_if(types.begin(), types.end(), [type](const ResourceTree::Entry& entry) {
        return !entry.named && entry.id == type;
    });
    if (typeEntry == types.end()) return PeStatus::NoResources;
    std::vector<ResourceTree::Entry> names;
    // The type and name levels must lead to directories and the language level to data; other
    // shapes are a bad tree.
    if (!typeEntry->directory || !tree.Directory(typeEntry->target, names)) return PeStatus::BadTree;
    for (const ResourceTree::Entry& name : names) {
        std::vector<ResourceTree::Entry> languages;
        if (!name.directory || !tree.Directory(name.target, languages)) return PeStatus::BadTree;
        const ResourceTree::Entry* language = ChooseLanguage(languages);
        if (language == nullptr) continue;
        PeResource resource;
        resource.namedById = !name.named;
        resource.id = name.id;
        resource.name = name.name;
        resource.language = language->id;
        std::uint32_t rva = 0;
        if (language->directory || !tree.Data(language->target, rva, resource.size)) return PeStatus::BadTree;
        // Data outside the stored bytes does not end the listing: the entry is still added with
        // its stated size, and dataInImage tells whether `data` was set.
        if (std::optional<std::uint64_t> offset = RvaToOffset(headers, bytes, rva, resource.size)) {
            resource.dataInImage = true;
            resource.data = bytes.View(*offset, resource.size);
        }
        resources.push_back(std::move(resource));
    }
    return PeStatus::Ok;
}

PeVersionStatus ReadPeVersionInfo(std::string_view image, PeVersionInfo& info) {
    info = PeVersionInfo();
    std::vector<PeResource> resources;
    PeStatus status = ListPeResources(image, kPeResourceVersion, resources);
    // NoResources passes through here with an empty list and becomes NoVersion on the next line;
    // the other failures, an image that is not PE included, become Malformed.
    if (status != PeStatus::Ok && status != PeStatus::NoResources) return PeVersionStatus::Malformed;
    if (resources.empty()) return PeVersionStatus::NoVersion;
    const PeResource& resource = resources.front();
    if (!resource.dataInImage) return PeVersionStatus::Malformed;
    VersionBlock root;
    std::size_t end = 0;
    if (!ReadVersionBlock(resource.data, 0, 0, root, end)) return PeVersionStatus::Malformed;
    for (const VersionBlock& child : root.children) {
        if (child.key == u"VarFileInfo") {
            for (const VersionBlock& var : child.children) {
                if (var.key != u"Translation") continue;
                Bytes value(var.value);
                // Translation is a list of pairs of 16-bit numbers, language and code page. An
                // incomplete pair at the end is ignored.
                for (std::size_t at = 0; at + 4 <= var.value.size(); at += 4) {
                    info.translations.emplace_back(value.U16(at), value.U16(at + 2));
                }
            }
        } else if (child.key == u"StringFileInfo") {
            for (const VersionBlock& table : child.children) {
                PeVersionInfo::StringTable strings;
                strings.key = table.key;
                for (const VersionBlock& entry : table.children) {
                    strings.strings.emplace_back(entry.key, TextOf(entry.value));
                }
                info.tables.push_back(std::move(strings));
            }
        }
    }
    // The string tables are filled in even with NoTranslation, but Field finds nothing then, as it
    // needs a translation to choose a table.
    return info.translations.empty() ? PeVersionStatus::NoTranslation : PeVersionStatus::Ok;
}

// Looks in the tables that belong to the first translation. Table keys are matched without regard
// to ASCII case, but `name` must match exactly.
std::optional<std::u16string> PeVersionInfo::Field(std::u16string_view name) const {
    if (translations.empty()) return std::nullopt;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string key;
    for (std::uint16_t part : {translations.front().first, translations.front().second}) {
        // Writes each number as four hex digits, highest first: 0x0409 and 0x04B0 give "040904b0",
        // which also matches a table keyed "040904B0".
        for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(part >> shift) & 0xF];
    }
    for (const StringTable& table : tables) {
        if (!SameIgnoringAsciiCase(table.key, key)) continue;
        for (const auto& [entryName, value] : table.strings) {
            if (entryName == name) return value;
        }
    }
    return std::nullopt;
}

}  // namespace bridgecommon
