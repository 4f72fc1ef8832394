// The XML reader: trees, every refusal with its text, the limits, the
// namespaces and the lookups of the workbook readers.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/pnp/xlsx/Xml.h"
#include "app/pnp/xlsx/XmlText.h"
#include "tests/xlsx/XmlDump.h"

namespace {

using namespace pnp_xlsx;
using mivra::test::EscapedText;
using mivra::test::ParseToDump;
using mivra::test::Utf16Bytes;

// Each vocabulary has two URIs, Transitional and Strict. The lookup test mixes all four in one
// document to show which are taken as equal and which one wins.
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kMainStrict[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kRelStrict[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The full size is reserved first, so that the very long documents of the limit tests are appended
// without regrowing the string.
std::string Repeat(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// An element <a> with count attributes, namespace declarations among them.
std::string ElementWithAttributes(size_t count) {
    // These two declarations are the first two of count, which is why the loop starts at 2: a
    // count of 127 adds p:n2 to p:n126, 125 attributes. The numbers keep the names distinct, so
    // the duplicate check cannot fire before the limit does. A count below 2 still yields both
    // declarations.
    std::string element = "<a xmlns='d' xmlns:p='u'";
    for (size_t i = 2; i < count; ++i) element += " p:n" + std::to_string(i) + "='v'";
    return element + "/>";
}

// levels elements nested below the root.
std::string Nested(size_t levels) {
    // One more than levels, because the root is written here too: Nested(63) has 64 elements.
    return Repeat("<e>", levels + 1) + Repeat("</e>", levels + 1);
}

// Where a document could be refused for more than one reason, its entry fixes which one is told. A
// DOCTYPE is an invalid name before the root, a DTD refusal inside an element and trailing data
// after the root. Reordering the reader's checks can therefore break entries although the same
// documents are still refused.
TEST(XmlReader, EveryRefusalHasItsText) {
    const struct {
        std::string document;
        const char* message;
    } cases[] = {
        // Declaration and prolog.
        {"<?xml version='1.0'", "Bad XML declaration"},
        {"<?xml version='1.0' encoding='Utf-8'?><a/>", "Unsupported XML encoding"},
        {"<?xml version='1.0' encoding='windows-1252'?><a/>", "Unsupported XML encoding"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", "Unsupported XML encoding"},
        {"<!-- x", "Unterminated XML markup"},
        {"", "Expected XML element"},
        {" \n\t", "Expected XML element"},
        {"<!-- a --> <!-- b -->", "Expected XML element"},
        {"<?xml version='1.0'?>", "Expected XML element"},
        {"x<a/>", "Expected XML element"},
        {"<!DOCTYPE a><a/>", "Invalid XML name"},
        {"<?xml version='1.0'?><?xml-stylesheet href='s'?><a/>", "Invalid XML name"},
        // Epilogue.
        {"<a/><b/>", "Trailing XML data"},
        {"<a/><!DOCTYPE a>", "Trailing XML data"},
        {"<a/>x", "Trailing XML data"},
        {"<a/><?pi", "Unterminated XML markup"},
        // Names.
        {"<\xC3\xA9/>", "Invalid XML name"},
        {"<1a/>", "Invalid XML name"},
        {"<-a/>", "Invalid XML name"},
        {"<.a/>", "Invalid XML name"},
        {"< a/>", "Invalid XML name"},
        {"<a \xC3\xA9='1'/>", "Invalid XML name"},
        {"<a></ a>", "Invalid XML name"},
        {"<a:b:c/>", "Invalid XML qualified name"},
        {"<a:/>", "Invalid XML qualified name"},
        {"<a x:='1'/>", "Invalid XML qualified name"},
        {"<p:a/>", "Undeclared XML namespace"},
        {"<a p:b='1'/>", "Undeclared XML namespace"},
        {"<a xmlns:p='u'/><!-- --><b/>", "Trailing XML data"},
        {"<a><b xmlns:p='u'/><p:c/></a>", "Undeclared XML namespace"},
        // Attributes.
        {"<a", "Missing XML attribute separator"},
        {"<a b='1'", "Missing XML attribute separator"},
        {"<a b=\"1\"c=\"2\"/>", "Missing XML attribute separator"},
        {"<a ", "Invalid XML name"},
        {"<a b/>", "Expected XML attribute equals"},
        {"<a b>", "Expected XML attribute equals"},
        {"<a b=1/>", "Unquoted XML attribute"},
        {"<a b=", "Unquoted XML attribute"},
        {"<a b=\"x<y\"/>", "Invalid XML attribute"},
        {"<a b='x/>", "Invalid XML attribute"},
        {"<a b='x\"/>", "Invalid XML attribute"},
        {"<a b=\"1\" b=\"2\"/>", "Duplicate XML attribute"},
        {"<a xmlns:p='u' xmlns:p='v'/>", "Duplicate XML attribute"},
        {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", "Duplicate namespaced attribute"},
        {"<a xmlns:p='' b='1' p:b='2'/>", "Duplicate namespaced attribute"},
        {"<a :b='1' b='2'/>", "Duplicate namespaced attribute"},
        {"<a b='&nbsp;'/>", "Unsupported XML entity (DTD disabled)"},
        {"<a b='&#0;'/>", "Invalid XML character"},
        // Content.
        {"<a>", "Unclosed XML element"},
        {"<a><b/>", "Unclosed XML element"},
        {"<a>x", "Truncated XML text"},
        {"<a><![CDATA[x", "Unclosed CDATA"},
        {"<a><![CDATA[x]]", "Unclosed CDATA"},
        {"<a><!-- x", "Unterminated XML markup"},
        {"<a><? x", "Unterminated XML markup"},
        {"<a><!DOCTYPE b></a>", "DTD/entity declarations are not supported"},
        {"<a><!ENTITY b 'c'></a>", "DTD/entity declarations are not supported"},
        {"<a><![CDAT[x]]></a>", "DTD/entity declarations are not supported"},
        {"<a>&lol;</a>", "Unsupported XML entity (DTD disabled)"},
        {"<a>&#x0;</a>", "Invalid XML character"},
        {"<a>a & b</a>", "Invalid XML entity"},
        // Close tags.
        {"<a></b>", "Mismatched XML close tag"},
        {"<a></a:a>", "Mismatched XML close tag"},
        {"<p:a xmlns:p='u'></a>", "Mismatched XML close tag"},
        {"<a xmlns='u'></p:a>", "Mismatched XML close tag"},
        {"<a></a x>", "Invalid XML close tag"},
        {"<a></a", "Invalid XML close tag"},
        {"<a></", "Invalid XML name"},
        // Bytes are decoded whole before anything is parsed.
        {"<a></b>\xC0\x80", "Invalid UTF-8 lead byte"},
    };
    for (const auto& c : cases) {
        // The whole string is compared, so a changed word in a message fails. A document that
        // parses fails as well, because its dump starts with "{" and not with the error prefix.
        EXPECT_EQ(ParseToDump(c.document), std::string("error: ") + c.message) << c.document;
    }
}

// The dump prints an element's own text above its children, wherever the segments stood. In the
// first text case x, z, w and v belong to a and print as "#xzwv", while y appears under b; the
// comment and the processing instruction split the text but add nothing. Whitespace between
// elements is kept as text. In an attribute value a written line end or tab becomes one space, so
// "1\r\n2\r3\t4" reads "1 2 3 4", but a referenced one such as &#10; stays what it is.
TEST(XmlReader, TreesHoldNamesAttributesAndOwnText) {
    const struct {
        std::string document;
        const char* tree;
    } cases[] = {
        // Declarations, prolog and epilogue.
        {"  <?xml version='1.0' encoding='UTF-8'?>\n<!-- c --><a/><!-- d --><?pi x?>\n", "{}a\n"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "{}a\n"},
        {"<?xml version='1.0'?><a/>", "{}a\n"},
        {"<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>", "{}a\n"},
        // Text: own segments joined, children's text their own.
        {"<a>x<b>y</b>z<!-- c -->w<?p i?>v</a>", "{}a\n  #xzwv\n  {}b\n    #y\n"},
        {"<a>\n  <b/>\n</a>", "{}a\n  #\\u{A}  \\u{A}\n  {}b\n"},
        {"<a>x<![CDATA[<b>&amp;]]>y</a>", "{}a\n  #x<b>&amp;y\n"},
        {"<a>&amp;x<b>1<c>3</c>2&lt;</b>y<![CDATA[z]]></a>", "{}a\n  #&xyz\n  {}b\n    #12<\n    {}c\n      #3\n"},
        {"<a>x&lt;b>y</a>", "{}a\n  #x<b>y\n"},
        {"<a><![CDATA[]]></a>", "{}a\n"},
        {"<a>]]> > &amp;&#65;</a>", "{}a\n  #]]> > &A\n"},
        // Line ends in text and in attribute values.
        {"<a b='1\r\n2\r3\t4'>x\r\ny\rz</a>", "{}a\n  @{}b=1 2 3 4\n  #x\\u{A}y\\u{A}z\n"},
        {"<a b='&#10;&#13;&#9;'/>", "{}a\n  @{}b=\\u{A}\\u{D}\\u{9}\n"},
        {"<a b=\"it's\" c='say \"x\"'/>", "{}a\n  @{}b=it's\n  @{}c=say \"x\"\n"},
        {"<a b = '>' />", "{}a\n  @{}b=>\n"},
        // Names.
        {"<_a.b-c:d1 xmlns:_a.b-c='u'/>", "{u}d1\n"},
        {"<:a/>", "{}a\n"},
        {"<a></a  >", "{}a\n"},
        {"<a></a\n>", "{}a\n"},
    };
    // DumpElement writes no "#" line for empty text, so an element with an empty CDATA section has
    // the same dump as one with no content.
    for (const auto& c : cases) EXPECT_EQ(ParseToDump(c.document), c.tree) << c.document;
}

// Pins the index numbering that children refer to. A dump shows the nesting but not the indexes: r
// is 0, a 1, b 2, c 3 and d 4, so the root's children are 1 and 4, and the gap between them is the
// subtree of a.
TEST(XmlReader, NodesAreListedInDocumentOrder) {
    const Xml xml("<r><a><b/><c/></a><d>t</d></r>");
    ASSERT_EQ(xml.nodes.size(), 5u);
    const char16_t* names[] = {u"r", u"a", u"b", u"c", u"d"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(xml.nodes[i].localName, names[i]);
    // Copied through iterators, so the comparisons below do not depend on which container children
    // is.
    const auto children = [&](size_t i) {
        return std::vector<uint32_t>(xml.nodes[i].children.begin(), xml.nodes[i].children.end());
    };
    EXPECT_EQ(children(0), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(children(1), (std::vector<uint32_t>{2, 3}));
    EXPECT_TRUE(xml.nodes[2].children.empty());
    EXPECT_EQ(xml.nodes[4].text, u"t");
    // Without a prefix the qualified name equals the local one; the next test shows it with the
    // prefix kept, as "p:a".
    EXPECT_EQ(xml.nodes[1].qualifiedName, u"a");
}

TEST(XmlReader, TreeOutlivesTheBytesItWasReadFrom) {
    // Names, URIs, values and texts, plain and decoded, belong to the tree.
    auto bytes = std::make_unique<std::string>("<p:a xmlns:p='u&amp;' b='x&#9;y' c='plain'>t<b/>u&lt;</p:a>");
    // The string is held by pointer so that it can be destroyed while the tree lives on.
    const Xml xml(*bytes);
    // Overwritten before it is freed, because freed memory may still hold the old characters and
    // hide a tree that points into it. The size stays the same, so the new characters land in the
    // same buffer.
    bytes->assign(bytes->size(), '#');
    bytes.reset();
    // Covers values that had to be decoded (the URI and b) and one taken as written (c). The text
    // "tu<" joins the segments on both sides of the child b.
    EXPECT_EQ(mivra::test::DumpTree(xml), "{u&}a\n  @{}b=x\\u{9}y\n  @{}c=plain\n  #tu<\n  {}b\n");
    EXPECT_EQ(xml.nodes[0].qualifiedName, u"p:a");
}

// Expected attributes stand in byte order of their dumped lines, not in document order. That puts
// "@{u}b=2" before "@{}b=1", since "u" sorts before "}". In the case that rebinds p, the inner URI
// v holds for p:a and its child p:b, and after the close tag p:c resolves to u again.
TEST(XmlReader, NamespacesResolveWithinTheirScope) {
    const struct {
        std::string document;
        const char* tree;
    } cases[] = {
        // A default namespace covers elements, never unprefixed attributes.
        {"<a xmlns='d' b='1'><c/></a>", "{d}a\n  @{}b=1\n  {d}c\n"},
        // Declarations reach the declaring element's own name and
        // attributes, and its descendants only.
        {"<p:a xmlns:p='u' p:b='1'><p:c/></p:a>", "{u}a\n  @{u}b=1\n  {u}c\n"},
        {"<r><a xmlns='d'/><b/></r>", "{}r\n  {d}a\n  {}b\n"},
        {"<r xmlns:p='u'><p:a xmlns:p='v'><p:b/></p:a><p:c/></r>", "{}r\n  {v}a\n    {v}b\n  {u}c\n"},
        // An empty default namespace cancels the inherited one.
        {"<a xmlns='d'><b xmlns=''><c/></b></a>", "{d}a\n  {}b\n    {}c\n"},
        // The xml prefix is bound from the start and not protected.
        {"<a xml:space='preserve'/>", "{}a\n  @{http://www.w3.org/XML/1998/namespace}space=preserve\n"},
        {"<a xmlns:xml='o' xml:lang='en'/>", "{}a\n  @{o}lang=en\n"},
        // An empty binding puts names through it into no namespace.
        {"<p:a xmlns:p=''/>", "{}a\n"},
        // "xmlns:" binds the default namespace too.
        {"<a xmlns:='d'/>", "{d}a\n"},
        // Two prefixes on one URI collide only with the same local name.
        {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:y='2'/>", "{}a\n  @{u}x=1\n  @{u}y=2\n"},
        // The same local name in different namespaces stays apart.
        {"<a xmlns:p='u' b='1' p:b='2'/>", "{}a\n  @{u}b=2\n  @{}b=1\n"},
        // A URI is compared as written.
        {"<a xmlns='u&amp;v&#x20;'/>", "{u&v }a\n"},
        {"<a xmlnsx='1'/>", "{}a\n  @{}xmlnsx=1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseToDump(c.document), c.tree) << c.document;
}

// Each limit is tried at its last allowed value and one past it. The element with 127 attributes
// lists only 125, because the two namespace declarations count towards the limit but are not kept
// among the attributes.
TEST(XmlReader, LimitsHoldAtTheirEdges) {
    // 127 attributes, namespace declarations counted.
    EXPECT_EQ(Xml(ElementWithAttributes(127)).nodes[0].attributes.size(), 125u);
    EXPECT_EQ(ParseToDump(ElementWithAttributes(128)), "error: Too many XML attributes");
    // The root and 63 levels below it; not 64.
    const Xml deep(Nested(63));
    // Indexes 0 to 63 form a single chain, so the last node is the innermost element and has no
    // children.
    ASSERT_EQ(deep.nodes.size(), 64u);
    EXPECT_TRUE(deep.nodes[63].children.empty());
    EXPECT_EQ(ParseToDump(Nested(64)), "error: XML depth/node limit exceeded");
    // 100,000 nested elements are refused at depth 64, well before their end.
    EXPECT_EQ(ParseToDump(Repeat("<e>", 100000)), "error: XML depth/node limit exceeded");
    // The same depth with its close tags in place. The line above leaves them out, so equal
    // messages show that the depth is what is refused and not the missing tags.
    EXPECT_EQ(ParseToDump(Nested(100000)), "error: XML depth/node limit exceeded");
}

// The total is one sum over the document: one half of it comes as character data and the other as
// CDATA, in different elements.
TEST(XmlLimits, ElementTextIsLimitedPerDocument) {
    // 33,554,432 units in all, counted over every element, the segment
    // that would pass the limit refused whole.
    const size_t limit = Xml::kMaxTextUnits;
    // Relies on the limit being even. With an odd one the two halves would fall a unit short, and
    // both checks below would fail.
    const std::string half(limit / 2, 'x');
    const Xml full("<r><a>" + half + "</a><b><![CDATA[" + half + "]]></b></r>");
    EXPECT_EQ(full.nodes[1].text.size() + full.nodes[2].text.size(), limit);
    // The single y, in the text of a third element, is unit 33,554,433.
    EXPECT_EQ(ParseToDump("<r><a>" + half + "</a><b><![CDATA[" + half + "]]></b>y</r>"),
              "error: XML text limit exceeded");
}

TEST(XmlLimits, ElementsAreLimitedPerDocument) {
    // The root is a node too, hence one child fewer than the limit.
    const std::string many = "<r>" + Repeat("<b/>", Xml::kMaxNodes - 1) + "</r>";
    EXPECT_EQ(Xml(many).nodes.size(), Xml::kMaxNodes);
    // One element past the limit. The message is shared with the depth limit, but here the nesting
    // is only two levels, so the count must be the cause.
    EXPECT_EQ(ParseToDump("<r>" + Repeat("<b/>", Xml::kMaxNodes) + "</r>"), "error: XML depth/node limit exceeded");
}

// Covers three places an entity attack can stand: a DTD before the root, a reference with no DTD,
// and a DTD inside the root. Each has its own message.
TEST(XmlReader, DocumentTypeDeclarationsAreRefusedBounded) {
    // The classic entity expansion: refused where the DTD stands.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    laughs += " <!ENTITY lol1 \"" + Repeat("&lol;", 10) + "\">\n";
    // Every step multiplies by ten: lol1 stands for 10 copies of "lol", lol2 for 100, and lol9 for
    // 1,000,000,000. Expanding them would take gigabytes, so the refusal has to come before any
    // reference is followed.
    for (int i = 2; i <= 9; ++i) {
        laughs +=
            " <!ENTITY lol" + std::to_string(i) + " \"" + Repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
    }
    laughs += "]>\n<lolz>&lol9;</lolz>";
    // The same message as for the short DOCTYPE in the refusal table: what the DTD holds makes no
    // difference.
    EXPECT_EQ(ParseToDump(laughs), "error: Invalid XML name");
    // The same references without their DTD, and a DTD inside the root.
    EXPECT_EQ(ParseToDump("<lolz>&lol9;</lolz>"), "error: Unsupported XML entity (DTD disabled)");
    // The entity is declared and then used, yet the message is the one for the declaration, so
    // parsing stopped before the reference was reached.
    EXPECT_EQ(ParseToDump("<lolz><!DOCTYPE lolz [<!ENTITY lol \"lol\">]>&lol;</lolz>"),
              "error: DTD/entity declarations are not supported");
}

// The lookups go by namespace URI and local name, never by prefix: the document binds x, r and s
// itself, and two of its rows have no prefix at all.
TEST(XmlReader, LookupsOfTheWorkbookReaders) {
    const std::string document =
        std::string("<x:sheet xmlns:x='") + kMain + "' xmlns:r='" + kRel + "' xmlns:s='" + kRelStrict +
        "' name='S' r:id='rT'>" + "<x:row s:id='rS' r:id='rT2'/>" + "<row xmlns='" + kMainStrict +
        "' s:id='rS2' x:name='n'/>" + "<Row xmlns='" + kMain + "' name=''/>" +
        "<row xmlns='HTTP://schemas.openxmlformats.org/spreadsheetml/2006/main'/>" + "</x:sheet>";
    const Xml xml(document);
    ASSERT_EQ(xml.nodes.size(), 5u);
    const Node& sheet = xml.nodes[0];
    EXPECT_TRUE(IsSpreadsheetElement(sheet, u"sheet"));
    EXPECT_FALSE(IsSpreadsheetElement(sheet, u"Sheet"));
    // The name asked for is the local one; a prefixed name does not match even when the document
    // spells it that way.
    EXPECT_FALSE(IsSpreadsheetElement(sheet, u"x:sheet"));
    EXPECT_EQ(GetAttribute(sheet, u"name"), u"S");
    // The sheet has r:id, but GetAttribute finds only attributes in no namespace, and a missing
    // one gives an empty string instead of an exception.
    EXPECT_EQ(GetAttribute(sheet, u"id"), u"");
    EXPECT_EQ(GetRelationshipId(sheet), u"rT");
    // Transitional before Strict; Strict alone; neither.
    EXPECT_TRUE(IsSpreadsheetElement(xml.nodes[1], u"row"));
    // s:id is written first in this element and r:id is still returned, so the choice follows the
    // namespace and not the order in the document.
    EXPECT_EQ(GetRelationshipId(xml.nodes[1]), u"rT2");
    EXPECT_TRUE(IsSpreadsheetElement(xml.nodes[2], u"row"));
    EXPECT_EQ(GetRelationshipId(xml.nodes[2]), u"rS2");
    // x:name is in the spreadsheet namespace, and that too keeps it from being found as a plain
    // "name".
    EXPECT_EQ(GetAttribute(xml.nodes[2], u"name"), u"");
    EXPECT_FALSE(IsSpreadsheetElement(xml.nodes[3], u"row"));
    EXPECT_TRUE(IsSpreadsheetElement(xml.nodes[3], u"Row"));
    // No id in either namespace gives an empty result, not an exception.
    EXPECT_EQ(GetRelationshipId(xml.nodes[3]), u"");
    // The URI differs from the Transitional one only in its upper-case "HTTP". URIs are compared
    // character by character, so it names another namespace.
    EXPECT_FALSE(IsSpreadsheetElement(xml.nodes[4], u"row"));
}

// The UTF-16 forms still declare UTF-8 and are accepted, because the byte-order mark decides the
// decoding and the declared name is not held against it.
TEST(XmlReader, OneDocumentInFourEncodingsGivesOneTree) {
    const std::string utf8 =
        "<?xml version='1.0' encoding='UTF-8'?>\r\n<a b='\xC2\xB5\xCE\xA9'>\xE4\xB8\xAD\r\n"
        "<c>\xF0\x9F\x98\x80</c></a>";
    const std::u16string utf16 =
        u"<?xml version='1.0' encoding='UTF-8'?>\r\n<a b='\u00B5\u03A9'>\u4E2D\r\n"
        u"<c>\U0001F600</c></a>";
    // The line end after the CJK character comes out as one line feed, while the one after the
    // declaration lies outside the root and leaves no trace. The last character takes two UTF-16
    // units but prints as one code, since EscapedText joins surrogate pairs.
    const std::string expected = "{}a\n  @{}b=\\u{B5}\\u{3A9}\n  #\\u{4E2D}\\u{A}\n  {}c\n    #\\u{1F600}\n";
    EXPECT_EQ(ParseToDump(utf8), expected);
    // A UTF-8 byte-order mark is dropped; if it stayed in the text, it would stand before the
    // declaration as a character of its own.
    EXPECT_EQ(ParseToDump("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(ParseToDump(Utf16Bytes(utf16, false)), expected);
    EXPECT_EQ(ParseToDump(Utf16Bytes(utf16, true)), expected);
}

}  // namespace
