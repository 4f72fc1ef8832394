#!/usr/bin/env python3
"""Writes the rest of the board's KiCad 6 plot set beside the drill files
and the F.Cu and Edge.Cuts layers that make_kicad_drills.py writes: the
B.Cu layer (the through-hole pads and the bottom tracks) and the F.Paste
layer (the SMD pads' openings), laid out as KiCad 6's Gerber plotter
writes them.  The job-program tests machine the whole set.

KiCad is not needed to run it.  Run it in this folder:
    python3 make_kicad_plots.py
"""

from make_kicad_drills import PADS_MM, board


def c(v):
    return "%d" % round(v * 1e6)


def header(function, polarity="Positive"):
    return ["G04 #@! TF.GenerationSoftware,KiCad,Pcbnew,6.0.11*",
            "G04 #@! TF.CreationDate,2026-12-14T12:00:00+00:00*",
            "G04 #@! TF.ProjectId,board,626f6172-642d-4b69-4361-642d706c6f74,rev?*",
            "G04 #@! TF.SameCoordinates,Original*",
            "G04 #@! TF.FileFunction,%s*" % function,
            "G04 #@! TF.FilePolarity,%s*" % polarity,
            "%FSLAX46Y46*%",
            "G04 Gerber Fmt 4.6, Leading zero omitted, Abs format (unit mm)*",
            "G04 Created by KiCad (PCBNEW 6.0.11) date 2026-12-14 12:00:00*",
            "%MOMM*%", "%LPD*%", "G01*", "G04 APERTURE LIST*"]


class Apertures:
    def __init__(self, lines):
        self.lines = lines
        self.codes = {}

    def __call__(self, definition, function):
        if definition not in self.codes:
            code = 10 + len(self.codes)
            self.codes[definition] = code
            self.lines.append("G04 #@! TA.AperFunction,%s*" % function)
            self.lines.append("%%ADD%d%s*%%" % (code, definition))
            self.lines.append("G04 #@! TD*")
        return self.codes[definition]


def flash_all(lines, flashes):
    for code in sorted(set(f[0] for f in flashes)):
        lines.append("D%d*" % code)
        for f in flashes:
            if f[0] == code:
                lines.append("X%sY%sD03*" % (c(f[1]), c(-f[2])))


def back_copper():
    """Through-hole pads and vias as on F.Cu, a ground ring of 0.5 mm tracks
    round the parts and tracks joining the header to the mounting holes."""
    holes, slots = board()
    lines = header("Copper,L2,Bot")
    aperture = Apertures(lines)
    flashes = []
    for t, x, y in holes:
        size = PADS_MM[t]
        code = aperture("C,%.6f" % size, "ViaPad" if t == 0 else "ComponentPad")
        flashes.append((code, x, y))
    slot_pad = aperture("C,2.000000", "ComponentPad")
    track = aperture("C,0.500000", "Conductor")
    lines.append("G04 APERTURE END LIST*")
    flash_all(lines, flashes)
    lines.append("D%d*" % slot_pad)
    for _, xa, ya, xb, yb in slots:
        lines.append("X%sY%sD02*" % (c(xa), c(-ya)))
        lines.append("X%sY%sD01*" % (c(xb), c(-yb)))
    lines.append("D%d*" % track)
    routes = [[(115.0, 64.0), (145.0, 64.0), (145.0, 84.0), (115.0, 84.0), (115.0, 64.0)],
              [(103.5, 53.5), (110.0, 60.0)],
              [(176.5, 106.5), (165.0, 95.0), (165.0, 80.0)]]
    for i in range(4):
        routes.append([(120.0 + i * 2.54, 77.62), (120.0 + i * 2.54, 90.0 + i * 2.0), (140.0, 90.0 + i * 2.0)])
    for route in routes:
        lines.append("X%sY%sD02*" % (c(route[0][0]), c(-route[0][1])))
        for x, y in route[1:]:
            lines.append("X%sY%sD01*" % (c(x), c(-y)))
    lines.append("M02*")
    return "\n".join(lines) + "\n"


def front_paste():
    """The paste openings of the four SMD pads (rounded rectangles, as KiCad
    plots them through the "RoundRect" macro's box body)."""
    lines = header("Paste,Top", "Positive")
    aperture = Apertures(lines)
    pad = aperture("R,0.900000X1.250000", "SMDPad,CuDef")
    lines.append("G04 APERTURE END LIST*")
    flashes = []
    for x in (150.0, 160.0):
        flashes.append((pad, x - 1.0375, 70.0))
        flashes.append((pad, x + 1.0375, 70.0))
    flash_all(lines, flashes)
    lines.append("M02*")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    with open("board-B_Cu.gbr", "w", newline="\n") as f:
        f.write(back_copper())
    with open("board-F_Paste.gbr", "w", newline="\n") as f:
        f.write(front_paste())
