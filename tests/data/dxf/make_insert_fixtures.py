#!/usr/bin/python3
"""Writes inserts.dxf, a drawing of nested block insertions with arrays
(MINSERT: column and row counts and spacings, rotated, one with a column
spacing of 0), and the circle centres ezdxf places them at
(inserts.reference.txt), in the order ezdxf expands them.

Run with Debian's python3 (python3-ezdxf 0.18): /usr/bin/python3 make_insert_fixtures.py
"""
import os

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))

doc = ezdxf.new("R2010")
doc.header["$INSUNITS"] = 4
doc.layers.add("Holes")
via = doc.blocks.new("VIA", base_point=(0.5, 0))
via.add_circle((0.5, 0.2), 0.3, dxfattribs={"layer": "Holes"})
row = doc.blocks.new("ROW", base_point=(0, 0))
row.add_circle((0, 0), 0.2, dxfattribs={"layer": "Holes"})
row.add_blockref("VIA", (1, 1), dxfattribs={"rotation": 15}).grid(size=(1, 4), spacing=(1, 2.5))
grid = doc.blocks.new("GRID", base_point=(1, 1))
grid.add_blockref("ROW", (3, 2), dxfattribs={"rotation": 30}).grid(size=(3, 2), spacing=(7, 12))
grid.add_circle((2, -1), 0.25, dxfattribs={"layer": "Holes"})
msp = doc.modelspace()
msp.add_blockref("GRID", (100, 50), dxfattribs={"rotation": -20}).grid(size=(2, 2), spacing=(-30, 40))
msp.add_blockref("VIA", (0, 0), dxfattribs={"rotation": 90})
# Five columns on one place: placed once per row.
msp.add_blockref("VIA", (-10, 5)).grid(size=(2, 5), spacing=(3, 0))
doc.saveas(os.path.join(HERE, "inserts.dxf"))

d = ezdxf.readfile(os.path.join(HERE, "inserts.dxf"))


def centres(entities):
    for e in entities:
        if e.dxftype() == "INSERT":
            for one in e.multi_insert():
                yield from centres(one.virtual_entities())
        elif e.dxftype() == "CIRCLE":
            yield e.dxf.center


with open(os.path.join(HERE, "inserts.reference.txt"), "w") as f:
    for c in centres(d.modelspace()):
        f.write("centre %r %r\n" % (float(c.x), float(c.y)))
