#!/usr/bin/python3
"""Designs one small two-layer board with KiCad 6's pcbnew module (round,
oval and rectangular through-hole pads, pads with oblong drills, SMD pads,
tracks with an arc, vias, a ground pour on each side with thermal reliefs)
and plots it with KiCad's own plotters:

  F_Cu.gbr, B_Cu.gbr, Edge_Cuts.gbr    Gerber (mm, 4.6)
  F_Cu-mm.dxf, B_Cu-mm.dxf             DXF in millimetres
  F_Cu-in.dxf, B_Cu-in.dxf             DXF in inches
  (DXF: outlines as contours; no drill marks, as in the Gerber)
  board-mm.drl                         Excellon, mm, zeros kept, the oblong
                                       drills as routed slots (G00/M15/G01/M16)
  board-in.drl                         Excellon, inches, leading zeros left
                                       out, oblong drills as G85 slots

KiCad is not needed by the tests; run this with Debian's python3 and kicad
(6.0) installed to make the files again:
    /usr/bin/python3 make_kicad_zone_board.py
"""
import os
import shutil
import tempfile

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
X0, Y0, X1, Y1 = 100.0, 100.0, 140.0, 128.0  # board outline, mm


def mm(v):
    return pcbnew.FromMM(v)


def point(x, y):
    return pcbnew.wxPoint(mm(x), mm(y))


def net(board, name):
    item = pcbnew.NETINFO_ITEM(board, name)
    board.Add(item)
    return item


def footprint(board, reference, x, y):
    fp = pcbnew.FOOTPRINT(board)
    fp.SetReference(reference)
    fp.Reference().SetVisible(False)
    fp.Value().SetVisible(False)
    fp.SetPosition(point(x, y))
    board.Add(fp)
    return fp


def tht_pad(fp, number, dx, dy, shape, size, drill, netitem, oblong=None):
    pad = pcbnew.PAD(fp)
    pad.SetNumber(str(number))
    pad.SetAttribute(pcbnew.PAD_ATTRIB_PTH)
    pad.SetShape(shape)
    pad.SetSize(pcbnew.wxSize(mm(size[0]), mm(size[1])))
    if oblong:
        pad.SetDrillShape(pcbnew.PAD_DRILL_SHAPE_OBLONG)
        pad.SetDrillSize(pcbnew.wxSize(mm(oblong[0]), mm(oblong[1])))
    else:
        pad.SetDrillSize(pcbnew.wxSize(mm(drill), mm(drill)))
    pad.SetLayerSet(pad.PTHMask())
    fp.Add(pad)
    pad.SetPosition(fp.GetPosition() + point(dx, dy))
    pad.SetPos0(point(dx, dy))
    if netitem:
        pad.SetNet(netitem)
    return pad


def smd_pad(fp, number, dx, dy, size, netitem):
    pad = pcbnew.PAD(fp)
    pad.SetNumber(str(number))
    pad.SetAttribute(pcbnew.PAD_ATTRIB_SMD)
    pad.SetShape(pcbnew.PAD_SHAPE_ROUNDRECT)
    pad.SetRoundRectRadiusRatio(0.25)
    pad.SetSize(pcbnew.wxSize(mm(size[0]), mm(size[1])))
    pad.SetLayerSet(pad.SMDMask())
    fp.Add(pad)
    pad.SetPosition(fp.GetPosition() + point(dx, dy))
    pad.SetPos0(point(dx, dy))
    pad.SetNet(netitem)
    return pad


def track(board, layer, width, netitem, *points):
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        t = pcbnew.PCB_TRACK(board)
        t.SetStart(point(xa, ya))
        t.SetEnd(point(xb, yb))
        t.SetWidth(mm(width))
        t.SetLayer(layer)
        t.SetNet(netitem)
        board.Add(t)


def arc_track(board, layer, width, netitem, start, middle, end):
    a = pcbnew.PCB_ARC(board)
    a.SetStart(point(*start))
    a.SetMid(point(*middle))
    a.SetEnd(point(*end))
    a.SetWidth(mm(width))
    a.SetLayer(layer)
    a.SetNet(netitem)
    board.Add(a)


def via(board, x, y, netitem):
    v = pcbnew.PCB_VIA(board)
    v.SetPosition(point(x, y))
    v.SetWidth(mm(0.8))
    v.SetDrill(mm(0.4))
    v.SetNet(netitem)
    board.Add(v)


