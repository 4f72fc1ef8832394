#!/usr/bin/env python3
"""Writes the XML cases of the spreadsheet reader's differential test and
the trees Python's xml.etree.ElementTree reads from them.

    python3 tests/data/xlsx/xml/make_xml_cases.py

Each case is cases/NAME.xml (the bytes of one part) beside cases/NAME.etree:
the tree ElementTree builds, or "error: ..." when it refuses the bytes.  A
tree is written per element in document order: its depth-indented
"{uri}local", its attributes "@{uri}local=value" in byte order, and "#text"
for its own text (its text and the tails of its children, comments and
processing instructions dropped).  Every character outside printable ASCII,
and the backslash, is written "\\u{HEX}".  Trees of more than 200,000
characters are not written: "accepted (N elements)" stands for them.
"""

import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MAIN_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CONTENT_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types"

DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def utf8(text):
    return text.encode("utf-8")


def utf16(text, order):
    return text.encode("utf-16-le" if order == "le" else "utf-16-be").join(
        [b"\xff\xfe" if order == "le" else b"\xfe\xff", b""])


def nested(levels):
    return "<e>" * (levels + 1) + "</e>" * (levels + 1)


def attributes(count):
    return "<a xmlns='d' xmlns:p='u'" + "".join(" p:n%d='v'" % i for i in range(2, count)) + "/>"


def declared_levels(levels, prefixes):
    """levels nested elements, each declaring prefixes namespaces."""
    out = []
    for level in range(levels):
        out.append("<p0:e" + "".join(" xmlns:p%d='urn:%d:%d'" % (p, level, p) for p in range(prefixes)) + ">")
    out.append("<p1:leaf p2:a='1'/><leaf/>")
    out.append("</p0:e>" * levels)
    return "".join(out)


def laughs(levels):
    out = ['<?xml version="1.0"?>\n<!DOCTYPE lolz [\n <!ENTITY lol "lol">\n']
    previous = "lol"
    for i in range(1, levels + 1):
        out.append(' <!ENTITY lol%d "%s">\n' % (i, ("&%s;" % previous) * 10))
        previous = "lol%d" % i
    out.append("]>\n<lolz>&%s;</lolz>" % previous)
    return "".join(out)


FOUR = '<?xml version="1.0"?>\r\n' + '<a b="\u00b5\u03a9">\u4e2d\r\n<c>\U0001F600</c>\r</a>'

WORKBOOK = (DECL + '<workbook xmlns="%s" xmlns:r="%s"><fileVersion appName="xl"/><sheets>'
            '<sheet name="Placement &amp; Co" sheetId="1" r:id="rId1"/><sheet name="\u00b5 \u03a9" sheetId="2" '
            'r:id="rId2"/></sheets></workbook>' % (MAIN, REL))
SHEET = (DECL + '<worksheet xmlns="%s" xmlns:r="%s" xmlns:mc="http://schemas.openxmlformats.org/'
         'markup-compatibility/2006" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" '
         'mc:Ignorable="x14ac"><dimension ref="A1:C2"/><sheetData>'
         '<row r="1" spans="1:3" x14ac:dyDescent="0.25"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr">'
         '<is><r><rPr><b/></rPr><t xml:space="preserve">Ref </t></r><r><t>X</t></r></is></c>'
         '<c r="C1" t="str"><f>A1&amp;"x"</f><v>R1x</v></c></row>'
         '<row r="2"><c r="A2"><v>1.5E3</v></c><c r="B2" t="b"><v>1</v></c><c r="C2" t="e"><v>#N/A</v></c></row>'
         '</sheetData></worksheet>' % (MAIN, REL))
SHEET_STRICT = SHEET.replace(MAIN, MAIN_STRICT).replace(REL, REL_STRICT)
SHARED = (DECL + '<sst xmlns="%s" count="2" uniqueCount="2"><si><t>R1</t></si><si><t xml:space="preserve">'
          ' 10\u00b5F _x0041_ </t></si></sst>' % MAIN)
RELS = (DECL + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
        'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/worksheet" Target="/xl/a%%20b.xml"/>'
        '</Relationships>' % (PKG_REL, REL, REL))
TYPES = (DECL + '<Types xmlns="%s"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
         'relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
         'officedocument.spreadsheetml.sheet.main+xml"/></Types>' % CONTENT_TYPES)

