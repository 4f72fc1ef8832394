#!/usr/bin/python3
"""Writes the workbooks of the spreadsheet reader's tests with openpyxl
(Debian's python3-openpyxl), each with the cells openpyxl reads back from it,
and the hostile archives of hostile/.

Workbooks (beside this script):
- StickHub-all-pos, coldfire-all-pos, ecc83-pp-all-pos: the KiCad CSV
  position files of ../kicad as workbooks, the header and texts as strings,
  PosX, PosY and Rot as numeric cells;
- features: a placement sheet with µ, Ω and CJK comments and row gaps, a
  sheet with a formula, an error value, booleans and numbers, and a chart
  sheet;
- sheets32: 32 worksheets;
- features-shared, features-rich, features-strict: features.xlsx (whose
  texts openpyxl writes as inline strings) rewritten with shared strings,
  with shared strings split into two rich-text runs each (and a phonetic
  run), and with the Strict namespaces.  They must read as the original.
NAME.cells holds what openpyxl reads from NAME.xlsx: "sheets N", then per
worksheet "sheet INDEX NAME", then per non-empty cell
"cell INDEX REF KIND VALUE", KIND being n (a number, as Python's repr), s (a
string), b (a boolean, 1 or 0), f (a formula) or e (an error value); texts
escaped as mvtool xlsx escapes them.

hostile/ holds archives that the package reader must refuse, each built
from a small valid workbook:
- bomb-small-size: a sheet that inflates to 64 MiB declaring 4,096 bytes;
- declared-over-limit: a sheet declaring 33,554,433 bytes over data that
  does not inflate;
- many-over-one-bomb: five worksheets whose directory entries share one
  deflated part of 33,554,432 bytes (valid XML padded with spaces);
- members-10001: a directory that declares 10,001 members;
- encrypted: a sheet with the encryption flag set;
- bzip2: a sheet compressed with bzip2 (method 12);
- crc: a sheet whose CRC-32 has one byte flipped;
- dotdot: a member named "../x";
- nul-name: a member name holding a NUL byte.

Run: /usr/bin/python3 make_workbooks.py
"""
import csv
import io
import os
import re
import struct
import zipfile
import zlib
from xml.sax.saxutils import escape

import openpyxl
from openpyxl.chart import BarChart, Reference

HERE = os.path.dirname(os.path.abspath(__file__))
KICAD = os.path.join(HERE, "..", "kicad")
POSITION_FILES = [
    os.path.join(KICAD, "positions", "StickHub-all-pos.csv"),
    os.path.join(KICAD, "positions", "coldfire-all-pos.csv"),
    os.path.join(KICAD, "ecc83-pp-all-pos.csv"),
]
MAIN_TRANSITIONAL = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MAIN_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main"
RELATIONSHIPS_TRANSITIONAL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RELATIONSHIPS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships"
SHEET1 = "xl/worksheets/sheet1.xml"


