// The package layer of the spreadsheet reader: member checks, canonical
// names, part budgets, relationships, and the hostile archives of
// tests/data/xlsx/hostile.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/pnp/xlsx/XlsxPackage.h"
#include "app/pnp/xlsx/XlsxWorkbook.h"
#include "tests/xlsx/XlsxTestFiles.h"

using namespace mivra::test;
using namespace pnp_xlsx;

namespace {

// Writes the members to one archive, opens it and gives the text of the error that opening throws,
// or "" when the package is accepted. "(not written)" matches no message of the reader, so a
// refusal by minizip's writer cannot pass for one. Each call replaces package.zip.
std::string OpenMessage(const TestEnvironment& environment, const std::vector<ZipMember>& members) {
    const std::filesystem::path path = environment.root() / "package.zip";
    if (!WriteZip(path, members)) return "(not written)";
    // The package lives only inside the lambda, so it is destroyed before the next call writes the
    // same path again.
    return ThrownMessage([&] { Package package(path.string().c_str()); });
}

// Numbered names (m0, m1, ...) keep the members distinct, and stored empty contents keep them
// small, so a test that uses them meets the member count limit and not the duplicate check.
std::vector<ZipMember> Members(size_t count) {
    std::vector<ZipMember> members;
    for (size_t i = 0; i < count; ++i) members.push_back({"m" + std::to_string(i), "", 0});
    return members;
}

}  // namespace

// Each limit is tried at the last accepted value and at the first refused one: 10000 and 10001
// members, names of 1023 and 1024 characters.
TEST(XlsxPackage, MemberCountAndNameLengthAreBoundedAtTheirLimits) {
    TestEnvironment environment;
    EXPECT_EQ(OpenMessage(environment, Members(10000)), "");
    EXPECT_EQ(OpenMessage(environment, Members(10001)), "Invalid ZIP directory or entry limit exceeded");
    // minizip itself refuses to open an archive without members.
    EXPECT_EQ(OpenMessage(environment, {}), "Cannot open XLSX ZIP (or unsupported/encrypted workbook)");
    EXPECT_EQ(OpenMessage(environment, {{std::string(1023, 'n'), "x"}}), "");
    EXPECT_EQ(OpenMessage(environment, {{std::string(1024, 'n'), "x"}}), "Invalid ZIP filename");
    // No file of this name is written, and the message is the same as for an archive without
    // members: a caller cannot tell the two apart by the text.
    EXPECT_EQ(ThrownMessage([&] { Package package((environment.root() / "absent.xlsx").string().c_str()); }),
              "Cannot open XLSX ZIP (or unsupported/encrypted workbook)");
}

// A member name has to be written in its canonical form already; the reader refuses other
// spellings instead of rewriting them. Only the trailing slash of a directory is dropped, which
// makes "xl" and "xl/" the same member in either order.
TEST(XlsxPackage, MemberNamesMustBeCanonicalAsciiPartNames) {
    TestEnvironment environment;
    // An empty message means that the archive opens. "../x" and "a/../b.xml" differ in their
    // messages because the first climbs above the root, while the second stays inside it (it would
    // be b.xml) but is not canonical.
    const struct {
        std::vector<std::string> names;
        const char* message;
    } cases[] = {
        {{"xl/workbook.xml", "[Content_Types].xml", "a b.xml"}, ""},
        {{"xl/"}, ""},
        {{"xl", "xl/"}, "Duplicate ZIP member"},
        {{"xl/", "xl"}, "Duplicate ZIP member"},
        {{"xl/a.xml", "docs/\xC3\xBC.txt"}, "Non-ASCII package name or number"},
        {{"a%20b.xml"}, "External/escaped/invalid relationship target"},
        {{"a?b.xml"}, "External/escaped/invalid relationship target"},
        {{"a#b.xml"}, "External/escaped/invalid relationship target"},
        {{"xl//a.xml"}, "Empty package path segment"},
        {{"xl/./a.xml"}, "Non-canonical ZIP member path"},
        {{"a/../b.xml"}, "Non-canonical ZIP member path"},
        {{"xl//"}, "Non-canonical ZIP member path"},
        {{"../x"}, "Relationship escapes package root"},
        {{"/xl/a.xml"}, "Unsafe ZIP member path"},
        {{"xl\\a.xml"}, "Unsafe ZIP member path"},
        {{"c:a"}, "Unsafe ZIP member path"},
    };
    // One bad name refuses the whole archive: "xl/a.xml" is valid, yet the archive fails for the
    // second name beside it.
    for (const auto& c : cases) {
        std::vector<ZipMember> members;
        for (const std::string& name : c.names) members.push_back({name, "x"});
        EXPECT_EQ(OpenMessage(environment, members), c.message) << c.names.back();
    }
    ASSERT_TRUE(WriteZip(environment.root() / "dir.zip", {{"xl/", ""}, {"xl/a.xml", "a"}}));
    Package package((environment.root() / "dir.zip").string().c_str());
    // The directory stays as an entry of its own, under "xl" without its slash, beside the file
    // "xl/a.xml".
    ASSERT_EQ(package.entries.size(), 2u);
    EXPECT_EQ(package.entries.begin()->first, "xl");
}

