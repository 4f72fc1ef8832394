#!/usr/bin/python3
"""Writes the DXF fixtures of the DXF import tests with ezdxf, and the
reference values ezdxf computes for them (reference.txt): bulge arc centres
and radii, spline points, entity and layer counts.

Run with Debian's python3 (python3-ezdxf 0.18): /usr/bin/python3 make_dxf_fixtures.py
"""
import math
import os

import ezdxf
from ezdxf.math import BSpline, bulge_to_arc

HERE = os.path.dirname(os.path.abspath(__file__))
ref_lines = []


def ref(*parts):
    ref_lines.append(" ".join(str(p) if not isinstance(p, float) else repr(p) for p in parts))


def new(units=None, measurement=None, version="R2010"):
    doc = ezdxf.new(version)
    if units is not None:
        doc.header["$INSUNITS"] = units
    else:
        doc.header.discard("$INSUNITS") if hasattr(doc.header, "discard") else None
        if "$INSUNITS" in doc.header:
            del doc.header["$INSUNITS"]
    if measurement is not None:
        doc.header["$MEASUREMENT"] = measurement
    elif "$MEASUREMENT" in doc.header:
        del doc.header["$MEASUREMENT"]
    return doc


def save(doc, name):
    doc.saveas(os.path.join(HERE, name))


# Bulges: a closed light-weight polyline whose last vertex has a bulge (it
# closes with a straight segment) and an open one with both bulge signs.
doc = new(units=4)
doc.layers.add("Board")
msp = doc.modelspace()
closed = [(0, 0, 0, 0), (40, 0, 0.5, 0), (40, 30, 0, 0), (0, 30, 0, -0.7)]
msp.add_lwpolyline([(x, y, 0, 0, b) for x, y, s, e, b in [(p[0], p[1], 0, 0, p[2] if i != 3 else p[3]) for i, p in enumerate(closed)]],
                   format="xyseb", close=True, dxfattribs={"layer": "Board"})
open_points = [(50, 0, 1.0), (60, 0, -0.25), (70, 5, 0.0), (80, 5, 0.0)]
msp.add_lwpolyline([(x, y, 0, 0, b) for x, y, b in open_points], format="xyseb", dxfattribs={"layer": "Board"})
save(doc, "bulges.dxf")
for p1, p2 in [((40, 0), (40, 30)), ((50, 0), (60, 0)), ((60, 0), (70, 5))]:
    b = {(40, 0): 0.5, (50, 0): 1.0, (60, 0): -0.25}[p1]
    c, a0, a1, r = bulge_to_arc(p1, p2, b)
    ref("bulge bulges.dxf", p1[0], p1[1], float(c.x), float(c.y), float(r))

# An old-style closed POLYLINE without a vertex count: its last bulge closes
# with an arc.
doc = new(units=4, version="R12")
msp = doc.modelspace()
pl = msp.add_polyline2d([(0, 0), (20, 0), (20, 10)], close=True)
pl.vertices[-1].dxf.bulge = 1.0
save(doc, "polyline_nocount.dxf")
c, a0, a1, r = bulge_to_arc((20, 10), (0, 0), 1.0)
ref("bulge polyline_nocount.dxf", 20.0, 10.0, float(c.x), float(c.y), float(r))

# Ellipses: an arc of one and a full one, rotated.
doc = new(units=4)
msp = doc.modelspace()
msp.add_ellipse((10, 10), major_axis=(8, 0), ratio=0.5, start_param=0, end_param=math.pi / 2)
msp.add_ellipse((40, 10), major_axis=(6, 6), ratio=0.4, start_param=0, end_param=2 * math.pi)
save(doc, "ellipse.dxf")

# Splines: uniform (clamped), non-uniform and rational.
doc = new(units=4)
msp = doc.modelspace()
splines = [
    ("uniform", [(0, 0), (10, 20), (20, -10), (30, 15), (40, 0)], 3, None, None),
    ("nonuniform", [(0, 50), (5, 70), (15, 40), (25, 80), (35, 50), (45, 60)], 3,
     [0, 0, 0, 0, 0.1, 0.7, 1, 1, 1, 1], None),
    ("rational", [(60, 0), (60, 20), (80, 20)], 2, [0, 0, 0, 1, 1, 1], [1, math.sqrt(0.5), 1]),
]
for name, points, degree, knots, weights in splines:
    order = degree + 1
    n = len(points)
    if knots is None:
        knots = [0] * order + list(range(1, n - order + 1)) + [n - order + 1] * order
    s = msp.add_spline(dxfattribs={"layer": "0"})
    s.dxf.degree = degree
    s.control_points = [(x, y, 0) for x, y in points]
    s.knots = knots
    if weights is not None:
        s.weights = weights
    curve = BSpline([(x, y, 0) for x, y in points], order=order, knots=knots, weights=weights)
    m = 5 * n
    t0, t1 = knots[degree], knots[n]
    for j in range(m):
        t = t0 + (t1 - t0) * j / (m - 1) if j < m - 1 else t1
        p = curve.point(t)
        ref("spline", name, j, float(p.x), float(p.y))
