/*
 * Builds dialog templates, version resources and a resource-only DLL as byte strings in memory.
 * Small little-endian writers append to a std::string, whose size serves as the current offset, so
 * padding is relative to the start of that string. The output of BuildDialog or VersionResource
 * goes into a Resource as its data, and BuildResourceLibrary lays such resources out in one
 * section and puts the PE headers before it. Offsets known only later are reserved as zeros and
 * patched in afterwards.
 */
#pragma once
// Test helpers that write the Windows files CADSTAR's side is made of: dialog
// templates (classic and extended form), version resources, and a minimal
// PE resource library (one .rsrc section) holding any set of resources.
// Written from the published layouts of those formats, byte by byte.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pe_fixture {

// Little-endian writers.
inline void U8(std::string& out, unsigned value) {
    // The mask lets U16 pass its whole value for the low byte; higher bits drop out here.
    out += static_cast<char>(value & 0xFF);
}
inline void U16(std::string& out, unsigned value) {
    U8(out, value);
    U8(out, value >> 8);
}
inline void U32(std::string& out, std::uint32_t value) {
    U16(out, value & 0xFFFF);
    U16(out, value >> 16);
}
// Writes the code units and a closing zero word. An empty text is therefore that zero word alone,
// which a dialog template reads as no menu or the default class.
inline void Text16(std::string& out, const std::u16string& text) {
    for (char16_t c : text) U16(out, c);
    U16(out, 0);
}
inline void PadTo(std::string& out, std::size_t alignment) {
    while (out.size() % alignment != 0) U8(out, 0);
}
// Overwrites four bytes that must already exist; it does not extend the string.
inline void PutU32At(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A text-or-ordinal field of a dialog template.
struct Field {
    // Selects which of the two members below is written; the other is ignored.
    bool ordinal = false;
    std::uint16_t number = 0;
    std::u16string text;
};
inline Field Ordinal(std::uint16_t number) {
    return {true, number, {}};
}
inline Field Text(std::u16string text) {
    return {false, 0, std::move(text)};
}
inline void WriteField(std::string& out, const Field& field) {
    if (field.ordinal) {
        // A first word of 0xFFFF tells a reader that an ordinal follows instead of text.
        U16(out, 0xFFFF);
        U16(out, field.number);
    } else {
        Text16(out, field.text);
    }
}

// The ordinals by which dialog templates name the predefined window classes.
constexpr std::uint16_t kButton = 0x80;
constexpr std::uint16_t kEdit = 0x81;
constexpr std::uint16_t kStatic = 0x82;

struct DialogItem {
    // Written in full in the extended form; the classic form has room for the low 16 bits only.
    std::uint32_t id = 0;
    Field className;
    Field text;
    std::string creationData;
};

struct Dialog {
    bool extended = false;
    bool font = true;
    Field title = Text(u"ODB++ Export");
    std::vector<DialogItem> items;
};

inline std::string BuildDialog(const Dialog& dialog) {
    std::string out;
    // Bit 0x40 announces the font fields, so it must agree with the font block below; otherwise a
    // reader would take the font for the first item or the reverse.
    const std::uint32_t style = 0x80C80000u | (dialog.font ? 0x40u : 0u);  // popup, caption, sysmenu
    if (dialog.extended) {
        // Version 1 and the signature 0xFFFF mark the extended form. In the classic form the
        // second word is the upper half of the style, here 0x80C8, so the two can be told apart.
        U16(out, 1);
        U16(out, 0xFFFF);
        U32(out, 0);  // help id
        U32(out, 0);  // extended style
        U32(out, style);
    } else {
        // The classic form has the style first and the extended style second, the reverse of the
        // extended form; the items below differ in the same way.
        U32(out, style);
        U32(out, 0);
    }
    U16(out, static_cast<unsigned>(dialog.items.size()));
    // Position and size: 10, 20, 30, 40.
    for (int i = 0; i < 4; ++i) U16(out, 10 * (i + 1));
    WriteField(out, Text(u""));  // menu
    WriteField(out, Text(u""));  // class
    WriteField(out, dialog.title);
    if (dialog.font) {
        U16(out, 8);
        if (dialog.extended) {
            // Weight, italic flag and character set exist in the extended form alone; the classic
            // form goes from the point size straight to the face name.
            U16(out, 400);
            U8(out, 0);
            U8(out, 1);
        }
        Text16(out, u"MS Shell Dlg");
    }
    for (const DialogItem& item : dialog.items) {
        // Items start on 4-byte boundaries counted from the start of the template. That holds
        // because out contains nothing but this template.
        PadTo(out, 4);
        if (dialog.extended) {
            U32(out, 0);           // help id
            U32(out, 0);           // extended style
            U32(out, 0x50010000);  // child, visible, tab stop
        } else {
            U32(out, 0x50010000);
            U32(out, 0);
        }
        for (int i = 0; i < 4; ++i) U16(out, 5 + i);
        if (dialog.extended) {
            U32(out, item.id);
        } else {
            // Cuts a 32-bit identifier to its low word, so 0xFFFFFFFF would become 0xFFFF.
            U16(out, item.id & 0xFFFF);
        }
        WriteField(out, item.className);
        WriteField(out, item.text);
        U16(out, static_cast<unsigned>(item.creationData.size()));
        out += item.creationData;
    }
    return out;
}

inline DialogItem Button(std::uint32_t id, std::u16string caption) {
    return {id, Ordinal(kButton), Text(std::move(caption)), {}};
}

// The export dialog CADSTAR shows, as the exporter knows it: the eleven
// buttons, an edit field, a group of statics without identifier.
inline Dialog ExportDialog(bool extended, bool firstPad) {
    Dialog dialog;
    dialog.extended = extended;
    // Captions keep their & marks. The list view has a class given by name and three bytes of
    // creation data; the odd length makes the padding before the next item matter.
    dialog.items = {
        {0xFFFF, Ordinal(kStatic), Text(u"Output folder:"), {}},
        Button(1003, u"ODB&++"),
        Button(1000, u"&Remove EDA Data"),
        Button(1001, u"&Neutralise Nets"),
        {1002, Ordinal(kEdit), Text(u""), {}},
        Button(1006, u"&Compress Job"),
        Button(1008, u"&Browse..."),
        Button(1011, u"ODB++ v&7"),
        Button(1012, u"Output Through-Hole Pads on Paste Layers"),
        Button(1013, u"Output Component Name 2"),
        Button(1014, u"Output Simple Package Names"),
        {1004, Text(u"SysListView32"), Text(u""), std::string("\x01\x02\x03", 3)},
        Button(1, u"OK"),
        Button(2, u"Cancel"),
    };
    // Appended after OK and Cancel, so the order and positions of the other items are the same
    // with and without it.
    if (firstPad) dialog.items.push_back(Button(1015, u"Output using &First Pad"));
    // This identifier needs all 32 bits, so it is added in the extended form only.
    if (extended) dialog.items.push_back({0xFFFFFFFFu, Ordinal(kStatic), Text(u"Options"), {}});
    return dialog;
}

// A version resource (VS_VERSIONINFO) with the given translations and one
// string table per translation.
struct StringTable {
    std::u16string key;  // "040904b0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Builds the block shape that all levels of a version resource share: three header words, the key,
// the value and then nested blocks. Children are finished strings, so a tree is built from the
// leaves upwards.
inline std::string VersionBlock(const std::u16string& key, const std::string& value, bool textValue,
                                std::uint16_t valueLength, const std::vector<std::string>& children) {
    std::string out;
    U16(out, 0);  // length, set below
    // Passed in rather than taken from value, because the unit differs: text counts characters
    // with the closing zero, binary data counts bytes. The text 1.0 has length 4 but takes 8
    // bytes.
    U16(out, valueLength);
    U16(out, textValue ? 1 : 0);
    Text16(out, key);
    PadTo(out, 4);
    out += value;
    for (const std::string& child : children) {
        // Padding goes before a child, not after the last one, so it is not counted in the length
        // of the child. Since each child starts on a 4-byte boundary of its parent, the padding
        // inside it stays right after nesting.
        PadTo(out, 4);
        out += child;
    }
    // The length covers the whole block with its children and is known only now. It has 16 bits,
    // so a block must stay below 65,536 bytes.
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>((out.size() >> 8) & 0xFF);
    return out;
}

inline std::string VersionResource(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations,
                                   const std::vector<StringTable>& tables) {
    std::string fixed;
    // The signature of the fixed file information; the rest of its 52 bytes stays zero.
    U32(fixed, 0xFEEF04BD);
    while (fixed.size() < 52) U8(fixed, 0);
    std::vector<std::string> tableBlocks;
    for (const StringTable& table : tables) {
        std::vector<std::string> strings;
        for (const auto& [name, value] : table.strings) {
            std::string text;
            Text16(text, value);
            strings.push_back(VersionBlock(name, text, true, static_cast<std::uint16_t>(value.size() + 1), {}));
        }
        tableBlocks.push_back(VersionBlock(table.key, "", true, 0, strings));
    }
    std::string translationValue;
    for (const auto& [language, codePage] : translations) {
        // Four bytes per translation, language before code page. The value is binary, so its
        // length below is in bytes: two translations give 8.
        U16(translationValue, language);
        U16(translationValue, codePage);
    }
    std::string var =
        VersionBlock(u"Translation", translationValue, false, static_cast<std::uint16_t>(translationValue.size()), {});
    return VersionBlock(
        u"VS_VERSION_INFO", fixed, false, 52,
        {VersionBlock(u"StringFileInfo", "", true, 0, tableBlocks), VersionBlock(u"VarFileInfo", "", true, 0, {var})});
}

// One resource of the library.
struct Resource {
    std::uint16_t type = 5;  // RT_DIALOG
    std::uint16_t id = 0;
    // When set, it replaces id as the identifier in the directory.
    std::u16string name;  // named entry when not empty
    std::uint16_t language = 0x409;
    std::string data;
    // Changes the size in the data entry only; the bytes of data are still written in full.
    std::optional<std::uint32_t> statedSize;  // a data entry that lies about the size
    bool dataOutsideImage = false;
};

// A PE32 DLL whose only section is .rsrc with the resources.  Names of one
// type are stored as the format requires: named entries first (sorted), then
// numbered ones ascending; languages ascending.
inline std::string BuildResourceLibrary(const std::vector<Resource>& resources, bool pe32Plus = false) {
    // A byte at section offset 0x40 has the address 0x1040 once loaded and lies at 0x240 in the
    // file.
    constexpr std::uint32_t kSectionRva = 0x1000;
    constexpr std::uint32_t kRawOffset = 0x200;

    using NameKey = std::pair<int, std::pair<std::u16string, std::uint16_t>>;  // named first
    // The maps do the sorting the format asks for: the leading 0 or 1 of the key puts named
    // entries before numbered ones, and the rest is ascending. The pointers refer to the caller's
    // vector. Of two resources with the same type, name and language, the later one replaces the
    // earlier.
    std::map<std::uint16_t, std::map<NameKey, std::map<std::uint16_t, const Resource*>>> tree;
    for (const Resource& resource : resources) {
        // A named resource gets 0 for its number, so equal names share one entry whatever their
        // id.
        NameKey key{resource.name.empty() ? 1 : 0, {resource.name, resource.name.empty() ? resource.id : 0}};
        tree[resource.type][key][resource.language] = &resource;
    }

    std::string section;
    // Appends a 16-byte directory header and room for its 8-byte entries, and returns where it
    // starts. One named and two numbered entries take 16 + 24 = 40 bytes. An offset is returned,
    // not a pointer, because the string may move as it grows.
    auto directory = [&section](std::size_t named, std::size_t numbered) {
        std::size_t at = section.size();
        U32(section, 0);
        U32(section, 0);
        U16(section, 4);
        U16(section, 0);
        U16(section, static_cast<unsigned>(named));
        U16(section, static_cast<unsigned>(numbered));
        section.append(8 * (named + numbered), '\0');
        return at;
    };
    struct Patch {
        std::size_t at;
        const Resource* resource;
    };
    std::vector<Patch> dataEntries;
    std::vector<std::pair<std::size_t, std::u16string>> namePatches;

    // Types are numbered here, so the root has no named entries.
    std::size_t root = directory(0, tree.size());
    std::size_t typeIndex = 0;
    for (const auto& [type, names] : tree) {
        std::size_t named = static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(), [](const auto& entry) { return entry.first.first == 0; }));
        std::size_t typeDir = directory(named, names.size() - named);
        // Entries follow the 16-byte header: with the root at 0, the second type is at offset 24.
        std::size_t typeEntry = root + 16 + 8 * typeIndex++;
        PutU32At(section, typeEntry, type);
        // The high bit says that the offset leads to another directory rather than to a data
        // entry.
        PutU32At(section, typeEntry + 4, 0x80000000u | static_cast<std::uint32_t>(typeDir));
        std::size_t nameIndex = 0;
        for (const auto& [key, languages] : names) {
            std::size_t nameDir = directory(0, languages.size());
            std::size_t nameEntry = typeDir + 16 + 8 * nameIndex++;
            if (key.first == 0) {
                // The names come after all directories, so only the place to patch is noted here.
                namePatches.emplace_back(nameEntry, key.second.first);
            } else {
                PutU32At(section, nameEntry, key.second.second);
            }
            PutU32At(section, nameEntry + 4, 0x80000000u | static_cast<std::uint32_t>(nameDir));
            std::size_t languageIndex = 0;
            for (const auto& [language, resource] : languages) {
                std::size_t languageEntry = nameDir + 16 + 8 * languageIndex++;
                PutU32At(section, languageEntry, language);
                // The second half of the entry stays zero until the data entry has its place.
                dataEntries.push_back({languageEntry, resource});
            }
        }
    }
    for (const auto& [entry, name] : namePatches) {
        PadTo(section, 2);
        // In the first half of an entry, the high bit marks an offset to a name instead of a
        // number. The name has a length word and no closing zero.
        PutU32At(section, entry, 0x80000000u | static_cast<std::uint32_t>(section.size()));
        U16(section, static_cast<unsigned>(name.size()));
        for (char16_t c : name) U16(section, c);
    }
    for (const Patch& patch : dataEntries) {
        PadTo(section, 4);
        // Without the high bit, because this offset leads to a data entry.
        PutU32At(section, patch.at + 4, static_cast<std::uint32_t>(section.size()));
        std::size_t entry = section.size();
        // Four fields: address, size, code page and a reserved one; the last two stay zero.
        section.append(16, '\0');
        PadTo(section, 8);
        // Directory offsets count from the start of the section, but a data entry holds an address
        // within the image, hence the added base.
        std::uint32_t rva = kSectionRva + static_cast<std::uint32_t>(section.size());
        // Far beyond the image size set below, so a reader must reject the address instead of
        // following it.
        if (patch.resource->dataOutsideImage) rva = 0x7FFF0000;
        PutU32At(section, entry, rva);
        PutU32At(section, entry + 4,
                 patch.resource->statedSize.value_or(static_cast<std::uint32_t>(patch.resource->data.size())));
        section += patch.resource->data;
    }
    // The raw size of a section must be a multiple of the file alignment, 0x200.
    PadTo(section, 0x200);

    std::string image;
    U16(image, 0x5A4D);  // "MZ"
    image.resize(0x3C, '\0');
    // Written at 0x3C, where the DOS header keeps the offset of the PE header. These four bytes
    // end at 0x40, so the signature follows right there.
    U32(image, 0x40);
    U32(image, 0x00004550);                 // "PE\0\0"
    U16(image, pe32Plus ? 0x8664 : 0x14C);  // x86-64 or i386
    U16(image, 1);                          // one section
    U32(image, 0);
    U32(image, 0);
    U32(image, 0);
    // The sizes differ by 16 because PE32+ has wider fields. Both leave 128 bytes after the fixed
    // part, which is 16 directories of 8 bytes.
    const std::size_t optionalSize = pe32Plus ? 240 : 224;
    const std::size_t directories = pe32Plus ? 112 : 96;
    U16(image, static_cast<unsigned>(optionalSize));
    U16(image, pe32Plus ? 0x2022 : 0x2102);  // executable, DLL (32-bit or large-address)
    std::size_t optional = image.size();
    U16(image, pe32Plus ? 0x20B : 0x10B);  // PE32+ or PE32
    // Fills the header with zeros, so the lines below set just the fields that must not be zero.
    image.resize(optional + optionalSize, '\0');
    // PE32+ has an 8-byte base at 24, whose upper half stays zero; PE32 has a 4-byte one at 28.
    PutU32At(image, optional + (pe32Plus ? 24 : 28), 0x10000000);  // image base
    PutU32At(image, optional + 32, 0x1000);                        // section alignment
    PutU32At(image, optional + 36, 0x200);                         // file alignment
    image[optional + 40] = 4;                                      // OS version 4.0
    image[optional + 48] = 4;                                      // subsystem version 4.0
    // The image size is rounded up to whole 0x1000 pages: a section of 0x400 bytes gives 0x1000 +
    // 0x1000 = 0x2000.
    PutU32At(image, optional + 56, kSectionRva + static_cast<std::uint32_t>((section.size() + 0xFFF) & ~0xFFFu));
    PutU32At(image, optional + 60, kRawOffset);       // size of headers
    image[optional + 68] = 2;                         // Windows GUI
    PutU32At(image, optional + directories - 4, 16);  // data directories
    // Index 2 is the resource directory; its address and size lead a reader to the root built
    // above.
    PutU32At(image, optional + directories + 2 * 8, kSectionRva);
    PutU32At(image, optional + directories + 2 * 8 + 4, static_cast<std::uint32_t>(section.size()));
    std::string header(".rsrc\0\0\0", 8);
    // The order is size in memory, address, size in the file, offset in the file; both sizes are
    // the padded one.
    U32(header, static_cast<std::uint32_t>(section.size()));
    U32(header, kSectionRva);
    U32(header, static_cast<std::uint32_t>(section.size()));
    U32(header, kRawOffset);
    U32(header, 0);
    U32(header, 0);
    U32(header, 0);
    U32(header, 0x40000040);  // initialised data, readable
    image += header;
    // The headers end well before 0x200 in both forms, so this pads and never cuts, and the
    // section lands at the offset its header states.
    image.resize(kRawOffset, '\0');
    image += section;
    return image;
}

}  // namespace pe_fixture