// Two limits apply to a read: the size of the single part, and the sum of all reads from one
// Package, counted in bytesRead. Both give the same message, with the name of the part at its end.
TEST(XlsxPackage, PartsAreReadWithinThePartLimitAndThePackageBudget) {
    TestEnvironment environment;
    // Exactly the part limit, and stored below rather than deflated, so the archive holds these
    // bytes as they stand.
    const std::string full(kMaxPartBytes, 'z');
    const std::filesystem::path path = environment.root() / "budget.zip";
    // "over" declares one byte more than a part may hold over data that
    // does not inflate: the refusal comes before any inflating.
    ASSERT_TRUE(WriteZip(path, {{"full", full, 0},
                                {"over", "not deflate data", Z_DEFLATED, kMaxPartBytes + 1},
                                {"deflated", "deflated bytes"},
                                {"empty", ""},
                                {"one", "1"}}));
    // Opening succeeds although "over" declares too large a size: that size is judged when the
    // part is read, not when the directory is.
    Package package(path.string().c_str());
    EXPECT_EQ(ThrownMessage([&] { ReadPart(package, "over"); }), "XLSX decompression limit exceeded: over");
    // A refused read costs nothing of the budget.
    EXPECT_EQ(package.bytesRead, 0u);
    // This is the one successful read of a deflated part with content. Its 14 bytes count too, so
    // the counter goes back to 0 afterwards; otherwise the four full reads would not end exactly
    // at the budget.
    EXPECT_EQ(ReadPart(package, "deflated"), "deflated bytes");
    package.bytesRead = 0;
    // Four reads of a part of exactly the part limit spend the budget.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(ReadPart(package, "full"), full) << i;
    // The budget is four times the part limit and may be used up completely; only a read beyond it
    // fails.
    EXPECT_EQ(package.bytesRead, kMaxPackageReadBytes);
    // An empty part needs no budget and can still be read when none is left, while the single byte
    // of "one" is already too much.
    EXPECT_EQ(ReadPart(package, "empty"), "");
    EXPECT_EQ(ThrownMessage([&] { ReadPart(package, "one"); }), "XLSX decompression limit exceeded: one");
    // A name that is not in the package is reported as missing even with the budget spent, so a
    // caller still sees the actual reason.
    EXPECT_EQ(ThrownMessage([&] { ReadPart(package, "p5"); }), "Missing XLSX part: p5");
}

