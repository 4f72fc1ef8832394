#!/usr/bin/python3
"""Plots one board of the KiCad demos with KiCad 6's own plotter (the pcbnew
Python module), for the DXF conversion tests: Edge.Cuts, F.Cu and B.Cu as DXF
(outlines as contours, drill marks at their actual size, millimetres) and
as Gerber, and the plated and unplated holes as one Excellon file (inches).

Run with Debian's python3 and KiCad 6 installed:
    /usr/bin/python3 make_kicad_plots.py [board.kicad_pcb]
The files are written beside this script, named after the layer.
"""
import os
import shutil
import sys
import tempfile

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb"
LAYERS = [("Edge_Cuts", pcbnew.Edge_Cuts), ("F_Cu", pcbnew.F_Cu), ("B_Cu", pcbnew.B_Cu)]


def plot(board, folder, plot_format, suffix):
    controller = pcbnew.PLOT_CONTROLLER(board)
    options = controller.GetPlotOptions()
    options.SetOutputDirectory(folder)
    options.SetPlotFrameRef(False)
    options.SetAutoScale(False)
    options.SetScale(1)
    options.SetMirror(False)
    options.SetUseAuxOrigin(False)
    options.SetExcludeEdgeLayer(True)
    options.SetPlotValue(False)
    options.SetPlotReference(False)
    options.SetUseGerberProtelExtensions(False)
    options.SetUseGerberX2format(False)
    options.SetIncludeGerberNetlistInfo(False)
    options.SetCreateGerberJobFile(False)
    options.SetSubtractMaskFromSilk(False)
    options.SetDXFPlotPolygonMode(True)
    options.SetDXFPlotUnits(pcbnew.DXF_UNITS_MILLIMETERS)
    options.SetDrillMarksType(pcbnew.PCB_PLOT_PARAMS.FULL_DRILL_SHAPE if plot_format == pcbnew.PLOT_FORMAT_DXF
                              else pcbnew.PCB_PLOT_PARAMS.NO_DRILL_SHAPE)
    for name, layer in LAYERS:
        controller.SetLayer(layer)
        controller.OpenPlotfile(name, plot_format, name)
        controller.PlotLayer()
        controller.ClosePlot()
        made = controller.GetPlotFileName()
        shutil.move(made, os.path.join(HERE, name + suffix))


def drill(board, folder):
    writer = pcbnew.EXCELLON_WRITER(board)
    writer.SetFormat(False, pcbnew.GENDRILL_WRITER_BASE.DECIMAL_FORMAT, 2, 4)
    writer.SetOptions(False, False, pcbnew.wxPoint(0, 0), True)
    writer.SetRouteModeForOvalHoles(False)
    writer.CreateDrillandMapFilesSet(folder, True, False)
    for name in os.listdir(folder):
        if name.endswith(".drl"):
            shutil.move(os.path.join(folder, name), os.path.join(HERE, "Drill.drl"))


def main():
    board = pcbnew.LoadBoard(BOARD)
    folder = tempfile.mkdtemp()
    try:
        plot(board, folder, pcbnew.PLOT_FORMAT_DXF, ".dxf")
        plot(board, folder, pcbnew.PLOT_FORMAT_GERBER, ".gbr")
        drill(board, folder)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
