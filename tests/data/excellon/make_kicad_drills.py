#!/usr/bin/env python3
"""Writes the drill files of one small board as KiCad 6's Excellon writer
lays them out (header comments, FMAT,2, the unit and zero line, tools,
G90/G05, G85 slots, M30), in millimetres and inches with leading zeros
suppressed, trailing zeros suppressed and with a decimal point; the same
files without their format lines; the board's Edge.Cuts and F.Cu layers.

KiCad is not needed to run it: the writer's layout is reproduced here so the
fixtures can be made again anywhere.  Run it in this folder:
    python3 make_kicad_drills.py
"""

import random

# Board outline in KiCad coordinates (mm, Y down); the files carry Y negated.
X0, Y0, X1, Y1 = 100.0, 50.0, 180.0, 110.0

TOOLS_MM = [0.4, 0.8, 1.0, 1.2, 3.2]


def board():
    rng = random.Random(6)
    holes = []
    # Mounting holes 3.5 mm in from the corners.
    for x, y in ((X0 + 3.5, Y0 + 3.5), (X1 - 3.5, Y0 + 3.5), (X0 + 3.5, Y1 - 3.5), (X1 - 3.5, Y1 - 3.5)):
        holes.append((4, x, y))
    # A DIP footprint and a pin header on the 0.1 in grid, vias at random.
    for i in range(8):
        holes.append((1, 120.0 + i * 2.54, 70.0))
        holes.append((1, 120.0 + i * 2.54, 77.62))
    for i in range(10):
        holes.append((2, 110.0, 60.0 + i * 2.54))
    for _ in range(40):
        holes.append((0, round(rng.uniform(X0 + 6, X1 - 6), 3), round(rng.uniform(Y0 + 6, Y1 - 6), 3)))
    holes.append((3, 165.0, 80.0))
    slots = [(3, 150.0, 95.0, 153.0, 95.0), (2, 170.0, 60.0, 170.0, 64.5)]
    return holes, slots


def number(value_mm, metric, zeros):
    """One coordinate as KiCad writes it: 3:3 in mm, 2:4 in inches."""
    value = value_mm if metric else value_mm / 25.4
    integer, decimal = (3, 3) if metric else (2, 4)
    if zeros == "decimal":
        text = ("%.*f" % (decimal, value)).rstrip("0")
        return text + "0" if text.endswith(".") else text
    sign = "-" if value < 0 else ""
    digits = "%0*d" % (integer + decimal, round(abs(value) * 10 ** decimal))
    if zeros == "leading":
        digits = digits.lstrip("0") or "0"
    else:
        digits = digits.rstrip("0") or "0"
    return sign + digits


def drill_file(metric, zeros, with_format):
    holes, slots = board()
    units = "metric" if metric else "inch"
    suppression = {"leading": "suppress leading zeros", "trailing": "suppress trailing zeros",
                   "decimal": "decimal"}[zeros]
    precision = "3:3" if metric else "2:4"
    if zeros == "decimal":
        precision = "-:-"
    lines = ["M48",
             "; DRILL file {KiCad 6.0.11} date 2026-12-14T12:00:00+0000",
             "; FORMAT={%s/ absolute / %s / %s}" % (precision, units, suppression),
             "; #@! TF.CreationDate,2026-12-14T12:00:00+00:00",
             "; #@! TF.GenerationSoftware,Kicad,Pcbnew,6.0.11",
             "; #@! TF.FileFunction,MixedPlating,1,2"]
    if with_format:
        lines.append("FMAT,2")
        lines.append(("METRIC" if metric else "INCH") + (",LZ" if zeros == "trailing" else ",TZ"))
    for t, d in enumerate(TOOLS_MM, start=1):
        lines.append("; #@! TA.AperFunction,Plated,PTH,ComponentDrill")
        lines.append("T%dC%s" % (t, "%.3f" % d if metric else "%.4f" % (d / 25.4)))
    lines += ["%", "G90", "G05"]
    for t in range(len(TOOLS_MM)):
        used = [h for h in holes if h[0] == t]
        cut = [s for s in slots if s[0] == t]
        if not used and not cut:
            continue
        lines.append("T%d" % (t + 1))
        for _, x, y in used:
            lines.append("X%sY%s" % (number(x, metric, zeros), number(-y, metric, zeros)))
        for _, xa, ya, xb, yb in cut:
            lines.append("X%sY%sG85X%sY%s" % (number(xa, metric, zeros), number(-ya, metric, zeros),
                                              number(xb, metric, zeros), number(-yb, metric, zeros)))
    lines.append("M30")
    return "\n".join(lines) + "\n"


def edge_cuts():
    def c(v):
        return "%d" % round(v * 1e6)
    corners = [(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1), (X0, Y0)]
    lines = ["G04 #@! TF.GenerationSoftware,KiCad,Pcbnew,6.0.11*",
             "G04 #@! TF.FileFunction,Profile,NP*",
             "%FSLAX46Y46*%", "%MOMM*%", "%LPD*%", "G01*", "%ADD10C,0.100000*%", "D10*"]
    x, y = corners[0]
    lines.append("X%sY%sD02*" % (c(x), c(-y)))
    for x, y in corners[1:]:
        lines.append("X%sY%sD01*" % (c(x), c(-y)))
    lines.append("M02*")
    return "\n".join(lines) + "\n"


PADS_MM = [0.8, 1.6, 1.7, 2.0, 6.0]  # pad size for each drill tool