// A relative target starts in the folder of its source part. For "xl/drawings/d.xml" and
// "../media/a.png" the folder is xl/drawings, ".." leads to xl, and the result is xl/media/a.png.
// A leading slash starts at the root, and so does the empty source, which stands for the package
// itself.
TEST(XlsxPackage, TargetsResolveAgainstTheirSourcePart) {
    const struct {
        const char* source;
        const char16_t* target;
        const char* resolved;  // or the message
    } cases[] = {
        {"xl/workbook.xml", u"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", u"/xl/styles.xml", "xl/styles.xml"},
        {"xl/drawings/d.xml", u"../media/a.png", "xl/media/a.png"},
        {"", u"xl/workbook.xml", "xl/workbook.xml"},
        {"xl/workbook.xml", u"./sheet.xml", "xl/sheet.xml"},
        {"", u"a/", "a"},
        {"book.xml", u"x.xml", "x.xml"},
        {"xl/workbook.xml", u"../../x.xml", "Relationship escapes package root"},
        {"xl/workbook.xml", u"/", "Empty package path"},
        {"", u".", "Empty package path"},
        {"xl/workbook.xml", u"//x.xml", "Empty package path segment"},
        {"xl/workbook.xml", u"", "External/escaped/invalid relationship target"},
        {"xl/workbook.xml", u"http://x/y", "External/escaped/invalid relationship target"},
        {"xl/workbook.xml", u"a\u00fc.xml", "Non-ASCII package name or number"},
    };
    for (const auto& c : cases) {
        std::string result;
        const std::string message = ThrownMessage([&] { result = ResolveTarget(c.source, c.target); });
        // An empty message means that nothing was thrown, so the resolved path is compared;
        // otherwise the message is. One column of the table can therefore hold both.
        EXPECT_EQ(message.empty() ? result : message, c.resolved) << c.source;
    }
    // "_rels/" goes in front of the last segment and ".rels" behind it. For the empty source
    // nothing stands between them, which gives the package's own "_rels/.rels".
    EXPECT_EQ(RelationshipsPartName("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(RelationshipsPartName("book.xml"), "_rels/book.xml.rels");
    EXPECT_EQ(RelationshipsPartName(""), "_rels/.rels");
    EXPECT_TRUE(IsRelationshipType(std::string(kRelationshipTypes) + "/worksheet", "worksheet"));
    // The same type also exists under the namespace of the strict form of Office Open XML, and
    // both must be recognised. The short name has to match to its end: "worksheets" is not
    // "worksheet".
    EXPECT_TRUE(IsRelationshipType("http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet", "worksheet"));
    EXPECT_FALSE(IsRelationshipType(std::string(kRelationshipTypes) + "/worksheets", "worksheet"));
    // The string is built by count because a literal would end at its NUL. NUL is refused along
    // with the characters outside ASCII.
    EXPECT_EQ(ThrownMessage([] { ToAsciiName(std::u16string(1, u'\0')); }), "Non-ASCII package name or number");
}

TEST(XlsxPackage, RelationshipsAreCheckedAndResolved) {
    TestEnvironment environment;
    // Wraps the elements into the relationships part of xl/workbook.xml, reads them back and
    // returns the error text. "?" tells a failed write from every expected message. The second
    // member belongs to another source and must not disturb the reading.
    auto relationships = [&](const std::string& body, Relationships* out = nullptr) {
        const std::string xml =
            std::string("<Relationships xmlns=\"") + kPackageRelationships + "\">" + body + "</Relationships>";
        const std::filesystem::path path = environment.root() / "rels.zip";
        if (!WriteZip(path, {{"xl/_rels/workbook.xml.rels", xml}, {"_rels/x.rels", "<a/>"}})) return std::string("?");
        Package package(path.string().c_str());
        return ThrownMessage([&] {
            // Reading goes into a local first, so the caller's relationships change only when
            // nothing was thrown.
            Relationships read = ReadRelationships(package, "xl/workbook.xml");
            if (out) *out = read;
        });
    };
    Relationships read;
    ASSERT_EQ(relationships("<Relationship Id=\"a\" Type=\"t\" Target=\"s.xml\"/>"
                            "<Relationship Id=\"b\" Type=\"u\" TargetMode=\"External\" Target=\"http://x:80/\"/>"
                            "<Relationship Id=\"A\" Target=\"../z.xml\" TargetMode=\"Internal\"/>",
                            &read),
              "");
    // Three entries show that the IDs "a" and "A" are kept apart: IDs are case-sensitive.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[u"a"].target, "xl/s.xml");
    EXPECT_EQ(read[u"a"].type, "t");
    EXPECT_TRUE(read[u"b"].external);
    // An external target is not resolved. Its URL would be refused as a package path, so the entry
    // is only marked external and its target stays empty.
    EXPECT_EQ(read[u"b"].target, "");
    EXPECT_EQ(read[u"A"].target, "z.xml");
    EXPECT_EQ(read[u"A"].type, "");
    // TargetMode is case-sensitive, a missing Target counts like an empty one, and xmlns="" takes
    // an element out of the package namespace, so its right local name does not help.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"<Relationship Id=\"a\" Target=\"x\" TargetMode=\"external\"/>", "Invalid relationship mode"},
        {"<Relationship Id=\"a\" Target=\"\"/>", "External/escaped/invalid relationship target"},
        {"<Relationship Id=\"a\"/>", "External/escaped/invalid relationship target"},
        {"<Relationship Id=\"a\" Target=\"x\"/><Relationship Id=\"a\" Target=\"y\"/>",
         "Missing/duplicate relationship ID"},
        {"<Relationship Target=\"x\"/>", "Missing/duplicate relationship ID"},
        {"<Other Id=\"a\" Target=\"x\"/>", "Invalid relationship element"},
        {"<Relationship xmlns=\"\" Id=\"a\" Target=\"x\"/>", "Invalid relationship element"},
        {"<Relationship Id=\"a\" Type=\"\u00e9\" Target=\"x\"/>", "Non-ASCII package name or number"},
    };
    for (const auto& c : cases) EXPECT_EQ(relationships(c.body), c.message) << c.body;

    const std::filesystem::path path = environment.root() / "roots.zip";
    // The root has no namespace here. The archive does not hold a.xml itself, and the error still
    // concerns the relationships part: the source part need not exist for its relationships to be
    // read.
    ASSERT_TRUE(WriteZip(path, {{"_rels/a.xml.rels", "<Relationships/>"}, {"b.xml", "x"}}));
    Package package(path.string().c_str());
    EXPECT_EQ(ThrownMessage([&] { ReadRelationships(package, "a.xml"); }),
              "Invalid relationships root: _rels/a.xml.rels");
    EXPECT_EQ(ThrownMessage([&] { ReadRelationships(package, ""); }), "Missing XLSX part: _rels/.rels");
}
