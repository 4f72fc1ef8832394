#!/usr/bin/env python3
"""Writes the manufacturing files of one small two-layer board as EasyEDA
(Std) lays them out: Gerber layers in millimetres (4.5 digits, leading zeros
left out) with round, rectangular and oval pads, tracks, vias and a ground
pour on the bottom cut by clear regions, the board outline, and the plated
drill file with its header "METRIC,LZ,000.000" (three integer and three
decimal digits, leading zeros kept, trailing zeros left out) and one G85
slot.  The drill file names no digit counts a reader would take without
that header line.

Nothing but python3 is needed; run it in this folder:
    python3 make_easyeda_board.py
"""

X0, Y0, X1, Y1 = 80.0, 50.0, 115.0, 75.0  # board outline, mm (Y up)

# name, x, y, aperture shape, pad size (w, h), drill (mm), slot end or None
PADS = [
    ("U1-1", 88.0, 66.0, "R", (1.6, 1.6), 0.9, None),
    ("U1-2", 90.54, 66.0, "C", (1.6, 1.6), 0.9, None),
    ("U1-3", 93.08, 66.0, "C", (1.6, 1.6), 0.9, None),
    ("U1-4", 95.62, 66.0, "C", (1.6, 1.6), 0.9, None),
    ("U1-5", 95.62, 58.38, "C", (1.6, 1.6), 0.9, None),
    ("U1-6", 93.08, 58.38, "C", (1.6, 1.6), 0.9, None),
    ("U1-7", 90.54, 58.38, "C", (1.6, 1.6), 0.9, None),
    ("U1-8", 88.0, 58.38, "C", (1.6, 1.6), 0.9, None),
    ("J1-1", 84.0, 70.0, "O", (1.8, 2.2), 1.0, None),
    ("J1-2", 84.0, 67.46, "O", (1.8, 2.2), 1.0, None),
    ("SW1", 106.0, 68.0, "O", (1.8, 3.2), 0.8, (106.0, 69.2)),
    ("H1", 110.0, 55.0, "C", (5.0, 5.0), 3.0, None),
]
VIAS = [(100.0, 62.0), (86.0, 54.0), (103.5, 57.5)]
TOP_TRACKS = [
    (0.254, [(84.0, 70.0), (88.0, 70.0), (88.0, 66.0)]),
    (0.254, [(90.54, 66.0), (90.54, 62.0), (100.0, 62.0)]),
    (0.4, [(95.62, 66.0), (102.0, 66.0), (106.0, 68.0)]),
    (0.3, [(84.0, 67.46), (86.0, 65.0), (86.0, 54.0)]),
]
BOTTOM_TRACKS = [
    (0.4, [(100.0, 62.0), (103.5, 57.5)]),
    (0.254, [(88.0, 58.38), (88.0, 54.0), (86.0, 54.0)]),
]
POUR = [(80.5, 50.5), (114.5, 50.5), (114.5, 74.5), (80.5, 74.5)]
CLEARANCE = 0.5


def g(v):
    return "%d" % round(v * 1e5)


def header(name):
    return ["G04 EasyEDA v6.5.22, 2026-12-14 12:00:00*",
            "G04 %s*" % name,
            "G04 Gerber Generator version 0.2*",
            "G04 Scale: 100 percent, Rotated: No, Reflected: No *",
            "G04 Dimensions in millimeters *",
            "G04 leading zeros omitted , absolute positions ,4 integer and 5 decimal *",
            "%FSLAX45Y45*%",
            "%MOMM*%",
            ""]


def pad_aperture(shape, size, grow=0.0):
    w, h = size[0] + grow, size[1] + grow
    if shape == "C":
        return "C,%.4f" % w
    if shape == "R":
        return "R,%.4fX%.4f" % (w, h)
    return "O,%.4fX%.4f" % (w, h)