CASES_TABLE = {
    # Encodings: one document four ways, and what else may stand in front.
    "encoding_utf8": utf8(FOUR),
    "encoding_utf8_bom": b"\xef\xbb\xbf" + utf8(FOUR),
    "encoding_utf16le_bom": utf16(FOUR, "le"),
    "encoding_utf16be_bom": utf16(FOUR, "be"),
    "encoding_utf16le_without_bom": FOUR.encode("utf-16-le"),
    "encoding_declared_utf16_in_utf8": utf8('<?xml version="1.0" encoding="UTF-16"?><a/>'),
    "encoding_declared_mixed_case": utf8('<?xml version="1.0" encoding="Utf-8"?><a/>'),
    "encoding_declared_latin1": b'<?xml version="1.0" encoding="ISO-8859-1"?><a>\xb5</a>',
    "encoding_declaration_without_version": utf8('<?xml encoding="UTF-8"?><a/>'),
    "encoding_space_before_declaration": utf8(' \n<?xml version="1.0"?><a/>'),
    "encoding_bad_utf8_lead": b"<a>\xc0\x80</a>",
    "encoding_overlong_utf8": b"<a>\xe0\x80\x80</a>",
    "encoding_utf8_surrogate": b"<a>\xed\xa0\x80</a>",
    "encoding_above_unicode": b"<a>\xf4\x90\x80\x80</a>",
    "encoding_truncated_utf8": b"<a/>\xe2\x82",
    "encoding_odd_utf16": utf16("<a/>", "le") + b"x",
    "encoding_lone_low_surrogate": b"\xfe\xff\x00<\x00a\x00>\xdc\x00\x00<\x00/\x00a\x00>",
    # Characters.
    "chars_nul": b"<a>\x00</a>",
    "chars_form_feed": b"<a>\x0c</a>",
    "chars_fffe": utf8("<a>\ufffe</a>"),
    "chars_nel_and_line_separator": utf8("<a b='\u0085\u2028'>\u0085\u2028</a>"),
    "chars_astral": utf8("<a b='\U0001F600'>\U00010000\U0010FFFD</a>"),
    # Line ends.
    "lines_crlf_and_cr": b"<a b='1\r\n2\r3\n4\t5'>x\r\ny\rz\n\r</a>",
    # References.
    "refs_text": utf8("<a>x&amp;y&#x41;&#66;&lt;&gt;&quot;&apos;&#x1F600;&#0065;&#x00041;</a>"),
    "refs_attribute": utf8("<a b='&#9;&#10;&#13;&#32;x\t\ny' c=\"&lt;&amp;&gt;\"/>"),
    "refs_undeclared_entity": utf8("<a>&nbsp;</a>"),
    "refs_empty_decimal": utf8("<a>&#;</a>"),
    "refs_empty_hex": utf8("<a>&#x;</a>"),
    "refs_uppercase_x": utf8("<a>&#X41;</a>"),
    "refs_above_unicode": utf8("<a>&#1114112;</a>"),
    "refs_nul": utf8("<a>&#0;</a>"),
    "refs_surrogate": utf8("<a>&#xD800;</a>"),
    "refs_fffe": utf8("<a>&#xFFFE;</a>"),
    "refs_without_semicolon": utf8("<a>a & b</a>"),
    "refs_long_zero_run": utf8("<a>&#" + "0" * 40 + "65;</a>"),
    "refs_in_attribute_bad": utf8("<a b='&bogus;'/>"),
    # CDATA, comments and processing instructions.
    "cdata_markup_kept": utf8("<a>x<![CDATA[<b>&amp;]]>y</a>"),
    "cdata_empty_and_split": utf8("<a><![CDATA[]]><![CDATA[]]]]><![CDATA[>]]></a>"),
    "cdata_unclosed": utf8("<a><![CDATA[x</a>"),
    "cdata_outside_root": utf8("<![CDATA[x]]><a/>"),
    "comments_and_pis_join_text": utf8("<!-- p --><a>x<!-- c -->y<?pi data?>z</a><!-- e --><?pi e?>\n"),
    "comments_double_hyphen": utf8("<a><!-- a -- b --></a>"),
    "comments_unterminated": utf8("<a><!-- x </a>"),
    "pi_before_root": utf8('<?xml version="1.0"?><?xml-stylesheet href="s"?><a/>'),
    "text_close_bracket_sequence": utf8("<a>x ]]> y</a>"),
    "text_greater_than": utf8("<a>x > y</a>"),
    "text_whitespace_between_children": utf8("<a>\n  <b/>\n  <c> t </c>\n</a>"),
    "text_after_root": utf8("<a/>x"),
    "text_before_root": utf8("x<a/>"),
    "text_truncated": utf8("<a>x"),
    # Names and tags.
    "names_ascii_punctuation": utf8("<_a.b-c1 d.e-f_2='1'/>"),
    "names_non_ascii": utf8("<\u00e9/>"),
    "names_leading_digit": utf8("<1a/>"),
    "names_two_colons": utf8("<a:b:c xmlns:a='u'/>"),
    "names_leading_colon": utf8("<:a/>"),
    "tags_close_with_space": utf8("<a></a  >"),
    "tags_close_space_before_name": utf8("<a></ a>"),
    "tags_mismatched": utf8("<a></b>"),
    "tags_prefix_not_matched": utf8("<p:a xmlns:p='u'></a>"),
    "tags_second_root": utf8("<a/><b/>"),
    "tags_unclosed": utf8("<a><b></b>"),
    "tags_empty_document": b"",
    "tags_only_comment": utf8("<!-- x -->"),
    # Attributes.
    "attributes_quotes_inside": utf8("<a b=\"it's\" c='say \"x\"'/>"),
    "attributes_greater_than": utf8("<a b='>'/>"),
    "attributes_less_than": utf8("<a b='x<y'/>"),
    "attributes_unquoted": utf8("<a b=1/>"),
    "attributes_no_separator": utf8("<a b='1'c='2'/>"),
    "attributes_duplicate": utf8("<a b='1' b='2'/>"),
    "attributes_127": utf8(attributes(127)),
    "attributes_128": utf8(attributes(128)),
    # Namespaces.
    "ns_default_not_on_attributes": utf8("<a xmlns='d' b='1'><c/></a>"),
    "ns_prefixed": utf8("<p:a xmlns:p='u' p:b='1'><p:c/></p:a>"),
    "ns_rebound_in_child": utf8("<r xmlns:p='u'><p:a xmlns:p='v'><p:b/></p:a><p:c/></r>"),
    "ns_sibling_scope": utf8("<r><a xmlns='d'/><b/></r>"),
    "ns_default_cancelled": utf8("<a xmlns='d'><b xmlns=''><c/></b></a>"),
    "ns_xml_space": utf8("<a xml:space='preserve'/>"),
    "ns_xml_rebound": utf8("<a xmlns:xml='o' xml:lang='en'/>"),
    "ns_prefix_undeclared_empty": utf8("<p:a xmlns:p=''/>"),
    "ns_undeclared_prefix": utf8("<p:a/>"),
    "ns_undeclared_attribute_prefix": utf8("<a p:b='1'/>"),
    "ns_declaration_out_of_scope": utf8("<a><b xmlns:p='u'/><p:c/></a>"),
    "ns_collision_two_prefixes": utf8("<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>"),
    "ns_two_prefixes_other_locals": utf8("<a xmlns:p='u' xmlns:q='u' p:x='1' q:y='2'/>"),
    "ns_same_local_two_namespaces": utf8("<a xmlns:p='u' b='1' p:b='2'/>"),
    "ns_uri_with_references": utf8("<a xmlns='u&amp;v&#x20;'/>"),
    "ns_127_declarations_on_63_levels": utf8(declared_levels(63, 127)),
    # Depth.
    "depth_63": utf8(nested(63)),
    "depth_64": utf8(nested(64)),
    "depth_100000": utf8(nested(100000)),
    # Document type declarations.
    "dtd_prolog": utf8("<!DOCTYPE a><a/>"),
    "dtd_in_content": utf8("<a><!DOCTYPE b></a>"),
    "dtd_after_root": utf8("<a/><!DOCTYPE a>"),
    "dtd_small_entity_expansion": utf8(laughs(3)),
    "dtd_billion_laughs": utf8(laughs(9)),
    "dtd_entity_without_dtd": utf8("<lolz>&lol9;</lolz>"),
    # Workbook parts as spreadsheet programs write them.
    "part_workbook": utf8(WORKBOOK),
    "part_sheet": utf8(SHEET),
    "part_sheet_strict": utf8(SHEET_STRICT),
    "part_shared_strings": utf8(SHARED),
    "part_relationships": utf8(RELS),
    "part_content_types": utf8(TYPES),
    "part_sheet_utf16": utf16(SHEET.replace('encoding="UTF-8"', 'encoding="UTF-16"'), "le"),
}