def escaped(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\t":
            out.append("\\t")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def write_cells(path):
    book = openpyxl.load_workbook(path)
    lines = ["sheets %d" % len(book.worksheets)]
    for index, sheet in enumerate(book.worksheets):
        lines.append("sheet %d %s" % (index, escaped(sheet.title)))
    for index, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                value = cell.value
                if value is None or value == "":
                    continue
                if cell.data_type == "f":
                    kind, text = "f", str(value)
                elif cell.data_type == "e":
                    kind, text = "e", str(value)
                elif isinstance(value, bool):
                    kind, text = "b", "1" if value else "0"
                elif isinstance(value, (int, float)):
                    kind, text = "n", repr(value)
                else:
                    kind, text = "s", str(value)
                lines.append("cell %d %s %s %s" % (index, cell.coordinate, kind, escaped(text)))
    with open(os.path.splitext(path)[0] + ".cells", "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def position_workbook(csv_path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Positions"
    with open(csv_path, newline="", encoding="utf-8") as source:
        rows = list(csv.reader(source))
    sheet.append(rows[0])
    numeric = {rows[0].index(name) for name in ("PosX", "PosY", "Rot")}
    for row in rows[1:]:
        sheet.append([float(v) if i in numeric else v for i, v in enumerate(row)])
    name = os.path.basename(csv_path).replace(".csv", ".xlsx")
    path = os.path.join(HERE, name)
    book.save(path)
    return path


def features_workbook():
    book = openpyxl.Workbook()
    parts = book.active
    parts.title = "Parts µΩ"
    parts.append(["Designator", "Mid X", "Mid Y", "Layer", "Rotation", "Comment"])
    parts.append(["R1", 12.5, -3.25, "T", 90, "4.7kΩ 1%"])
    parts.append(["C1", 0.001, 1500.0, "B", -45.5, "100µF"])
    # Row gaps: rows 5 and 9, nothing in between.
    parts.cell(row=5, column=1, value="U1")
    parts.cell(row=5, column=2, value=7)
    parts.cell(row=5, column=3, value=8)
    parts.cell(row=5, column=4, value="T")
    parts.cell(row=5, column=5, value=180)
    parts.cell(row=5, column=6, value="放大器 オペアンプ 증폭기")
    parts.cell(row=9, column=1, value="J1")
    parts.cell(row=9, column=2, value=1e-7)
    parts.cell(row=9, column=3, value=123456.5)
    parts.cell(row=9, column=5, value=0)
    parts.cell(row=9, column=6, value="tab\there \\ back")
    calc = book.create_sheet("Calc")
    calc["A1"] = 2
    calc["A2"] = 3.5
    calc["A3"] = "=SUM(A1:A2)"
    calc["B1"] = True
    calc["B2"] = False
    calc["C1"] = "#N/A"
    calc["C3"] = "plain"
    calc["AB7"] = -0.0625
    chart = BarChart()
    chart.add_data(Reference(calc, min_col=1, min_row=1, max_row=2))
    chartsheet = book.create_chartsheet("Chart")
    chartsheet.add_chart(chart)
    path = os.path.join(HERE, "features.xlsx")
    book.save(path)
    return path


def sheets32_workbook():
    book = openpyxl.Workbook()
    book.active.title = "S1"
    book.active["A1"] = 1
    for i in range(2, 33):
        sheet = book.create_sheet("S%d" % i)
        sheet["B%d" % i] = "sheet %d" % i
    path = os.path.join(HERE, "sheets32.xlsx")
    book.save(path)
    return path


def rewrite(source, target, change):
    """Copies the archive with its members (bytes by name) changed by change."""
    with zipfile.ZipFile(source) as z:
        members = {info.filename: z.read(info) for info in z.infolist()}
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in change(dict(members)).items():
            z.writestr(name, data)


INLINE_CELL = re.compile(r'<c ([^>]*?)t="inlineStr"([^>]*)><is>(.*?)</is></c>', re.S)


def to_shared(members):
    """Every inline string moved into a shared strings part."""
    items = []

    def shared(match):
        items.append(match.group(3))
        return '<c %st="s"%s><v>%d</v></c>' % (match.group(1), match.group(2), len(items) - 1)

    for name in sorted(members):
        if name.startswith("xl/worksheets/"):
            members[name] = INLINE_CELL.sub(shared, members[name].decode("utf-8")).encode("utf-8")
    members["xl/sharedStrings.xml"] = ('<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
        MAIN_TRANSITIONAL, len(items), len(items), "".join("<si>%s</si>" % item for item in items))).encode("utf-8")
    relationships = members["xl/_rels/workbook.xml.rels"].decode("utf-8")
    members["xl/_rels/workbook.xml.rels"] = relationships.replace(
        "</Relationships>", '<Relationship Type="%s/sharedStrings" Target="sharedStrings.xml" Id="rIdShared"/>'
        "</Relationships>" % RELATIONSHIPS_TRANSITIONAL).encode("utf-8")
    types = members["[Content_Types].xml"].decode("utf-8")
    members["[Content_Types].xml"] = types.replace(
        "</Types>", '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>').encode("utf-8")
    return members


def to_runs(members):
    """Shared strings, each split into two rich-text runs and given a
    phonetic run that is not part of its text."""
    members = to_shared(members)

    def runs(match):
        # Split between characters, never inside a reference.
        pieces = re.findall(r"&[^;]+;|.", match.group(1), re.S)
        half = len(pieces) // 2
        return ('<si><r><t xml:space="preserve">%s</t></r><r><rPr><b/></rPr><t xml:space="preserve">%s</t></r>'
                '<rPh sb="0" eb="1"><t>phonetic</t></rPh></si>' % ("".join(pieces[:half]), "".join(pieces[half:])))

    text = members["xl/sharedStrings.xml"].decode("utf-8")
    members["xl/sharedStrings.xml"] = re.sub(r"<si><t(?: [^>]*)?>(.*?)</t></si>", runs, text, flags=re.S).encode(
        "utf-8")
    return members


def to_strict(members):
    """The Strict namespaces in every XML part."""
    for name, data in members.items():
        if name.endswith(".xml") or name.endswith(".rels"):
            text = data.decode("utf-8")
            members[name] = text.replace(MAIN_TRANSITIONAL, MAIN_STRICT).replace(
                RELATIONSHIPS_TRANSITIONAL, RELATIONSHIPS_STRICT).encode("utf-8")
    return members


# ---- hostile archives ----

def small_workbook_members(sheet_xml):
    """The members of a one-sheet workbook (bytes by name), sheet last."""
    book = openpyxl.Workbook()
    book.active["A1"] = "x"
    buffer = io.BytesIO()
    book.save(buffer)
    with zipfile.ZipFile(buffer) as z:
        members = {info.filename: z.read(info) for info in z.infolist()}
    members.pop(SHEET1)
    members[SHEET1] = sheet_xml
    return members


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in members.items():
            z.writestr(name, data)
    return bytearray(buffer.getvalue())


def headers_of(archive, name):
    """Offsets of the local header and the central directory entry of name."""
    encoded = name.encode()
    local = -1
    position = 0
    while True:
        position = archive.index(b"PK\x03\x04", position)
        name_length = struct.unpack_from("<H", archive, position + 26)[0]
        if archive[position + 30:position + 30 + name_length] == encoded:
            local = position
            break
        position += 4
    central = -1
    position = 0
    while True:
        position = archive.index(b"PK\x01\x02", position)
        name_length = struct.unpack_from("<H", archive, position + 28)[0]
        if archive[position + 46:position + 46 + name_length] == encoded:
            central = position
            break
        position += 4
    return local, central


def set_sizes(archive, name, uncompressed=None, flag_bits=0, crc_xor=0):
    local, central = headers_of(archive, name)
    if uncompressed is not None:
        struct.pack_into("<I", archive, local + 22, uncompressed)
        struct.pack_into("<I", archive, central + 24, uncompressed)
    for offset in (local + 6, central + 8):
        struct.pack_into("<H", archive, offset, struct.unpack_from("<H", archive, offset)[0] | flag_bits)
    for offset in (local + 14, central + 16):
        struct.pack_into("<I", archive, offset, struct.unpack_from("<I", archive, offset)[0] ^ crc_xor)
    return archive


def raw_deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def share_one_part(archive, names):
    """Points the directory entries of names at the local header of the
    first, so that they share its data."""
    first_local, first_central = headers_of(archive, names[0])
    for name in names[1:]:
        assert len(name) == len(names[0])
        _, central = headers_of(archive, name)
        # method, CRC-32, compressed and uncompressed size, local header
        for field, size in ((10, "H"), (16, "I"), (20, "I"), (24, "I")):
            struct.pack_into("<" + size, archive, central + field,
                             struct.unpack_from("<" + size, archive, first_central + field)[0])
        struct.pack_into("<I", archive, central + 42, first_local)
    return archive


def hostile():
    folder = os.path.join(HERE, "hostile")
    os.makedirs(folder, exist_ok=True)
    worksheet = ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>'
                 % MAIN_TRANSITIONAL).encode()

    def save(name, archive):
        with open(os.path.join(folder, name + ".xlsx"), "wb") as out:
            out.write(archive)

    bomb = worksheet + b" " * (64 * 1024 * 1024)
    save("bomb-small-size", set_sizes(zip_bytes(small_workbook_members(bomb)), SHEET1, uncompressed=4096))

    archive = zip_bytes(small_workbook_members(worksheet), zipfile.ZIP_STORED)
    local, _ = headers_of(archive, SHEET1)
    data_start = local + 30 + len(SHEET1)
    archive[data_start:data_start + 16] = b"\xff" * 16
    for offset in (local + 8,):
        struct.pack_into("<H", archive, offset, 8)
    _, central = headers_of(archive, SHEET1)
    struct.pack_into("<H", archive, central + 10, 8)
    save("declared-over-limit", set_sizes(archive, SHEET1, uncompressed=33554433))

    # Five worksheets over one part of exactly 32 MiB: three are read, the
    # fourth exceeds the package's budget.
    padded = worksheet + b" " * (33554432 - len(worksheet))
    book = openpyxl.Workbook()
    book.active.title = "W1"
    for i in range(2, 6):
        book.create_sheet("W%d" % i)
    buffer = io.BytesIO()
    book.save(buffer)
    with zipfile.ZipFile(buffer) as z:
        members = {info.filename: z.read(info) for info in z.infolist()}
    names = ["xl/worksheets/sheet%d.xml" % i for i in range(1, 6)]
    for name in names:
        members[name] = padded if name == names[0] else b""
    save("many-over-one-bomb", share_one_part(zip_bytes(members), names))

    archive = zip_bytes(small_workbook_members(worksheet))
    end = archive.rindex(b"PK\x05\x06")
    struct.pack_into("<HH", archive, end + 8, 10001, 10001)
    save("members-10001", archive)

    save("encrypted", set_sizes(zip_bytes(small_workbook_members(worksheet)), SHEET1, flag_bits=1))
    save("bzip2", zip_bytes(small_workbook_members(worksheet), zipfile.ZIP_BZIP2))
    save("crc", set_sizes(zip_bytes(small_workbook_members(worksheet)), SHEET1, crc_xor=0x00FF0000))

    members = small_workbook_members(worksheet)
    members["../x"] = b"x"
    save("dotdot", zip_bytes(members))

    members = small_workbook_members(worksheet)
    members["xl/aXb.xml"] = b"x"
    archive = zip_bytes(members)
    local, central = headers_of(archive, "xl/aXb.xml")
    archive[local + 30 + 4] = 0
    archive[central + 46 + 4] = 0
    save("nul-name", archive)


def main():
    made = [position_workbook(p) for p in POSITION_FILES]
    features = features_workbook()
    made += [features, sheets32_workbook()]
    for path in made:
        write_cells(path)
    for suffix, change in (("shared", to_shared), ("rich", to_runs), ("strict", to_strict)):
        rewrite(features, os.path.join(HERE, "features-%s.xlsx" % suffix), change)
    hostile()


if __name__ == "__main__":
    main()
