#!/usr/bin/env python3
"""Compares a one-bit BMP with Pillow's conversion of its source picture by
the bitmap import's rule: alpha composited on white, ITU-R 601-2 luma
(Pillow's "L"), dark below 128, no dither, and a 2-pixel white border.
Prints "same W H" or "differ N"; exits 2 without Pillow."""
import sys

try:
    from PIL import Image
except ImportError:
    print("no pillow")
    sys.exit(2)

source, bmp = sys.argv[1], sys.argv[2]
picture = Image.open(source).convert("RGBA")
ground = Image.new("RGBA", picture.size, (255, 255, 255, 255))
luma = Image.alpha_composite(ground, picture).convert("RGB").convert("L")
expected = Image.new("L", (picture.width + 4, picture.height + 4), 255)
expected.paste(luma.point(lambda v: 0 if v < 128 else 255), (2, 2))
written = Image.open(bmp)
if written.mode != "1" and not (written.mode == "P" and written.info.get("bits", 1) == 1):
    print("mode " + written.mode)
if written.size != expected.size:
    print("size %d %d" % written.size)
    sys.exit(1)
got = written.convert("L")
differ = sum(1 for a, b in zip(got.getdata(), expected.getdata()) if (a < 128) != (b < 128))
print("same %d %d" % written.size if differ == 0 else "differ %d" % differ)