def zone(board, layer, netitem, corners):
    z = pcbnew.ZONE(board)
    z.SetLayer(layer)
    z.SetNet(netitem)
    z.SetLocalClearance(mm(0.4))
    z.SetMinThickness(mm(0.25))
    z.SetThermalReliefGap(mm(0.4))
    z.SetThermalReliefSpokeWidth(mm(0.4))
    outline = z.Outline()
    outline.NewOutline()
    for x, y in corners:
        outline.Append(mm(x), mm(y))
    board.Add(z)
    return z


def design():
    board = pcbnew.BOARD()
    settings = board.GetDesignSettings()
    settings.SetCopperLayerCount(2)
    gnd, vcc, sig, out = (net(board, n) for n in ("GND", "VCC", "SIG", "OUT"))

    corners = [(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1)]
    for (xa, ya), (xb, yb) in zip(corners, corners[1:] + corners[:1]):
        edge = pcbnew.PCB_SHAPE(board)
        edge.SetShape(pcbnew.SHAPE_T_SEGMENT)
        edge.SetStart(point(xa, ya))
        edge.SetEnd(point(xb, yb))
        edge.SetLayer(pcbnew.Edge_Cuts)
        edge.SetWidth(mm(0.1))
        board.Add(edge)

    # An 8-pin DIP: pin 1 square, the others round.
    u1 = footprint(board, "U1", 112.0, 110.0)
    nets = [vcc, sig, out, gnd, gnd, out, sig, vcc]
    for i in range(4):
        shape = pcbnew.PAD_SHAPE_RECT if i == 0 else pcbnew.PAD_SHAPE_CIRCLE
        tht_pad(u1, i + 1, i * 2.54, 0, shape, (1.6, 1.6), 0.8, nets[i])
        tht_pad(u1, 8 - i, i * 2.54, 7.62, pcbnew.PAD_SHAPE_CIRCLE, (1.6, 1.6), 0.8, nets[7 - i])
    # A three-pin header with oval pads.
    j1 = footprint(board, "J1", 104.0, 106.0)
    for i, n in enumerate((vcc, sig, gnd)):
        tht_pad(j1, i + 1, 0, i * 2.54, pcbnew.PAD_SHAPE_OVAL, (1.7, 2.0), 1.0, n)
    # A switch with oblong drills (slots).
    sw = footprint(board, "SW1", 130.0, 106.0)
    tht_pad(sw, 1, 0, 0, pcbnew.PAD_SHAPE_OVAL, (1.8, 3.0), 0, out, oblong=(0.9, 2.2))
    tht_pad(sw, 2, 5.0, 0, pcbnew.PAD_SHAPE_OVAL, (3.0, 1.8), 0, gnd, oblong=(2.2, 0.9))
    # A mounting hole with its pad.
    h1 = footprint(board, "H1", 135.0, 123.0)
    tht_pad(h1, 1, 0, 0, pcbnew.PAD_SHAPE_CIRCLE, (5.5, 5.5), 3.2, gnd)
    # Two SMD pads on the front.
    c1 = footprint(board, "C1", 124.0, 118.0)
    smd_pad(c1, 1, 0, 0, (1.2, 0.9), sig)
    smd_pad(c1, 2, 2.0, 0, (1.2, 0.9), gnd)

    front, back = pcbnew.F_Cu, pcbnew.B_Cu
    track(board, front, 0.25, sig, (104.0, 108.54), (108.0, 108.54), (110.0, 110.54), (117.08, 110.54),
          (117.08, 112.0))
    track(board, front, 0.5, vcc, (104.0, 106.0), (112.0, 106.0), (112.0, 110.0))
    track(board, front, 0.25, sig, (114.54, 117.62), (114.54, 120.0), (122.0, 120.0), (124.0, 118.0))
    arc_track(board, front, 0.4, out, (117.08, 117.62), (120.5, 114.0), (127.0, 112.0))
    track(board, front, 0.4, out, (127.0, 112.0), (130.0, 112.0), (130.0, 106.0))
    track(board, back, 0.5, vcc, (119.62, 117.62), (119.62, 124.0), (106.0, 124.0), (106.0, 118.0))
    via(board, 106.0, 118.0, vcc)
    track(board, front, 0.5, vcc, (106.0, 118.0), (106.0, 114.0), (104.0, 112.0), (104.0, 106.0))
    track(board, back, 0.25, out, (114.54, 110.0), (114.54, 103.0), (125.0, 103.0), (130.0, 106.0))
    via(board, 126.0, 125.0, gnd)
    via(board, 102.5, 125.5, gnd)

    # Ground pours: the whole back, a corner of the front.
    zone(board, back, gnd, [(X0 + 0.5, Y0 + 0.5), (X1 - 0.5, Y0 + 0.5), (X1 - 0.5, Y1 - 0.5), (X0 + 0.5, Y1 - 0.5)])
    zone(board, front, gnd, [(120.0, 121.5), (X1 - 0.5, 121.5), (X1 - 0.5, Y1 - 0.5), (120.0, Y1 - 0.5)])
    return board


