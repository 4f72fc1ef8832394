// The stencil tool of the job: its tool-bar button "Stencil", the choice of
// the tool through the installed stencil tool dialog, the recomputation of
// every stencil item's paths when the tool changes, and the button's caption
// and hint.

// The job tool settings name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/core/Length.h"
#include "app/core/ToolKey.h"
// clang-format off
#include <QToolButton>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/core/KeptByInputs.h"
#include "app/core/ModalBrackets.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/StencilProgram.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/NarrowestWidth.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

// Takes the stencil tool from its dialog to new paths and button texts. A click leads to
// ChooseStencilTool, which hands the dialog the narrowest drawn feature; a confirmed change of
// diameter or offset goes on to ComputeStencil, which recomputes the stencil items. Diameter and
// offset live in the main job tool state, in mil and in raster dots. The caption and hint read
// that state, so it has to be written before either is refreshed. The narrowest feature takes a
// union of whole layers to find, so it is kept together with the bytes of its inputs.
void TFormCNC::TntSpeedButtonStencilToolClick() {
    const DepthScope depth(MainHandlerDepth);
    ChooseStencilTool(this);
    setEnabled(true);
}

// The dialog works on the job's own tool record, so the new diameter is compared with the one in
// the job tool state, and the old offset is read before the dialog opens. Without an installed
// dialog the choice counts as not confirmed.
bool TFormCNC::ChooseStencilTool(QWidget* owner) {
    InitJobToolSlotTable();
    WriterGlobals.Profile.CurrentOperation = kOperationStencil;
    JobToolState& state = MainJobToolState();
    ToolRecord& tool = GetToolStores().job.tools.singleTool;
    const double offsetBefore = ProgramMainSettings().stencilOffsetMil;
    const auto& show = InstalledJobToolDialogHooks().stencilTool;
    bool confirmed = false;
    if (show)
        confirmed = show(owner, tool, FindSmallestStencilFeature());
    else
        StandInCall("ShowStencilToolDialog");
    if (confirmed) {
        const double diameterMil = MilFromInch(tool.Diameter);
        const double offsetMil = ProgramMainSettings().stencilOffsetMil;
        if (diameterMil != state.stencilDiameterMil || offsetMil != offsetBefore) {
            state.stencilOffsetMil = offsetMil;
            // Mil to raster dots by way of inches: 10 mil is 0.01 inch, a hundredth of kRasterDpi.
            state.stencilOffsetDots = offsetMil * 0.001 * MainSettings::kRasterDpi;
            if (ComputeStencil(true, 1, diameterMil)) CountObjectChange();
        }
        UpdateStencilToolHint();
        UpdateObjectInfo();
    }
    InitJobToolSlotTable();
    return confirmed;
}

// Returns false and changes nothing when the diameter is refused. Both forms of the diameter are
// stored before the caption is built, since the caption reads the state. ResetVToolDepth is called
// for the job's tool only when full is false.
bool TFormCNC::ComputeStencil(bool full, int progressMode, double diameterMil) {
    if (!StencilDiameterAccepted(diameterMil, ProgramMainSettings().mtdiMil)) return false;
    BeginLongOperation();
    CountObjectChange();
    JobToolState& state = MainJobToolState();
    state.stencilDiameterMil = diameterMil;
    state.stencilDiameterDots = diameterMil * 0.001 * MainSettings::kRasterDpi;
    UpdateStencilCaption();
    if (!full) ResetVToolDepth(GetToolStores().job.tools.singleTool, GetRunningJobCount());
    const int computed = ComputeAllStencils(diameterMil, state.stencilOffsetMil, progressMode != 0);
    EndLongOperation();
    // A long operation may still be running after this one ends; the redraw is then left out, as
    // it is when no item was computed.
    if (!IsLongOperationRunning() && computed > 0) InvalidateBoardView();
    UpdateStencilToolHint();
    UpdateObjectInfo();
    UpdateRuboutToolsCaption(true);
    UpdateStencilCaption();
    return true;
}

