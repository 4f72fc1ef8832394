#!/usr/bin/python3
"""Writes the glyph outlines of 100 characters of DejaVu Sans and Liberation
Sans as fontTools reads them, the reference of the report's glyph procedures.

For each font: the file's head.checkSumAdjustment (tests skip a font whose
installed copy differs), then per character its advance and its contours,
in glyph units of 1000 to the em (font units x 1000 / unitsPerEm), every
quadratic segment raised to the cubic that traces it, every contour closed
by an explicit line to its start when it does not end there.

    /usr/bin/python3 make_glyph_outlines.py > glyph_outlines.txt
"""

import subprocess
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

FAMILIES = ["DejaVu Sans", "Liberation Sans"]
CHARACTERS = [chr(c) for c in range(0x21, 0x7F)] + ["\u00b5", "\u00d7", "\u00b2", "\u00b0", "\u00b1", "\u00e9"]


class RecordingCubicPen(BasePen):
    def __init__(self, glyph_set, scale):
        super().__init__(glyph_set)
        self.scale = scale
        self.lines = []
        self.start = None

    def point(self, p):
        return "%r %r" % (p[0] * self.scale, p[1] * self.scale)

    def _moveTo(self, p):
        self.start = p
        self.lines.append("M " + self.point(p))

    def _lineTo(self, p):
        self.lines.append("L " + self.point(p))

    def _curveToOne(self, p1, p2, p3):
        self.lines.append("C %s %s %s" % (self.point(p1), self.point(p2), self.point(p3)))

    def _qCurveToOne(self, q, p):
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2.0 / 3.0 * (q[0] - p0[0]), p0[1] + 2.0 / 3.0 * (q[1] - p0[1]))
        c2 = (p[0] + 2.0 / 3.0 * (q[0] - p[0]), p[1] + 2.0 / 3.0 * (q[1] - p[1]))
        self._curveToOne(c1, c2, p)

    def _closePath(self):
        if self._getCurrentPoint() != self.start:
            self.lines.append("L " + self.point(self.start))
        self.lines.append("Z")

    _endPath = _closePath


def main():
    for family in FAMILIES:
        path = subprocess.run(["fc-match", "-f", "%{file}", family + ":style=Regular"], capture_output=True,
                              text=True, check=True).stdout
        font = TTFont(path)
        scale = 1000.0 / font["head"].unitsPerEm
        glyph_set = font.getGlyphSet()
        cmap = font.getBestCmap()
        print("font %s" % family)
        print("checksum %d" % font["head"].checkSumAdjustment)
        for character in CHARACTERS:
            name = cmap[ord(character)]
            pen = RecordingCubicPen(glyph_set, scale)
            glyph_set[name].draw(pen)
            print("glyph %04X %r" % (ord(character), font["hmtx"][name][0] * scale))
            for line in pen.lines:
                print(line)
        print("end")


if __name__ == "__main__":
    sys.exit(main())