def fill(path):
    board = pcbnew.LoadBoard(path)
    board.BuildConnectivity()
    pcbnew.ZONE_FILLER(board).Fill(board.Zones())
    board.Save(path)


def plot(board, folder, plot_format, layers, inches=False):
    controller = pcbnew.PLOT_CONTROLLER(board)
    options = controller.GetPlotOptions()
    options.SetOutputDirectory(folder)
    options.SetPlotFrameRef(False)
    options.SetAutoScale(False)
    options.SetScale(1)
    options.SetMirror(False)
    options.SetUseAuxOrigin(False)
    options.SetExcludeEdgeLayer(True)
    options.SetUseGerberProtelExtensions(False)
    options.SetUseGerberX2format(False)
    options.SetIncludeGerberNetlistInfo(False)
    options.SetCreateGerberJobFile(False)
    options.SetDXFPlotPolygonMode(True)
    options.SetDXFPlotUnits(pcbnew.DXF_UNITS_INCHES if inches else pcbnew.DXF_UNITS_MILLIMETERS)
    options.SetDrillMarksType(pcbnew.PCB_PLOT_PARAMS.NO_DRILL_SHAPE)
    for name, layer, target in layers:
        controller.SetLayer(layer)
        controller.OpenPlotfile(name, plot_format, name)
        controller.PlotLayer()
        controller.ClosePlot()
        shutil.move(controller.GetPlotFileName(), os.path.join(HERE, target))


def drill(board, folder, metric, zeros, routed, target):
    writer = pcbnew.EXCELLON_WRITER(board)
    writer.SetFormat(metric, zeros, 3 if metric else 2, 3 if metric else 4)
    writer.SetOptions(False, False, pcbnew.wxPoint(0, 0), True)
    writer.SetRouteModeForOvalHoles(routed)
    writer.CreateDrillandMapFilesSet(folder, True, False)
    for name in os.listdir(folder):
        if name.endswith(".drl"):
            shutil.move(os.path.join(folder, name), os.path.join(HERE, target))


def main():
    folder = tempfile.mkdtemp()
    try:
        path = os.path.join(folder, "board.kicad_pcb")
        design().Save(path)
        fill(path)
        board = pcbnew.LoadBoard(path)
        plot(board, folder, pcbnew.PLOT_FORMAT_GERBER,
             [("F_Cu", pcbnew.F_Cu, "F_Cu.gbr"), ("B_Cu", pcbnew.B_Cu, "B_Cu.gbr"),
              ("Edge_Cuts", pcbnew.Edge_Cuts, "Edge_Cuts.gbr")])
        plot(board, folder, pcbnew.PLOT_FORMAT_DXF,
             [("F_Cu", pcbnew.F_Cu, "F_Cu-mm.dxf"), ("B_Cu", pcbnew.B_Cu, "B_Cu-mm.dxf")])
        plot(board, folder, pcbnew.PLOT_FORMAT_DXF,
             [("F_Cu", pcbnew.F_Cu, "F_Cu-in.dxf"), ("B_Cu", pcbnew.B_Cu, "B_Cu-in.dxf")], inches=True)
        drill(board, folder, True, pcbnew.EXCELLON_WRITER.KEEP_ZEROS, True, "board-mm.drl")
        drill(board, folder, False, pcbnew.EXCELLON_WRITER.SUPPRESS_LEADING, False, "board-in.drl")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
