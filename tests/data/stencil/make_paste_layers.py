#!/usr/bin/python3
"""Plots the F.Paste layer of two kicad-demos boards with KiCad 6's own
plotter (the pcbnew Python module) as Gerber, for the stencil evaluation
tests, and writes beside each layer the pads that must appear in it, taken
from pcbnew's pad data rather than from the plot.

<board>-F_Paste.gbr   the layer as KiCad plots it (millimetres); StickHub's
                      B.Paste too (StickHub-B_Paste.gbr), whose pads are
                      turned rounded rectangles
<board>-F_Paste.pads  one line per pad on the layer, tab-separated:
    reference, pad number, X and Y of the pad centre in mm as the Gerber
    file counts them (Y up), kind (shape, then the paste opening's sides
    in mm, short side first, and for rounded rectangles the corner ratio
    of the opening, its corner radius over its short side: rotation plays
    no part), and the paste opening's area in mm².  The opening is the pad
    grown by its paste margin on each side, a rounded rectangle's corner
    radius (the pad's ratio × its short side) too, as KiCad plots it; the
    rounded corners take (4 - pi) r² off the rectangle.

Run with Debian's python3 and KiCad 6 installed:
    /usr/bin/python3 make_paste_layers.py
"""
import math
import os
import shutil
import tempfile

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
DEMOS = "/usr/share/kicad/demos"
BOARDS = [
    ("StickHub", DEMOS + "/stickhub/StickHub.kicad_pcb", ("F_Paste", "B_Paste")),
    ("coldfire", DEMOS + "/kit-dev-coldfire-xilinx_5213/kit-dev-coldfire-xilinx_5213.kicad_pcb", ("F_Paste",)),
]
SHAPES = {pcbnew.PAD_SHAPE_RECT: "rect", pcbnew.PAD_SHAPE_ROUNDRECT: "roundrect",
          pcbnew.PAD_SHAPE_CIRCLE: "circle", pcbnew.PAD_SHAPE_OVAL: "oval"}


def plot(board, folder, name, layer):
    controller = pcbnew.PLOT_CONTROLLER(board)
    options = controller.GetPlotOptions()
    options.SetOutputDirectory(folder)
    options.SetPlotFrameRef(False)
    options.SetAutoScale(False)
    options.SetScale(1)
    options.SetMirror(False)
    options.SetUseAuxOrigin(False)
    options.SetPlotValue(False)
    options.SetPlotReference(False)
    options.SetUseGerberProtelExtensions(False)
    options.SetUseGerberX2format(False)
    options.SetIncludeGerberNetlistInfo(False)
    options.SetCreateGerberJobFile(False)
    controller.SetLayer(getattr(pcbnew, layer))
    controller.OpenPlotfile(layer, pcbnew.PLOT_FORMAT_GERBER, layer)
    controller.PlotLayer()
    controller.ClosePlot()
    shutil.move(controller.GetPlotFileName(), os.path.join(HERE, name + "-" + layer + ".gbr"))


def pad_lines(board, layer):
    lines = []
    for fp in board.GetFootprints():
        for pad in fp.Pads():
            if not pad.IsOnLayer(getattr(pcbnew, layer)):
                continue
            shape = SHAPES[pad.GetShape()]
            margin = pad.GetSolderPasteMargin()
            w = (pad.GetSize().x + 2 * margin.x) / 1e6
            h = (pad.GetSize().y + 2 * margin.y) / 1e6
            short, long_ = min(w, h), max(w, h)
            r = 0.0
            if shape == "roundrect":
                padShort = min(pad.GetSize().x, pad.GetSize().y) / 1e6
                r = max(0.0, pad.GetRoundRectRadiusRatio() * padShort + min(margin.x, margin.y) / 1e6)
            elif shape in ("circle", "oval"):
                r = short / 2
            area = w * h - (4 - math.pi) * r * r
            ratio = r / short
            kind = "%s %.4f %.4f %.4f" % (shape, short, long_, ratio)
            position = pad.GetPosition()
            lines.append("%s\t%s\t%.6f\t%.6f\t%s\t%.9f\n" % (
                fp.GetReference(), pad.GetNumber(), position.x / 1e6, -position.y / 1e6, kind, area))
    return lines


def main():
    for name, path, layers in BOARDS:
        board = pcbnew.LoadBoard(path)
        for layer in layers:
            folder = tempfile.mkdtemp()
            try:
                plot(board, folder, name, layer)
            finally:
                shutil.rmtree(folder)
            with open(os.path.join(HERE, name + "-" + layer + ".pads"), "w") as out:
                out.writelines(pad_lines(board, layer))


if __name__ == "__main__":
    main()
