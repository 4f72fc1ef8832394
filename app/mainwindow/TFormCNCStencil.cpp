// The stencil tool of the job: its tool-bar button "Stencil", the choice of
// the tool through the installed stencil tool dialog, the recomputation of
// every stencil item's paths when the tool changes, and the button's caption
// and hint.

// The job tool settings name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/core/ToolKey.h"
// clang-format off
#include <QToolButton>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>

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
#include "app/writers/DisplayValues.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

void TFormCNC::TntSpeedButtonStencilToolClick() {
    const DepthScope depth(MainHandlerDepth);
    ChooseStencilTool(this);
    setEnabled(true);
}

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
        const double diameterMil = tool.Diameter * 1000;
        const double offsetMil = ProgramMainSettings().stencilOffsetMil;
        if (diameterMil != state.stencilDiameterMil || offsetMil != offsetBefore) {
            state.stencilOffsetMil = offsetMil;
            state.stencilOffsetDots = offsetMil * 0.001 * MainSettings::kRasterDpi;
            if (ComputeStencil(true, 1, diameterMil)) CountObjectChange();
        }
        UpdateStencilToolHint();
        UpdateObjectInfo();
    }
    InitJobToolSlotTable();
    return confirmed;
}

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
    if (!IsLongOperationRunning() && computed > 0) InvalidateBoardView();
    UpdateStencilToolHint();
    UpdateObjectInfo();
    UpdateRuboutToolsCaption(true);
    UpdateStencilCaption();
    return true;
}

namespace {

// The box that holds the exposed primitives of one macro flash, relative
// to its point (dots).
struct FlashBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void Add(double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    void Add(const GerberShape& s) {
        if (s.exposureOff) return;
        switch (s.shapeType) {
            case kShapeMacroCircle:
            case kShapeMacroPolygon:
                Add(s.offsetX - s.width / 2, s.offsetY - s.height / 2);
                Add(s.offsetX + s.width / 2, s.offsetY + s.height / 2);
                break;
            case kShapeOutline:
                for (int32_t i = 0; s.outlinePoints && i < s.outlinePointCount; ++i)
                    Add(s.outlinePoints[2 * i], s.outlinePoints[2 * i + 1]);
                break;
            case kShapeLine:
                for (int i = 0; i < 4; ++i) Add(s.cornerX[i], s.cornerY[i]);
                break;
            default:
                break;
        }
    }
    double Narrower() const { return x1 >= x0 && y1 >= y0 ? std::min(x1 - x0, y1 - y0) : 0; }
};

bool StandardShape(int32_t shapeType) {
    return shapeType == kShapeCircle || shapeType == kShapeRectangle || shapeType == kShapeObround ||
           shapeType == kShapePolygon;
}

// The narrowest dark aperture of a layer's shape records (dots): the
// smaller size of a standard aperture flashed or drawn, the narrower side
// of the box around a macro flash's primitives; 0 when there is none.
double NarrowestAperture(const Tarray& shapes) {
    double narrowest = 0;
    auto keep = [&narrowest](double size) {
        if (size > 0 && (narrowest == 0 || size < narrowest)) narrowest = size;
    };
    FlashBox macro;
    bool inMacro = false;
    for (int k = 0; k < shapes.Count(); ++k) {
        GerberShape shape;
        if (!shapes.GetAt(k, &shape) || shape.deleted) continue;
        if (inMacro && shape.dCode == -1) {
            macro.Add(shape);
            continue;
        }
        if (inMacro) keep(macro.Narrower());
        inMacro = false;
        if (shape.dCode <= 0 || shape.clear) continue;
        if (StandardShape(shape.shapeType)) {
            keep(std::min(shape.width, shape.height));
        } else if (shape.kind == kObjectFlash) {
            macro = FlashBox{};
            macro.Add(shape);
            inMacro = true;
        }
    }
    if (inMacro) keep(macro.Narrower());
    return narrowest;
}

}  // namespace

double TFormCNC::FindSmallestStencilFeature() const {
    double smallest = 1.1e9;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->IsStencilLayer()) continue;
        const CNCVector* layer = item->Layer()->CopperLayer();
        const CNCGerber* reader = item->Layer()->CopperGerber();
        if (!layer || !layer->ArrayVectorInfo || !reader || !reader->Layer()) continue;
        const double size = NarrowestAperture(*layer->ArrayVectorInfo) / reader->Layer()->dotsPerInch;
        if (size >= 0.0001) smallest = std::min(smallest, size);
    }
    return smallest >= 1e9 ? 0 : smallest;
}

void TFormCNC::UpdateStencilCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    const JobToolState& state = MainJobToolState();
    const double diameterMil =
        state.stencilDiameterMil > 0 ? state.stencilDiameterMil : GetToolStores().job.tools.singleTool.Diameter * 1000;
    std::string unit;
    const std::string diameter = FormatSnappedLength(diameterMil, metric, &unit);
    char offset[64];
    std::snprintf(offset, sizeof offset, metric ? "%.3f" : "%.2f",
                  metric ? state.stencilOffsetMil * 0.0254 : state.stencilOffsetMil);
    const std::string text = "Stencil: " + diameter + " + " + offset + " " + unit;
    button->setText(QString::fromUtf8(text.c_str()));
}

void TFormCNC::UpdateStencilToolHint() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const std::string text =
        FormatStencilToolText(GetToolStores().job.tools.singleTool, MainJobToolState().stencilOffsetMil);
    button->setToolTip(QString::fromLatin1(text.c_str()));
}
