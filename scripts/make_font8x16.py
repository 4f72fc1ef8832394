#!/usr/bin/env python3
"""Writes app/core/BuiltinFont8x16.inc, the 8 x 16 glyph table of the text
bitmaps, from the console font app/consoles/fonts/MivraTTY.bdf: each 8 x 15
glyph gets an empty top row; bytes without a glyph stay empty."""
import pathlib

root = pathlib.Path(__file__).resolve().parent.parent
glyphs = [[0] * 16 for _ in range(256)]
code, rows = None, None
for line in (root / "app/consoles/fonts/MivraTTY.bdf").read_text().splitlines():
    if line.startswith("ENCODING"):
        code = int(line.split()[1])
    elif line == "BITMAP":
        rows = []
    elif line == "ENDCHAR":
        if code is not None and 0 <= code < 256:
            glyphs[code] = [0] + rows[:15] + [0] * (15 - len(rows[:15]))
        code, rows = None, None
    elif rows is not None:
        rows.append(int(line, 16))

out = ["// Made by scripts/make_font8x16.py from app/consoles/fonts/MivraTTY.bdf; do not edit."]
for c, g in enumerate(glyphs):
    out.append("    " + ", ".join(f"0x{b:02X}" for b in g) + f",  // {c}")
(root / "app/core/BuiltinFont8x16.inc").write_text("\n".join(out) + "\n")
