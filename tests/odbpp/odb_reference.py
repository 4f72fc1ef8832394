#!/usr/bin/python3
"""Rasterises one ODB++ features file for the tests, written from the ODB++
record syntax alone and sharing nothing with the program's converter: pads
of the symbols r, s, rect (with rounded corners) and oval, lines and
arcs of round or square symbols, and surfaces (islands, holes, arcs), each in
file order with its polarity.

usage: odb_reference.py FEATURES OUT.png DPI X0 Y0 WIDTH HEIGHT [outline | negative=PROFILE]
The frame is in inches, (X0, Y0) its lower left corner; copper is white on
black.  With "outline" (a step profile, a board outline layer) surfaces are
traced as lines one thousandth of an inch wide.  With "negative=PROFILE" (a
layer of negative polarity in the matrix) the picture is the area of the
profile's surfaces less what the features draw.  A contour is an island or a
hole by its I/H flag, whichever way it is wound.  Exit status 2 (with a line on stderr) for a record or symbol this
reference does not draw, so a caller can tell it from a failure.
"""

import math
import re
import sys

from PIL import Image, ImageChops, ImageDraw

MM = 1 / 25.4


class Unsupported(Exception):
    pass


def circle(cx, cy, r, dpi):
    n = max(32, int(math.ceil(2 * math.pi * r * dpi / 2)))
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def arc_points(x0, y0, x1, y1, cx, cy, clockwise, dpi):
    r = math.hypot(x0 - cx, y0 - cy)
    a0 = math.atan2(y0 - cy, x0 - cx)
    a1 = math.atan2(y1 - cy, x1 - cx)
    sweep = a1 - a0
    if clockwise:
        while sweep >= -1e-12:
            sweep -= 2 * math.pi
    else:
        while sweep <= 1e-12:
            sweep += 2 * math.pi
    n = max(8, int(math.ceil(abs(sweep) * r * dpi / 2)))
    points = [(cx + r * math.cos(a0 + sweep * i / n), cy + r * math.sin(a0 + sweep * i / n)) for i in range(n)]
    points.append((x1, y1))
    return points


def symbol_outline(name, unit, dpi):
    """The symbol's outline (inches, about its centre) and, for a round
    symbol, its diameter (lines with it get round ends)."""
    k = unit * 0.001
    m = re.fullmatch(r"r([0-9.]+)", name)
    if m:
        d = float(m.group(1)) * k
        return circle(0, 0, d / 2, dpi), d, None
    m = re.fullmatch(r"s([0-9.]+)", name)
    if m:
        s = float(m.group(1)) * k / 2
        return [(-s, -s), (s, -s), (s, s), (-s, s)], None, 2 * s
    m = re.fullmatch(r"rect([0-9.]+)x([0-9.]+)(?:xr([0-9.]+)(?:x([1-4]+))?)?", name)
    if m:
        w, h = float(m.group(1)) * k / 2, float(m.group(2)) * k / 2
        if m.group(3) is None:
            return [(-w, -h), (w, -h), (w, h), (-w, h)], None, None
        r = float(m.group(3)) * k
        corners = m.group(4) or "1234"
        points = []
        # Corners 1 top right, 2 top left, 3 bottom left, 4 bottom right.
        for corner, (sx, sy, start) in zip("1234", [(1, 1, 0), (-1, 1, 90), (-1, -1, 180), (1, -1, 270)]):
            if corner in corners:
                cx, cy = sx * (w - r), sy * (h - r)
                n = max(8, int(math.ceil(math.pi / 2 * r * dpi / 2)))
                points += [(cx + r * math.cos(math.radians(start + 90 * i / n)),
                            cy + r * math.sin(math.radians(start + 90 * i / n))) for i in range(n + 1)]
            else:
                points.append((sx * w, sy * h))
        return points, None, None
    m = re.fullmatch(r"oval([0-9.]+)x([0-9.]+)", name)
    if m:
        w, h = float(m.group(1)) * k, float(m.group(2)) * k
        r = min(w, h) / 2
        if w >= h:
            left, right = circle(-(w / 2 - r), 0, r, dpi), circle(w / 2 - r, 0, r, dpi)
            pts = [p for p in right if p[0] >= w / 2 - r] + [p for p in left if p[0] <= -(w / 2 - r)]
        else:
            bottom, top = circle(0, -(h / 2 - r), r, dpi), circle(0, h / 2 - r, r, dpi)
            pts = [p for p in top if p[1] >= h / 2 - r] + [p for p in bottom if p[1] <= -(h / 2 - r)]
        pts.sort(key=lambda p: math.atan2(p[1], p[0]))
        return pts, None, None
    raise Unsupported("symbol " + name)


def place(points, x, y, orientation, angle):
    """ODB++ orientation: codes 0 to 3 turn clockwise by 90 degrees each, 4
    to 7 the same after mirroring X; 8 turns by the angle, 9 mirrored."""
    if orientation <= 7:
        angle, mirror = (orientation % 4) * 90.0, orientation >= 4
    else:
        mirror = orientation == 9
    a = math.radians(angle)
    out = []
    for px, py in points:
        if mirror:
            px = -px
        out.append((x + px * math.cos(a) + py * math.sin(a), y + py * math.cos(a) - px * math.sin(a)))
    return out


def main():
    path, png, dpi, x0, y0, width, height = sys.argv[1:8]
    option = sys.argv[8] if len(sys.argv) > 8 else ""
    frame = float(dpi), float(x0), float(y0), float(width), float(height)
    image = render(path, option == "outline", *frame)
    if option.startswith("negative="):
        # A negative layer is the profile's area less what its features draw.
        area = render(option[len("negative="):], False, *frame)
        image = ImageChops.multiply(area, ImageChops.invert(image))
    image.save(png)


