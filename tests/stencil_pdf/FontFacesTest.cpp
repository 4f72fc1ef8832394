// The faces of the report: the embedding-rights gate on patched copies of
// DejaVu Sans behind a fontconfig file of the test's own, a family the
// system maps to another, no usable face at all, the rights notice of name
// tables, and the outline-buffer parser on crafted buffers.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/stencil/pdf/GlyphOutline.h"
#include "app/stencil/pdf/PdfDocument.h"
#include "app/stencil/pdf/PdfText.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/support/TestEnvironment.h"

using namespace StencilReport;
using mivra::test::ErrorOf;

namespace {

// Runs the font side of the report writer on input the tests make themselves: patched font copies,
// name tables in memory and hand-built outline buffers. PatchedCopy makes the font bytes,
// TestFontConfig stores them in a private folder, and its Load makes fontconfig read them, so Load
// has to follow the last Add and come before a document looks for a face. That fontconfig state
// belongs to the whole process, which is why the configuration object puts it back when it goes.
// The byte helpers keep two orders apart: big-endian for font tables, little-endian for outline
// buffers.
uint32_t Big32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// A copy of the font whose family is renamed (same length as "DejaVu
// Sans") and whose fsType is set; without OS/2 its table tag is changed so
// the face has none.
std::string PatchedCopy(std::string font, const std::string& family, int fsType) {
    const std::string from = "DejaVu Sans";
    // Equal length lets the name be overwritten in place. A longer or shorter one would shift the
    // bytes after it and make the offsets in the table directory and in the name records point
    // wrong.
    if (family.size() != from.size()) throw std::logic_error("family must have 11 characters");
    // The table count is a big-endian 16-bit value at byte 4. The directory follows the 12-byte
    // header in records of 16 bytes, so record 0 starts at 12 and record 1 at 28.
    const uint32_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        const std::string tag = font.substr(record, 4);
        // A directory record holds tag, checksum, offset and length, four bytes each, so the
        // offset stands at +8 and the length at +12.
        const size_t offset = Big32(font, record + 8), length = Big32(font, record + 12);
        if (tag == "OS/2") {
            if (fsType < 0) {
                // The tag becomes "OS/X": the table's bytes stay where they are, but a lookup by
                // tag no longer finds them.
                font[record + 3] = 'X';
            } else {
                // fsType is the big-endian 16-bit field at byte 8 of the OS/2 table; 0x0102 is
                // written as 01 then 02.
                font[offset + 8] = static_cast<char>(fsType >> 8);
                font[offset + 9] = static_cast<char>(fsType & 0xFF);
            }
        } else if (tag == "name") {
            // Name tables can hold the family both in one byte per character and in big-endian
            // UTF-16, so both spellings are replaced. The explicit length 1 keeps the zero byte; a
            // plain "\0" would convert to an empty string.
            std::string wide, wideFamily;
            for (char c : from) wide += std::string("\0", 1) + c;
            for (char c : family) wideFamily += std::string("\0", 1) + c;
            for (const auto& [old, replacement] : {std::pair{from, family}, std::pair{wide, wideFamily}})
                for (size_t at = font.find(old, offset); at != std::string::npos && at < offset + length;
                     at = font.find(old, at + 1))
                    font.replace(at, old.size(), replacement);
        }
    }
    return font;
}