def front_copper():
    """The board's F.Cu layer as KiCad 6's Gerber plotter writes it: round
    and rectangular through-hole pads, rounded-rectangle SMD pads through
    the "RoundRect" macro, and 0.25 mm tracks."""
    holes, slots = board()

    def c(v):
        return "%d" % round(v * 1e6)

    lines = ["G04 #@! TF.GenerationSoftware,KiCad,Pcbnew,6.0.11*",
             "G04 #@! TF.CreationDate,2026-12-14T12:00:00+00:00*",
             "G04 #@! TF.ProjectId,board,626f6172-642d-4b69-4361-642d706c6f74,rev?*",
             "G04 #@! TF.SameCoordinates,Original*",
             "G04 #@! TF.FileFunction,Copper,L1,Top*",
             "G04 #@! TF.FilePolarity,Positive*",
             "%FSLAX46Y46*%",
             "G04 Gerber Fmt 4.6, Leading zero omitted, Abs format (unit mm)*",
             "G04 Created by KiCad (PCBNEW 6.0.11) date 2026-12-14 12:00:00*",
             "%MOMM*%", "%LPD*%", "G01*", "G04 APERTURE LIST*",
             "%AMRoundRect*", "0 Rectangle with rounded corners*", "0 $1 Rounding radius*",
             "0 $2 $3 $4 $5 $6 $7 $8 $9 X,Y pos of 4 corners*",
             "0 Add a 4 corners polygon primitive as box body*",
             "4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*",
             "0 Add four circle primitives for the rounded corners*",
             "1,1,$1+$1,$2,$3*", "1,1,$1+$1,$4,$5*", "1,1,$1+$1,$6,$7*", "1,1,$1+$1,$8,$9*",
             "0 Add four rect primitives between the rounded corners*",
             "20,1,$1+$1,$2,$3,$4,$5,0*", "20,1,$1+$1,$4,$5,$6,$7,0*",
             "20,1,$1+$1,$6,$7,$8,$9,0*", "20,1,$1+$1,$8,$9,$2,$3,0*%"]
    apertures = {}

    def aperture(definition, function):
        if definition not in apertures:
            code = 10 + len(apertures)
            apertures[definition] = code
            lines.append("G04 #@! TA.AperFunction,%s*" % function)
            lines.append("%%ADD%d%s*%%" % (code, definition))
            lines.append("G04 #@! TD*")
        return apertures[definition]

    flashes = []
    for t, x, y in holes:
        size = PADS_MM[t]
        first_pin = (t == 1 and x == 120.0 and y == 70.0) or (t == 2 and y == 60.0)
        if t == 0:
            code = aperture("C,%.6f" % size, "ViaPad")
        elif first_pin:
            code = aperture("R,%.6fX%.6f" % (size, size), "ComponentPad")
        elif t == 1:
            code = aperture("O,%.6fX%.6f" % (size, size), "ComponentPad")
        else:
            code = aperture("C,%.6f" % size, "ComponentPad")
        flashes.append((code, x, y))
    smd = aperture("RoundRect,0.250000X-0.450000X0.625000X0.450000X0.625000X0.450000X-0.625000"
                   "X-0.450000X-0.625000", "SMDPad,CuDef")
    for x in (150.0, 160.0):
        flashes.append((smd, x - 1.0375, 70.0))
        flashes.append((smd, x + 1.0375, 70.0))
    slot_pad = aperture("C,2.000000", "ComponentPad")  # slots get stroked pads
    track = aperture("C,0.250000", "Conductor")
    lines.append("G04 APERTURE END LIST*")
    for code in sorted(set(f[0] for f in flashes)):
        lines.append("D%d*" % code)
        for f in flashes:
            if f[0] == code:
                lines.append("X%sY%sD03*" % (c(f[1]), c(-f[2])))
    lines.append("D%d*" % slot_pad)
    for _, xa, ya, xb, yb in slots:
        lines.append("X%sY%sD02*" % (c(xa), c(-ya)))
        lines.append("X%sY%sD01*" % (c(xb), c(-yb)))
    lines.append("D%d*" % track)
    routes = []
    for i in range(8):
        # Header pin i down to the DIP's upper row, first across, then down.
        y = 60.0 + i * 2.54
        routes.append([(110.0, y), (117.0 - 0.5 * i, y), (117.0 - 0.5 * i, 66.0),
                       (120.0 + i * 2.54, 66.0), (120.0 + i * 2.54, 70.0)])
    routes.append([(151.0375, 70.0), (158.9625, 70.0)])
    routes.append([(148.9625, 70.0), (137.78, 77.62)])
    for route in routes:
        lines.append("X%sY%sD02*" % (c(route[0][0]), c(-route[0][1])))
        for x, y in route[1:]:
            lines.append("X%sY%sD01*" % (c(x), c(-y)))
    lines.append("M02*")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    for metric in (True, False):
        for zeros in ("leading", "trailing", "decimal"):
            name = "board-%s-%s" % ("mm" if metric else "in", zeros)
            with open(name + ".drl", "w", newline="\n") as f:
                f.write(drill_file(metric, zeros, True))
            with open(name + "-bare.drl", "w", newline="\n") as f:
                f.write(drill_file(metric, zeros, False))
    with open("board-Edge_Cuts.gbr", "w", newline="\n") as f:
        f.write(edge_cuts())
    with open("board-F_Cu.gbr", "w", newline="\n") as f:
        f.write(front_copper())