namespace {

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    // The clamp keeps the foot point on the segment, and a zero length falls back to its start.
    // For the point (3, 4) and the segment (0, 0) to (2, 0), t is 6/4, cut to 1, and the distance
    // is hypot(1, 4), about 4.12.
    const double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// What draws the layer nearest to a point (dots): the D code of the flash or
// draw (its shape record) whose point or path lies closest, with its macro's
// name while the layer keeps its apertures, or a region.
std::string DrawnAt(const Gerber& gerber, const Tarray& shapes, double x, double y) {
    GerberShape nearest{};
    bool found = false;
    double best = 0;
    for (int k = 0; k < shapes.Count(); ++k) {
        GerberShape shape;
        if (!shapes.GetAt(k, &shape) || shape.deleted || shape.clear || shape.dCode == -1) continue;
        // For an arc, a and b are the centre, so the distance is the gap to the circle: a point 6
        // dots from the centre of a radius of 10 gives 4.
        const double distance = shape.kind == kObjectArc
                                    ? std::fabs(std::hypot(x - shape.a, y - shape.b) - shape.radius)
                                    : DistanceToSegment(x, y, shape.a, shape.b, shape.c, shape.d);
        if (!found || distance < best) {
            nearest = shape;
            found = true;
            best = distance;
        }
    }
    if (!found) return std::string();
    if (nearest.regionState != 0 || nearest.dCode <= 0) return "a region";
    std::string name = "D" + std::to_string(nearest.dCode);
    if (const Aperture* aperture = gerber.FindAperture(nearest.dCode); aperture && !aperture->macroName.empty())
        name += " " + aperture->macroName;
    return name;
}

// The narrowest place of what the stencil items draw, found by uniting
// every stencil layer's dark area.
StencilFeature NarrowestStencilFeature() {
    StencilFeature narrowest;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->IsStencilLayer()) continue;
        const CNCVector* layer = item->Layer()->CopperLayer();
        const CNCGerber* reader = item->Layer()->CopperGerber();
        if (!layer || !layer->ArrayVectorInfo || !reader || !reader->Layer() || reader->Layer()->dotsPerInch <= 0)
            continue;
        const Gerber& gerber = *reader->Layer();
        const DarkAreaPolygons area = UniteDarkArea(gerber, layer->ArrayVectorInfo);
        const NarrowestWidth width = FindNarrowestWidth(area.polygons);
        if (!width.found) continue;
        constexpr double kUnitsPerDot = 25400;
        // The polygons count 25400 units to the dot: a width of 254000 is 10 dots, or 0.01 inch at
        // 1000 dots per inch.
        const double inch = width.width / kUnitsPerDot / gerber.dotsPerInch;
        // Widths under a ten-thousandth of an inch are passed over, and of equal widths the first
        // one found stays. A widthInch of zero means that none is kept yet.
        if (inch < 0.0001 || (narrowest.widthInch > 0 && inch >= narrowest.widthInch)) continue;
        narrowest.widthInch = inch;
        // The polygons are shifted against the layer; adding the offset gives the dots in which
        // the shape records lie, as DrawnAt needs.
        const double xDots = width.x / kUnitsPerDot + area.offsetXDots;
        const double yDots = width.y / kUnitsPerDot + area.offsetYDots;
        // Dots to the shown unit: 500 dots at 1000 per inch print as 12.700 mm or 0.500 in. Y is
        // printed with its sign turned.
        const double scale = (metric ? 25.4 : 1) / gerber.dotsPerInch;
        char at[160];
        std::snprintf(at, sizeof at, " at X %.3f %s, Y %.3f %s of ", xDots * scale, metric ? "mm" : "in",
                      -yDots * scale, metric ? "mm" : "in");
        narrowest.place = DrawnAt(gerber, *layer->ArrayVectorInfo, xDots, yDots) + at + item->Layer()->DisplayName;
    }
    return narrowest;
}

// What the narrowest place is found from: the object change serial (every
// edit of the table or of an item's layers), each stencil item's layers
// and shape records (by their bytes, so that an edit that counted no
// change still shows), its name, and the unit the place is given in.
std::string StencilFeatureInputs() {
    // Bytes go in for a stencil item even when one of its layers is null, so a layer that appears
    // or goes away changes the key. Whatever NarrowestStencilFeature comes to read in addition
    // belongs here too, or an old result could be taken as current.
    InputBytes inputs;
    inputs.Add(ObjectChangeSerial.load(std::memory_order_relaxed));
    inputs.Add(ProgramMainSettings().unitsMm);
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->IsStencilLayer()) continue;
        const CNCObject* layer = item->Layer();
        const CNCVector* copper = layer->CopperLayer();
        const CNCGerber* reader = layer->CopperGerber();
        const Gerber* gerber = reader ? reader->Layer() : nullptr;
        inputs.Add(item);
        inputs.Add(layer);
        inputs.Add(copper);
        inputs.Add(gerber);
        inputs.Add(gerber ? gerber->dotsPerInch : 0.0);
        inputs.AddRecords(copper ? copper->ArrayVectorInfo : nullptr);
        inputs.Add(layer->DisplayName);
    }
    return inputs.Take();
}

}  // namespace

StencilFeature TFormCNC::FindSmallestStencilFeature() const {
    StencilFeature narrowest;
    // The key is built on every call; the costly union of the layers is left to the lambda, so
    // that it can be skipped while the key stays the same.
    stencilFeature_.Get(
        StencilFeatureInputs(),
        [](StencilFeature& found) {
            found = NarrowestStencilFeature();
            return true;
        },
        narrowest);
    return narrowest;
}

void TFormCNC::UpdateStencilCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    const JobToolState& state = MainJobToolState();
    // Until a computation has stored a diameter, the job's tool supplies it.
    const double diameterMil = state.stencilDiameterMil > 0
                                   ? state.stencilDiameterMil
                                   : MilFromInch(GetToolStores().job.tools.singleTool.Diameter);
    std::string unit;
    const std::string diameter = FormatSnappedLength(diameterMil, metric, &unit);
    // The offset shares the unit text that FormatSnappedLength gave for the diameter. An offset of
    // 2 mil reads 0.051 in metric and 2.00 otherwise.
    char offset[64];
    std::snprintf(offset, sizeof offset, metric ? "%.3f" : "%.2f",
                  metric ? state.stencilOffsetMil * 0.0254 : state.stencilOffsetMil);
    const std::string text = "Stencil: " + diameter + " + " + offset + " " + unit;
    button->setText(QString::fromUtf8(text.c_str()));
}

void TFormCNC::UpdateStencilToolHint() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const SetToolScope numbers = ShownToolNumbers();
    const std::string text =
        FormatStencilToolText(GetToolStores().job.tools.singleTool, MainJobToolState().stencilOffsetMil);
    button->setToolTip(QString::fromLatin1(text.c_str()));
}