save(doc, "splines.dxf")

# Nested rotated blocks: a pad (circle 0.8 plus a square) inside a part,
# the part inserted three times with rotations; a circle block inserted
# three times counts one circle.
doc = new(units=4)
doc.layers.add("Copper")
doc.layers.add("Holes")
pad = doc.blocks.new("PAD", base_point=(1, 1))
pad.add_circle((1, 1), 0.4, dxfattribs={"layer": "Holes"})
pad.add_lwpolyline([(0, 0), (2, 0), (2, 2), (0, 2)], close=True, dxfattribs={"layer": "Copper"})
part = doc.blocks.new("PART", base_point=(0, 0))
part.add_blockref("PAD", (5, 0), dxfattribs={"rotation": 30})
part.add_line((0, 0), (10, 0), dxfattribs={"layer": "Copper"})
hole = doc.blocks.new("HOLE", base_point=(0, 0))
hole.add_circle((0, 0), 1.5, dxfattribs={"layer": "Holes"})
msp = doc.modelspace()
for i, angle in enumerate((0, 90, 45)):
    msp.add_blockref("PART", (20 * i, 10), dxfattribs={"rotation": angle})
for i in range(3):
    msp.add_blockref("HOLE", (10 * i, 40))
msp.add_blockref("HOLE", (0, 60), dxfattribs={"xscale": 2, "yscale": -2})
msp.add_blockref("NEVER", (0, 0))
save(doc, "blocks.dxf")


def circle_centres(entities):
    for e in entities:
        if e.dxftype() == "INSERT" and e.dxf.name in doc.blocks:
            yield from circle_centres(e.virtual_entities())
        elif e.dxftype() == "CIRCLE":
            yield e.dxf.center


for c in circle_centres(doc.modelspace()):
    ref("centre blocks.dxf", float(c.x), float(c.y))

# Units: $MEASUREMENT 1 without $INSUNITS, and no unit variable at all.
doc = new(measurement=1, version="R2000")
doc.modelspace().add_line((0, 0), (100, 0))
save(doc, "measurement_mm.dxf")
doc = new(version="R2000")
doc.modelspace().add_line((0, 0), (1, 1))
save(doc, "no_units.dxf")

# Chains: lines drawn end-to-start and start-to-end on one layer, two
# touching lines on different layers, and three circles of 0.8 mm.
doc = new(units=4)
doc.layers.add("Outline")
doc.layers.add("Other")
msp = doc.modelspace()
square = [(0, 0), (30, 0), (30, 30), (0, 30)]
for i in range(4):
    msp.add_line(square[i], square[(i + 1) % 4], dxfattribs={"layer": "Outline"})
tri = [(40, 0), (60, 0), (50, 20)]
for i in range(3):
    msp.add_line(tri[(i + 1) % 3], tri[i], dxfattribs={"layer": "Outline"})
msp.add_line((70, 0), (80, 0), dxfattribs={"layer": "Outline"})
msp.add_line((80, 0), (90, 0), dxfattribs={"layer": "Other"})
for x in (10, 15, 20):
    msp.add_circle((x, 15), 0.4, dxfattribs={"layer": "Outline"})
msp.add_circle((50, 8), 1.0, dxfattribs={"layer": "Outline"})
save(doc, "chains.dxf")

for name in ["bulges.dxf", "polyline_nocount.dxf", "ellipse.dxf", "splines.dxf", "blocks.dxf", "chains.dxf"]:
    d = ezdxf.readfile(os.path.join(HERE, name))
    ref("count", name, "layers", len(d.layers), "entities", len(d.modelspace()))

with open(os.path.join(HERE, "reference.txt"), "w") as f:
    f.write("\n".join(ref_lines) + "\n")