def render(path, outline, dpi, x0, y0, width, height):
    w, h = int(math.ceil(width * dpi)), int(math.ceil(height * dpi))
    image = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(image)

    def pixels(points):
        return [((px - x0) * dpi, (y0 + height - py) * dpi) for px, py in points]

    def fill(points, dark, target=draw):
        if len(points) >= 3:
            target.polygon(pixels(points), fill=255 if dark else 0)

    def draw_surface(dark, contours):
        if outline:
            for points, _ in contours:
                ring = points + [points[0]]
                for (ax, ay), (bx, by) in zip(ring, ring[1:]):
                    stroke(ax, ay, bx, by, 0.0005, True)
            return
        # Islands filled and holes cut on a mask of the surface's box, then
        # the mask laid on the picture with the surface's polarity.
        every = [pixels(points) for points, _ in contours if len(points) >= 3]
        if not every:
            return
        left = max(0, int(math.floor(min(p[0] for c in every for p in c))) - 1)
        top = max(0, int(math.floor(min(p[1] for c in every for p in c))) - 1)
        right = min(w, int(math.ceil(max(p[0] for c in every for p in c))) + 2)
        bottom = min(h, int(math.ceil(max(p[1] for c in every for p in c))) + 2)
        if right <= left or bottom <= top:
            return
        mask = Image.new("L", (right - left, bottom - top), 0)
        pen = ImageDraw.Draw(mask)
        for points, island in contours:
            if len(points) >= 3:
                pen.polygon([(px - left, py - top) for px, py in pixels(points)], fill=255 if island else 0)
        image.paste(255 if dark else 0, (left, top, right, bottom), mask)

    def stroke(ax, ay, bx, by, r, dark):
        length = math.hypot(bx - ax, by - ay)
        if length > 0:
            nx, ny = -(by - ay) / length * r, (bx - ax) / length * r
            fill([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)], dark)
        fill(circle(ax, ay, r, dpi), dark)
        fill(circle(bx, by, r, dpi), dark)

    unit = 1.0
    symbols = {}
    surface = None  # (dark, [(contour points, island)])
    with open(path, "r", encoding="latin-1") as text:
        for raw in text:
            fields = raw.split(";")[0].split()
            if not fields:
                continue
            kind = fields[0]
            upper = raw.strip().upper()
            if upper in ("UNITS=MM", "U MM"):
                unit = MM
                continue
            if upper in ("UNITS=INCH", "U IN"):
                unit = 1.0
                continue
            if surface is not None:
                dark, contours = surface
                if kind == "SE":
                    draw_surface(dark, contours)
                    surface = None
                elif kind == "OB":
                    contours.append(([(float(fields[1]) * unit, float(fields[2]) * unit)], fields[3] == "I"))
                elif kind == "OS":
                    contours[-1][0].append((float(fields[1]) * unit, float(fields[2]) * unit))
                elif kind == "OC":
                    xs, ys = contours[-1][0][-1]
                    contours[-1][0].extend(arc_points(xs, ys, float(fields[1]) * unit, float(fields[2]) * unit,
                                                      float(fields[3]) * unit, float(fields[4]) * unit,
                                                      fields[5].upper().startswith("Y"), dpi)[1:])
                continue
            if kind.startswith("$"):
                own = unit
                if len(fields) > 2 and fields[2] in ("I", "M"):
                    own = 1.0 if fields[2] == "I" else MM
                symbols[int(kind[1:])] = (fields[1], own)
            elif kind == "P":
                x, y, sym, pol, orient = float(fields[1]) * unit, float(fields[2]) * unit, int(fields[3]), fields[4], int(fields[6])
                angle = float(fields[7]) if orient in (8, 9) else 0.0
                name, own = symbols[sym]
                shape, _, _ = symbol_outline(name, own, dpi)
                fill(place(shape, x, y, orient, angle), pol == "P")
            elif kind in ("L", "A"):
                xs, ys, xe, ye = (float(v) * unit for v in fields[1:5])
                if kind == "L":
                    path_points = [(xs, ys), (xe, ye)]
                    sym, pol = int(fields[5]), fields[6]
                else:
                    xc, yc = float(fields[5]) * unit, float(fields[6]) * unit
                    sym, pol = int(fields[7]), fields[8]
                    path_points = arc_points(xs, ys, xe, ye, xc, yc, fields[10].upper().startswith("Y"), dpi)
                name, own = symbols[sym]
                _, diameter, square = symbol_outline(name, own, dpi)
                dark = pol == "P"
                if diameter is not None:
                    for (ax, ay), (bx, by) in zip(path_points, path_points[1:]):
                        stroke(ax, ay, bx, by, diameter / 2, dark)
                elif square is not None and kind == "L":
                    s = square / 2
                    corners = [(px + dx, py + dy) for px, py in path_points for dx, dy in
                               ((-s, -s), (s, -s), (s, s), (-s, s))]
                    hull = sorted(set(corners))
                    fill(convex_hull(hull), dark)
                else:
                    raise Unsupported("line or arc of " + name)
            elif kind == "S":
                surface = (fields[1] == "P", [])
            elif kind in ("T", "B"):
                raise Unsupported("record " + kind)
    return image


def convex_hull(points):
    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in points:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(points):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


if __name__ == "__main__":
    try:
        main()
    except Unsupported as error:
        print("unsupported " + str(error), file=sys.stderr)
        sys.exit(2)
