#!/usr/bin/python3
"""Writes position files with KiCad 6's own exporter (the pcbnew Python
module) for the pick-and-place list tests, and beside each the entries it
must give, taken from pcbnew's footprint data rather than from the file:

- ecc83-pp-*: the board that make_kicad_plots.py plots (top side only);
- StickHub-* and coldfire-* (kit-dev-coldfire-xilinx_5213): two kicad-demos boards with parts on
  both sides.

Each board gets the ASCII file in millimetres ("-all.pos") and in inches
("-all-inch.pos") and the CSV file in millimetres ("-all-pos.csv", which
states no unit).  A ".expected" file holds one line per component, in the
order KiCad writes them, tab-separated: designator (upper case), side
(T or B), X and Y in inches (Y up, as the file counts), rotation in degrees,
footprint, value.  As KiCad 6 writes them: the X of bottom-side parts
negated (in both kinds of file, as seen from the back), and spaces in the
texts of the ASCII files written as "_".

Run with Debian's python3 and KiCad 6 installed:
    /usr/bin/python3 make_kicad_positions.py
ecc83-pp's position files are written beside this script (with that
board's plots), everything else into positions/.
"""
import functools
import os
import re

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
DEMOS = "/usr/share/kicad/demos"
BOARDS = [
    ("ecc83-pp", DEMOS + "/ecc83/ecc83-pp.kicad_pcb"),
    ("StickHub", DEMOS + "/stickhub/StickHub.kicad_pcb"),
    ("coldfire", DEMOS + "/kit-dev-coldfire-xilinx_5213/kit-dev-coldfire-xilinx_5213.kicad_pcb"),
]
# name suffix, millimetres, CSV
FILES = [("all-pos.csv", True, True), ("all.pos", True, False), ("all-inch.pos", False, False)]


def natural_key(text):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", text)]


def compare_footprints(a, b):
    """The exporter's order: the higher layer number first (B.Cu before
    F.Cu), then the references in natural order."""
    if a.GetLayer() != b.GetLayer():
        return -1 if a.GetLayer() > b.GetLayer() else 1
    ka, kb = natural_key(a.GetReference().upper()), natural_key(b.GetReference().upper())
    try:
        return (ka > kb) - (ka < kb)
    except TypeError:
        return (a.GetReference() > b.GetReference()) - (a.GetReference() < b.GetReference())


def placed(board):
    """The footprints the exporter writes, in its order."""
    kept = [fp for fp in board.GetFootprints() if not fp.GetAttributes() & pcbnew.FP_EXCLUDE_FROM_POS_FILES]
    return sorted(kept, key=functools.cmp_to_key(compare_footprints))


def expected_lines(board, csv):
    lines = []
    for fp in placed(board):
        bottom = fp.GetLayer() == pcbnew.B_Cu
        x_in = fp.GetPosition().x / 25.4e6
        y_in = -fp.GetPosition().y / 25.4e6
        if bottom:
            x_in = -x_in
        texts = [fp.GetValue(), str(fp.GetFPID().GetLibItemName())]
        if not csv:
            texts = [t.replace(" ", "_") for t in texts]
        value, footprint = texts
        lines.append("%s\t%s\t%.9f\t%.9f\t%.6f\t%s\t%s\n" % (
            fp.GetReference().upper(), "B" if bottom else "T", x_in, y_in,
            fp.GetOrientationDegrees(), footprint, value))
    return lines


def main():
    for name, path in BOARDS:
        board = pcbnew.LoadBoard(path)
        for suffix, millimetres, csv in FILES:
            exporter = pcbnew.PLACE_FILE_EXPORTER(board, millimetres, False, False, True, True, csv, False)
            folder = HERE if name == "ecc83-pp" else os.path.join(HERE, "positions")
            with open(os.path.join(folder, name + "-" + suffix), "w") as out:
                out.write(exporter.GenPositionData())
            expected = os.path.join(HERE, "positions", name + "-" + suffix + ".expected")
            with open(expected, "w") as out:
                out.writelines(expected_lines(board, csv))


if __name__ == "__main__":
    main()
