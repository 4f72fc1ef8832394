#!/usr/bin/python3
"""Writes the position files of the board that make_kicad_plots.py plots,
with KiCad 6's own exporter (the pcbnew Python module), for the
pick-and-place list tests: the ASCII file in millimetres and in inches and
the CSV file in millimetres (which states no unit), both sides.

Run with Debian's python3 and KiCad 6 installed:
    /usr/bin/python3 make_kicad_positions.py [board.kicad_pcb]
The files are written beside this script as KiCad names them.
"""
import os
import sys

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb"
FILES = [("all-pos.csv", True, True), ("all.pos", True, False), ("all-inch.pos", False, False)]


def main():
    board = pcbnew.LoadBoard(BOARD)
    for name, millimetres, csv in FILES:
        exporter = pcbnew.PLACE_FILE_EXPORTER(board, millimetres, False, False, True, True, csv, False)
        with open(os.path.join(HERE, "ecc83-pp-" + name), "w") as out:
            out.write(exporter.GenPositionData())


if __name__ == "__main__":
    main()