// A fontconfig configuration of the test's own, holding only the fonts the
// test puts into its folder, in force while the object lives.
class TestFontConfig {
public:
    // Writes the configuration and points the variable at it, but fontconfig reads nothing until
    // Load, so fonts can still be added after construction.
    explicit TestFontConfig(mivra::test::TestEnvironment& environment) : folder(environment.root() / "fonts") {
        std::filesystem::create_directories(folder);
        const auto file = environment.root() / "fonts.conf";
        // The cache lies under the test's root as well, so scanning the copies does not write to
        // the user's own font cache. The temporary stream closes at the end of the statement,
        // which leaves the file complete.
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                            << "<dir>" << folder.string() << "</dir>\n<cachedir>"
                            << (environment.root() / "fontcache").string() << "</cachedir>\n</fontconfig>\n";
        // The old value has to be taken before SetVariable replaces it, or the destructor would
        // bring back the test's own file. The optional tells an unset variable from an empty one.
        if (const char* previous = std::getenv("FONTCONFIG_FILE")) saved = previous;
        environment.SetVariable("FONTCONFIG_FILE", file.string());
    }
    // The configuration the process had comes back.
    ~TestFontConfig() {
        // The variable is put back before the reload because the reload reads it. Tests declare
        // the environment before this object, so this destructor runs while the environment still
        // exists.
        if (saved)
            setenv("FONTCONFIG_FILE", saved->c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        FcInitReinitialize();
    }
    // The temporary stream is closed, and so flushed, before the call returns; a Load right after
    // it sees the whole file.
    void Add(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Reads the configuration and the fonts added so far.
    bool Load() { return FcInitReinitialize(); }

private:
    std::filesystem::path folder;
    std::optional<std::string> saved;
};

TEST(FontFacesTest, EmbeddingFlagsOfPatchedCopies) {
    // The installed font has to be found while the system's configuration is in force. Once Load
    // has run, only the patched copies are visible and this lookup would find no DejaVu Sans.
    const std::string installed = mivra::test::InstalledFontFile("DejaVu Sans");
    if (installed.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string font = mivra::test::ReadWholeFile(installed);
    mivra::test::TestEnvironment environment;
    TestFontConfig config(environment);
    // In fsType, 0x0002 means restricted, 0x0004 preview and print, 0x0008 editable, 0x0100 no
    // subsetting and 0x0200 bitmaps only. The cases expect 0x0004 alone to be refused but 0x000C
    // accepted, since the editable bit is then set too. A face with no OS/2 table states no rights
    // and is refused.
    const struct {
        const char* family;
        int fsType;  // -1: no OS/2 table
        bool accepted;
    } cases[] = {{"MivraFs0000", 0x0000, true},  {"MivraFs0004", 0x0004, false}, {"MivraFs000C", 0x000C, true},
                 {"MivraFs0008", 0x0008, true},  {"MivraFs0102", 0x0102, false}, {"MivraFs0002", 0x0002, false},
                 {"MivraFs0200", 0x0200, false}, {"MivraFsNoOS", -1, false}};
    for (const auto& c : cases) config.Add(std::string(c.family) + ".ttf", PatchedCopy(font, c.family, c.fsType));
    ASSERT_TRUE(config.Load());
    for (const auto& c : cases) {
        // Each copy is installed under its own family: a refusal is the gate's.
        ASSERT_EQ(mivra::test::MatchFont(c.family).family, c.family);
        // A new document for each case makes the face count exactly 0 or 1, whatever earlier cases
        // added.
        PdfDocument document;
        const std::string name = c.family;
        EXPECT_EQ(document.TryAddFace(std::u16string(name.begin(), name.end())), c.accepted) << c.family;
        ASSERT_EQ(document.Faces().size(), c.accepted ? 1u : 0u) << c.family;
        if (!c.accepted) continue;
        EXPECT_EQ(document.Faces()[0].faceName, std::u16string(name.begin(), name.end()));
        // rfind from position 0 can match only at the start, so this checks a prefix and leaves
        // the rest of the notice open.
        EXPECT_EQ(EncodeReportUtf8(document.Faces()[0].rights).rfind("Copyright (c) 2003 by Bitstream, Inc.", 0), 0u);
        // The accepted face supplies glyphs without the fallback list.
        EXPECT_GT(document.Glyphs()[document.GlyphFor('A')].advance, 0);
        EXPECT_EQ(document.Faces().size(), 1u);
    }
    // The family is compared ignoring case; another family is refused.
    PdfDocument document;
    EXPECT_TRUE(document.TryAddFace(u"mivrafs000c"));
    EXPECT_FALSE(document.TryAddFace(u"Mivra No Such Family"));
    // fontconfig answers an unknown family with its best match, here one of the patched copies, so
    // only the comparison of family names can refuse it.
    EXPECT_FALSE(document.TryAddFace(u"Arial"));
    EXPECT_EQ(document.Faces().size(), 1u);
}

TEST(FontFacesTest, WithoutAUsableFaceEveryCharacterIsRefused) {
    mivra::test::TestEnvironment environment;
    TestFontConfig config(environment);
    ASSERT_TRUE(config.Load());
    PdfDocument document;
    // With a page present, the last check can read its content and show that the refused DrawText
    // wrote nothing.
    document.AddPage();
    EXPECT_EQ(ErrorOf([&] { document.DrawText(0, 0, 10, "A"); }),
              "No installed outline font with permitted embedding supplies U+0041. Install a suitable font; report not "
              "written.");
    // The bytes C3 A9 are UTF-8 for U+00E9, so the message must name the decoded character and not
    // a byte.
    EXPECT_EQ(ErrorOf([&] { document.TextWidth("\xC3\xA9", 10); }),
              "No installed outline font with permitted embedding supplies U+00E9. Install a suitable font; report not "
              "written.");
    EXPECT_TRUE(document.Faces().empty());
    EXPECT_TRUE(document.Glyphs().empty());
    EXPECT_EQ(document.CurrentPage().content, "");
}

// A name table in memory, as the selected face would hand it out.
class NameTable : public FontTableSource {
public:
    explicit NameTable(std::string bytes, bool readable = true) : bytes(std::move(bytes)), readable(readable) {}
    // A null buffer asks for the table's size, any other receives up to size bytes from offset.
    // The two switches fail at different points: missing refuses even the size, while readable set
    // to false gives the size and then refuses the copy.
    uint32_t FontData(uint32_t tag, uint32_t offset, void* buffer, uint32_t size) const override {
        if (tag != FontTableTag("name") || missing) return kFontCallError;
        if (!buffer) return static_cast<uint32_t>(bytes.size());
        if (!readable) return kFontCallError;
        // The copy is cut at the end of the table. The subtraction is unsigned, so offset must not
        // exceed the table's size.
        const uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(bytes.size()) - offset);
        std::memcpy(buffer, bytes.data() + offset, count);
        return count;
    }
    std::string bytes;
    bool readable;
    bool missing = false;
};

// The braces build the string from two characters, so a zero byte is kept and does not end it.
std::string Be16(uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A name table with the given records (platform, name ID, length, offset)
// and string storage right after them.
std::string MakeNameTable(const std::vector<std::array<uint32_t, 4>>& records, const std::string& storage,
                          uint32_t count = ~0u) {
    // The count ~0u stands for the real number of records; another value makes the header claim
    // more than are there. Storage starts after the 6-byte header and 12 bytes per record, so at
    // 18 for one record.
    std::string table = Be16(0) + Be16(count == ~0u ? static_cast<uint32_t>(records.size()) : count) +
                        Be16(static_cast<uint32_t>(6 + 12 * records.size()));
    // Encoding 1 and language 0x409 are the same in each record and stand between the platform and
    // the name ID, so the table's field order differs from that of the argument.
    for (const auto& r : records) table += Be16(r[0]) + Be16(1) + Be16(0x409) + Be16(r[1]) + Be16(r[2]) + Be16(r[3]);
    return table + storage;
}

TEST(FontRightsTest, FirstWholePlatformThreeRightsRecord) {
    const std::u16string fallback = u"Rights retained by the font owner.";
    // The length 12 is given because the text holds zero bytes; without it the string would end
    // before its first letter.
    const std::string rights = std::string("\0R\0i\0g\0h\0t\0s", 12), mac = "Mac rights";
    // In the second case the first record fails on its platform and the next on its name ID; the
    // third gives 8 bytes, four UTF-16 units, hence "Righ". In the case with length 14 the table
    // has 18 + 12 = 30 bytes, while the string would end at 32.
    const struct {
        std::string table;
        std::u16string expected;
    } cases[] = {
        {MakeNameTable({{3, 0, 12, 0}}, rights), u"Rights"},
        {MakeNameTable({{1, 0, 10, 12}, {3, 1, 12, 0}, {3, 0, 8, 0}}, rights + mac), u"Righ"},
        {MakeNameTable({{3, 0, 11, 0}}, rights), fallback},      // odd length
        {MakeNameTable({{3, 0, 14, 0}}, rights), fallback},      // beyond the table
        {MakeNameTable({{3, 0, 2, 40}}, rights), fallback},      // offset beyond the table
        {MakeNameTable({{3, 0, 12, 0}}, rights, 2), u"Rights"},  // a second record cut off
        {MakeNameTable({{3, 1, 12, 0}}, rights, 2), fallback},   // ... and no other qualifies
        {MakeNameTable({{3, 0, 0, 0}}, ""), u""},                // an empty notice
        {std::string("\0\0\0", 3), fallback},                    // below 6 bytes
        {std::string(1048577, '\0'), fallback},                  // above 1 MiB
    };
    for (const auto& c : cases) EXPECT_EQ(ReadFontRights(NameTable(c.table)), c.expected) << c.table.size();
    // The size call succeeds here and the read after it fails, which must lead to the same
    // fallback text.
    EXPECT_EQ(ReadFontRights(NameTable(MakeNameTable({{3, 0, 12, 0}}, rights), false)), fallback);
    NameTable missing(rights);
    missing.missing = true;
    EXPECT_EQ(ReadFontRights(missing), fallback);
}

std::string Le32(uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}
std::string Le16(uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}
// Makes a signed 16.16 value: -0.5 becomes -32768, stored as 0xFFFF8000. The step through int32_t
// is needed because converting a negative double straight to an unsigned type is undefined.
std::string Fixed(double value) {
    return Le32(static_cast<uint32_t>(static_cast<int32_t>(value * 65536)));
}
std::string PointFx(double x, double y) {
    return Fixed(x) + Fixed(y);
}
// The contour header takes 16 bytes: size, type and the start point (1, 2). The size counts the
// header too, and sizeChange falsifies only that field, not the data.
std::string NativeContour(const std::string& curves, uint32_t type = 24, int32_t sizeChange = 0) {
    return Le32(static_cast<uint32_t>(16 + curves.size() + sizeChange)) + Le32(type) + PointFx(1, 2) + curves;
}

TEST(GlyphOutlineTest, ConvertsLinesAndCubicsAndNamesEveryBrokenBuffer) {
    // A curve record is a 16-bit kind, a 16-bit point count and 8 bytes per point. Kind 1 draws a
    // line to each point, so this one takes 4 + 16 = 20 bytes; kind 3 uses three points for each
    // cubic.
    const std::string lines = Le16(1) + Le16(2) + PointFx(3, 4) + PointFx(-0.5, 2.25);
    const std::string cubic = Le16(3) + Le16(3) + PointFx(5, 6) + PointFx(7, 8) + PointFx(9, 10);
    std::string procedure;
    const std::string good = NativeContour(lines + cubic) + NativeContour(lines);
    ConvertNativeOutline(reinterpret_cast<const uint8_t*>(good.data()), good.size(), procedure);
    EXPECT_EQ(procedure, "1 2 m\n3 4 l\n-0.5 2.25 l\n5 6 7 8 9 10 c\nh\n1 2 m\n3 4 l\n-0.5 2.25 l\nh\n");

    // With the 20 bytes of lines a sound contour is 36 long: a change of -24 claims 12, less than
    // the header, and +1 claims 37, more than the buffer holds. Eight bytes after a whole contour
    // are too few for another header. The last case fails because two points cannot make a cubic.
    const struct {
        std::string buffer;
        const char* message;
    } cases[] = {
        {std::string(15, '\0'), "Invalid native glyph header."},
        {NativeContour(lines) + std::string(8, '\0'), "Invalid native glyph header."},
        {NativeContour(lines, 24, -(static_cast<int32_t>(lines.size()) + 4)),
         "Invalid native glyph contour."},                               // size 12
        {NativeContour(lines, 24, 1), "Invalid native glyph contour."},  // beyond the data
        {NativeContour(lines, 25), "Invalid native glyph contour."},
        {NativeContour(lines + "\x01\x00", 24), "Invalid native glyph curve."},
        {NativeContour(Le16(1) + Le16(0)), "Invalid native glyph point count."},
        {NativeContour(Le16(1) + Le16(3) + PointFx(1, 1) + PointFx(2, 2)), "Invalid native glyph point count."},
        {NativeContour(Le16(2) + Le16(2) + PointFx(1, 1) + PointFx(2, 2)),
         "Unsupported native glyph curve; no bitmap substitution."},
        {NativeContour(Le16(3) + Le16(2) + PointFx(1, 1) + PointFx(2, 2)),
         "Unsupported native glyph curve; no bitmap substitution."},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ErrorOf([&] {
                      ConvertNativeOutline(reinterpret_cast<const uint8_t*>(c.buffer.data()), c.buffer.size(), out);
                  }),
                  c.message);
    }
    // No data at all is valid and adds nothing to the procedure, unlike a buffer that is merely
    // too short.
    std::string empty;
    ConvertNativeOutline(nullptr, 0, empty);
    EXPECT_EQ(empty, "");
}

TEST(GlyphOutlineTest, FixedPointsAndBigEndianValues) {
    // Read as signed, 0xFFFF8000 is -32768, and divided by 65536 that is -0.5.
    EXPECT_EQ(FixedToReal(static_cast<int32_t>(0xFFFF8000u)), -0.5);
    EXPECT_EQ(FixedToReal(0x00018000), 1.5);
    EXPECT_EQ(FixedToReal(static_cast<int32_t>(0x80000000u)), -32768);
    EXPECT_EQ(FormatGlyphPoint(0x00010000, static_cast<int32_t>(0xFFFF0000u)), "1 -1");
    // The smallest step, 1/65536 = 0.0000152587..., comes out rounded to eight decimals.
    EXPECT_EQ(FormatGlyphPoint(1, 0), "0.00001526 0");
    const uint8_t bytes[] = {0xFE, 0x01};
    EXPECT_EQ(ReadBigEndian16(bytes), 0xFE01);
    // Checks the rule on bare values, so it also runs where DejaVu Sans is not installed. 0xFFFF
    // contains the accepted bit 0x0008 and is still refused, because the refusing bits outweigh
    // it.
    const struct {
        uint16_t fsType;
        bool permitted;
    } rights[] = {{0x0000, true},  {0x0004, false}, {0x000C, true},  {0x0008, true},
                  {0x0102, false}, {0x0002, false}, {0x0200, false}, {0xFFFF, false}};
    for (const auto& r : rights) EXPECT_EQ(EmbeddingPermitted(r.fsType), r.permitted) << r.fsType;
}

}  // namespace