def copper(name, tracks, pour):
    apertures = {}
    lines = []

    def aperture(definition):
        if definition not in apertures:
            apertures[definition] = 10 + len(apertures)
        return apertures[definition]

    body = []
    if pour:
        # The pour, then clear pads, vias and tracks grown by the clearance.
        body.append("%LPD*%")
        body.append("G36*")
        x, y = pour[0]
        body.append("X%sY%sD02*" % (g(x), g(y)))
        for x, y in pour[1:] + pour[:1]:
            body.append("G01X%sY%sD01*" % (g(x), g(y)))
        body.append("G37*")
        body.append("%LPC*%")
        for _, x, y, shape, size, _, _ in PADS:
            body.append("D%d*" % aperture(pad_aperture(shape, size, 2 * CLEARANCE)))
            body.append("X%sY%sD03*" % (g(x), g(y)))
        for x, y in VIAS:
            body.append("D%d*" % aperture("C,%.4f" % (0.61 + 2 * CLEARANCE)))
            body.append("X%sY%sD03*" % (g(x), g(y)))
        for width, points in tracks:
            body.append("D%d*" % aperture("C,%.4f" % (width + 2 * CLEARANCE)))
            body.append("X%sY%sD02*" % (g(points[0][0]), g(points[0][1])))
            for x, y in points[1:]:
                body.append("G01X%sY%sD01*" % (g(x), g(y)))
        # A keep-out square without copper.
        body.append("G36*")
        for i, (x, y) in enumerate([(98.0, 70.0), (102.0, 70.0), (102.0, 73.0), (98.0, 73.0), (98.0, 70.0)]):
            body.append("X%sY%s%s*" % (g(x), g(y), "D02" if i == 0 else "D01"))
        body.append("G37*")
        body.append("%LPD*%")
    for width, points in tracks:
        body.append("D%d*" % aperture("C,%.4f" % width))
        body.append("X%sY%sD02*" % (g(points[0][0]), g(points[0][1])))
        for x, y in points[1:]:
            body.append("G01X%sY%sD01*" % (g(x), g(y)))
    for _, x, y, shape, size, _, _ in PADS:
        body.append("D%d*" % aperture(pad_aperture(shape, size)))
        body.append("X%sY%sD03*" % (g(x), g(y)))
    for x, y in VIAS:
        body.append("D%d*" % aperture("C,0.6100"))
        body.append("X%sY%sD03*" % (g(x), g(y)))
    lines += header(name)
    for definition, code in sorted(apertures.items(), key=lambda item: item[1]):
        lines.append("%%ADD%d%s*%%" % (code, definition))
    lines.append("")
    lines += body
    lines.append("M02*")
    return "\n".join(lines) + "\n"


def outline():
    lines = header("BoardOutline")
    lines.append("%ADD10C,0.2540*%")
    lines.append("")
    lines.append("%LPD*%")
    lines.append("D10*")
    corners = [(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1), (X0, Y0)]
    lines.append("X%sY%sD02*" % (g(corners[0][0]), g(corners[0][1])))
    for x, y in corners[1:]:
        lines.append("G01X%sY%sD01*" % (g(x), g(y)))
    lines.append("M02*")
    return "\n".join(lines) + "\n"


def number(v):
    """3.3 digits, leading zeros kept, trailing zeros left out."""
    digits = "%06d" % round(abs(v) * 1000)
    digits = digits.rstrip("0") or "0"
    return ("-" if v < 0 else "") + digits


def drill():
    tools = []
    for _, _, _, _, _, d, _ in PADS:
        if d not in tools:
            tools.append(d)
    tools.append(0.305)
    tools.sort()
    lines = ["M48", "METRIC,LZ,000.000", ";TYPE=PLATED", ";Layer: PTH_Through"]
    for i, d in enumerate(tools, start=1):
        lines.append("T%02dC%.3f" % (i, d))
    lines += ["%", "G05", "G90"]
    for i, d in enumerate(tools, start=1):
        lines.append("T%02d" % i)
        if d == 0.305:
            for x, y in VIAS:
                lines.append("X%sY%s" % (number(x), number(y)))
        for _, x, y, _, _, pd, slot in PADS:
            if pd != d:
                continue
            if slot:
                lines.append("X%sY%sG85X%sY%s" % (number(x), number(y - (slot[1] - y)), number(slot[0]),
                                                  number(slot[1])))
            else:
                lines.append("X%sY%s" % (number(x), number(y)))
    lines.append("M30")
    return "\n".join(lines) + "\n"


def main():
    files = {
        "Gerber_TopLayer.GTL": copper("TopLayer", TOP_TRACKS, None),
        "Gerber_BottomLayer.GBL": copper("BottomLayer", BOTTOM_TRACKS, POUR),
        "Gerber_BoardOutline.GKO": outline(),
        "Drill_PTH_Through.DRL": drill(),
    }
    for name, text in files.items():
        with open(name, "w", newline="\r\n") as out:
            out.write(text)


if __name__ == "__main__":
    main()