LIMIT = 200000


def escaped(text):
    return "".join(ch if 0x20 <= ord(ch) < 0x7F and ch != "\\" else "\\u{%X}" % ord(ch) for ch in text)


def split(name):
    if name.startswith("{"):
        uri, local = name[1:].split("}", 1)
        return uri, local
    return "", name


def dump(root):
    lines = []
    size = 0
    count = 0
    stack = [(root, 0)]
    while stack:
        element, depth = stack.pop()
        count += 1
        stack.extend((child, depth + 1) for child in reversed(list(element)))
        if size > LIMIT:
            continue
        indent = "  " * depth
        uri, local = split(element.tag)
        lines.append("%s{%s}%s" % (indent, escaped(uri), escaped(local)))
        attributes = []
        for key, value in element.attrib.items():
            uri, local = split(key)
            attributes.append("%s  @{%s}%s=%s" % (indent, escaped(uri), escaped(local), escaped(value)))
        lines.extend(sorted(attributes))
        text = (element.text or "") + "".join(child.tail or "" for child in element)
        if text:
            lines.append("%s  #%s" % (indent, escaped(text)))
        size = sum(len(line) + 1 for line in lines)
    if size > LIMIT:
        return "accepted (%d elements)\n" % count
    return "".join(line + "\n" for line in lines)


def reference(data):
    try:
        return dump(ET.fromstring(data))
    except ET.ParseError as error:
        return "error: %s\n" % error
    except (ValueError, RecursionError) as error:
        return "error: %s: %s\n" % (type(error).__name__, error)


def main():
    os.makedirs(CASES, exist_ok=True)
    for name in os.listdir(CASES):
        os.remove(os.path.join(CASES, name))
    for name, data in sorted(CASES_TABLE.items()):
        with open(os.path.join(CASES, name + ".xml"), "wb") as out:
            out.write(data)
        with open(os.path.join(CASES, name + ".etree"), "w", encoding="ascii", newline="\n") as out:
            out.write(reference(data))
    print("%d cases written to %s" % (len(CASES_TABLE), CASES), file=sys.stderr)


if __name__ == "__main__":
    main()
